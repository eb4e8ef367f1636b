// The size an image file claims in its header, read without decoding it.
// Wine's JPEG decoder overruns its buffer on a frame of 65000 x 65000 even
// when asked for no more than the image's size, so a file that could be
// hostile has its header read here first.
#pragma once

#include <cstddef>
#include <cstdint>

enum class EImageSize
{
    Known,      // a JPEG, PNG, BMP or DDS header with its size
    Malformed,  // one of those, but its header is cut or broken
    Unknown     // another kind of file
};

EImageSize ReadImageSize(const void* pData, size_t size, uint32_t* pWidth, uint32_t* pHeight);
