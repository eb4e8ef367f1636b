// A Windows icon file of 32-bit images: the directory, then per image a
// BITMAPINFOHEADER (height doubled for the mask), the colour rows bottom
// up (BGRA) and the 1-bit AND mask (set where alpha is 0), rows padded to
// 32 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "Emblem.h"

std::vector<uint8_t> EncodeIcon(const std::vector<RgbaImage>& images);
