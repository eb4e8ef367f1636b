// Where the parts of one vertex lie for a Direct3D FVF code, with each
// texture set as wide as its format bits say (1 to 4 floats), and the
// addresses of a vertex's parts in a block of such vertices.
#pragma once

#include <windows.h>

#include <cstdint>

struct FvfLayout
{
    static const int MaxTexSets = 8;

    FvfLayout(const void* pData, DWORD fvf);

    const uint8_t* pData;
    DWORD fvf;
    uint32_t vertexSize;  // D3DXGetFVFVertexSize
    bool hasPosition;     // 0x002
    bool hasNormal;       // 0x010
    bool hasDiffuse;      // 0x040
    bool hasSpecular;     // 0x080
    uint32_t texSetCount;                 // bits 8 to 11
    uint32_t texSetFloats[MaxTexSets];    // from the two bits at 16 + 2k
    uint32_t normalOffset;
    uint32_t diffuseOffset;
    uint32_t specularOffset;
    uint32_t texSetOffsets[MaxTexSets];

    const float* Position(uint32_t vertex) const { return At(vertex, 0); }
    const float* Normal(uint32_t vertex) const { return At(vertex, normalOffset); }
    const float* TexSet(uint32_t vertex, uint32_t set) const { return At(vertex, texSetOffsets[set]); }
    float* MutablePosition(uint32_t vertex) const { return const_cast<float*>(Position(vertex)); }
    float* MutableNormal(uint32_t vertex) const { return const_cast<float*>(Normal(vertex)); }
    float* MutableTexSet(uint32_t vertex, uint32_t set) const { return const_cast<float*>(TexSet(vertex, set)); }

private:
    const float* At(uint32_t vertex, uint32_t offset) const
    {
        return reinterpret_cast<const float*>(pData + static_cast<size_t>(vertex) * vertexSize + offset);
    }
};
