// The debug overlay on the test device: its font from the current folder,
// collected lines and shapes, texts (immediate and deferred), labels,
// graphs, console lines and timed messages.
#include <windows.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "Graphics/DebugInfo.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

using FontTest::TInk;

namespace
{
// DrawFrame clears each frame to this colour, and FindInk is given it as the colour to look past.
const D3DCOLOR Background = 0x00406080;
// Overlay colours are four floats: red, green, blue and alpha. Red reads back as 0xFF0000 in the
// low 24 bits of a pixel.
const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float Red[4] = {1.0f, 0.0f, 0.0f, 1.0f};

// Tests make their overlay through Overlay and draw through Frame. The fixture owns the overlay,
// so TearDown can destroy it before the device goes.
class DebugInfoTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        // The clip-space view is set only when the base set-up succeeded. With it, the line test's
        // points at -0.5 and 0.5 land on pixels 64 and 192 of the 256-pixel target, since (-0.5 +
        // 1) / 2 x 256 = 64.
        CGraphicsTest::SetUp();
        if (!HasFatalFailure())
            UseClipSpaceView();
    }
    void TearDown() override
    {
        // The overlay goes first, while CGraphicsTest still holds the device it drew with.
        m_pOverlay.reset();
        CGraphicsTest::TearDown();
    }

    // An overlay made in a folder holding the named font files (written
    // from the test program's copies of the program's fonts).
    CDebugInfo& Overlay(const std::vector<std::string>& files = {"SmallFont.fnt"})
    {
        // The folder lives only for this call. The overlay is built while the folder still exists,
        // so its constructor finds exactly the listed files.
        FontTest::CFolder folder("overlay");
        // Every name except SmallFont.fnt gets the NEWFONT.FNT bytes. An empty list leaves the
        // folder with no fonts.
        for (const std::string& file : files)
            EXPECT_TRUE(folder.Write(file, FontTest::ResourceBytes(file == "SmallFont.fnt" ? "SMALLFONT.FNT"
                                                                                          : "NEWFONT.FNT")));
        // The new overlay replaces and destroys the previous one, so a reference from an earlier
        // Overlay call must not be used after the next call.
        m_pOverlay.reset(new CDebugInfo);
        return *m_pOverlay;
    }
    // Draws one frame around the callback and returns its pixels. A failed draw counts as a test
    // failure, and the pixels come back default-constructed.
    CD3DTestDevice::TPixels Frame(const std::function<void()>& draw)
    {
        CD3DTestDevice::TPixels pixels;
        EXPECT_TRUE(FontTest::DrawFrame(m_pDevice, Background, draw, &pixels));
        return pixels;
    }
    // Reads the line height straight from the font file's header, which gives an expected value
    // that does not pass through CDebugInfo.
    static int HeaderLineHeight(const char* resource)
    {
        FontTest::TFontFile file;
        FontTest::ReadFontFile(FontTest::ResourceBytes(resource), &file);
        return file.lineHeight;
    }

    std::unique_ptr<CDebugInfo> m_pOverlay;
};

// Straight-line distance from a vertex's position to a point, used by the shape checks.
float Distance(const DebugWorldVertex& v, const D3DXVECTOR3& p)
{
    return std::sqrt((v.x - p.x) * (v.x - p.x) + (v.y - p.y) * (v.y - p.y) + (v.z - p.z) * (v.z - p.z));
}
}  // namespace

TEST_F(DebugInfoTest, ItsFontIsSmallFontElseNewFontFromTheCurrentFolder)
{
    // With both fonts present, SmallFont is chosen; with only NewFont, NewFont is used.
    EXPECT_EQ(Overlay({"SmallFont.fnt", "NewFont.fnt"}).GetLineHeight(), HeaderLineHeight("SMALLFONT.FNT"));
    EXPECT_EQ(Overlay({"NewFont.fnt"}).GetLineHeight(), HeaderLineHeight("NEWFONT.FNT"));
    // The two heights differ, so the two checks above really tell the fonts apart.
    EXPECT_NE(HeaderLineHeight("SMALLFONT.FNT"), HeaderLineHeight("NEWFONT.FNT"));

    // The log search starts at this offset, so older log text cannot satisfy it.
    const size_t logStart = g_Log.GetText().size();
    CDebugInfo& none = Overlay({});
    EXPECT_NE(g_Log.GetText().find("CDebugInfo: FAILED to find any fonts\n", logStart), std::string::npos);
    EXPECT_FALSE(none.GetFont().HasGlyphs());
}

