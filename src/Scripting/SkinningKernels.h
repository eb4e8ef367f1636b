// The per-vertex work of the processor skinning, four floats wide with SSE.
//
// A skin vertex (SkinVertexStride or SkinVertexStrideWithSets bytes, in a
// block aligned to 64 bytes):
//   0  position x, y, z, 1        16  normal x, y, z, 0
//   32 weights w0..w3 (sum 1)      48  texture set 0: u, v
//   56 bone count (u32)            60  four bone indices (u8, 255 = none)
//   64 texture sets 1 and 2 (u, v each; 80-byte vertices only)
// The palette holds SkinPaletteSize matrices; entry 255 stays the identity.
//
// Each output vertex gets position, normal and texture set 0 (32 bytes),
// and with 80-byte skin vertices also sets 1 and 2 (48 bytes), at the start
// of each destStride-byte vertex of the destination.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <cstdint>

const uint32_t SkinVertexStride = 64;
const uint32_t SkinVertexStrideWithSets = 80;
const uint32_t SkinPaletteSize = 256;
const uint8_t NoBone = 255;

// Positions and normals.
void SkinVertices(uint32_t count, const uint8_t* pSkin, uint32_t stride, uint8_t* pDest, uint32_t destStride,
                  const D3DXMATRIX* pPalette);

// The same, and the tangent frames: each 32-byte entry (tangent x, y, z, 0,
// binormal x, y, z, 0) of pTangents blended into pDestTangents (all four
// components of both written).
void SkinVerticesWithTangents(uint32_t count, const uint8_t* pSkin, uint32_t stride, const float* pTangents,
                              uint8_t* pDest, uint32_t destStride, float* pDestTangents,
                              const D3DXMATRIX* pPalette);
