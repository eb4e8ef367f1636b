// The grass's upkeep: the quality keys filled between the lowest and the
// highest (against the shipped tuning text), one field generated again,
// triangles re-sorted within their sub-areas on 16- and 32-bit fields,
// fields looked up and counted, soft grass for all, and the debug view.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "GrassController.h"
#include "GrassField.h"
#include "GrassTestSupport.h"
#include "Ground/GroundTestSupport.h"
#include "Ground/Surface.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/FormatString.h"
#include "Utils/Timer.h"

using namespace GrassTest;

namespace
{
typedef CD3DTestDevice::TPixels TPixels;

// Builds a path such as "Grass.Generation.Quality2.Grass_Surface01_01.GrassPerCell"; the leaf
// brings its own leading dot.
std::string Key(int quality, const std::string& suffix, const char* leaf)
{
    return FormatString("Grass.Generation.Quality%i.", quality) + suffix + leaf;
}

class GrassUpkeepTest : public CGrassTest
{
protected:
    void SetUp() override
    {
        // The debug timer is switched on and fixed at 100 before the base fixture runs, so every
        // test starts from the same timer value.
        EnableDebugTimer();
        GetGlobalTimer()->SetTime(100.0f);
        CGrassTest::SetUp();
        // The caps report vertex shader 1.1 whatever the real device offers, so the controller
        // sees the same shader version on every machine.
        m_Caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
        // An all-white 4 x 4 height map under the name the grass looks up for the first pair on
        // Grass_Surface01.
        WriteMap("Grass_Surface01_01.jpg", 4, 4, [](int, int) { return 255; });
        SetCamera();
    }
    void TearDown() override
    {
        // The controller goes first, then the device bindings are cleared, and only then does the
        // base TearDown release the scene.
        m_pController.reset();
        IDirect3DDevice9* d = m_pRealDevice;
        // Unbinds the shader, declaration, indices, stream 0 and the first four texture stages, so
        // the device holds none of the grass's resources during teardown.
        d->SetVertexShader(nullptr);
        d->SetVertexDeclaration(nullptr);
        d->SetIndices(nullptr);
        d->SetStreamSource(0, nullptr, 0, 0);
        for (DWORD stage = 0; stage < 4; ++stage)
            d->SetTexture(stage, nullptr);
        CGrassTest::TearDown();
        // Turns off the debug timer that SetUp switched on, after the base teardown has run.
        g_nDebugTimer = 0;
    }

    void SetCamera()
    {
        // The eye sits 20 units above the middle of the 8 x 8 ground and looks straight down, with
        // +Y up on screen; Frame measures field distances from m_Eye.
        const D3DXVECTOR3 eye(4.0f, 4.0f, 20.0f), at(4.0f, 4.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMATRIX view, projection;
        D3DXMatrixLookAtRH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovRH(&projection, 0.8f, 1.0f, 1.0f, 100.0f);
        m_pCache->SetTransform(D3DTS_VIEW, &view);
        m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
        m_Eye = eye;
    }

    // A ground of 8 x 8 and `samples` samples, the controller at the quality.
    GrassController& NewController(int samples = 1, int quality = 0)
    {
        // The old controller is released before the scene it points at is replaced.
        m_pController.reset();
        m_pScene.reset(new Scene(m_pRealDevice));
        GroundTest::AddGround(*m_pScene, "Grass_Surface01", 0, 0, 4, 2.0f, [](float, float) { return 0.0f; });
        for (int j = 1; j <= samples; ++j)
            AddSample(*m_pScene, FormatString("Grass_Sample%02i", j), 0.6f, 1.2f);
        m_pController.reset(
            new GrassController(m_pScene.get(), &m_Caps, &m_Tuning, "Grass", quality, "Ambient.Grass"));
        m_pController->SetFog(FogParams{0xFF000000, 3, 0, 0.0f, 1000.0f, 2000.0f});
        return *m_pController;
    }

    TPixels Frame()
    {
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(40, 40, 90), 1.0f, 0);
        m_pDevice->BeginScene();
        // Each field's distances are updated from m_Eye before it renders.
        for (GrassField* pField : m_pController->GetFields())
        {
            pField->UpdateDistances(m_Eye);
            pField->Render();
        }
        m_pDevice->EndScene();
        TPixels pixels;
        // EXPECT rather than ASSERT, so a failed read still returns the pixels, possibly empty,
        // and the test carries on.
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
        return pixels;
    }

