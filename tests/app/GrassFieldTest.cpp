// Grass fields planted on the test program's device over grounds and
// samples built in memory, steered by height maps written to a storage
// folder: the budget and the caps, the sub-areas, the blades' geometry in
// the pooled buffers, the height map's say, the random draws, and every
// refusal with its lines.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../Graphics/GraphicsTest.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "GrassController.h"
#include "GrassField.h"
#include "GrassTestSupport.h"
#include "Ground/GroundTestSupport.h"
#include "Ground/Surface.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"
#include "Utils/Random.h"
#include "Utils/TuningControl.h"

using namespace GrassTest;

namespace
{
// Tests of GrassField::Generate on one 8 x 8 sloped ground and a small sample mesh. Params sets a
// 16 x 16 grid with one blade per cell at full scale, and each test changes a few of its fields or
// the height map it names; WriteMap writes that map into the storage folder. NewField builds each
// field, and the fixture keeps it until TearDown. Blades reads the planted geometry back from the
// vertex buffer. It averages each blade's vertices to a centre and reads the blade's scale from
// the last float of a vertex, so tests can check positions, scales and sub-area ranges. Several
// tests reseed the shared random source and replay its draws to count how many numbers a
// generation uses.
const float Side = 8.0f;  // the ground spans (0, 0) to (8, 8)
// Blade vertices are stored relative to this point, so tests add it back to get world positions
// inside the ground's 0..8 span before asking the surface or a sub-area.
const D3DXVECTOR3 GroundAt(100.0f, 200.0f, 5.0f);
// Footprint and height of the sample blade; the bound, radius and foot-height checks below are
// written in terms of these two values.
const float SampleWidth = 0.4f;
const float SampleHeight = 0.5f;

struct TBlade
{
    D3DXVECTOR3 centre;  // mean of the blade's vertices, relative to the ground object
    // Every vertex of a blade carries the same scale; Blades takes it from the first vertex and
    // checks the rest against it.
    float scale;
};

// Fixture with one ground, one sample and a quality 0 controller, all built in SetUp; fields made
// by NewField hold the controller pointer and live in m_Fields until TearDown.
class GrassFieldTest : public CGrassTest
{
protected:
    void SetUp() override
    {
        CGrassTest::SetUp();
        // Ground height rises 0.25 per unit of X and falls 0.125 per unit of Y around 5, so blade
        // feet sit at different heights across the field.
        m_pGround = GroundTest::AddGround(*m_pScene, "Grass_Surface01", 0, 0, 8, 1.0f,
                                          [](float x, float y) { return 0.25f * x - 0.125f * y + 5.0f; }, {},
                                          GroundAt);
        m_pSample = AddSample(*m_pScene, "Grass_Sample01", SampleWidth, SampleHeight);
        // Each field made by NewField is given this controller and the fixture's scene and caps.
        m_pController.reset(new GrassController(m_pScene.get(), &m_Caps, &m_Tuning, "Grass", 0, "Ambient.Grass"));
        // Default map of Params: all white, so the map never refuses a point at threshold 0.
        WriteMap("White.jpg", 16, 16, [](int, int) { return 255; });
    }
    void TearDown() override
    {
        // Fields are released before the controller they were given, so none is left holding a
        // dangling controller pointer.
        m_Fields.clear();
        m_pController.reset();
        CGrassTest::TearDown();
    }

    // 16 x 16 cells, one blade per cell, full scale.
    GrassGenParams Params(const std::string& map = "White.jpg", int32_t widthSubAreas = 2,
                          int32_t heightSubAreas = 2) const
    {
        GrassGenParams params;
        params.m_pSample = m_pSample;
        params.m_pSurfaceObject = m_pGround;
        params.m_nWidthCells = 16;
        params.m_nHeightCells = 16;
        params.m_fGrassPerCell = 1.0f;
        params.m_nWidthSubAreas = widthSubAreas;
        params.m_nHeightSubAreas = heightSubAreas;
        // Threshold 0 lets any map level plant; tests of the threshold raise it.
        params.m_nMinHeight = 0;
        params.m_fTotalScale = 1.0f;
        // With no scale delta and a white map, every blade's scale equals m_fTotalScale.
        params.m_fMaxScaleDelta = 0.0f;
        params.m_HeightMapName = map;
        return params;
    }

    GrassField& NewField(const D3DCAPS9* pCaps = nullptr)
    {
        // The vector holds pointers, so the returned reference stays valid when later fields are
        // added.
        m_Fields.emplace_back(new GrassField(m_pController.get(), m_pScene.get(), pCaps ? pCaps : &m_Caps));
        return *m_Fields.back();
    }

