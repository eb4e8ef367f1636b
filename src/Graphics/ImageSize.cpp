/*
 * Recognises an image kind by its first bytes and reads the width and height from the header,
 * never reading past size. A JPEG is walked marker by marker up to its first frame header, while
 * PNG, BMP and DDS keep their sizes at fixed offsets. ReadImageSize zeroes both outputs first and
 * sets them only on the paths that return Known, so Malformed and Unknown always leave them at 0.
 */
#include "Graphics/ImageSize.h"

namespace
{
uint32_t Big16(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

uint32_t Big32(const uint8_t* p)
{
    return (Big16(p) << 16) | Big16(p + 2);
}

uint32_t Little16(const uint8_t* p)
{
    return p[0] | (static_cast<uint32_t>(p[1]) << 8);
}

uint32_t Little32(const uint8_t* p)
{
    return Little16(p) | (Little16(p + 2) << 16);
}

// A bitmap's height is negative when its rows run top down.
uint32_t Magnitude(uint32_t word)
{
    // Two's-complement negation of a word with the top bit set: 0xFFFFFF00 (-256) gives 256.
    return word & 0x80000000u ? 0u - word : word;
}

// Markers up to the first frame header; a scan or the end before it is broken.
EImageSize JpegSize(const uint8_t* p, size_t size, uint32_t* pWidth, uint32_t* pHeight)
{
    // Position 2 skips the start-of-image marker the caller already matched; each pass needs four
    // bytes, the marker pair and a two-byte length.
    size_t pos = 2;
    while (pos + 4 <= size)
    {
        if (p[pos] != 0xFF)
            return EImageSize::Malformed;
        const uint8_t marker = p[pos + 1];
        if (marker == 0xFF)
        {
            ++pos;  // fill byte
            continue;
        }
        // TEM, a repeated SOI and the restart markers stand alone with no length, so only their
        // two bytes are skipped.
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
        {
            pos += 2;
            continue;
        }
        // An end of image or a start of scan before any frame header means no size can be found.
        if (marker == 0xD9 || marker == 0xDA)
            return EImageSize::Malformed;
        // The length counts its own two bytes but not the marker, hence the step of 2 + length
        // below: a segment at 2 with length 16 moves pos to 20.
        const uint32_t length = Big16(p + pos + 2);
        if (length < 2)
            return EImageSize::Malformed;
        // SOF0 to SOF15 carry the frame header, except C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
        {
            // After marker and length come one precision byte, then height and width big-endian at
            // pos + 5 and pos + 7, so bytes up to pos + 8 must exist.
            if (pos + 9 > size || length < 7)
                return EImageSize::Malformed;
            *pHeight = Big16(p + pos + 5);
            *pWidth = Big16(p + pos + 7);
            return EImageSize::Known;
        }
        pos += 2 + length;
    }
    return EImageSize::Malformed;
}
}  // namespace

EImageSize ReadImageSize(const void* pData, size_t size, uint32_t* pWidth, uint32_t* pHeight)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    *pWidth = *pHeight = 0;
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xD8)
        return JpegSize(p, size, pWidth, pHeight);
    static const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bool png = size >= 8;
    for (size_t i = 0; png && i < 8; ++i)
        png = p[i] == PngSignature[i];
    if (png)
    {
        // The first chunk must be IHDR, whose width and height are the big-endian words at 16 and
        // 20.
        if (size < 24 || p[12] != 'I' || p[13] != 'H' || p[14] != 'D' || p[15] != 'R')
            return EImageSize::Malformed;
        *pWidth = Big32(p + 16);
        *pHeight = Big32(p + 20);
        return EImageSize::Known;
    }
    if (size >= 2 && p[0] == 'B' && p[1] == 'M')
    {
        if (size < 26)
            return EImageSize::Malformed;
        // The info header size at offset 14 picks the layout: 12 is the core header with 16-bit
        // sizes, 40 and above hold signed 32-bit sizes.
        const uint32_t header = Little32(p + 14);
        if (header == 12)
        {
            *pWidth = Little16(p + 18);
            *pHeight = Little16(p + 20);
            return EImageSize::Known;
        }
        // Header sizes from 13 to 39 are not read and count as broken.
        if (header < 40)
            return EImageSize::Malformed;
        *pWidth = Magnitude(Little32(p + 18));
        *pHeight = Magnitude(Little32(p + 22));
        return EImageSize::Known;
    }
    if (size >= 4 && p[0] == 'D' && p[1] == 'D' && p[2] == 'S' && p[3] == ' ')
    {
        if (size < 20)
            return EImageSize::Malformed;
        *pHeight = Little32(p + 12);
        *pWidth = Little32(p + 16);
        return EImageSize::Known;
    }
    return EImageSize::Unknown;
}