    // Dereferences the pointer directly, so the key must already exist in the tuning tree.
    float Value(const std::string& path) { return *m_Tuning.GetValuePtr(path); }

    D3DXVECTOR3 m_Eye;
    std::unique_ptr<GrassController> m_pController;
};

// ---------------------------------------------------------------------------
// Interpolation
// ---------------------------------------------------------------------------

TEST_F(GrassUpkeepTest, InterpolationGivesTheShippedValuesFloatForFloat)
{
    ASSERT_TRUE(m_Tuning.LoadFromResource());
    // No samples are added; only the tuning keys matter here.
    GrassController& grass = NewController(0);
    std::vector<float> shipped;
    for (const char* pair : {"Grass_Surface01_01", "Grass_Surface01_02", "Grass_Surface01_03", "Grass_Surface01_04"})
    {
        for (int q = 1; q <= 3; ++q)
        {
            // Each shipped quality 1 to 3 value is saved, then overwritten with -1, so only the
            // interpolation can bring it back.
            shipped.push_back(Value(Key(q, pair, ".GrassPerCell")));
            *m_Tuning.GetValuePtr(Key(q, pair, ".GrassPerCell")) = -1.0f;
        }
        grass.InterpolateQualityKeys(pair);
    }
    std::vector<float> computed;
    for (const char* pair : {"Grass_Surface01_01", "Grass_Surface01_02", "Grass_Surface01_03", "Grass_Surface01_04"})
        for (int q = 1; q <= 3; ++q)
            computed.push_back(Value(Key(q, pair, ".GrassPerCell")));
    EXPECT_EQ(shipped, computed);
    // The first six computed values are pairs _01 and _02 at qualities 1 to 3.
    const float expected[] = {1.3499999046f, 1.8999999762f, 2.4500000477f,
                              0.0274999551f, 0.0349999517f, 0.0424999520f};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], computed[i]) << i;
}

TEST_F(GrassUpkeepTest, InterpolationTable)
{
    GrassController& grass = NewController(0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case seeds qualities 0 and 4 with a and b, and qualities 1 to 3 are filled linearly:
    // rising gives 0.8 + (3 - 0.8) * 1/4 = 1.35 at quality 1, and falling gives 3 + (1 - 3) * q/4
    // = 2.5, 2.0, 1.5.
    const struct
    {
        const char* what;
        bool present;
        float a, b;
        float expected[3];
    } cases[] = {
        {"rising", true, 0.7999999523f, 3.0f, {1.3499999046f, 1.8999999762f, 2.4500000477f}},
        {"falling", true, 3.0f, 1.0f, {2.5f, 2.0f, 1.5f}},
        {"no keys", false, 0.0f, 0.0f, {1.0f, 1.0f, 1.0f}},
        {"huge", true, 3.0e38f, -3.0e38f, {std::numeric_limits<float>::infinity(), 0.0f, 0.0f}},
        {"not a number", true, nan, 2.0f, {nan, nan, nan}},
    };
    int n = 0;
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        // Each case gets a suffix of its own, Grass_Surface50_01, Grass_Surface51_01 and so on, so
        // no keys are shared between cases.
        const std::string suffix = FormatString("Grass_Surface%02i_01", 50 + n++);
        if (test.present)
        {
            *m_Tuning.GetValue(Key(0, suffix, ".GrassPerCell"), 0.0f) = test.a;
            *m_Tuning.GetValue(Key(4, suffix, ".GrassPerCell"), 0.0f) = test.b;
            *m_Tuning.GetValue(Key(0, suffix, ".MinHeight"), 0.0f) = 42.0f;
            *m_Tuning.GetValue(Key(4, suffix, ".MinHeight"), 0.0f) = 7.0f;
            *m_Tuning.GetValue(Key(2, suffix, ".TotalScale"), 0.0f) = 55.0f;
            *m_Tuning.GetValue(Key(0, suffix, ".TotalScale"), 0.0f) = 80.0f;
        }
        // When the keys are absent, the interpolation creates qualities 0 and 4 at 1, so every
        // quality in between also comes out at 1.
        grass.InterpolateQualityKeys(suffix);
        if (!test.present)
        {
            EXPECT_EQ(1.0f, Value(Key(0, suffix, ".GrassPerCell"))) << "created with 1";
            EXPECT_EQ(1.0f, Value(Key(4, suffix, ".GrassPerCell")));
        }
        for (int q = 1; q <= 3; ++q)
        {
            const float value = Value(Key(q, suffix, ".GrassPerCell"));
            if (test.what == std::string("huge"))
            {
                // Only that nothing faults: the span overflows.
                continue;
            }
            if (std::isnan(test.expected[q - 1]))
                EXPECT_TRUE(std::isnan(value));
            else
                EXPECT_EQ(test.expected[q - 1], value) << q;
            if (test.present)
            {
                // MinHeight and TotalScale at qualities 1 to 3 are copied from quality 0, not
                // interpolated; the 55 set at quality 2 is replaced by 80.
                EXPECT_EQ(42.0f, Value(Key(q, suffix, ".MinHeight"))) << "quality 0's";
                EXPECT_EQ(80.0f, Value(Key(q, suffix, ".TotalScale")));
            }
        }
        // Quality 4 keeps its own value; only the qualities between the ends are written.
        if (test.present)
            EXPECT_EQ(7.0f, Value(Key(4, suffix, ".MinHeight"))) << "quality 4's own";
    }
}