    // Each blade's centre and scale, read from the vertex part in buffer order.
    static std::vector<TBlade> Blades(GrassField& field)
    {
        std::vector<TBlade> blades;
        const auto& pVertices = field.GetVertexBuffer();
        // No vertex buffer means nothing was planted, and the list stays empty.
        if (!pVertices)
            return blades;
        // Each vertex is 24 bytes: position in floats 0..2, then a three-float texture coordinate
        // whose last float is the blade's scale.
        const uint8_t* pData = pVertices->Lock(false);
        const uint32_t perBlade = field.GetVerticesPerSample();
        // Blade count from the vertex total, e.g. 3072 vertices at 12 per blade give 256 blades.
        const uint32_t count = field.GetTotalVertices() / perBlade;
        for (uint32_t n = 0; n < count; ++n)
        {
            TBlade blade = {D3DXVECTOR3(0, 0, 0), 0.0f};
            for (uint32_t i = 0; i < perBlade; ++i)
            {
                float vertex[6];
                // Byte offset of vertex i of blade n, e.g. blade 2, vertex 3 starts at (2 x 12 +
                // 3) x 24 = 648.
                std::memcpy(vertex, pData + (static_cast<size_t>(n) * perBlade + i) * 24, sizeof vertex);
                // The mean of the vertices is the blade's centre; it sits on the axis the sample
                // turns about, halfway up the blade.
                blade.centre += D3DXVECTOR3(vertex[0], vertex[1], vertex[2]) / static_cast<float>(perBlade);
                if (i == 0)
                    blade.scale = vertex[5];
                EXPECT_EQ(blade.scale, vertex[5]) << "every vertex of blade " << n << " carries its scale";
            }
            blades.push_back(blade);
        }
        return blades;
    }

