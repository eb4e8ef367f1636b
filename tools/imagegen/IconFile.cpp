/*
 * Builds a Windows icon file in memory from RGBA images, each stored as 32-bit colour plus a 1-bit
 * mask. EncodeIcon encodes every image first so that their byte lengths are known. It then writes
 * the 6-byte header and one 16-byte directory entry per image, whose offsets add those lengths up,
 * and appends the images in the same order, all numbers little-endian.
 */
#include "IconFile.h"

#include <cstddef>

namespace
{
void Put16(std::vector<uint8_t>* pOut, uint32_t value)
{
    pOut->push_back(static_cast<uint8_t>(value));
    pOut->push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>* pOut, uint32_t value)
{
    Put16(pOut, value & 0xFFFF);
    Put16(pOut, value >> 16);
}

// One bit per pixel, rounded up to a whole 32-bit word: widths 16 and 32 give 4 bytes, 48 gives 8.
size_t MaskRowBytes(int width)
{
    return static_cast<size_t>((width + 31) / 32) * 4;
}

std::vector<uint8_t> EncodeImage(const RgbaImage& image)
{
    std::vector<uint8_t> out;
    const size_t maskRow = MaskRowBytes(image.width);
    Put32(&out, 40);                                      // biSize
    Put32(&out, static_cast<uint32_t>(image.width));
    Put32(&out, static_cast<uint32_t>(image.height * 2)); // colour and mask
    Put16(&out, 1);                                       // planes
    Put16(&out, 32);                                      // bits per pixel
    Put32(&out, 0);                                       // BI_RGB
    // For 16 px this is 1024 colour bytes plus 4 × 16 mask bytes, 1088; the whole entry is 40
    // bytes more.
    Put32(&out, static_cast<uint32_t>(image.width * image.height * 4 + maskRow * image.height));
    Put32(&out, 0);
    Put32(&out, 0);
    Put32(&out, 0);
    Put32(&out, 0);
    // Rows go out from the last row of the top-first buffer to the first, with red and blue
    // swapped.
    for (int y = image.height - 1; y >= 0; --y)
    {
        for (int x = 0; x < image.width; ++x)
        {
            const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
            out.push_back(p[3]);
        }
    }
    for (int y = image.height - 1; y >= 0; --y)
    {
        std::vector<uint8_t> row(maskRow, 0);
        for (int x = 0; x < image.width; ++x)
        {
            // Bits fill from the most significant end, so pixel 0 of a row is bit 0x80 of its
            // first byte; padding bits stay 0.
            if (image.pixels[(static_cast<size_t>(y) * image.width + x) * 4 + 3] == 0)
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}
}  // namespace

std::vector<uint8_t> EncodeIcon(const std::vector<RgbaImage>& images)
{
    std::vector<std::vector<uint8_t>> encoded;
    for (const RgbaImage& image : images)
        encoded.push_back(EncodeImage(image));

    std::vector<uint8_t> out;
    Put16(&out, 0);
    Put16(&out, 1);   // an icon
    Put16(&out, static_cast<uint32_t>(images.size()));
    // The first image starts after the header and all entries: 6 + 16 × 3 = 54 for three images.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i)
    {
        out.push_back(static_cast<uint8_t>(images[i].width));   // 256 would be 0
        out.push_back(static_cast<uint8_t>(images[i].height));
        out.push_back(0);   // no palette
        out.push_back(0);
        Put16(&out, 1);     // planes
        Put16(&out, 32);    // bits per pixel
        Put32(&out, static_cast<uint32_t>(encoded[i].size()));
        Put32(&out, offset);
        offset += static_cast<uint32_t>(encoded[i].size());
    }
    for (const auto& image : encoded)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}