TEST_F(GrassUpkeepTest, AllPairsAboveOneHalfAreInterpolatedAndNoFieldChanges)
{
    *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.Grass_Sample01", 0.0f) = 1.0f;
    *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.Grass_Sample02", 0.0f) = 0.5f;
    // Sample01 has weight 1 and Sample02 exactly 0.5; only pairs whose weight is above one half
    // are interpolated.
    GrassController& grass = NewController(2);
    for (const char* suffix : {"Grass_Surface01_01", "Grass_Surface01_02"})
    {
        *m_Tuning.GetValue(Key(0, suffix, ".GrassPerCell"), 0.0f) = 1.0f;
        *m_Tuning.GetValue(Key(4, suffix, ".GrassPerCell"), 0.0f) = 5.0f;
        *m_Tuning.GetValue(Key(2, suffix, ".GrassPerCell"), 0.0f) = 0.25f;
    }
    ASSERT_EQ(1, grass.GetFieldCount());
    GrassField* pField = grass.GetFields()[0];
    const uint32_t blades = pField->GetBladeCount();
    grass.InterpolateAllQualityKeys();
    // Pair _01: 1 + (5 - 1) * 2/4 = 3 replaces the 0.25 set at quality 2.
    EXPECT_EQ(3.0f, Value(Key(2, "Grass_Surface01_01", ".GrassPerCell")));
    EXPECT_EQ(0.25f, Value(Key(2, "Grass_Surface01_02", ".GrassPerCell"))) << "a pair of exactly 0.5 is off";
    // The same field object with the same blade count shows that interpolation changes only the
    // tuning and regenerates nothing.
    EXPECT_EQ(pField, grass.GetFields()[0]);
    EXPECT_EQ(blades, pField->GetBladeCount());
}

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

TEST_F(GrassUpkeepTest, TheShippedTextMakesFourFieldsFoundByTheirGroundInTheCurrentOrder)
{
    ASSERT_TRUE(m_Tuning.LoadFromResource());
    // The shipped budget on the small test ground: fewer cells.
    for (const char* cells : {"WidthCells", "HeightCells"})
        *m_Tuning.GetValuePtr(std::string("Grass.Generation.Grass_Surface01.Subdivisions.") + cells) = 10.0f;
    GrassController& grass = NewController(4);
    ASSERT_EQ(4, grass.GetFieldCount());
    // All four fields stand on Grass_Surface01, so FindField returns the first one in the list's
    // current order, as the swap shows.
    EXPECT_EQ(grass.GetFields()[0], grass.FindField("Grass_Surface01"));
    std::swap(grass.GetFields()[0], grass.GetFields()[2]);
    EXPECT_EQ(grass.GetFields()[0], grass.FindField("Grass_Surface01")) << "the order of the last sort";
    // Matching is exact and case-sensitive: a different case, a prefix, a trailing space and the
    // empty string all find nothing.
    for (const char* name : {"grass_surface01", "Grass_Surface0", "Grass_Surface01 ", ""})
        EXPECT_EQ(nullptr, grass.FindField(name)) << "\"" << name << "\"";

    // The list is handed out by reference, so the test deletes the fields itself before clearing
    // it.
    for (GrassField* pField : grass.GetFields())
        delete pField;
    grass.GetFields().clear();
    EXPECT_EQ(0, grass.GetFieldCount());
    EXPECT_EQ(nullptr, grass.FindField("Grass_Surface01"));
}