    GeomObject* m_pGround = nullptr;
    GeomObject* m_pSample = nullptr;
    std::unique_ptr<GrassController> m_pController;
    std::vector<std::unique_ptr<GrassField>> m_Fields;
};

// The budget is trunc(width cells x per-cell x height cells), then cut so that 12 vertices per
// blade fit MaxVertexIndex and 6 triangles per blade fit MaxPrimitiveCount. The cases show 32-bit
// indices whenever the vertex cap is above 65535, even when the primitive cut leaves few blades,
// as with 166 blades.
TEST_F(GrassFieldTest, TheBudgetIsCellsTimesDensityCutToTheCaps)
{
    struct
    {
        float perCell;
        DWORD maxVertexIndex, maxPrimitives;
        uint32_t budget;
        D3DFORMAT format;
    } const cases[] = {
        // trunc(60 x 0.79999995 x 60) in single precision.
        {0.7999999523f, 65535, 1000000, 2879, D3DFMT_INDEX16},
        {3.0f, 0xFFFFFF, 1000000, 10800, D3DFMT_INDEX32},
        // 65535 / 12 blades of 12 vertices.
        {3.0f, 65535, 1000000, 5461, D3DFMT_INDEX16},
        {3.0f, 30000, 1000000, 2500, D3DFMT_INDEX16},
        // 1000 / 6 blades of 6 triangles, after the switch.
        {3.0f, 0xFFFFFF, 1000, 166, D3DFMT_INDEX32},
        {0.7999999523f, 65535, 600, 100, D3DFMT_INDEX16},
    };
    for (const auto& test : cases)
    {
        // Each case copies the fixture caps and changes only the two limits under test.
        D3DCAPS9 caps = m_Caps;
        caps.MaxVertexIndex = test.maxVertexIndex;
        caps.MaxPrimitiveCount = test.maxPrimitives;
        GrassGenParams params = Params();
        params.m_nWidthCells = 60;
        params.m_nHeightCells = 60;
        params.m_fGrassPerCell = test.perCell;
        GrassField& field = NewField(&caps);
        ASSERT_TRUE(field.Generate(params)) << test.budget;
        EXPECT_EQ(test.budget, field.GetBudget());
        EXPECT_EQ(test.format, field.GetIndexFormat()) << test.budget;
        // A white map takes nearly every point.
        EXPECT_EQ(test.budget, field.GetBladeCount());
        // Buffer sizes follow from 12 vertices of 24 bytes and 18 indices per blade, e.g. 2500
        // blades take 720000 vertex bytes and 90000 index bytes at 2 bytes an index.
        const uint32_t indexSize = test.format == D3DFMT_INDEX32 ? 4 : 2;
        EXPECT_EQ(12u * test.budget, field.GetTotalVertices());
        EXPECT_EQ(6u * test.budget, field.GetTotalTriangles());
        EXPECT_EQ(24u * 12u * test.budget, field.GetVertexBuffer()->GetSize());
        EXPECT_EQ(18u * indexSize * test.budget, field.GetIndexBuffer()->GetSize());
        EXPECT_EQ(test.format, field.GetIndexBuffer()->GetFormat());
    }
}

// Three columns by two rows: sub-areas come out column by column, with each column's rows in turn,
// and their blade counts add up to the field's total.
TEST_F(GrassFieldTest, SubAreasAreMadeColumnsOuterAndEmptyOnesGoWithoutReordering)
{
    GrassGenParams params = Params("White.jpg", 3, 2);
    GrassField& field = NewField();
    ASSERT_TRUE(field.Generate(params));
    // Column width 8 / 3 and row height 8 / 2 = 4.
    const float a = Side / 3, b = Side / 2;
    const int order[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
    ASSERT_EQ(6u, field.GetSubAreas().size());
    int32_t blades = 0;
    for (int i = 0; i < 6; ++i)
    {
        const GrassSubArea& area = *field.GetSubAreas()[i];
        EXPECT_FLOAT_EQ(order[i][0] * a, area.m_fMinX) << i;
        EXPECT_FLOAT_EQ((order[i][0] + 1) * a, area.m_fMaxX) << i;
        EXPECT_FLOAT_EQ(order[i][1] * b, area.m_fMinY) << i;
        EXPECT_FLOAT_EQ((order[i][1] + 1) * b, area.m_fMaxY) << i;
        EXPECT_TRUE(area.m_Blades.empty()) << "the blades went with the build";
        blades += area.m_nBladeCount;
    }
    EXPECT_EQ(static_cast<int32_t>(field.GetBladeCount()), blades);

    // A shared edge belongs to the sub-area made first.
    const float onColumnEdge[3] = {a, 1.0f, 0.0f};
    const float onRowEdge[3] = {5.0f, b, 0.0f};
    const float onCorner[3] = {a, b, 0.0f};
    // A point on x = 8/3 lies on the edge of columns 0 and 1 and comes back as sub-area 0; the
    // point (5, 4) lies in column 1 on a row edge and comes back as sub-area 2, the first of that
    // column.
    EXPECT_EQ(field.GetSubAreas()[0], field.FindSubArea(onColumnEdge));
    EXPECT_EQ(field.GetSubAreas()[2], field.FindSubArea(onRowEdge));
    EXPECT_EQ(field.GetSubAreas()[0], field.FindSubArea(onCorner));
    // A point just left of the ground matches no sub-area, so the result is null.
    const float outside[3] = {-0.1f, 1.0f, 0.0f};
    EXPECT_FALSE(field.FindSubArea(outside));

    // Each sub-area's blades are one range of the buffers, in sub-area order.
    const std::vector<TBlade> all = Blades(field);
    // next walks the buffer once while the sub-areas are visited in order, so a blade stored out
    // of its sub-area's range fails the check.
    size_t next = 0;
    for (const GrassSubArea* pArea : field.GetSubAreas())
        for (int32_t k = 0; k < pArea->m_nBladeCount; ++k, ++next)
        {
            // The foot in world terms, as the sub-area's range is in the ground's span.
            const D3DXVECTOR3 foot = all[next].centre + GroundAt;
            EXPECT_TRUE(pArea->Contains(foot.x, foot.y)) << next;
        }

    // Nothing grows in the second column of four: its sub-areas go, the
    // rest keep their order. (Maps of a power-of-two size keep their edges.)
    WriteMap("SecondQuarterBlack.jpg", 16, 16, [](int x, int) { return x >= 4 && x < 8 ? 0 : 255; });
    // Four columns of width 2; map pixel columns 4 to 7 of 16 cover ground X from 2 to 4, which is
    // exactly the second column.
    params.m_nWidthSubAreas = 4;
    params.m_HeightMapName = "SecondQuarterBlack.jpg";
    GrassField& gap = NewField();
    ASSERT_TRUE(gap.Generate(params));
    // Column 1 is gone from both rows, and the remaining sub-areas keep their column-outer order.
    const int kept[6][2] = {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}};
    ASSERT_EQ(6u, gap.GetSubAreas().size());
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(kept[i][0] * Side / 4, gap.GetSubAreas()[i]->m_fMinX) << i;
        EXPECT_FLOAT_EQ(kept[i][1] * b, gap.GetSubAreas()[i]->m_fMinY) << i;
    }
}

