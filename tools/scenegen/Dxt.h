// Block compression of textures (DXT1, DXT3, DXT5) and the DDS files that
// carry them with a full mip chain; the decoder serves the checker and the
// preview renderer.
#pragma once
#include "Image.h"

#include <cstdint>
#include <string>
#include <vector>

enum class DxtFormat { Dxt1, Dxt3, Dxt5 };

// One 4 x 4 block of RGBA bytes (row by row) to 8 (DXT1) or 16 bytes.
void EncodeBlock(DxtFormat format, const uint8_t rgba[64], uint8_t* out);
void DecodeBlock(DxtFormat format, const uint8_t* block, uint8_t rgba[64]);

int BlockBytes(DxtFormat format);
size_t LevelBytes(DxtFormat format, int width, int height);

// A complete DDS file: "DDS ", the 124-byte header and every mip level.
// `alphaRef` above 0 keeps alpha-test coverage through the levels.
std::vector<uint8_t> WriteDds(const Image& top, DxtFormat format, float alphaRef = 0.f);

// The parts of a DDS file that the checker and the preview look at. False when
// the bytes are not a DXT-compressed DDS image whose levels all fit.
struct DdsInfo {
    int width = 0;
    int height = 0;
    int mipCount = 0;
    DxtFormat format = DxtFormat::Dxt1;
    std::vector<size_t> levelOffsets;
};
bool ReadDdsInfo(const std::vector<uint8_t>& file, DdsInfo& info);
// Decodes one level into an image (alpha from the blocks).
Image DecodeDdsLevel(const std::vector<uint8_t>& file, const DdsInfo& info, int level);
