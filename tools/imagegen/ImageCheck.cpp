// Re-reads the icon that imagegen wrote with a reader of its own, bounding
// every read by the file's length, and checks it:
//   - the directory names exactly the sizes 16, 32 and 48, 32 bits each, and
//     every image lies inside the file without overlapping another;
//   - each image is a 40-byte BITMAPINFOHEADER of its size (height doubled),
//     its colour rows and its AND mask, nothing more, nothing less;
//   - the mask is set exactly where alpha is 0;
//   - each size decodes to the emblem: transparent corners, an opaque badge
//     in the middle, a dark green tree in the centre column above a trunk,
//     and sky at the sides;
//   - Background.bmp is a 24-bit bitmap whose every pixel is the key colour
//     (red 0x10, green 0, blue 0x10).
//
//   imagegen_check <folder>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
int g_nFailures = 0;

void Fail(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    fprintf(stderr, "imagegen_check: tarnholm.ico: %s\n", text);
    ++g_nFailures;
}

class CReader
{
public:
    explicit CReader(const std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}
    bool Has(size_t offset, size_t count) const { return offset <= m_Bytes.size() && count <= m_Bytes.size() - offset; }
    uint32_t U8(size_t offset) const { return Has(offset, 1) ? m_Bytes[offset] : 0; }
    uint32_t U16(size_t offset) const { return U8(offset) | (U8(offset + 1) << 8); }
    uint32_t U32(size_t offset) const { return U16(offset) | (U16(offset + 2) << 16); }

private:
    const std::vector<uint8_t>& m_Bytes;
};

struct TPixel
{
    int r, g, b, a;
};

// Checks one image and decodes its colour rows (top row first).
bool CheckImage(const CReader& file, size_t offset, size_t length, int size, std::vector<TPixel>* pPixels)
{
    const size_t colourBytes = static_cast<size_t>(size) * size * 4;
    const size_t maskRow = static_cast<size_t>((size + 31) / 32) * 4;
    const size_t expected = 40 + colourBytes + maskRow * size;
    if (length != expected || !file.Has(offset, length))
    {
        Fail("%d px: image of %zu bytes at %zu, expected %zu inside the file", size, length, offset, expected);
        return false;
    }
    if (file.U32(offset) != 40 || file.U32(offset + 4) != static_cast<uint32_t>(size) ||
        file.U32(offset + 8) != static_cast<uint32_t>(size * 2) || file.U16(offset + 12) != 1 ||
        file.U16(offset + 14) != 32 || file.U32(offset + 16) != 0)
    {
        Fail("%d px: header is not a 32-bit BI_RGB bitmap of this size with its mask", size);
        return false;
    }
    pPixels->assign(static_cast<size_t>(size) * size, TPixel{0, 0, 0, 0});
    for (int row = 0; row < size; ++row)
    {
        const int y = size - 1 - row;   // bottom up
        for (int x = 0; x < size; ++x)
        {
            const size_t p = offset + 40 + (static_cast<size_t>(row) * size + x) * 4;
            TPixel& pixel = (*pPixels)[static_cast<size_t>(y) * size + x];
            pixel = TPixel{static_cast<int>(file.U8(p + 2)), static_cast<int>(file.U8(p + 1)),
                           static_cast<int>(file.U8(p)), static_cast<int>(file.U8(p + 3))};
            const size_t m = offset + 40 + colourBytes + static_cast<size_t>(row) * maskRow + x / 8;
            const bool bMasked = (file.U8(m) & (0x80u >> (x % 8))) != 0;
            if (bMasked != (pixel.a == 0))
            {
                Fail("%d px: mask bit at (%d, %d) disagrees with alpha %d", size, x, y, pixel.a);
                return false;
            }
        }
    }
    return true;
}

