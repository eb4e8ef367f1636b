// Figures of the curves: a spline lookup by distance on 16 points against
// evaluating the Catmull-Rom piece inline at a parameter known beforehand,
// the part of it that the curve library's own calls take, and the
// allocations a lookup makes.
#include <windows.h>

#include <d3dx9math.h>

#include <cstdio>
#include <vector>

#include "BenchSupport/AllocationCount.h"
#include "BenchSupport/Bench.h"
#include "Scripting/Spline.h"
#include "Utils/Random.h"

namespace
{
volatile float g_fSink = 0.0f;

const int LookupCount = 1000000;

// The uniform Catmull-Rom formula, written out.
inline D3DXVECTOR3 CatmullRom(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                              const D3DXVECTOR3& p3, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
}

struct TKnown
{
    const CSpline::TSplineSegment* piece;
    float t;
};
}  // namespace

int main()
{
    SeedRandom(4501);
    CSpline spline;
    D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 16; ++i)
    {
        spline.AddPoint(p);
        p += D3DXVECTOR3(RandomFloat(2.0f, 10.0f), RandomFloat(-5.0f, 5.0f), RandomFloat(-1.0f, 1.0f));
    }
    const float length = spline.GetLength();
    std::vector<float> distances(LookupCount);
    for (float& d : distances)
        d = RandomFloat(0.0f, length);

    // The piece and parameter of every distance, found before the clock runs.
    std::vector<TKnown> known(LookupCount);
    const auto& pieces = spline.GetSegments();
    for (int i = 0; i < LookupCount; ++i)
    {
        size_t k = 0;
        while (k + 1 < pieces.size() && distances[i] > pieces[k]->end)
            ++k;
        known[i] = {pieces[k].get(), (distances[i] - pieces[k]->start) / (pieces[k]->end - pieces[k]->start)};
    }

    const double baseline = Bench::BestOf(5, [&] {
        float sum = 0.0f;
        for (const TKnown& k : known)
        {
            const CCatmullRomSegment& s = k.piece->segment;
            sum += CatmullRom(s.GetPoint(0), s.GetPoint(1), s.GetPoint(2), s.GetPoint(3), k.t).x;
        }
        g_fSink = sum;
    });
    // What the lookup cannot do without: the curve library's two
    // evaluations and a normalisation at the known piece and parameter.
    const double floor = Bench::BestOf(5, [&] {
        float sum = 0.0f;
        for (const TKnown& k : known)
        {
            const CCatmullRomSegment& s = k.piece->segment;
            const D3DXVECTOR3 here = s.Evaluate(k.t), behind = s.Evaluate(k.t - 0.01f);
            D3DXVECTOR3 direction = here - behind;
            D3DXVec3Normalize(&direction, &direction);
            sum += here.x + direction.x;
        }
        g_fSink = sum;
    });
    long long allocations = 0;
    const double lookups = Bench::BestOf(5, [&] {
        float sum = 0.0f;
        D3DXVECTOR3 out;
        const long long before = Bench::AllocationCount();
        for (float d : distances)
        {
            spline.GetPosition(d, &out);
            sum += out.x;
        }
        allocations = Bench::AllocationCount() - before;
        g_fSink = sum;
    });

    printf("CSpline::GetPosition, 16 points, %d seeded distances\n", LookupCount);
    Bench::PrintFigure("inline Catmull-Rom at known piece (baseline)", baseline * 1e9 / LookupCount, "ns");
    Bench::PrintFigure("two D3DX evaluations and a normalisation", floor * 1e9 / LookupCount, "ns");
    Bench::PrintRatio("two D3DX evaluations and a normalisation", floor, baseline, "");
    Bench::PrintFigure("CSpline::GetPosition", lookups * 1e9 / LookupCount, "ns");
    Bench::PrintRatio("CSpline::GetPosition", lookups, baseline, "<= 4");
    Bench::PrintFigure("allocations per lookup", static_cast<double>(allocations) / LookupCount, "(target 0)");
    return 0;
}