TEST_F(GrassUpkeepTest, SoftGrassBlendsAtTheNextDrawWithoutRegenerating)
{
    *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.Grass_Sample01", 0.0f) = 1.0f;
    GrassController& grass = NewController();
    GrassField* pField = grass.GetFields().at(0);
    // The vertex buffer pointer is kept so the test can show that nothing was regenerated.
    const auto pBuffer = pField->GetVertexBuffer();
    Frame();
    DWORD blend = TRUE;
    m_pRealDevice->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_FALSE(pField->IsSoftGrass());
    // Enabling soft grass sets the flag on each field at once, without marking other switches as
    // changed.
    grass.EnableSoftGrass(true);
    EXPECT_TRUE(pField->IsSoftGrass());
    EXPECT_FALSE(pField->HaveSwitchesChanged()) << "no other flag";

    // Read inside the draw: the pushed states are gone after it.
    const unsigned draws = m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive);
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    m_pDevice->BeginScene();
    pField->UpdateDistances(m_Eye);
    // States are pushed, the field's states are applied, the blend state is read, and then states
    // are popped, so the check sees the field's own setting.
    m_pCache->PushStates();
    pField->SetLightMapStates();
    m_pRealDevice->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    m_pCache->PopStates();
    pField->Render();
    m_pDevice->EndScene();
    EXPECT_EQ(static_cast<DWORD>(TRUE), blend);
    EXPECT_GT(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), draws);
    EXPECT_EQ(pBuffer, pField->GetVertexBuffer()) << "nothing regenerated";
}

// The triangles of each sub-area's range, as sorted triples.
std::vector<std::vector<std::vector<uint32_t>>> Ranges(GrassField& field)
{
    // Sub-areas occupy consecutive stretches of the index buffer, in list order, each
    // m_nBladeCount * GetTrianglesPerSample triangles long.
    std::vector<std::vector<std::vector<uint32_t>>> ranges;
    const uint8_t* pIndices = field.GetIndexBuffer()->Lock(false);
    size_t start = 0;
    for (const GrassSubArea* pArea : field.GetSubAreas())
    {
        std::vector<std::vector<uint32_t>> triangles;
        const size_t count = static_cast<size_t>(pArea->m_nBladeCount) * field.GetTrianglesPerSample();
        for (size_t t = start; t < start + count; ++t)
        {
            std::vector<uint32_t> triple;
            for (size_t k = 0; k < 3; ++k)
            {
                const size_t at = (3 * t + k) * field.GetIndexSize();
                uint32_t index = 0;
                // Copies 2 or 4 bytes into the low end of a zeroed uint32, which holds the index
                // value on little-endian x86.
                std::memcpy(&index, pIndices + at, field.GetIndexSize());
                triple.push_back(index);
            }
            triangles.push_back(triple);
        }
        ranges.push_back(triangles);
        start += count;
    }
    return ranges;
}

float MeanDistance(GrassField& field, const std::vector<uint32_t>& triple, const D3DXVECTOR3& eye)
{
    // Reads the first 12 bytes of each vertex as its object-space position and moves it to world
    // space with the surface object's matrix.
    const uint8_t* pVertices = field.GetVertexBuffer()->Lock(false);
    const D3DXMATRIX& world = field.GetParams().m_pSurfaceObject->GetWorldMatrix();
    float sum = 0.0f;
    for (uint32_t index : triple)
    {
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, reinterpret_cast<const D3DXVECTOR3*>(pVertices + index * field.GetVertexSize()),
                               &world);
        const D3DXVECTOR3 offset = p - eye;
        sum += D3DXVec3Length(&offset);
    }
    // The mean of the three corner distances, not the distance of the centroid.
    return sum / 3.0f;
}

