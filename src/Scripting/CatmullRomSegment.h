// One Catmull-Rom piece of a spline with a small table of normalised arc
// length, so that a fraction of the piece's length maps to a curve parameter
// with nearly even speed.
#pragma once

#include <windows.h>

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

#include <xmmintrin.h>

class CCatmullRomSegment
{
public:
    static constexpr uint32_t DefaultSampleCount = 10;

    // The piece runs from p1 (parameter 0) to p2 (parameter 1); p0 and p3
    // shape the tangents. Builds the table at once.
    CCatmullRomSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3,
                       uint32_t sampleCount = DefaultSampleCount);

    // Length estimate and arc-length table.
    void Build();
    // Sum of 19 chords from the parameter 0.1 on in steps of 0.05 (the first
    // chord spans 0 to 0.1), stepped in single precision.
    float EstimateLength() const;

    // The position at a fraction (0..1) of the piece's length; also keeps the
    // direction there. A fraction that no table interval covers (above 1, or
    // not a number) logs and gives p2, the direction left as it was.
    D3DXVECTOR3* GetPosition(float fraction, D3DXVECTOR3* pOut);
    // The position at curve parameter t, keeping the direction there (the
    // step from a hundredth of the parameter before it).
    D3DXVECTOR3* GetPositionAtParameter(float t, D3DXVECTOR3* pOut);
    // The curve at parameter t.
    D3DXVECTOR3 Evaluate(float t) const;

    float GetLength() const { return m_fLength; }
    const D3DXVECTOR3& GetDirection() const { return m_vDirection; }
    // Control point 0..3; any other index gives p0.
    const D3DXVECTOR3& GetPoint(unsigned index) const;
    uint32_t GetSampleCount() const { return m_nSampleCount; }
    const std::vector<float>& GetTable() const { return m_Table; }
    // Whether the table has all its entries and never falls: then a fraction
    // up to 1 is looked up by counting the entries below it.
    bool TableRises() const { return m_bTableRises; }

private:
    uint32_t m_nSampleCount;
    D3DXVECTOR3 m_vP0, m_vP1, m_vP2, m_vP3;
    float m_fLength = 0.0f;
    // m_nSampleCount + 1 entries: the arc length up to parameter i / count
    // over the estimate; the last entry is 1.
    std::vector<float> m_Table;
    // Whether the table has all its entries and never falls.
    bool m_bTableRises = false;
    D3DXVECTOR3 m_vDirection = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
};

// The D3DX vector functions store their results one float at a time: a
// vector read back right after in wider loads waits for those stores to
// reach the cache. These read such a vector a float at a time, which the
// processor answers straight from the stores (volatile, so that the
// compiler does not merge the reads of a plain copy).
inline D3DXVECTOR3 ReadByFloats(const D3DXVECTOR3& v)
{
    const volatile float* p = &v.x;
    const float x = p[0], y = p[1], z = p[2];
    return D3DXVECTOR3(x, y, z);
}

inline D3DXVECTOR3 DifferenceByFloats(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 d;
    _mm_store_ss(&d.x, _mm_sub_ss(_mm_load_ss(&a.x), _mm_load_ss(&b.x)));
    _mm_store_ss(&d.y, _mm_sub_ss(_mm_load_ss(&a.y), _mm_load_ss(&b.y)));
    _mm_store_ss(&d.z, _mm_sub_ss(_mm_load_ss(&a.z), _mm_load_ss(&b.z)));
    return d;
}

// Draws the piece straight through the device in `count` chords, in a flat
// colour (r, g, b, a in 0..1), inside a state frame of the render-state cache.
void DrawCatmullRomSegment(CCatmullRomSegment& segment, unsigned count, const float color[4]);