TEST_F(DebugInfoTest, WithoutAFontTextsAreSkippedAndLinesStillDrawn)
{
    CDebugInfo& overlay = Overlay({});
    // Counts restart here, so only this frame's draw calls are measured.
    m_pDevice->ResetCounts();
    const CD3DTestDevice::TPixels pixels = Frame([&] {
        overlay.AddText(10, 10, "immediate", White, true);
        overlay.AddText(10, 30, "deferred", White, false);
        overlay.AddTextAligned(10, 50, 0.5f, 0.5f, "aligned", White, true);
        overlay.AddLabel3D(D3DXVECTOR3(0, 0, 0.5f), "label", White, 1.0f);
        overlay.PrintfTimed(5.0f, "timed");
        overlay.AddLine2D(20.0f, 200.0f, 120.0f, 200.0f, Red);
        overlay.Draw();
    });
    EXPECT_EQ(overlay.GetTextWidth("width"), 0);
    EXPECT_EQ(overlay.GetText().GetCharCount(), 0u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 1u) << "the line only";
    const TInk ink = FontTest::FindInk(pixels, Background);
    // All ink sits on row 200, the line's y. None of the texts at rows 10 to 50, and not the
    // label, left a pixel.
    EXPECT_EQ(ink.top, 200);
    EXPECT_EQ(ink.bottom, 200);
}

TEST_F(DebugInfoTest, ImmediateTextsAreDrawnAtOnceAndDeferredOnesByDraw)
{
    CDebugInfo& overlay = Overlay();
    m_pDevice->ResetCounts();
    const CD3DTestDevice::TPixels immediate =
        Frame([&] { overlay.AddText(10, 10, "Immediate", White, true); });
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 1u);
    const TInk ink = FontTest::FindInk(immediate, Background);
    ASSERT_GT(ink.count, 0);
    // The glyphs begin to the right of x 10 and end within the measured width of the string.
    EXPECT_GT(ink.left, 10);
    EXPECT_LE(ink.right, 10 + overlay.GetTextWidth("Immediate"));

    const CD3DTestDevice::TPixels deferredOnly =
        Frame([&] { overlay.AddText(10, 100, "Deferred", White, false); });
    // A deferred text on its own draws nothing until Draw runs.
    EXPECT_EQ(FontTest::FindInk(deferredOnly, Background).count, 0);
    const CD3DTestDevice::TPixels drawn = Frame([&] { overlay.Draw(); });
    const TInk deferred = FontTest::FindInk(drawn, Background);
    EXPECT_GE(deferred.top, 100);
    // After Draw, the cache has no open frame and its states match the device's.
    EXPECT_EQ(m_pCache->GetFrameDepth(), 0u);
    ExpectCacheMatchesDevice();

    // Each immediate text replaces the one before in its batch.
    Frame([&] {
        overlay.AddText(10, 10, "one", White, true);
        overlay.AddText(10, 40, "two", White, true);
    });
    EXPECT_EQ(overlay.GetImmediateText().GetEntries().size(), 1u);
    EXPECT_EQ(overlay.GetImmediateText().GetEntries()[0].text, "two");
}

