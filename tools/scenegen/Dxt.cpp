/*
 * Compresses 4 × 4 texel blocks into the DXT1, DXT3 and DXT5 formats, decodes them back, and
 * writes or reads them in a DDS file. WriteDds turns the top image into a mip chain, and
 * AppendLevel cuts each level into blocks for EncodeBlock. The colour half always goes through
 * EncodeColour, the alpha half as 4-bit values (DXT3) or through EncodeAlpha5 (DXT5). ReadDdsInfo
 * checks the header and works out where each level starts, and DecodeDdsLevel decodes one level
 * from those offsets with DecodeBlock. A block is 16 texels in row order, four bytes each, red
 * first.
 */
#include "Dxt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct Vec3f {
    float x, y, z;
};

// Rounds each 0–255 channel to 5, 6 and 5 bits, so a red of 128 gives round(15.56) = 16; red takes
// the top five bits, blue the bottom five.
uint16_t To565(const Vec3f& c)
{
    int r = std::clamp(static_cast<int>(std::lround(c.x * 31.f / 255.f)), 0, 31);
    int g = std::clamp(static_cast<int>(std::lround(c.y * 63.f / 255.f)), 0, 63);
    int b = std::clamp(static_cast<int>(std::lround(c.z * 31.f / 255.f)), 0, 31);
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

// Widens back to 0–255 by repeating the top bits in the low ones: 31 becomes 255, 16 becomes 132,
// 0 stays 0.
Vec3f From565(uint16_t v)
{
    int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return Vec3f{static_cast<float>((r << 3) | (r >> 2)), static_cast<float>((g << 2) | (g >> 4)),
                 static_cast<float>((b << 3) | (b >> 2))};
}

// Entries 2 and 3 lie a third and two thirds of the way from c0 to c1, the four colours a
// four-colour block can hold.
void Palette4(uint16_t c0, uint16_t c1, Vec3f pal[4])
{
    pal[0] = From565(c0);
    pal[1] = From565(c1);
    pal[2] = Vec3f{(2 * pal[0].x + pal[1].x) / 3, (2 * pal[0].y + pal[1].y) / 3, (2 * pal[0].z + pal[1].z) / 3};
    pal[3] = Vec3f{(pal[0].x + 2 * pal[1].x) / 3, (pal[0].y + 2 * pal[1].y) / 3, (pal[0].z + 2 * pal[1].z) / 3};
}

float Dist2(const Vec3f& a, const Vec3f& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Chooses the nearest palette entry per texel; returns the summed error.
float AssignIndices(uint16_t c0, uint16_t c1, const Vec3f px[16], uint32_t& indices)
{
    Vec3f pal[4];
    Palette4(c0, c1, pal);
    indices = 0;
    float err = 0.f;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        float bd = Dist2(px[i], pal[0]);
        for (int k = 1; k < 4; ++k) {
            float d = Dist2(px[i], pal[k]);
            if (d < bd) {
                bd = d;
                best = k;
            }
        }
        err += bd;
        // Two bits per texel, texel 0 in the lowest bits.
        indices |= static_cast<uint32_t>(best) << (2 * i);
    }
    return err;
}

// Least-squares endpoints for given indices (weights 1, 0, 2/3, 1/3 of c0).
bool RefineEndpoints(const Vec3f px[16], uint32_t indices, Vec3f& e0, Vec3f& e1)
{
    // a is the weight of e0 for each index and b = 1 − a that of e1; the sums form the normal
    // equations [aa ab; ab bb] · (e0, e1) = (ax, bx), solved below by Cramer's rule.
    static const float w0[4] = {1.f, 0.f, 2.f / 3.f, 1.f / 3.f};
    float aa = 0, ab = 0, bb = 0;
    Vec3f ax{0, 0, 0}, bx{0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        float a = w0[(indices >> (2 * i)) & 3], b = 1.f - a;
        aa += a * a;
        ab += a * b;
        bb += b * b;
        ax.x += a * px[i].x; ax.y += a * px[i].y; ax.z += a * px[i].z;
        bx.x += b * px[i].x; bx.y += b * px[i].y; bx.z += b * px[i].z;
    }
    float det = aa * bb - ab * ab;
    // Singular when every texel has the same weight, as when all indices are 0 (aa = 16, ab = bb =
    // 0); the caller then keeps its endpoints.
    if (std::fabs(det) < 1e-6f)
        return false;
    float f = 1.f / det;
    e0 = Vec3f{(ax.x * bb - bx.x * ab) * f, (ax.y * bb - bx.y * ab) * f, (ax.z * bb - bx.z * ab) * f};
    e1 = Vec3f{(bx.x * aa - ax.x * ab) * f, (bx.y * aa - ax.y * ab) * f, (bx.z * aa - ax.z * ab) * f};
    return true;
}

// The colour half of every format: always the four-colour mode (c0 > c1), so
// DXT1 blocks never turn a texel transparent.
void EncodeColour(const uint8_t rgba[64], uint8_t* out)
{
    Vec3f px[16];
    Vec3f mean{0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        px[i] = Vec3f{static_cast<float>(rgba[i * 4]), static_cast<float>(rgba[i * 4 + 1]),
                      static_cast<float>(rgba[i * 4 + 2])};
        mean.x += px[i].x / 16.f;
        mean.y += px[i].y / 16.f;
        mean.z += px[i].z / 16.f;
    }
    // Principal axis by power iteration on the covariance.
    float cov[6] = {0, 0, 0, 0, 0, 0};
    // The six distinct entries of the symmetric 3 × 3 covariance, left unnormalised since scaling
    // does not move the axis.
    for (int i = 0; i < 16; ++i) {
        float dx = px[i].x - mean.x, dy = px[i].y - mean.y, dz = px[i].z - mean.z;
        cov[0] += dx * dx; cov[1] += dx * dy; cov[2] += dx * dz;
        cov[3] += dy * dy; cov[4] += dy * dz; cov[5] += dz * dz;
    }
    // Starts on the grey diagonal; each multiplication pulls it toward the direction of greatest
    // spread. For a flat block the covariance is zero, the loop stops at once, lo = hi = 0, and
    // both endpoints equal the mean.
    Vec3f axis{0.577f, 0.577f, 0.577f};
    for (int it = 0; it < 8; ++it) {
        Vec3f n{cov[0] * axis.x + cov[1] * axis.y + cov[2] * axis.z,
                cov[1] * axis.x + cov[3] * axis.y + cov[4] * axis.z,
                cov[2] * axis.x + cov[4] * axis.y + cov[5] * axis.z};
        float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (len < 1e-6f)
            break;
        axis = Vec3f{n.x / len, n.y / len, n.z / len};
    }
    // The extreme projections on the axis become the endpoints, so every texel lies between them
    // along that line.
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 16; ++i) {
        float t = (px[i].x - mean.x) * axis.x + (px[i].y - mean.y) * axis.y + (px[i].z - mean.z) * axis.z;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    Vec3f e0{mean.x + axis.x * hi, mean.y + axis.y * hi, mean.z + axis.z * hi};
    Vec3f e1{mean.x + axis.x * lo, mean.y + axis.y * lo, mean.z + axis.z * lo};

    uint16_t c0 = To565(e0), c1 = To565(e1);
    uint32_t indices = 0;
    float err = 1e30f;
    uint16_t bc0 = c0, bc1 = c1;
    uint32_t bidx = 0;
    // Each pass assigns indices, keeps the result with the least summed error so far, then refits
    // the endpoints to those indices; the swap puts the larger value first so the palette stays
    // four-colour.
    for (int pass = 0; pass < 3; ++pass) {
        if (c0 < c1)
            std::swap(c0, c1);
        float e = AssignIndices(c0, c1, px, indices);
        if (e < err) {
            err = e;
            bc0 = c0;
            bc1 = c1;
            bidx = indices;
        }
        Vec3f r0, r1;
        if (!RefineEndpoints(px, indices, r0, r1))
            break;
        c0 = To565(r0);
        c1 = To565(r1);
    }
    // Reached when both endpoints rounded to the same 565 value v. For v > 0, c1 = v − 1 and index
    // 0 selects v; for black, c0 = 1, c1 = 0 and 0x55555555 sets index 1 in all 16 texels.
    if (bc0 == bc1) {
        // A flat block keeps the four-colour mode (c0 > c1): every texel takes
        // the colour, which is c0, or c1 when the colour is black.
        if (bc0 > 0) {
            bc1 = static_cast<uint16_t>(bc0 - 1);
            bidx = 0;
        } else {
            bc0 = 1;
            bidx = 0x55555555u;
        }
    }
    // Both endpoints little-endian, then the 32 index bits.
    out[0] = static_cast<uint8_t>(bc0 & 0xFF);
    out[1] = static_cast<uint8_t>(bc0 >> 8);
    out[2] = static_cast<uint8_t>(bc1 & 0xFF);
    out[3] = static_cast<uint8_t>(bc1 >> 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>((bidx >> (8 * i)) & 0xFF);
}

void DecodeColour(const uint8_t* in, uint8_t rgba[64], bool dxt1)
{
    uint16_t c0 = static_cast<uint16_t>(in[0] | (in[1] << 8));
    uint16_t c1 = static_cast<uint16_t>(in[2] | (in[3] << 8));
    Vec3f pal[4];
    bool transparent3 = false;
    // Only a DXT1 block with c0 ≤ c1 decodes as three colours plus transparent black at index 3;
    // the colour halves of DXT3 and DXT5 always use four colours.
    if (c0 > c1 || !dxt1) {
        Palette4(c0, c1, pal);
    } else {
        pal[0] = From565(c0);
        pal[1] = From565(c1);
        pal[2] = Vec3f{(pal[0].x + pal[1].x) / 2, (pal[0].y + pal[1].y) / 2, (pal[0].z + pal[1].z) / 2};
        pal[3] = Vec3f{0, 0, 0};
        transparent3 = true;
    }
    uint32_t idx = in[4] | (in[5] << 8) | (in[6] << 16) | (static_cast<uint32_t>(in[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        int k = (idx >> (2 * i)) & 3;
        // Adding 0.5 before truncating rounds the thirds to the nearest byte.
        rgba[i * 4 + 0] = static_cast<uint8_t>(pal[k].x + 0.5f);
        rgba[i * 4 + 1] = static_cast<uint8_t>(pal[k].y + 0.5f);
        rgba[i * 4 + 2] = static_cast<uint8_t>(pal[k].z + 0.5f);
        rgba[i * 4 + 3] = (transparent3 && k == 3) ? 0 : 255;
    }
}

void AlphaPalette(uint8_t a0, uint8_t a1, int pal[8])
{
    pal[0] = a0;
    pal[1] = a1;
    // With a0 > a1 the six inner values step by sevenths; otherwise four step by fifths and the
    // last two are 0 and 255. For a0 = 255, a1 = 0, entry 2 is 6 × 255 / 7 = 218.
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i)
            pal[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i < 5; ++i)
            pal[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
}

void EncodeAlpha5(const uint8_t rgba[64], uint8_t* out)
{
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        lo = std::min<int>(lo, rgba[i * 4 + 3]);
        hi = std::max<int>(hi, rgba[i * 4 + 3]);
    }
    uint8_t a0 = static_cast<uint8_t>(hi), a1 = static_cast<uint8_t>(lo);
    // Traced: all 128 gives a0 = 129, a1 = 128, and every texel picks entry 1, which equals 128
    // exactly; all 255 gives a1 = 254 and every texel picks entry 0.
    if (a0 == a1) {
        // Eight-value mode needs a0 > a1; a flat block uses index 0 only.
        if (a0 < 255)
            a0 = static_cast<uint8_t>(a0 + 1), a1 = static_cast<uint8_t>(hi);
        else
            a1 = 254;
    }
    int pal[8];
    AlphaPalette(a0, a1, pal);
    uint64_t bits = 0;
    // Each texel takes the nearest of the eight values in 3 bits, texel 0 lowest; 16 × 3 = 48 bits
    // fill the six bytes after the endpoints.
    for (int i = 0; i < 16; ++i) {
        int a = rgba[i * 4 + 3], best = 0, bd = 1 << 30;
        for (int k = 0; k < 8; ++k) {
            int d = std::abs(a - pal[k]);
            if (d < bd) {
                bd = d;
                best = k;
            }
        }
        bits |= static_cast<uint64_t>(best) << (3 * i);
    }
    out[0] = a0;
    out[1] = a1;
    for (int i = 0; i < 6; ++i)
        out[2 + i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
}

} // namespace

int BlockBytes(DxtFormat format) { return format == DxtFormat::Dxt1 ? 8 : 16; }

size_t LevelBytes(DxtFormat format, int width, int height)
{
    // At least one block each way, rounding up: a 6 × 2 level needs 2 × 1 blocks, 16 bytes in
    // DXT1.
    size_t bw = static_cast<size_t>(std::max(1, (width + 3) / 4));
    size_t bh = static_cast<size_t>(std::max(1, (height + 3) / 4));
    return bw * bh * BlockBytes(format);
}

void EncodeBlock(DxtFormat format, const uint8_t rgba[64], uint8_t* out)
{
    switch (format) {
    case DxtFormat::Dxt1:
        EncodeColour(rgba, out);
        break;
    case DxtFormat::Dxt3:
        for (int i = 0; i < 8; ++i) {
            // Alpha is rounded to 4 bits, two texels per byte with the even texel in the low
            // nibble; decoding multiplies by 17, so 255 returns as 255 and 128 as 8 × 17 = 136.
            int a0 = (rgba[(2 * i) * 4 + 3] * 15 + 127) / 255;
            int a1 = (rgba[(2 * i + 1) * 4 + 3] * 15 + 127) / 255;
            out[i] = static_cast<uint8_t>(a0 | (a1 << 4));
        }
        EncodeColour(rgba, out + 8);
        break;
    case DxtFormat::Dxt5:
        EncodeAlpha5(rgba, out);
        EncodeColour(rgba, out + 8);
        break;
    }
}

void DecodeBlock(DxtFormat format, const uint8_t* block, uint8_t rgba[64])
{
    switch (format) {
    case DxtFormat::Dxt1:
        DecodeColour(block, rgba, true);
        break;
    case DxtFormat::Dxt3:
        DecodeColour(block + 8, rgba, false);
        for (int i = 0; i < 16; ++i) {
            int nib = (block[i / 2] >> ((i & 1) * 4)) & 15;
            rgba[i * 4 + 3] = static_cast<uint8_t>(nib * 17);
        }
        break;
    case DxtFormat::Dxt5: {
        DecodeColour(block + 8, rgba, false);
        int pal[8];
        AlphaPalette(block[0], block[1], pal);
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            rgba[i * 4 + 3] = static_cast<uint8_t>(pal[(bits >> (3 * i)) & 7]);
        break;
    }
    }
}

namespace {

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

uint32_t Get32(const std::vector<uint8_t>& in, size_t at)
{
    return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

const char* FourCC(DxtFormat f) { return f == DxtFormat::Dxt1 ? "DXT1" : (f == DxtFormat::Dxt3 ? "DXT3" : "DXT5"); }

void AppendLevel(std::vector<uint8_t>& out, const Image& img, DxtFormat format)
{
    std::vector<uint8_t> px = img.ToRgba8();
    int w = img.Width(), h = img.Height();
    uint8_t block[64];
    uint8_t enc[16];
    // Blocks go left to right, top to bottom, the order DecodeDdsLevel walks them in.
    for (int by = 0; by < std::max(1, (h + 3) / 4); ++by) {
        for (int bx = 0; bx < std::max(1, (w + 3) / 4); ++bx) {
            // Levels smaller than a block repeat their edge texels.
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    // A level smaller than a block fills it by clamping: in a 2 × 2 level, columns
                    // 2 and 3 repeat column 1 and rows 2 and 3 repeat row 1.
                    int x = std::min(bx * 4 + i, w - 1), y = std::min(by * 4 + j, h - 1);
                    std::memcpy(block + (j * 4 + i) * 4, &px[(static_cast<size_t>(y) * w + x) * 4], 4);
                }
            EncodeBlock(format, block, enc);
            out.insert(out.end(), enc, enc + BlockBytes(format));
        }
    }
}

} // namespace

std::vector<uint8_t> WriteDds(const Image& top, DxtFormat format, float alphaRef)
{
    // Levels follow the 128-byte header back to back; ReadDdsInfo finds them by halving each size
    // (at least 1), so the chain's sizes must halve the same way to be read back.
    std::vector<Image> chain = BuildMipChain(top, alphaRef);
    std::vector<uint8_t> out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    Put32(out, 4, 124);
    Put32(out, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000); // caps, size, format, mips, linear size
    Put32(out, 12, static_cast<uint32_t>(top.Height()));
    Put32(out, 16, static_cast<uint32_t>(top.Width()));
    // The top level's compressed size, as LevelBytes gives it.
    Put32(out, 20, static_cast<uint32_t>(LevelBytes(format, top.Width(), top.Height())));
    Put32(out, 28, static_cast<uint32_t>(chain.size()));
    Put32(out, 76, 32);  // pixel format size
    Put32(out, 80, 0x4); // DDPF_FOURCC
    std::memcpy(&out[84], FourCC(format), 4);
    Put32(out, 108, 0x1000 | 0x400000 | 0x8); // texture, mip map, complex
    for (const Image& level : chain)
        AppendLevel(out, level, format);
    return out;
}

bool ReadDdsInfo(const std::vector<uint8_t>& file, DdsInfo& info)
{
    // Fields are read at the offsets WriteDds writes: height at 12, width at 16, level count at
    // 28, four-character code at 84.
    if (file.size() < 128 || std::memcmp(file.data(), "DDS ", 4) != 0 || Get32(file, 4) != 124)
        return false;
    char cc[5] = {0};
    std::memcpy(cc, &file[84], 4);
    if (std::strcmp(cc, "DXT1") == 0)
        info.format = DxtFormat::Dxt1;
    else if (std::strcmp(cc, "DXT3") == 0)
        info.format = DxtFormat::Dxt3;
    else if (std::strcmp(cc, "DXT5") == 0)
        info.format = DxtFormat::Dxt5;
    else
        return false;
    info.height = static_cast<int>(Get32(file, 12));
    info.width = static_cast<int>(Get32(file, 16));
    // A count of 0 is taken as one level; widths or heights above 16384 and more than 16 levels
    // are refused, which keeps the offset sums small.
    info.mipCount = static_cast<int>(std::max<uint32_t>(1, Get32(file, 28)));
    if (info.width <= 0 || info.height <= 0 || info.width > 16384 || info.height > 16384 || info.mipCount > 16)
        return false;
    info.levelOffsets.clear();
    size_t at = 128;
    int w = info.width, h = info.height;
    for (int l = 0; l < info.mipCount; ++l) {
        size_t n = LevelBytes(info.format, w, h);
        // Each level must lie wholly inside the file, or the header is refused.
        if (at + n > file.size())
            return false;
        info.levelOffsets.push_back(at);
        at += n;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    return true;
}

Image DecodeDdsLevel(const std::vector<uint8_t>& file, const DdsInfo& info, int level)
{
    // The same halving as ReadDdsInfo; level must be below info.mipCount, since levelOffsets is
    // indexed directly.
    int w = std::max(1, info.width >> level), h = std::max(1, info.height >> level);
    Image img(w, h);
    const uint8_t* p = &file[info.levelOffsets[level]];
    uint8_t rgba[64];
    int bs = BlockBytes(info.format);
    for (int by = 0; by < std::max(1, (h + 3) / 4); ++by) {
        for (int bx = 0; bx < std::max(1, (w + 3) / 4); ++bx, p += bs) {
            DecodeBlock(info.format, p, rgba);
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    int x = bx * 4 + i, y = by * 4 + j;
                    // Texels of the padding beyond the level's edges are decoded but dropped.
                    if (x < w && y < h) {
                        const uint8_t* q = rgba + (j * 4 + i) * 4;
                        img.At(x, y) = Rgba{q[0] / 255.f, q[1] / 255.f, q[2] / 255.f, q[3] / 255.f};
                    }
                }
        }
    }
    return img;
}
