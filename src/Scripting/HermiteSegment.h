// A stand-alone Hermite piece (start point and tangent, end point and
// tangent) with a table of normalised arc length whose samples lie about
// `spacing` apart along the curve.
#pragma once

#include <windows.h>

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

class CHermiteSegment
{
public:
    // Tables never hold more samples than this.
    static constexpr uint32_t MaxSampleCount = 65536;

    // Copies the points and tangents and builds the table.
    CHermiteSegment(const D3DXVECTOR3& v1, const D3DXVECTOR3& t1, const D3DXVECTOR3& v2, const D3DXVECTOR3& t2,
                    float spacing);

    // Length estimate, sample count (length / spacing, held to
    // 1..MaxSampleCount with a log line when it had to be) and table. The
    // table is appended to, so it is built once, by the constructor; its last
    // entry is the coarse sum over the estimate, not forced to 1.
    void Build();
    // 100 chords, the parameter stepped by 0.01 in single precision.
    float EstimateLength() const;

    // The position at a fraction of the length, clamped to the table's last
    // entry; keeps the difference vector there for GetDirection. Without a
    // covering interval, and on a piece of zero length, the start point V1
    // (a zero-length piece also answers a zero direction).
    D3DXVECTOR3* GetPosition(float fraction, D3DXVECTOR3* pOut);
    // Normalises the kept difference vector in place and returns it.
    const D3DXVECTOR3& GetDirection();
    D3DXVECTOR3 Evaluate(float t) const;

    float GetLength() const { return m_fLength; }
    const D3DXVECTOR3& GetV1() const { return m_vV1; }
    const D3DXVECTOR3& GetT1() const { return m_vT1; }
    const D3DXVECTOR3& GetV2() const { return m_vV2; }
    const D3DXVECTOR3& GetT2() const { return m_vT2; }
    uint32_t GetSampleCount() const { return m_nSampleCount; }
    const std::vector<float>& GetTable() const { return m_Table; }

private:
    D3DXVECTOR3 m_vV1, m_vT1, m_vV2, m_vT2;
    std::vector<float> m_Table;
    // Table interval of the last lookup; the next search starts there.
    uint32_t m_nLastIndex = 0;
    uint32_t m_nSampleCount = 0;
    float m_fSpacing;
    float m_fLength = 0.0f;
    D3DXVECTOR3 m_vDirection = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
};