TEST_F(DebugInfoTest, LinesAreCollectedAsSegmentsAndDrawnInOneCall)
{
    CDebugInfo& overlay = Overlay();
    overlay.AddLine(D3DXVECTOR3(-0.5f, 0.0f, 0.5f), D3DXVECTOR3(0.5f, 0.0f, 0.5f), Red);
    overlay.AddLine(D3DXVECTOR3(0.0f, -0.5f, 0.5f), D3DXVECTOR3(0.0f, 0.5f, 0.5f), Red);
    // Two segments give four vertices and indices 0 to 3 in order; the segments share no vertices.
    EXPECT_EQ(overlay.GetLines3D().GetVertices().size(), 4u);
    EXPECT_EQ(overlay.GetLines3D().GetIndices(), std::vector<uint32_t>({0, 1, 2, 3}));
    m_pDevice->ResetCounts();
    const CD3DTestDevice::TPixels pixels = Frame([&] { overlay.Draw(); });
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 1u);
    const TInk ink = FontTest::FindInk(pixels, Background);
    // Clip-space -0.5 and 0.5 map to pixels 64 and 192, since (0.5 + 1) / 2 x 256 = 192, with one
    // pixel of slack.
    EXPECT_NEAR(ink.left, 64, 1);
    EXPECT_NEAR(ink.right, 192, 1);
    EXPECT_NEAR(ink.top, 64, 1);
    EXPECT_NEAR(ink.bottom, 192, 1);
    // Pixel (100, 128) lies on the horizontal segment at y 0. Only the colour bits are compared.
    EXPECT_EQ(pixels.At(100, 128) & 0xFFFFFF, 0xFF0000u);
    // The world transform is identity in the cache and on the device.
    D3DXMATRIX world;
    // The transform is read from the real device so the cache's copy can be checked against it.
    m_pRealDevice->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world, D3DXMATRIX(*m_pCache->GetTransform(D3DTS_WORLD)));
    EXPECT_TRUE(D3DXMatrixIsIdentity(&world));

    // Triangles and screen lines go in calls of their own.
    overlay.AddTriangle(D3DXVECTOR3(-1, -1, 0.5f), D3DXVECTOR3(-0.8f, -1, 0.5f), D3DXVECTOR3(-1, -0.8f, 0.5f), Red);
    overlay.AddLine2D(1.0f, 1.0f, 50.0f, 1.0f, White);
    m_pDevice->ResetCounts();
    Frame([&] { overlay.Draw(); });
    // Three draws: the 3D lines, the triangle, and the screen line.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 3u);
}

TEST_F(DebugInfoTest, MeshBuffersGrowByAFifthAndAreReusedAfterAClear)
{
    CDebugInfo& overlay = Overlay();
    for (int i = 0; i < 100; ++i)
        overlay.AddLine(D3DXVECTOR3(0, 0, 0.5f), D3DXVECTOR3(0.1f, 0.1f, 0.5f), Red);
    Frame([&] { overlay.Draw(); });
    // 100 segments make 200 vertices, and the buffer grew to 200 + 200 / 5 = 240. The index buffer
    // grew the same way.
    EXPECT_EQ(overlay.GetLines3D().GetVertexCapacity(), 240u);
    EXPECT_EQ(overlay.GetLines3D().GetIndexCapacity(), 240u);
    // The shared vertex buffer count is taken now, to show that the next frame adds none.
    const size_t vertexBuffers = CVertexBufferManager::Instance()->GetSharedBuffers().size();

    // Clear empties the vertex list but keeps the capacity.
    overlay.Clear();
    EXPECT_TRUE(overlay.GetLines3D().GetVertices().empty());
    for (int i = 0; i < 5; ++i)
        overlay.AddLine(D3DXVECTOR3(0, 0, 0.5f), D3DXVECTOR3(0.1f, 0.1f, 0.5f), Red);
    m_pDevice->ResetCounts();
    Frame([&] { overlay.Draw(); });
    // Ten vertices fit in the 240 already reserved. No buffer is created, and one draw call is
    // enough.
    EXPECT_EQ(overlay.GetLines3D().GetVertexCapacity(), 240u);
    EXPECT_EQ(CVertexBufferManager::Instance()->GetSharedBuffers().size(), vertexBuffers);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateVertexBuffer), 0u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 1u);
}

