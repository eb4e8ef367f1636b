// The skinning written out plainly, one float at a time, from the same skin
// vertices the SSE kernels read: what the kernels are held to.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <cstdint>
#include <cstring>

namespace SkinningReference
{
// One vertex: position, normal and texture sets into pDest; with pFrame,
// the tangent frame into pDestFrame.
inline void SkinVertex(const uint8_t* pVertex, uint32_t stride, uint8_t* pDest, const D3DXMATRIX* pPalette,
                       const float* pFrame, float* pDestFrame)
{
    float f[20];
    std::memcpy(f, pVertex, 64);
    uint32_t count;
    std::memcpy(&count, pVertex + 56, 4);
    const uint8_t* pIndices = pVertex + 60;
    float B[4][4] = {};
    for (uint32_t j = 0; j < (count < 1 ? 1 : count > 4 ? 4 : count); ++j)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                B[r][c] += pPalette[pIndices[j]](r, c) * f[8 + j];
    float p[4], n[3];
    for (int c = 0; c < 4; ++c)
        p[c] = (f[0] * B[0][c] + f[1] * B[1][c] + f[2] * B[2][c] + f[3] * B[3][c]) / B[3][3];
    for (int c = 0; c < 3; ++c)
        n[c] = f[4] * B[0][c] + f[5] * B[1][c] + f[6] * B[2][c];
    const float out[8] = {p[0], p[1], p[2], n[0], n[1], n[2], f[12], f[13]};
    std::memcpy(pDest, out, sizeof(out));
    if (stride == 80)
        std::memcpy(pDest + 32, pVertex + 64, 16);
    if (pFrame)
        for (int v = 0; v < 2; ++v)
            for (int c = 0; c < 4; ++c)
                pDestFrame[4 * v + c] =
                    pFrame[4 * v] * B[0][c] + pFrame[4 * v + 1] * B[1][c] + pFrame[4 * v + 2] * B[2][c];
}

inline void SkinVertices(uint32_t count, const uint8_t* pSkin, uint32_t stride, uint8_t* pDest, uint32_t destStride,
                         const D3DXMATRIX* pPalette, const float* pFrames = nullptr, float* pDestFrames = nullptr)
{
    for (uint32_t i = 0; i < count; ++i)
        SkinVertex(pSkin + static_cast<size_t>(i) * stride, stride, pDest + static_cast<size_t>(i) * destStride,
                   pPalette, pFrames ? pFrames + 8 * static_cast<size_t>(i) : nullptr,
                   pDestFrames ? pDestFrames + 8 * static_cast<size_t>(i) : nullptr);
}

// Random vertices for the comparisons: 1 to 4 bones (or always `perVertex`)
// of the palette's first `bones` entries with weights summing to 1,
// positions and normals within a few units, texture sets, the index 255
// after the used ones.
inline void MakeRandomSkin(uint8_t* pSkin, uint32_t count, uint32_t stride, int bones, uint32_t& state,
                           uint32_t perVertex = 0)
{
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* pV = pSkin + static_cast<size_t>(i) * stride;
        std::memset(pV, 0, stride);
        float f[20] = {};
        for (int c = 0; c < 3; ++c)
        {
            f[c] = next() * 8.0f - 4.0f;
            f[4 + c] = next() * 2.0f - 1.0f;
        }
        f[3] = 1.0f;
        const uint32_t used = perVertex ? perVertex : 1 + static_cast<uint32_t>(next() * 4.0f) % 4;
        float sum = 0.0f;
        for (uint32_t j = 0; j < used; ++j)
            sum += (f[8 + j] = 0.05f + next());
        for (uint32_t j = 0; j < used; ++j)
            f[8 + j] /= sum;
        f[12] = next();
        f[13] = next();
        for (int k = 16; k < 20; ++k)
            f[k] = next();
        std::memcpy(pV, f, 56);
        std::memcpy(pV + 56, &used, 4);
        for (uint32_t j = 0; j < 4; ++j)
            pV[60 + j] = j < used ? static_cast<uint8_t>(static_cast<uint32_t>(next() * bones) % bones) : 255;
        if (stride == 80)
            std::memcpy(pV + 64, f + 16, 16);
    }
}

// Affine matrices: a rotation about a random axis, a scale and a move.
inline void MakeRandomPalette(D3DXMATRIX* pPalette, int count, uint32_t& state)
{
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < count; ++i)
    {
        D3DXVECTOR3 axis(next() - 0.5f, next() - 0.5f, next() + 0.1f);
        D3DXMATRIX rotation, scale, move;
        D3DXMatrixRotationAxis(&rotation, &axis, next() * 6.0f);
        const float s = 0.5f + next();
        D3DXMatrixScaling(&scale, s, s, s);
        D3DXMatrixTranslation(&move, next() * 4 - 2, next() * 4 - 2, next() * 4 - 2);
        pPalette[i] = rotation * scale * move;
    }
}
}  // namespace SkinningReference
