#include "Scripting/CatmullRomSegment.h"

#include <algorithm>

#include "Scripting/CurveDrawing.h"
#include "Utils/Log.h"

CCatmullRomSegment::CCatmullRomSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                                       const D3DXVECTOR3& p3, uint32_t sampleCount)
    : m_nSampleCount(sampleCount), m_vP0(p0), m_vP1(p1), m_vP2(p2), m_vP3(p3)
{
    Build();
}

D3DXVECTOR3 CCatmullRomSegment::Evaluate(float t) const
{
    D3DXVECTOR3 q;
    D3DXVec3CatmullRom(&q, &m_vP0, &m_vP1, &m_vP2, &m_vP3, t);
    return q;
}

float CCatmullRomSegment::EstimateLength() const
{
    D3DXVECTOR3 previous = m_vP1;
    float sum = 0.0f;
    float t = 0.1f;
    do
    {
        const D3DXVECTOR3 q = Evaluate(t);
        const D3DXVECTOR3 chord = q - previous;
        sum += D3DXVec3Length(&chord);
        previous = q;
        t += 0.05f;
    } while (t < 1.000001f);
    return sum;
}

void CCatmullRomSegment::Build()
{
    m_fLength = EstimateLength();
    m_Table.clear();
    m_Table.reserve(m_nSampleCount + 1);
    D3DXVECTOR3 previous = m_vP1;
    float accumulated = 0.0f;
    // The coarse chord sum over the finer estimate; the last entry is 1 so
    // that the whole piece is always reachable.
    for (uint32_t i = 0; i <= m_nSampleCount; ++i)
    {
        const D3DXVECTOR3 q = Evaluate(static_cast<float>(i) / static_cast<float>(m_nSampleCount));
        const D3DXVECTOR3 chord = q - previous;
        accumulated += D3DXVec3Length(&chord);
        previous = q;
        m_Table.push_back(i == m_nSampleCount ? 1.0f : accumulated / m_fLength);
    }
    // Chord sums only grow, so the table rises unless the length was 0 or
    // not finite (entries that are not numbers); lookups then scan it.
    m_bTableRises = m_nSampleCount > 0 && m_Table.size() == static_cast<size_t>(m_nSampleCount) + 1;
    for (size_t i = 1; m_bTableRises && i < m_Table.size(); ++i)
        m_bTableRises = m_Table[i] >= m_Table[i - 1];
}

D3DXVECTOR3* CCatmullRomSegment::GetPosition(float fraction, D3DXVECTOR3* pOut)
{
    const float* table = m_Table.data();
    size_t i = 0;
    if (m_bTableRises)
    {
        // The first entry from 1 on that reaches the fraction comes right
        // after those below it; counting them takes no branch that a
        // random fraction would mispredict.
        size_t below = 0;
        for (size_t k = 1; k < m_nSampleCount; ++k)
            below += table[k] < fraction ? 1 : 0;
        i = below + 1;
        // Above 1, or not a number: no entry reaches it.
        if (!(table[i] >= fraction))
            i = 0;
    }
    else
    {
        const size_t last = std::min<size_t>(m_nSampleCount, m_Table.empty() ? 0 : m_Table.size() - 1);
        for (size_t k = 1; k <= last && i == 0; ++k)
        {
            if (table[k] >= fraction)
                i = k;
        }
    }
    if (i == 0)
    {
        CLog::Printf(&g_Log, "Error! %f\n", static_cast<double>(fraction));
        *pOut = m_vP2;
        return pOut;
    }
    const float t = ((fraction - table[i - 1]) / (table[i] - table[i - 1]) + static_cast<float>(i - 1)) /
                    static_cast<float>(m_nSampleCount);
    return GetPositionAtParameter(t, pOut);
}

D3DXVECTOR3* CCatmullRomSegment::GetPositionAtParameter(float t, D3DXVECTOR3* pOut)
{
    D3DXVec3CatmullRom(pOut, &m_vP0, &m_vP1, &m_vP2, &m_vP3, t);
    // A backward difference: below 0 the formula extrapolates the piece.
    D3DXVECTOR3 behind;
    D3DXVec3CatmullRom(&behind, &m_vP0, &m_vP1, &m_vP2, &m_vP3, t - 0.01f);
    const D3DXVECTOR3 step = DifferenceByFloats(*pOut, behind);
    D3DXVec3Normalize(&m_vDirection, &step);
    return pOut;
}

const D3DXVECTOR3& CCatmullRomSegment::GetPoint(unsigned index) const
{
    switch (index)
    {
    case 1:
        return m_vP1;
    case 2:
        return m_vP2;
    case 3:
        return m_vP3;
    default:
        return m_vP0;
    }
}

void DrawCatmullRomSegment(CCatmullRomSegment& segment, unsigned count, const float color[4])
{
    std::vector<D3DXVECTOR3> lines;
    lines.reserve(2 * static_cast<size_t>(count));
    for (unsigned i = 0; i < count; ++i)
    {
        D3DXVECTOR3 from, to;
        segment.GetPosition(static_cast<float>(i) / static_cast<float>(count), &from);
        segment.GetPosition(static_cast<float>(i + 1) / static_cast<float>(count), &to);
        lines.push_back(from);
        lines.push_back(to);
    }
    DrawFlatLines(lines.data(), count, color);
}