TEST_F(DebugInfoTest, ShapesHaveTheirSegmentsWhereTheyBelong)
{
    CDebugInfo& overlay = Overlay();
    const D3DXVECTOR3 centre(1.0f, 2.0f, 3.0f);
    struct Case
    {
        const char* what;
        std::function<void()> add;
        // The expected number of segments; each segment gives two vertices.
        size_t lines;
        // Every vertex must pass this.
        std::function<bool(const DebugWorldVertex&)> where;
    };
    // Circles of radius 2 lie in the plane through the centre, across their axis, so -z gives the
    // same plane as z. The grid of width 4 and height 2 around (1, 2) spans x -1 to 3 and y 1 to
    // 3. Its 4 and 2 divisions give 5 + 3 lines. With 0 divisions there are no lines, and that
    // check rejects any vertex.
    const std::vector<Case> cases = {
        {"box", [&] { overlay.AddBox(centre, 2, 4, 6, Red); }, 12,
         [&](const DebugWorldVertex& v) {
             // Each corner sits half a size from the centre. For sizes 2, 4 and 6: |x - 1| = 1, |y
             // - 2| = 2 and |z - 3| = 3.
             return std::fabs(std::fabs(v.x - 1) - 1) < 1e-5f && std::fabs(std::fabs(v.y - 2) - 2) < 1e-5f &&
                    std::fabs(std::fabs(v.z - 3) - 3) < 1e-5f;
         }},
        {"diamond", [&] { overlay.AddDiamond(D3DXVECTOR3(0, 0, 0), 2, Red); }, 12,
         [](const DebugWorldVertex& v) {
             // A diamond of size 2 has four side points at |x| = |y| = 1 on z 0, and two tips at z
             // plus or minus 1.5.
             return (v.z == 0 && std::fabs(v.x) == 1 && std::fabs(v.y) == 1) ||
                    (v.x == 0 && v.y == 0 && std::fabs(v.z) == 1.5f);
         }},
        {"circle about x", [&] { overlay.AddAxisCircle(centre, D3DXVECTOR3(1, 0, 0), Red, 2); }, 40,
         [&](const DebugWorldVertex& v) { return std::fabs(Distance(v, centre) - 2) < 1e-4f && v.x == 1; }},
        {"circle about z", [&] { overlay.AddAxisCircle(centre, D3DXVECTOR3(0, 0, 1), Red, 2); }, 40,
         [&](const DebugWorldVertex& v) { return std::fabs(Distance(v, centre) - 2) < 1e-4f && v.z == 3; }},
        {"circle about -z", [&] { overlay.AddAxisCircle(centre, D3DXVECTOR3(0, 0, -1), Red, 2); }, 40,
         [&](const DebugWorldVertex& v) { return std::fabs(Distance(v, centre) - 2) < 1e-4f && v.z == 3; }},
        {"wire sphere", [&] { overlay.AddWireSphere(centre, Red, 0.5f); }, 120,
         [&](const DebugWorldVertex& v) { return std::fabs(Distance(v, centre) - 0.5f) < 1e-4f; }},
        {"pin", [&] { overlay.AddCircle(centre, D3DXVECTOR3(0, 0, 1), 1, Red, 0.1f); }, 20 + 21,
         [&](const DebugWorldVertex& v) {
             // Each pin vertex lies either on the 0.1 circle in the plane z 3, or at the point one
             // unit along the axis from the centre.
             return (std::fabs(Distance(v, centre) - 0.1f) < 1e-4f && std::fabs(v.z - 3) < 1e-6f) ||
                    Distance(v, centre + D3DXVECTOR3(0, 0, 1)) < 1e-5f;
         }},
        {"cylinder", [&] { overlay.AddCylinder(centre, D3DXVECTOR3(0, 0, 1), 1, 2, true, true, Red, 0.3f); }, 80 * 5,
         [&](const DebugWorldVertex& v) {
             // r is the distance from the axis through (1, 2). For radius 1 and length 2 from z 3,
             // each vertex is on the rim or on the axis, at z 3 or z 5.
             const float r = std::sqrt((v.x - 1) * (v.x - 1) + (v.y - 2) * (v.y - 2));
             return (std::fabs(r - 1) < 1e-4f || r < 1e-5f) && (std::fabs(v.z - 3) < 1e-5f || std::fabs(v.z - 5) < 1e-5f);
         }},
        {"bare cylinder", [&] { overlay.AddCylinder(centre, D3DXVECTOR3(0, 0, 1), 1, 2, false, false, Red, 0); }, 80 * 3,
         [](const DebugWorldVertex&) { return true; }},
        {"grid", [&] { overlay.AddGrid(centre, 4, 2, 4, 2, Red); }, 5 + 3,
         [](const DebugWorldVertex& v) { return v.z == 3 && v.x >= -1 && v.x <= 3 && v.y >= 1 && v.y <= 3; }},
        {"empty grid", [&] { overlay.AddGrid(centre, 4, 2, 0, 2, Red); }, 0,
         [](const DebugWorldVertex&) { return false; }},
    };
    for (const Case& c : cases)
    {
        // The overlay is cleared first, so only this shape's vertices are checked.
        overlay.Clear();
        c.add();
        const std::vector<DebugWorldVertex>& vertices = overlay.GetLines3D().GetVertices();
        EXPECT_EQ(vertices.size(), 2 * c.lines) << c.what;
        for (const DebugWorldVertex& v : vertices)
            EXPECT_TRUE(c.where(v)) << c.what << " at " << v.x << ", " << v.y << ", " << v.z;
    }

    // An oriented box turned a quarter round z swaps its x and y sizes.
    overlay.Clear();
    D3DXMATRIX turn;
    // A quarter turn about z carries the x size 2 onto y and the y size 4 onto x. The corners end
    // up at |x - 1| = 2 and |y - 2| = 1.
    D3DXMatrixRotationZ(&turn, D3DX_PI / 2);
    turn._41 = 100.0f;  // the translation is not used
    overlay.AddOrientedBox(centre, D3DXVECTOR3(2, 4, 6), turn, Red);
    // Twelve edges of two vertices each.
    ASSERT_EQ(overlay.GetLines3D().GetVertices().size(), 24u);
    for (const DebugWorldVertex& v : overlay.GetLines3D().GetVertices())
    {
        EXPECT_NEAR(std::fabs(v.x - 1), 2.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(v.y - 2), 1.0f, 1e-5f);
    }
}