// The field's bounds and each sub-area's corners grow sideways by half of the sample's larger
// horizontal side and upward by the sample's height.
TEST_F(GrassFieldTest, BoxesWidenTheGroundByHalfTheSampleAndRiseByItsHeight)
{
    GrassField& field = NewField();
    const GrassGenParams params = Params("White.jpg", 1, 1);
    ASSERT_TRUE(field.Generate(params));
    float lo[3], hi[3];
    m_pSample->GetBoundsMin(lo, false);
    m_pSample->GetBoundsMax(hi, false);
    const float half = std::max(hi[0] - lo[0], hi[1] - lo[1]) / 2, height = hi[2] - lo[2];
    EXPECT_FLOAT_EQ(SampleHeight, height);
    const Surface& surface = *field.GetSurface();
    const auto& bounds = field.GetBounds();
    // Corners 0 to 3 form the bottom face at the surface's lowest height; corners 4 to 7 form the
    // top at its highest height plus the sample height.
    EXPECT_EQ(D3DXVECTOR3(-half, -half, surface.GetMinHeight()), bounds[0]);
    EXPECT_EQ(D3DXVECTOR3(Side + half, -half, surface.GetMinHeight()), bounds[1]);
    EXPECT_EQ(D3DXVECTOR3(Side + half, Side + half, surface.GetMinHeight()), bounds[2]);
    EXPECT_EQ(D3DXVECTOR3(-half, Side + half, surface.GetMinHeight()), bounds[3]);
    EXPECT_EQ(D3DXVECTOR3(-half, -half, surface.GetMaxHeight() + height), bounds[4]);
    EXPECT_EQ(D3DXVECTOR3(Side + half, Side + half, surface.GetMaxHeight() + height), bounds[6]);

    ASSERT_EQ(1u, field.GetSubAreas().size());
    const GrassSubArea& area = *field.GetSubAreas()[0];
    // The sub-area's own Z range lies inside the surface's, and its corners widen and raise that
    // range the same way as the field's bounds.
    EXPECT_LE(surface.GetMinHeight(), area.m_fMinZ);
    EXPECT_LE(area.m_fMaxZ, surface.GetMaxHeight());
    EXPECT_EQ(D3DXVECTOR3(area.m_fMinX - half, area.m_fMinY - half, area.m_fMinZ), area.m_Corners[0]);
    EXPECT_EQ(D3DXVECTOR3(area.m_fMaxX + half, area.m_fMinY - half, area.m_fMinZ), area.m_Corners[1]);
    EXPECT_EQ(D3DXVECTOR3(area.m_fMaxX + half, area.m_fMaxY + half, area.m_fMaxZ + height), area.m_Corners[6]);
    EXPECT_EQ(D3DXVECTOR3(area.m_fMinX - half, area.m_fMaxY + half, area.m_fMaxZ + height), area.m_Corners[7]);
}

TEST_F(GrassFieldTest, EachBladeIsTheSampleTurnedScaledAndSetOnItsFoot)
{
    GrassGenParams params = Params();
    params.m_fTotalScale = 2.0f;
    params.m_fMaxScaleDelta = 0.25f;
    GrassField& field = NewField();
    ASSERT_TRUE(field.Generate(params));
    // 256 blades x 12 vertices = 3072, which fits 16-bit indices.
    EXPECT_EQ(D3DFMT_INDEX16, field.GetIndexFormat());
    EXPECT_EQ(12u, field.GetVerticesPerSample());
    EXPECT_EQ(18u, field.GetIndicesPerSample());
    EXPECT_EQ(24u, field.GetVertexSize());
    // Position plus one three-component texture coordinate: the 24 bytes per vertex that Blades
    // reads.
    EXPECT_EQ(DWORD(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), field.GetVertexBuffer()->GetFormat());
    EXPECT_EQ("GrassArea", field.GetVertexBuffer()->GetName());
    EXPECT_EQ("GrassArea", field.GetIndexBuffer()->GetName());
    EXPECT_EQ(DWORD(D3DUSAGE_WRITEONLY), field.GetIndexBuffer()->GetUsage());
    // The buffers are in the default pool and not exclusive to this field.
    EXPECT_EQ(D3DPOOL_DEFAULT, field.GetVertexBuffer()->GetPool());
    EXPECT_FALSE(field.GetVertexBuffer()->IsExclusive());

    const std::vector<TBlade> blades = Blades(field);
    ASSERT_EQ(field.GetBladeCount(), blades.size());
    const Mesh::TIndexData& sample = m_pSample->GetMesh(0)->GetIndexData();
    const uint16_t* pIndices = reinterpret_cast<const uint16_t*>(field.GetIndexBuffer()->Lock(false));
    const uint8_t* pVertices = field.GetVertexBuffer()->Lock(false);
    for (size_t n = 0; n < blades.size(); ++n)
    {
        // k = 1 everywhere: (1 - r x 0.25) x 2.
        EXPECT_GE(blades[n].scale, 1.5f) << n;
        EXPECT_LE(blades[n].scale, 2.0f) << n;
        // The sample's vertices are centred on its foot; they lie on the ground.
        const D3DXVECTOR3 foot = blades[n].centre + GroundAt;
        float ground[3];
        // The foot height is the ground height at the foot plus half the scaled sample height,
        // because the centre lies halfway up a blade standing on the ground, e.g. 2 x 0.5 / 2 =
        // 0.5 above the ground at scale 2.
        ASSERT_TRUE(field.GetSurface()->GetHeight(foot.x, foot.y, ground)) << n;
        EXPECT_NEAR(ground[2] + blades[n].scale * SampleHeight / 2, foot.z, 1e-3f) << n;
        // Each blade repeats the sample's indices, offset by 12 for every blade before it, e.g.
        // blade 3 adds 36.
        for (uint32_t j = 0; j < 18; ++j)
            ASSERT_EQ(sample[j] + 12 * n, pIndices[18 * n + j]) << "blade " << n << " index " << j;
        // Turned about Z and scaled: each vertex keeps its height above the
        // foot times the scale, and its distance from the axis.
        for (uint32_t i = 0; i < 12; ++i)
        {
            float vertex[6];
            std::memcpy(vertex, pVertices + (n * 12 + i) * 24, sizeof vertex);
            // Turning about Z keeps each vertex's distance from the axis, which must equal half
            // the sample width times the scale, e.g. 0.2 x 1.75 = 0.35.
            const float fromAxis = std::hypot(vertex[0] - blades[n].centre.x, vertex[1] - blades[n].centre.y);
            EXPECT_NEAR(SampleWidth / 2 * blades[n].scale, fromAxis, 1e-4f);
        }
    }
}

