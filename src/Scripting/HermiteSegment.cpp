/*
 * One Hermite piece from v1 to v2 with tangents t1 and t2, holding a table of normalised arc
 * length so that GetPosition maps a fraction of the length to a curve parameter. The constructor
 * builds the table at once, its size set by the length over the spacing. GetPosition starts each
 * search at the interval it found last. It leaves an unnormalised direction, which GetDirection
 * normalises in place.
 */
#include "Scripting/HermiteSegment.h"

#include <cmath>

#include "Utils/Log.h"

CHermiteSegment::CHermiteSegment(const D3DXVECTOR3& v1, const D3DXVECTOR3& t1, const D3DXVECTOR3& v2,
                                 const D3DXVECTOR3& t2, float spacing)
    : m_vV1(v1), m_vT1(t1), m_vV2(v2), m_vT2(t2), m_fSpacing(spacing)
{
    Build();
}

D3DXVECTOR3 CHermiteSegment::Evaluate(float t) const
{
    D3DXVECTOR3 q;
    D3DXVec3Hermite(&q, &m_vV1, &m_vT1, &m_vV2, &m_vT2, t);
    return q;
}

float CHermiteSegment::EstimateLength() const
{
    D3DXVECTOR3 previous = Evaluate(0.0f);
    float sum = 0.0f;
    for (float t = 0.01f; t <= 1.0f; t += 0.01f)
    {
        const D3DXVECTOR3 q = Evaluate(t);
        const D3DXVECTOR3 chord = q - previous;
        sum += D3DXVec3Length(&chord);
        previous = q;
    }
    return sum;
}

void CHermiteSegment::Build()
{
    m_fLength = EstimateLength();
    // A spacing that is not positive or finite, a piece of zero or no finite
    // length, or one far longer than its spacing would give no table or one
    // that cannot be held.
    const double wanted = static_cast<double>(m_fLength) / static_cast<double>(m_fSpacing);
    uint32_t count;
    // The count is the length over the spacing rounded down and held between 1 and MaxSampleCount,
    // and a ratio that is not a number gives 1; for example, length 10 and spacing 0.3 give 33
    // samples.
    if (!(wanted >= 1.0))
        count = 1;
    else if (wanted > static_cast<double>(MaxSampleCount))
        count = MaxSampleCount;
    else
        count = static_cast<uint32_t>(wanted);
    if (!(wanted >= 1.0 && wanted < static_cast<double>(MaxSampleCount) + 1.0))
        CLog::Printf(&g_Log, "Warning: CHermiteSegment::Build: length %f over spacing %f gives no usable sample count; %u samples\n",
                     static_cast<double>(m_fLength), static_cast<double>(m_fSpacing), count);
    m_nSampleCount = count;

    const float dt = 1.0f / static_cast<float>(m_nSampleCount);
    D3DXVECTOR3 previous = Evaluate(0.0f);
    float t = 0.0f;
    float accumulated = 0.0f;
    m_Table.reserve(m_Table.size() + m_nSampleCount + 1);
    for (uint32_t i = 0; i <= m_nSampleCount; ++i)
    {
        const D3DXVECTOR3 q = Evaluate(t);
        const D3DXVECTOR3 chord = q - previous;
        accumulated += D3DXVec3Length(&chord);
        previous = q;
        t += dt;
        // The first entry is 0, and the last is not forced to 1.
        m_Table.push_back(accumulated / m_fLength);
    }
}

D3DXVECTOR3* CHermiteSegment::GetPosition(float fraction, D3DXVECTOR3* pOut)
{
    if (!(m_fLength > 0.0f) || m_Table.size() < static_cast<size_t>(m_nSampleCount) + 1)
    {
        *pOut = m_vV1;
        m_vDirection = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        return pOut;
    }
    // Clamping to the last entry keeps fractions past the table's end in range, and fmin also
    // turns a fraction that is not a number into that entry.
    const float e = std::fmin(m_Table[m_nSampleCount], fraction);
    uint32_t index = m_nLastIndex < m_nSampleCount ? m_nLastIndex : 0;
    // The search steps forward from the interval found last and wraps to 0, trying each interval
    // once.
    for (uint32_t tried = 0; tried < m_nSampleCount; ++tried)
    {
        const float low = m_Table[index];
        const float high = m_Table[index + 1];
        if (low <= e && e <= high)
        {
            const float part = high > low ? (e - low) / (high - low) : 0.0f;
            // For example, count 4, table 0, 0.2, 0.5, 0.8, 1 and e = 0.6 give index 2, part 1/3
            // and t = 2.333 / 4, about 0.583.
            const float t = (part + static_cast<float>(index)) / static_cast<float>(m_nSampleCount);
            *pOut = Evaluate(t);
            m_nLastIndex = index;
            m_vDirection = Evaluate(t + 0.001f) - *pOut;
            return pOut;
        }
        index = index + 1 < m_nSampleCount ? index + 1 : 0;
    }
    *pOut = m_vV1;
    return pOut;
}

const D3DXVECTOR3& CHermiteSegment::GetDirection()
{
    D3DXVec3Normalize(&m_vDirection, &m_vDirection);
    return m_vDirection;
}