TEST_F(DebugInfoTest, ArrowsAreCrossedStripsWithAHeadInAnyDirection)
{
    CDebugInfo& overlay = Overlay();
    // One direction along x, and both senses of z.
    for (const D3DXVECTOR3& to : {D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(0, 0, -5)})
    {
        overlay.Clear();
        overlay.AddArrow(D3DXVECTOR3(0, 0, 0), to, Red);
        const std::vector<DebugWorldVertex>& vertices = overlay.GetTriangles3D().GetVertices();
        // Six triangles of three vertices each, for every direction.
        ASSERT_EQ(vertices.size(), 6u * 3) << to.z;
        // Each target is 5 units from the origin, so dividing by 5 gives the unit direction.
        D3DXVECTOR3 dir = to / 5.0f;
        // The head's tip lies one unit beyond the end.
        EXPECT_LT(Distance(vertices[8], to + dir), 1e-5f);
        // No triangle is degenerate.
        for (size_t t = 0; t < vertices.size(); t += 3)
        {
            const D3DXVECTOR3 a(vertices[t].x, vertices[t].y, vertices[t].z);
            const D3DXVECTOR3 b(vertices[t + 1].x, vertices[t + 1].y, vertices[t + 1].z);
            const D3DXVECTOR3 c(vertices[t + 2].x, vertices[t + 2].y, vertices[t + 2].z);
            D3DXVECTOR3 normal;
            const D3DXVECTOR3 ab = b - a, ac = c - a;
            D3DXVec3Cross(&normal, &ab, &ac);
            // The cross product's length is twice the triangle's area, so each area must exceed
            // 0.05.
            EXPECT_GT(D3DXVec3Length(&normal), 0.1f) << "triangle " << t / 3 << " towards z " << to.z;
        }
    }
}

TEST_F(DebugInfoTest, LabelsFollowTheirPointOnTheScreenLineByLine)
{
    CDebugInfo& overlay = Overlay();
    overlay.SetTextArea(0, 0, 10);
    // A perspective camera at the origin looking along +z.
    D3DXMATRIX projection;
    // A 90-degree view with square aspect, near plane 1 and far plane 100.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
    m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
    // A point on the view axis lands in the middle of the 256-pixel target, at (128, 128).
    const D3DXVECTOR3 screen = overlay.ProjectToScreen(D3DXVECTOR3(0, 0, 10));
    EXPECT_NEAR(screen.x, 128.0f, 1e-3f);
    EXPECT_NEAR(screen.y, 128.0f, 1e-3f);
    // Depth is positive in front of the camera and at most zero behind it. The last case relies on
    // this.
    EXPECT_GT(screen.z, 0.0f);
    EXPECT_LE(overlay.ProjectToScreen(D3DXVECTOR3(0, 0, -10)).z, 0.0f);

    const TInk one = FontTest::FindInk(Frame([&] {
        overlay.AddLabel3D(D3DXVECTOR3(0, 0, 10), "I", White, 1.0f);
        overlay.Draw();
    }), Background);
    ASSERT_GT(one.count, 0);
    // The label starts at its projected x or to the right of it.
    EXPECT_GE(one.left, 128);
    overlay.Clear();
    const CD3DTestDevice::TPixels pixels = Frame([&] {
        overlay.AddLabel3D(D3DXVECTOR3(0, 0, 10), "I\nI", White, 1.0f);
        overlay.Draw();
    });
    const TInk both = FontTest::FindInk(pixels, Background);
    EXPECT_EQ(both.top, one.top);
    // The second line is the same glyph one line step (10 pixels) lower, so there is exactly twice
    // the ink.
    EXPECT_EQ(both.bottom, one.bottom + 10);
    EXPECT_EQ(both.count, 2 * one.count);

    // Behind the camera: not drawn.
    overlay.Clear();
    const TInk behind = FontTest::FindInk(Frame([&] {
        overlay.AddLabel3D(D3DXVECTOR3(0, 0, -10), "I", White, 1.0f);
        overlay.Draw();
    }), Background);
    EXPECT_EQ(behind.count, 0);
}