void CheckEmblem(int size, const std::vector<TPixel>& pixels)
{
    const auto At = [&](int x, int y) { return pixels[static_cast<size_t>(y) * size + x]; };
    for (const auto& corner : {std::make_pair(0, 0), std::make_pair(size - 1, 0), std::make_pair(0, size - 1),
                               std::make_pair(size - 1, size - 1)})
    {
        if (At(corner.first, corner.second).a != 0)
            Fail("%d px: corner (%d, %d) is not transparent", size, corner.first, corner.second);
    }
    int opaque = 0;
    for (const TPixel& pixel : pixels)
        opaque += pixel.a == 255;
    // The badge is a circle of 0.49 of the size: about 75 % of the square.
    const double share = static_cast<double>(opaque) / pixels.size();
    if (share < 0.55 || share > 0.80)
        Fail("%d px: %.0f %% opaque, not a round badge", size, share * 100.0);

    // The tree: dark green down the middle, from the upper third to the trunk.
    const int middle = size / 2;
    const TPixel crown = At(middle, size * 45 / 100);
    if (!(crown.a == 255 && crown.g > crown.r + 20 && crown.g > crown.b + 10 && crown.g < 140))
        Fail("%d px: no dark green crown in the middle (%d, %d, %d, %d)", size, crown.r, crown.g, crown.b, crown.a);
    // Sky beside the tree: bluish.
    const TPixel sky = At(size * 18 / 100, size * 40 / 100);
    if (!(sky.a == 255 && sky.b > sky.r + 20))
        Fail("%d px: no sky beside the tree (%d, %d, %d, %d)", size, sky.r, sky.g, sky.b, sky.a);
}
}  // namespace

void CheckBackground(const std::string& folder)
{
    std::ifstream in(folder + "/Background.bmp", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const CReader file(bytes);
    const size_t offset = file.U32(10);
    const int width = static_cast<int>(file.U32(18));
    const int height = static_cast<int>(file.U32(22));
    if (bytes.size() < 54 || file.U16(0) != 0x4D42 || file.U32(14) != 40 || file.U16(28) != 24 ||
        file.U32(30) != 0 || width <= 0 || height <= 0 || width > 4096 || height > 4096)
    {
        fprintf(stderr, "imagegen_check: Background.bmp: not a 24-bit bitmap (%zu bytes)\n", bytes.size());
        ++g_nFailures;
        return;
    }
    const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    if (!file.Has(offset, row * height) || offset + row * height != bytes.size())
    {
        fprintf(stderr, "imagegen_check: Background.bmp: pixels do not fill the file\n");
        ++g_nFailures;
        return;
    }
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const size_t p = offset + y * row + static_cast<size_t>(x) * 3;
            if (file.U8(p) != 0x10 || file.U8(p + 1) != 0 || file.U8(p + 2) != 0x10)
            {
                fprintf(stderr, "imagegen_check: Background.bmp: pixel (%d, %d) is not the key colour\n", x, y);
                ++g_nFailures;
                return;
            }
        }
    }
    printf("imagegen_check: Background.bmp: %dx%d of the key colour: ok\n", width, height);
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: imagegen_check <folder>\n");
        return 2;
    }
    std::ifstream in(std::string(argv[1]) + "/tarnholm.ico", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const CReader file(bytes);
    if (bytes.size() < 6 || file.U16(0) != 0 || file.U16(2) != 1)
    {
        Fail("not an icon file (%zu bytes)", bytes.size());
        return 1;
    }
    const int count = static_cast<int>(file.U16(4));
    const int sizes[] = {16, 32, 48};
    if (count != 3 || !file.Has(6, 16 * static_cast<size_t>(count)))
    {
        Fail("%d images, expected 3", count);
        return 1;
    }
    size_t end = 6 + 16 * static_cast<size_t>(count);
    for (int i = 0; i < count; ++i)
    {
        const size_t entry = 6 + 16 * static_cast<size_t>(i);
        const int width = static_cast<int>(file.U8(entry));
        const int height = static_cast<int>(file.U8(entry + 1));
        const size_t length = file.U32(entry + 8);
        const size_t offset = file.U32(entry + 12);
        if (width != sizes[i] || height != sizes[i] || file.U16(entry + 6) != 32)
        {
            Fail("entry %d is %dx%d at %u bits, expected %dx%d at 32", i, width, height, file.U16(entry + 6), sizes[i],
                 sizes[i]);
            continue;
        }
        // Images follow the directory in order, without gaps or overlaps.
        if (offset != end)
            Fail("%d px: image at %zu, expected %zu", width, offset, end);
        end = offset + length;
        std::vector<TPixel> pixels;
        if (CheckImage(file, offset, length, width, &pixels))
            CheckEmblem(width, pixels);
    }
    if (end != bytes.size())
        Fail("%zu bytes after the last image", bytes.size() - end);
    CheckBackground(argv[1]);
    if (g_nFailures == 0)
        printf("imagegen_check: tarnholm.ico: 16, 32 and 48 px, %zu bytes: ok\n", bytes.size());
    return g_nFailures == 0 ? 0 : 1;
}
