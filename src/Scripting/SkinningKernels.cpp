#include "Scripting/SkinningKernels.h"

#include <xmmintrin.h>

#include <cstring>

namespace
{
struct TBlended
{
    __m128 r0, r1, r2, r3;
};

// The palette matrices of the vertex's bones blended by its weights, row by
// row. The first index is always used; the further ones up to the count.
inline TBlended BlendPalette(const uint8_t* pVertex, const D3DXMATRIX* pPalette)
{
    uint32_t count;
    std::memcpy(&count, pVertex + 56, 4);
    const uint8_t* pIndices = pVertex + 60;
    const float* pWeights = reinterpret_cast<const float*>(pVertex + 32);

    const float* pM = static_cast<const float*>(pPalette[pIndices[0]]);
    __m128 w = _mm_set1_ps(pWeights[0]);
    TBlended b;
    b.r0 = _mm_mul_ps(_mm_loadu_ps(pM), w);
    b.r1 = _mm_mul_ps(_mm_loadu_ps(pM + 4), w);
    b.r2 = _mm_mul_ps(_mm_loadu_ps(pM + 8), w);
    b.r3 = _mm_mul_ps(_mm_loadu_ps(pM + 12), w);
    if (count > 4)
        count = 4;
    for (uint32_t j = 1; j < count; ++j)
    {
        pM = static_cast<const float*>(pPalette[pIndices[j]]);
        w = _mm_set1_ps(pWeights[j]);
        b.r0 = _mm_add_ps(b.r0, _mm_mul_ps(_mm_loadu_ps(pM), w));
        b.r1 = _mm_add_ps(b.r1, _mm_mul_ps(_mm_loadu_ps(pM + 4), w));
        b.r2 = _mm_add_ps(b.r2, _mm_mul_ps(_mm_loadu_ps(pM + 8), w));
        b.r3 = _mm_add_ps(b.r3, _mm_mul_ps(_mm_loadu_ps(pM + 12), w));
    }
    return b;
}

// x r0 + y r1 + z r2 (+ r3 for a point), from a vector's first three floats.
inline __m128 TransformDirection(const float* pV, const TBlended& b)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(pV[0]), b.r0), _mm_mul_ps(_mm_set1_ps(pV[1]), b.r1)),
                      _mm_mul_ps(_mm_set1_ps(pV[2]), b.r2));
}

// Position, normal and texture set 0 (and sets 1 and 2 with 80-byte skin
// vertices) of one vertex into the destination.
inline void WriteVertex(const uint8_t* pVertex, uint32_t stride, const TBlended& b, uint8_t* pDest)
{
    const float* pPosition = reinterpret_cast<const float*>(pVertex);
    __m128 p = _mm_add_ps(TransformDirection(pPosition, b), _mm_mul_ps(_mm_set1_ps(pPosition[3]), b.r3));
    p = _mm_div_ps(p, _mm_shuffle_ps(b.r3, b.r3, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128 n = TransformDirection(reinterpret_cast<const float*>(pVertex + 16), b);
    // Each store's fourth float is overwritten by the next part.
    _mm_storeu_ps(reinterpret_cast<float*>(pDest), p);
    _mm_storeu_ps(reinterpret_cast<float*>(pDest + 12), n);
    _mm_storel_pi(reinterpret_cast<__m64*>(pDest + 24), _mm_loadl_pi(_mm_setzero_ps(),
                                                                       reinterpret_cast<const __m64*>(pVertex + 48)));
    if (stride == SkinVertexStrideWithSets)
        _mm_storeu_ps(reinterpret_cast<float*>(pDest + 32), _mm_loadu_ps(reinterpret_cast<const float*>(pVertex + 64)));
}

// One loop for both kernels; the tangent frames are a compile-time choice.
template <bool Tangents>
void Skin(uint32_t count, const uint8_t* pSkin, uint32_t stride, const float* pTangents, uint8_t* pDest,
          uint32_t destStride, float* pDestTangents, const D3DXMATRIX* pPalette)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* pVertex = pSkin + static_cast<size_t>(i) * stride;
        _mm_prefetch(reinterpret_cast<const char*>(pVertex + 3 * stride), _MM_HINT_NTA);
        const TBlended b = BlendPalette(pVertex, pPalette);
        WriteVertex(pVertex, stride, b, pDest + static_cast<size_t>(i) * destStride);
        if constexpr (Tangents)
        {
            const float* pFrame = pTangents + 8 * static_cast<size_t>(i);
            float* pOut = pDestTangents + 8 * static_cast<size_t>(i);
            _mm_storeu_ps(pOut, TransformDirection(pFrame, b));
            _mm_storeu_ps(pOut + 4, TransformDirection(pFrame + 4, b));
        }
    }
}
}  // namespace

void SkinVertices(uint32_t count, const uint8_t* pSkin, uint32_t stride, uint8_t* pDest, uint32_t destStride,
                  const D3DXMATRIX* pPalette)
{
    Skin<false>(count, pSkin, stride, nullptr, pDest, destStride, nullptr, pPalette);
}

void SkinVerticesWithTangents(uint32_t count, const uint8_t* pSkin, uint32_t stride, const float* pTangents,
                              uint8_t* pDest, uint32_t destStride, float* pDestTangents,
                              const D3DXMATRIX* pPalette)
{
    Skin<true>(count, pSkin, stride, pTangents, pDest, destStride, pDestTangents, pPalette);
}