TEST_F(DebugInfoTest, GraphsShowTheNewestValuesInsideTheirFrame)
{
    CDebugInfo& overlay = Overlay();
    for (float value : {1.0f, 2.0f, 3.0f})
        overlay.AddGraphValue("fps", value);
    // The frame is at x 10, y 20, 2 wide and 30 high, with scale 2. No column fits inside it, and
    // the name is placed at x 10 + 1.5.
    overlay.DrawGraph(10, 20, 2, 30, "fps", 2.0f, White, Red);
    EXPECT_EQ(overlay.GetLines2D().GetVertices().size(), 8u) << "a frame of four lines and no bars";
    EXPECT_EQ(overlay.GetText().GetEntries().size(), 1u);
    EXPECT_EQ(overlay.GetText().GetEntries()[0].x, 11.5f);

    overlay.Clear();
    overlay.DrawGraph(10, 20, 10, 30, "fps", 2.0f, White, Red);
    const std::vector<DebugScreenVertex>& v = overlay.GetLines2D().GetVertices();
    // Width 10 leaves room for all three values: three bars plus four frame lines.
    ASSERT_EQ(v.size(), 2u * (3 + 4));
    // Newest first, from the right: column x + width - 2 - i, from the
    // middle y + 1 + (height - 2) / 2 up by scale x value.
    const float middle = 20 + 1 + 14;
    // The newest value, 3, is at column 10 + 10 - 2 - 0 = 18 and rises 3 x 2 = 6 from 35. Value 2
    // is at column 17. The oldest value, 1, rises 2.
    EXPECT_EQ(v[0].x, 18.0f);
    EXPECT_EQ(v[0].y, middle);
    EXPECT_EQ(v[1].y, middle - 6.0f);
    EXPECT_EQ(v[2].x, 17.0f);
    EXPECT_EQ(v[5].y, middle - 2.0f);

    // A graph keeps a bounded number of its newest values.
    for (int i = 0; i < 20000; ++i)
        overlay.AddGraphValue("long", static_cast<float>(i));
    const std::vector<float>& values = overlay.GetGraphs().at("long");
    EXPECT_LT(values.size(), 20000u);
    EXPECT_EQ(values.back(), 19999.0f);
    // The kept values are the newest ones in order, so with n kept the first is 20000 - n.
    EXPECT_EQ(values.front(), static_cast<float>(20000 - values.size()));
}

TEST_F(DebugInfoTest, ConsoleLinesAndTimedMessagesAreFormattedAndCut)
{
    CDebugInfo& overlay = Overlay();
    EXPECT_FALSE(overlay.HasConsoleLines());
    overlay.Printf("%s %d", "value", 42);
    overlay.Printf("%s", std::string(3000, 'x').c_str());
    ASSERT_TRUE(overlay.HasConsoleLines());
    EXPECT_EQ(overlay.GetConsoleLines().front(), "value 42");
    // A 3000-character line is cut to MaxFormattedLength.
    EXPECT_EQ(overlay.GetConsoleLines().back().size(), static_cast<size_t>(CDebugInfo::MaxFormattedLength));
    overlay.PrintfTimed(1.0f, "%s", std::string(2100, 'y').c_str());
    // A 2100-character timed message is cut too, so the limit is below 2100.
    EXPECT_EQ(overlay.GetTimedMessages().back().text.size(), static_cast<size_t>(CDebugInfo::MaxFormattedLength));
    overlay.Clear();
    EXPECT_FALSE(overlay.HasConsoleLines());
    EXPECT_EQ(overlay.GetTimedMessages().size(), 1u) << "timed messages outlive a clear";
}

