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
}

D3DXVECTOR3* CCatmullRomSegment::GetPosition(float fraction, D3DXVECTOR3* pOut)
{
    const size_t last = std::min<size_t>(m_nSampleCount, m_Table.empty() ? 0 : m_Table.size() - 1);
    for (size_t i = 1; i <= last; ++i)
    {
        if (m_Table[i] >= fraction)
        {
            const float t = ((fraction - m_Table[i - 1]) / (m_Table[i] - m_Table[i - 1]) + static_cast<float>(i - 1)) /
                            static_cast<float>(m_nSampleCount);
            *pOut = Evaluate(t);
            // A backward difference: below 0 the formula extrapolates the piece.
            const D3DXVECTOR3 behind = Evaluate(t - 0.01f);
            const D3DXVECTOR3 step = *pOut - behind;
            D3DXVec3Normalize(&m_vDirection, &step);
            return pOut;
        }
    }
    CLog::Printf(&g_Log, "Error! %f\n", static_cast<double>(fraction));
    *pOut = m_vP2;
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
