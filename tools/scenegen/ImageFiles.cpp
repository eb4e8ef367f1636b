/*
 * Encodes pictures as TGA, JPEG or PNG bytes in memory through stb_image_write, and moves whole
 * files to and from disk. Each encoder first converts the picture to 8-bit bytes, dropping alpha
 * for the three-channel outputs. It then hands AppendBytes to stb as the write callback, with the
 * output vector as its context.
 */
#include "ImageFiles.h"

#include <cstdio>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace {

void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

std::vector<uint8_t> Rgb8(const Image& img)
{
    std::vector<uint8_t> rgba = img.ToRgba8(), rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

} // namespace

std::vector<uint8_t> EncodeTga24(const Image& img)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> rgb = Rgb8(img);
    // This is a global stb setting, so it stays off for every later TGA write as well.
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(AppendBytes, &out, img.Width(), img.Height(), 3, rgb.data());
    return out;
}

std::vector<uint8_t> EncodeJpeg(const Image& img, int quality)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> rgb = Rgb8(img);
    stbi_write_jpg_to_func(AppendBytes, &out, img.Width(), img.Height(), 3, rgb.data(), quality);
    return out;
}

std::vector<uint8_t> EncodePng(const Image& img, bool withAlpha)
{
    std::vector<uint8_t> out;
    if (withAlpha) {
        std::vector<uint8_t> rgba = img.ToRgba8();
        stbi_write_png_to_func(AppendBytes, &out, img.Width(), img.Height(), 4, rgba.data(), img.Width() * 4);
    } else {
        std::vector<uint8_t> rgb = Rgb8(img);
        stbi_write_png_to_func(AppendBytes, &out, img.Width(), img.Height(), 3, rgb.data(), img.Width() * 3);
    }
    return out;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // A failed close also counts as failure, even when every byte was written.
    return std::fclose(f) == 0 && ok;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // On a failed open the caller's vector keeps its old contents; after this point a read error
    // returns false with whatever was read so far.
    bytes.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
