#pragma once
// Uncompressed 32-bit Truevision TGA with an 8-bit alpha channel: the one image
// format that every D3DX version reads from memory without an extra codec.
#include <cstdint>
#include <vector>

// rgba: width x height pixels, top row first, 4 bytes each (red, green, blue, alpha).
std::vector<uint8_t> EncodeTga32(const std::vector<uint8_t>& rgba, int width, int height);