TEST_F(GrassUpkeepTest, SortingKeepsEachSubAreasTrianglesInItsRangeOn16And32BitFields)
{
    *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.Grass_Sample01", 0.0f) = 1.0f;
    const struct
    {
        const char* what;
        float perCell;
        uint32_t indexSize;
    } cases[] = {{"16-bit", 3.0f, 2}, {"32-bit", 60.0f, 4}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        *m_Tuning.GetValue(Key(0, "Grass_Surface01_01", ".GrassPerCell"), 1.0f) = test.perCell;
        GrassController& grass = NewController();
        GrassField& field = *grass.GetFields().at(0);
        ASSERT_EQ(test.indexSize, field.GetIndexSize());
        const TPixels before = Frame();
        const auto unsorted = Ranges(field);
        const D3DXVECTOR3 eye(-5.0f, 3.0f, 4.0f);
        CLogCapture log;
        // true sorts far first, so distances fall within each range; the 1.000001 factor allows
        // for rounding.
        grass.SortTriangles(eye, true);
        EXPECT_TRUE(log.GetLines().empty()) << log.GetLines().front();
        const auto sorted = Ranges(field);
        ASSERT_EQ(unsorted.size(), sorted.size());
        for (size_t r = 0; r < sorted.size(); ++r)
        {
            float previous = FLT_MAX;
            for (const auto& triple : sorted[r])
            {
                const float distance = MeanDistance(field, triple, eye);
                ASSERT_LE(distance, previous * 1.000001f) << "range " << r;
                previous = distance;
            }
            // Both copies are sorted, so a range is compared as a set of triangles, whatever their
            // order.
            auto a = unsorted[r], b = sorted[r];
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b) << "range " << r << " holds its own triangles";
        }
        const TPixels after = Frame();
        size_t differing = 0;
        // Alpha is masked out; with the camera looking straight down, the new order leaves the
        // picture unchanged.
        for (size_t i = 0; i < before.data.size(); ++i)
            differing += (before.data[i] & 0xFFFFFF) != (after.data[i] & 0xFFFFFF);
        EXPECT_EQ(0u, differing) << "the same blades from above";

        // Near first turns the order round.
        grass.SortTriangles(eye, false);
        const auto nearFirst = Ranges(field);
        EXPECT_LE(MeanDistance(field, nearFirst[0].front(), eye), MeanDistance(field, nearFirst[0].back(), eye));
    }
}

TEST_F(GrassUpkeepTest, SortingAFieldWithoutGeometryDoesNothing)
{
    *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.Grass_Sample01", 0.0f) = 1.0f;
    GrassController& grass = NewController();
    GrassField& field = *grass.GetFields().at(0);
    // Sorting a released field, or one never generated, returns without logging anything.
    field.Release();
    CLogCapture log;
    field.SortTriangles(D3DXVECTOR3(0, 0, 0), true);
    EXPECT_TRUE(log.GetLines().empty());
    // A field built from only the controller, scene and caps has never been generated.
    GrassField blank(&grass, m_pScene.get(), &m_Caps);
    blank.SortTriangles(D3DXVECTOR3(0, 0, 0), false);
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(GrassUpkeepTest, RecreateGeneratesInPlaceOrTellsWhyAndDrawsNothing)
{
    *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.Grass_Sample01", 0.0f) = 1.0f;
    GrassController& grass = NewController();
    GrassField& field = *grass.GetFields().at(0);
    Frame();
    const GrassGenParams good = field.GetParams();

    GrassGenParams missing = good;
    missing.m_HeightMapName = "Nowhere.jpg";
    // The height map named here does not exist, so Recreate fails and logs first "Recreating
    // grass." and at the end an error line.
    missing.LoadHeightMap();
    CLogCapture log;
    EXPECT_FALSE(field.Recreate(missing));
    ASSERT_GE(log.GetLines().size(), 2u);
    EXPECT_EQ("Recreating grass.", log.GetLines()[0]);
    EXPECT_NE(std::string::npos, log.GetLines().back().find("Error while generating grass.")) << log.GetLines().back();
    EXPECT_FALSE(field.IsGenerated());
    // The failed field stays in the list but is not generated, so the next frame adds no draw
    // calls.
    EXPECT_EQ(1, grass.GetFieldCount()) << "stays in the list";
    const unsigned draws = m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive);
    Frame();
    EXPECT_EQ(draws, m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive));

    GrassGenParams again = good;
    again.LoadHeightMap();
    // Recreate succeeds but the field is not ready until the next Frame; after that frame,
    // sub-areas are drawn.
    EXPECT_TRUE(field.Recreate(again));
    EXPECT_FALSE(field.IsReady());
    Frame();
    EXPECT_GT(field.GetDrawnSubAreas(), 0);
    EXPECT_GT(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), draws);
}

// ---------------------------------------------------------------------------
// Debug view
// ---------------------------------------------------------------------------

