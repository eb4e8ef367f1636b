// Makes the program's icon, "tarnholm.ico": the tree emblem at 16, 32 and 48
// pixels; and "Background.bmp", the wallpaper mode's desktop picture: plain
// key colour (red 0x10, green 0, blue 0x10), which the overlay shows through.
// With --previews <folder> it also writes each size enlarged eight
// times (nearest pixel) over a checkerboard, as PNG, to be looked at.
//
//   imagegen <folder> [--previews <folder>]
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Emblem.h"
#include "IconFile.h"

namespace
{
const int IconSizes[] = {16, 32, 48};
const int PreviewScale = 8;
const int BackgroundSize = 64;

void PutU16(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}

// A 24-bit bottom-up BMP of one colour; its rows are 4-byte multiples already.
std::vector<uint8_t> EncodeBackground()
{
    const uint32_t pixelBytes = BackgroundSize * BackgroundSize * 3;
    std::vector<uint8_t> bytes;
    bytes.push_back('B');
    bytes.push_back('M');
    PutU32(bytes, 14 + 40 + pixelBytes);
    PutU32(bytes, 0);
    PutU32(bytes, 14 + 40);
    PutU32(bytes, 40);
    PutU32(bytes, BackgroundSize);
    PutU32(bytes, BackgroundSize);
    PutU16(bytes, 1);
    PutU16(bytes, 24);
    PutU32(bytes, 0);  // BI_RGB
    PutU32(bytes, pixelBytes);
    PutU32(bytes, 2835);  // 72 dpi
    PutU32(bytes, 2835);
    PutU32(bytes, 0);
    PutU32(bytes, 0);
    for (int i = 0; i < BackgroundSize * BackgroundSize; ++i)
    {
        bytes.push_back(0x10);  // blue
        bytes.push_back(0x00);  // green
        bytes.push_back(0x10);  // red
    }
    return bytes;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// The image enlarged, composited over a grey checkerboard so that its
// transparency shows.
bool WritePreview(const std::string& path, const RgbaImage& image)
{
    const int width = image.width * PreviewScale;
    const int height = image.height * PreviewScale;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* p = &image.pixels[(static_cast<size_t>(y / PreviewScale) * image.width + x / PreviewScale) * 4];
            const int checker = ((x / 8 + y / 8) % 2) ? 200 : 240;
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint8_t>((p[c] * p[3] + checker * (255 - p[3]) + 127) / 255);
        }
    }
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: imagegen <folder> [--previews <folder>]\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string previews;
    if (argc >= 4 && std::string(argv[2]) == "--previews")
        previews = argv[3];

    std::vector<RgbaImage> images;
    for (int size : IconSizes)
        images.push_back(DrawEmblem(size));
    if (!WriteFile(folder + "/tarnholm.ico", EncodeIcon(images)))
    {
        fprintf(stderr, "imagegen: cannot write %s/tarnholm.ico\n", folder.c_str());
        return 1;
    }
    if (!WriteFile(folder + "/Background.bmp", EncodeBackground()))
    {
        fprintf(stderr, "imagegen: cannot write %s/Background.bmp\n", folder.c_str());
        return 1;
    }
    if (!previews.empty())
    {
        std::error_code error;
        std::filesystem::create_directories(previews, error);
        for (const RgbaImage& image : images)
        {
            const std::string path = previews + "/tarnholm-" + std::to_string(image.width) + ".png";
            if (!WritePreview(path, image))
            {
                fprintf(stderr, "imagegen: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    printf("imagegen: tarnholm.ico with %zu sizes, Background.bmp\n", images.size());
    return 0;
}