// Map row 0 lies at the ground's largest Y and column 0 at its smallest X, so the map is read with
// V flipped and U as is.
TEST_F(GrassFieldTest, TheHeightMapSaysWhereGrassGrowsWithVFlippedAndUNot)
{
    // Bright only in its top rows: only near the ground's largest Y.
    WriteMap("TopRows.jpg", 16, 16, [](int, int y) { return y < 2 ? 255 : 0; });
    // Bright only in its left columns: only near the smallest X.
    WriteMap("LeftColumns.jpg", 16, 16, [](int x, int) { return x < 2 ? 255 : 0; });
    GrassField& top = NewField();
    ASSERT_TRUE(top.Generate(Params("TopRows.jpg")));
    GrassField& left = NewField();
    ASSERT_TRUE(left.Generate(Params("LeftColumns.jpg")));
    const std::vector<TBlade> topBlades = Blades(top), leftBlades = Blades(left);
    ASSERT_FALSE(topBlades.empty());
    ASSERT_FALSE(leftBlades.empty());
    for (const TBlade& blade : topBlades)
        EXPECT_GE(blade.centre.y + GroundAt.y, Side * 7 / 8);
    for (const TBlade& blade : leftBlades)
        EXPECT_LE(blade.centre.x + GroundAt.x, Side / 8);
}

TEST_F(GrassFieldTest, TheMapsLevelSetsTheScaleAndALevelOfExactlyTheThresholdPlants)
{
    WriteMap("Level100.jpg", 4, 4, [](int, int) { return 100; });
    GrassGenParams params = Params("Level100.jpg");
    // The threshold equals the map level; a level equal to the threshold still plants.
    params.m_nMinHeight = 100;
    params.m_fTotalScale = 2.0f;
    params.m_fMaxScaleDelta = 0.5f;
    GrassField& field = NewField();
    ASSERT_TRUE(field.Generate(params));
    // Level factor k = 100 / 255, about 0.392; with delta 0.5 and total scale 2, scales run from
    // (k - 0.5 k) x 2, about 0.392, to k x 2, about 0.784.
    const float k = 100.0f / 255.0f;
    for (const TBlade& blade : Blades(field))
    {
        EXPECT_GE(blade.scale, (k - 0.5f * k) * 2.0f - 1e-6f);
        EXPECT_LE(blade.scale, k * 2.0f + 1e-6f);
    }

    CLogCapture log;
    // One above the map level: no point passes, so Generate fails and logs the no-grass line.
    params.m_nMinHeight = 101;
    GrassField& above = NewField();
    EXPECT_FALSE(above.Generate(params));
    EXPECT_TRUE(log.HasLine("Error while generating grass. No grass were added to surface \"Grass_Surface01\". "));
}

