// Picture files in the formats the packs carry (24-bit TGA, JPEG) and the PNG
// previews people look at.
#pragma once
#include "Image.h"

#include <cstdint>
#include <string>
#include <vector>

// Uncompressed 24-bit TGA, rows from the top.
std::vector<uint8_t> EncodeTga24(const Image& img);
std::vector<uint8_t> EncodeJpeg(const Image& img, int quality);
std::vector<uint8_t> EncodePng(const Image& img, bool withAlpha);

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes);
