// The tree emblem: a round slate-blue badge with a light rim, a dark fir on
// a green hill and its brown trunk, drawn from shapes at any size with 8 x 8
// samples per pixel. Transparent outside the badge.
#pragma once

#include <cstdint>
#include <vector>

struct RgbaImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;   // RGBA, row after row, top row first
};

RgbaImage DrawEmblem(int size);