TEST_F(GrassUpkeepTest, TheDebugViewDrawsNetsBoxesAndOneBoundedLinePerField)
{
    // The overlay's font from a folder of its own.
    HRSRC hInfo = FindResourceA(nullptr, "NEWFONT.FNT", MAKEINTRESOURCEA(10));
    ASSERT_TRUE(hInfo);
    const char* pFont = static_cast<const char*>(LockResource(LoadResource(nullptr, hInfo)));
    ASSERT_TRUE(TestFiles::WriteFile(m_Folder + "\\NewFont.fnt", std::string(pFont, SizeofResource(nullptr, hInfo))));
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(m_Folder.c_str()));
    std::unique_ptr<CDebugInfo> pOverlay(new CDebugInfo);
    SetCurrentDirectoryA(previous);

    for (int j = 1; j <= 4; ++j)
        *m_Tuning.GetValue(FormatString("Grass.Generation.Grass_Surface01.Grass_Sample%02i", j), 0.0f) = 1.0f;
    GrassController& grass = NewController(4);
    ASSERT_EQ(4, grass.GetFieldCount());
    Frame();
    grass.DrawDebug(*pOverlay);

    const std::vector<CachedText::TextEntry>& texts = pOverlay->GetText().GetEntries();
    // One text line per field.
    ASSERT_EQ(4u, texts.size());
    size_t boxes = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        GrassField* pField = grass.GetFields()[i];
        EXPECT_EQ(FormatString("Grass_Surface01 Rendered sub areas: %d", pField->GetDrawnSubAreas()), texts[i].text);
        // Lines stack 20 pixels apart from y = 100, at x = 400.
        EXPECT_NEAR(100.0f + 20.0f * i, texts[i].y, 1.0f);
        EXPECT_NEAR(400.0f, texts[i].x, 1.0f);
        // One box for the field's bounds, plus one for each sub-area.
        boxes += 1 + pField->GetSubAreas().size();
    }
    // Every field stands on the one ground's grid.
    size_t links = 0;
    Surface* pSurface = grass.GetFields()[0]->GetSurface();
    ASSERT_TRUE(pSurface && pSurface->IsInitialized());
    CDebugInfo netOnly;
    pSurface->DrawNet(netOnly);
    // Two vertices per line, so this is the number of lines in one net.
    links = netOnly.GetLines3D().GetVertices().size() / 2;
    EXPECT_GT(links, 0u);
    // Each of the four fields draws the whole net plus 12 edges for each box, at two vertices per
    // line.
    EXPECT_EQ(2 * (4 * links + 12 * boxes), pOverlay->GetLines3D().GetVertices().size());

    // The box's first edge, c0 to c1, in opaque white.
    const std::vector<DebugWorldVertex>& lines = pOverlay->GetLines3D().GetVertices();
    const D3DXVECTOR3 (&bounds)[8] = grass.GetFields()[0]->GetBounds();
    // The first field's net comes first, so the next line is its bounds box's first edge, from
    // bounds[0] to bounds[1].
    const DebugWorldVertex& from = lines[2 * links];
    const DebugWorldVertex& to = lines[2 * links + 1];
    EXPECT_EQ(bounds[0], D3DXVECTOR3(from.x, from.y, from.z));
    EXPECT_EQ(bounds[1], D3DXVECTOR3(to.x, to.y, to.z));
    EXPECT_EQ(0xFFFFFFFFu, static_cast<uint32_t>(from.color));

    // A field whose grid is not initialised draws no net; a long name cuts
    // its line.
    pOverlay->Clear();
    GrassField& field = *grass.GetFields()[0];
    GrassGenParams params = field.GetParams();
    // A default-constructed Surface is not initialised, so the field draws no net.
    Surface empty;
    params.m_pSurface = &empty;
    // The 600-character ground name ends up in the text line, which is cut to 255 characters.
    const std::string longName(600, 'G');
    GeomObject* pLong = GroundTest::AddGround(*m_pScene, longName, 0, 0, 4, 2.0f, [](float, float) { return 0.0f; });
    params.m_pSurfaceObject = pLong;
    params.LoadHeightMap();
    field.Recreate(params);
    // The other three fields are deleted so only the recreated one draws.
    for (size_t i = 1; i < grass.GetFields().size(); ++i)
        delete grass.GetFields()[i];
    grass.GetFields().resize(1);
    grass.DrawDebug(*pOverlay);
    ASSERT_EQ(1u, pOverlay->GetText().GetEntries().size());
    EXPECT_EQ(255u, pOverlay->GetText().GetEntries()[0].text.size()) << "cut to the line's room";
    // Only boxes remain: 12 edges at two vertices each, for the field's box and for each of its
    // sub-areas.
    EXPECT_EQ(2 * 12 * (1 + field.GetSubAreas().size()), pOverlay->GetLines3D().GetVertices().size());
}
}  // namespace