TEST_F(DebugInfoTest, ATimedMessageStaysUntilItsSecondsAreUsedUp)
{
    CDebugInfo& overlay = Overlay();
    overlay.SetTextArea(20, 30, 12);
    overlay.PrintfTimed(2.0f, "two seconds");
    CTimer* pGlobal = GetGlobalTimer();
    const double frameTime = pGlobal->GetFrameTime();
    // With 0.5-second frames, a two-second message lasts four updates.
    pGlobal->SetFrameTime(0.5f);
    std::vector<size_t> left;
    std::vector<int> cursor;
    for (int frame = 0; frame < 5; ++frame)
    {
        overlay.Clear();
        // Clear resets the cursor each frame. The update then prints the message if it still has
        // time left.
        overlay.UpdateTimedMessages();
        left.push_back(overlay.GetTimedMessages().size());
        cursor.push_back(overlay.GetCursorY());
    }
    // The global timer is restored so later tests get their usual frame time.
    pGlobal->SetFrameTime(static_cast<float>(frameTime));
    // 1.5, 1.0 and 0.5 seconds left are printed; 0 removes it.
    EXPECT_EQ(left, std::vector<size_t>({1, 1, 1, 0, 0}));
    // One printed line moves the cursor from 30 to 30 + 12 = 42.
    EXPECT_EQ(cursor, std::vector<int>({42, 42, 42, 30, 30}));
    // The area width stays at the message's width even after the message is gone.
    EXPECT_EQ(overlay.GetAreaWidth(), overlay.GetTextWidth("two seconds"));
}

TEST_F(DebugInfoTest, PrintedLinesStandInABlackBoxAtTheTextArea)
{
    CDebugInfo& overlay = Overlay();
    overlay.SetTextArea(40, 50, 12);
    const CD3DTestDevice::TPixels pixels = Frame([&] {
        overlay.PrintLine("first line");
        overlay.PrintLine("second, longer line");
        overlay.Draw();
    });
    FontTest::SaveScreenshot(m_pRealDevice, "debuginfo-console");
    // Two lines of 12 pixels put the cursor at 74.
    EXPECT_EQ(overlay.GetCursorY(), 50 + 24);
    const int width = overlay.GetTextWidth("second, longer line");
    EXPECT_EQ(overlay.GetAreaWidth(), width);
    // The box: from 5 left of and above the area to 5 right of the widest
    // line and 3 below the cursor; black, with the white text on it.
    const TInk ink = FontTest::FindInk(pixels, Background);
    // As inclusive pixels, the box runs from (40 - 5, 50 - 5) = (35, 45) to x 40 + width + 4 and y
    // 50 + 24 + 2 = 76.
    EXPECT_EQ(ink.left, 35);
    EXPECT_EQ(ink.top, 45);
    EXPECT_EQ(ink.right, 40 + width + 5 - 1);
    EXPECT_EQ(ink.bottom, 50 + 24 + 3 - 1);
    // Inside the margin, the box is black.
    EXPECT_EQ(pixels.At(36, 46), 0u);
    // Non-black pixels inside the text's rectangle are the white text.
    EXPECT_GT(FontTest::FindInkIn(pixels, 0, 40, 50, 40 + width, 74).count, 0);
}

TEST_F(DebugInfoTest, TheTextAreaFollowsItsTuningValues)
{
    CDebugInfo& overlay = Overlay();
    TuningControl tuning;
    for (const char* line : {"Debug.Console.x 500.9", "Debug.Console.y 0", "Debug.Console.LineHeight 10"})
        ASSERT_TRUE(tuning.ParseLine(line, TuningControl::ModeLoadDisabled));
    // Binding reads all three values at once: x 500.9 becomes 500, y is 0, and the line step is
    // 10.
    overlay.BindTextArea(tuning);
    EXPECT_EQ(overlay.GetAreaX(), 500);
    EXPECT_EQ(overlay.GetAreaY(), 0);
    EXPECT_EQ(overlay.GetLineStep(), 10);

    *tuning.GetValuePtr("Debug.Console.y") = 33.0f;
    // Changing y through the panel moves both the area and its cursor to 33, and leaves x alone.
    tuning.ApplyPanelChange(33.0f, "Debug.Console.y");
    EXPECT_EQ(overlay.GetAreaY(), 33);
    EXPECT_EQ(overlay.GetCursorY(), 33);
    EXPECT_EQ(overlay.GetAreaX(), 500);
}

TEST_F(DebugInfoTest, TheProcessWideOverlayIsMadeOnce)
{
    // Every call returns the same object.
    CDebugInfo* pFirst = CDebugInfo::GetInstance();
    EXPECT_NE(pFirst, nullptr);
    EXPECT_EQ(CDebugInfo::GetInstance(), pFirst);
}