// On a black map each of the 256 budgeted blades gets ten attempts, 2560 in all, and none plants.
TEST_F(GrassFieldTest, ABlackMapPlantsNothingAfterTenAttemptsPerBlade)
{
    WriteMap("Black.jpg", 8, 8, [](int, int) { return 0; });
    GrassGenParams params = Params("Black.jpg");
    CLogCapture log;
    SeedRandom(77);
    GrassField& field = NewField();
    EXPECT_FALSE(field.Generate(params));
    EXPECT_FALSE(field.IsGenerated());
    // A failed generation leaves no buffers and no sub-areas behind, although the budget and the
    // attempt count are still reported.
    EXPECT_FALSE(field.GetVertexBuffer());
    EXPECT_FALSE(field.GetIndexBuffer());
    EXPECT_TRUE(field.GetSubAreas().empty());
    EXPECT_EQ(256u, field.GetBudget());
    EXPECT_EQ(2560u, field.GetAttemptCount());
    EXPECT_EQ(1u, log.CountLines("Error while generating grass. No grass were added to surface \"Grass_Surface01\". "));
    // Replaying 2 x 2560 draws from the same seed reaches the same next number, so each attempt
    // draws two numbers and an unplanted blade draws none.
    const int next = RandomNext();
    SeedRandom(77);
    for (int i = 0; i < 2 * 2560; ++i)
        RandomNext();
    EXPECT_EQ(RandomNext(), next);
}

TEST_F(GrassFieldTest, EachAttemptDrawsTwiceAndEachBladeTwiceMore)
{
    // Half the map is black: many attempts fail.
    WriteMap("Half.jpg", 16, 16, [](int x, int) { return x < 8 ? 200 : 0; });
    for (unsigned seed : {1u, 4242u})
    {
        SeedRandom(seed);
        GrassField& field = NewField();
        ASSERT_TRUE(field.Generate(Params("Half.jpg")));
        const int next = RandomNext();
        // The black half makes some attempts fail, so attempts outnumber blades, yet the budget is
        // still filled.
        EXPECT_GT(field.GetAttemptCount(), field.GetBladeCount());
        EXPECT_EQ(field.GetBudget(), field.GetBladeCount());
        SeedRandom(seed);
        // Two draws per attempt plus two per planted blade, e.g. 400 attempts and 256 blades mean
        // 800 + 512 = 1312 draws.
        for (uint32_t i = 0; i < 2 * field.GetAttemptCount() + 2 * field.GetBladeCount(); ++i)
            RandomNext();
        EXPECT_EQ(RandomNext(), next) << seed;
    }
    // The same seed plants the same field.
    SeedRandom(9);
    GrassField& first = NewField();
    ASSERT_TRUE(first.Generate(Params("Half.jpg")));
    // With the same seed, the same number of blades is planted at the same positions in the same
    // buffer order.
    SeedRandom(9);
    GrassField& second = NewField();
    ASSERT_TRUE(second.Generate(Params("Half.jpg")));
    const std::vector<TBlade> a = Blades(first), b = Blades(second);
    ASSERT_EQ(a.size(), b.size());
    for (size_t n = 0; n < a.size(); ++n)
        EXPECT_EQ(a[n].centre, b[n].centre);
}

TEST_F(GrassFieldTest, WarningsOfMissingTexturesLeaveTheFieldPlanted)
{
    CLogCapture log;
    GrassField& field = NewField();
    ASSERT_TRUE(field.Generate(Params()));
    EXPECT_TRUE(field.IsGenerated());
    // These four lines come in this order and do not stop the generation: the surface file fails
    // to load, and three material and lightmap warnings follow.
    EXPECT_EQ((std::vector<std::string>{
                  "Error loading grass surface Grass_Surface01.bin at GrassController::GetSurface.",
                  "Warning. Diffuse and alpha textures must be in one map in grass instance material.",
                  "Warning. Grass surface must have a lightmap.",
                  "Warning. No lightmap on grass surface. \"Grass_Surface01\"",
              }),
              log.GetLines());
    // The field's surface is the same one the controller returns for this ground at 16 x 16 cells.
    EXPECT_EQ(m_pController->GetSurface(m_pGround, 16, 16), field.GetSurface());
}

// Encodes a size x size offscreen surface as JPEG in memory; any failure gives an empty or short
// string, which the caller's size check rejects.
std::string JpegOf(IDirect3DDevice9* pDevice, UINT size)
{
    IDirect3DSurface9* pSurface = nullptr;
    std::string bytes;
    if (FAILED(pDevice->CreateOffscreenPlainSurface(size, size, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pSurface,
                                                    nullptr)))
        return bytes;
    ID3DXBuffer* pBuffer = nullptr;
    if (SUCCEEDED(D3DXSaveSurfaceToFileInMemory(&pBuffer, D3DXIFF_JPG, pSurface, nullptr, nullptr)))
    {
        bytes.assign(static_cast<const char*>(pBuffer->GetBufferPointer()), pBuffer->GetBufferSize());
        pBuffer->Release();
    }
    pSurface->Release();
    return bytes;
}

// The frame header's height and width set to 65000.
std::string ClaimingHuge(std::string jpeg)
{
    // Looks for the first frame marker and overwrites the height and width fields after it; the
    // bound i + 9 keeps every write inside the string.
    for (size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (static_cast<uint8_t>(jpeg[i]) == 0xFF &&
            (static_cast<uint8_t>(jpeg[i + 1]) == 0xC0 || static_cast<uint8_t>(jpeg[i + 1]) == 0xC2))
        {
            jpeg[i + 5] = jpeg[i + 7] = static_cast<char>(0xFD);
            jpeg[i + 6] = jpeg[i + 8] = static_cast<char>(0xE8);
            break;
        }
    return jpeg;
}

TEST_F(GrassFieldTest, RefusedRecordsAndObjectsLeaveNoFieldAndTheirLines)
{
    // A real 64 x 64 JPEG, which the files below cut or alter.
    const std::string jpeg = JpegOf(m_pRealDevice, 64);
    ASSERT_GT(jpeg.size(), 100u);
    // The first third of a valid JPEG, so decoding runs out of data.
    ASSERT_TRUE(TestFiles::WriteFile(m_Folder + "\\Cut.jpg", jpeg.substr(0, jpeg.size() / 3)));
    ASSERT_TRUE(TestFiles::WriteFile(m_Folder + "\\Huge.jpg", ClaimingHuge(jpeg)));
    // A valid 2 x 2 grey bitmap whose header size fields are overwritten to claim the size named
    // in its case.
    std::string hugeBitmap = GreyBitmap(2, 2, [](int, int) { return 255; });
    hugeBitmap[18] = hugeBitmap[22] = static_cast<char>(0xE8);
    hugeBitmap[19] = hugeBitmap[23] = static_cast<char>(0xFD);
    ASSERT_TRUE(TestFiles::WriteFile(m_Folder + "\\HugeBitmap.jpg", hugeBitmap));
    // PNG signature and header claiming the size named in its case, padded with zero bytes.
    const std::string hugePng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\xfd\xe8\0\0\xfd\xe8\x08\x00\0\0\0", 29) +
                                std::string(64, '\0');
    ASSERT_TRUE(TestFiles::WriteFile(m_Folder + "\\HugePng.jpg", hugePng));
    // Plain text under an image name, so loading fails.
    ASSERT_TRUE(TestFiles::WriteFile(m_Folder + "\\Text.jpg", "grass grows here"));
    // A 1 x 1 black map loads, but no point passes, so only the no-grass line is checked.
    WriteMap("OnePixel.jpg", 1, 1, [](int, int) { return 0; });
    // Samples with two meshes and with no geometry, and a ground made with no meshes.
    GeomObject* pTwoMeshSample = AddSample(*m_pScene, "Grass_Sample02", 1, 1, 2);
    GeomObject* pEmptySample = AddSample(*m_pScene, "Grass_Sample03", 1, 1, 1, true);
    GeomObject* pBareGround = GroundTest::AddSquares(*m_pScene, "Grass_Surface02", 0, 0.0f);

    const std::string bad = "Error while generating grass. Bad parameters passed.";
    const std::string noMap = "Error while generating grass. Failed to load height map. ";
    struct TCase
    {
        const char* what;
        std::function<void(GrassGenParams&)> change;
        std::vector<std::string> lines;
    };
    // Each case changes one field of the default Params; lines lists the whole log in order, and
    // an empty list means only the no-grass line is checked. NaN fails the per-cell test just as 0
    // does.
    const TCase cases[] = {
        {"no sample", [](GrassGenParams& p) { p.m_pSample = nullptr; },
         {"Error while generating grass. Grass instance is NULL.", bad}},
        {"no ground", [](GrassGenParams& p) { p.m_pSurfaceObject = nullptr; },
         {"Error while generating grass. Grass surface is NULL.", bad}},
        {"no height cells", [](GrassGenParams& p) { p.m_nHeightCells = 0; },
         {"Error while generating grass. Surface height cells must be > 0. ", bad}},
        {"negative width cells", [](GrassGenParams& p) { p.m_nWidthCells = -3; },
         {"Error while generating grass. Surface width cells must be > 0. ", bad}},
        {"no grass per cell", [](GrassGenParams& p) { p.m_fGrassPerCell = 0.0f; },
         {"Error while generating grass. Grasses per cell must be > 0. ", bad}},
        {"grass per cell not a number", [](GrassGenParams& p) { p.m_fGrassPerCell = NAN; },
         {"Error while generating grass. Grasses per cell must be > 0. ", bad}},
        {"a missing map", [](GrassGenParams& p) { p.m_HeightMapName = "Missing.jpg"; },
         {"Error while generating grass. Failed to open file for height map \"Missing.jpg\"", noMap, bad}},
        {"a map that is no image", [](GrassGenParams& p) { p.m_HeightMapName = "Text.jpg"; }, {noMap, bad}},
        {"a cut JPEG", [](GrassGenParams& p) { p.m_HeightMapName = "Cut.jpg"; }, {noMap, bad}},
        {"a JPEG claiming 65000 x 65000", [](GrassGenParams& p) { p.m_HeightMapName = "Huge.jpg"; }, {noMap, bad}},
        {"a bitmap claiming 65000 x 65000", [](GrassGenParams& p) { p.m_HeightMapName = "HugeBitmap.jpg"; },
         {noMap, bad}},
        {"a PNG claiming 65000 x 65000", [](GrassGenParams& p) { p.m_HeightMapName = "HugePng.jpg"; }, {noMap, bad}},
        {"no width sub-areas", [](GrassGenParams& p) { p.m_nWidthSubAreas = 0; },
         {"Error while generating grass. Width sub areas must be greater than 0. ", bad}},
        {"negative height sub-areas", [](GrassGenParams& p) { p.m_nHeightSubAreas = -2; },
         {"Error while generating grass. Height sub areas must be greater than 0. ", bad}},
        {"min height 256", [](GrassGenParams& p) { p.m_nMinHeight = 256; },
         {"Error while generating grass. Grass min height must be in range [0..255].", bad}},
        {"min height -1", [](GrassGenParams& p) { p.m_nMinHeight = -1; },
         {"Error while generating grass. Grass min height must be in range [0..255].", bad}},
        {"a ground without meshes", [pBareGround](GrassGenParams& p) { p.m_pSurfaceObject = pBareGround; },
         {"Warning. Grass surface must contain one mesh. \"Grass_Surface02\""}},
        {"a sample of two meshes", [pTwoMeshSample](GrassGenParams& p) { p.m_pSample = pTwoMeshSample; },
         {"Error loading grass surface Grass_Surface01.bin at GrassController::GetSurface.",
          "Error while generating grass. Grass sample(\"Grass_Sample02\") has wrong number of meshes. One mesh "
          "required."}},
        {"a black 1 x 1 map", [](GrassGenParams& p) { p.m_HeightMapName = "OnePixel.jpg"; }, {}},
    };
    for (const TCase& test : cases)
    {
        GrassGenParams params = Params();
        test.change(params);
        // A fresh controller: every case asks for its grid anew.
        m_pController.reset(new GrassController(m_pScene.get(), &m_Caps, &m_Tuning, "Grass", 0, "Ambient.Grass"));
        CLogCapture log;
        GrassField& field = NewField();
        EXPECT_FALSE(field.Generate(params)) << test.what;
        EXPECT_FALSE(field.IsGenerated()) << test.what;
        EXPECT_FALSE(field.GetVertexBuffer()) << test.what;
        if (!test.lines.empty())
        {
            EXPECT_EQ(test.lines, log.GetLines()) << test.what;
        }
        else
        {
            EXPECT_TRUE(log.HasLine("Error while generating grass. No grass were added to surface "
                                    "\"Grass_Surface01\". "))
                << test.what;
        }
        // Only the mesh-less ground case expects exactly one line, and it must leave the
        // controller with no cached grid.
        if (test.lines.size() == 1)
        {
            EXPECT_EQ(0u, m_pController->GetCachedSurfaceCount()) << "no grid for a ground without meshes";
        }
    }

    // A sample without vertices or triangles would divide by zero.
    m_pController.reset(new GrassController(m_pScene.get(), &m_Caps, &m_Tuning, "Grass", 0, "Ambient.Grass"));
    CLogCapture log;
    GrassGenParams params = Params();
    params.m_pSample = pEmptySample;
    GrassField& field = NewField();
    EXPECT_FALSE(field.Generate(params));
    EXPECT_TRUE(log.HasLine("Error while generating grass. Grass sample(\"Grass_Sample03\") has no vertices or "
                            "triangles."));
}

TEST_F(GrassFieldTest, AGroundOfTwoMeshesOnlyWarns)
{
    // A ground with two meshes still plants; the only sign of the problem is the warning line.
    GeomObject* pTwo = GroundTest::AddSquares(*m_pScene, "Grass_Surface02", 2, 1.0f);
    GrassGenParams params = Params();
    params.m_pSurfaceObject = pTwo;
    CLogCapture log;
    GrassField& field = NewField();
    EXPECT_TRUE(field.Generate(params));
    EXPECT_TRUE(log.HasLine("Warning. Grass surface must contain one mesh. \"Grass_Surface02\""));
}
}  // namespace
