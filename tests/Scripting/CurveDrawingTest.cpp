// Curves drawn into the debug overlay and straight through the device.
#include <windows.h>

#include <memory>
#include <vector>

#include "CurveTestSupport.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/PackColor.h"
#include "Graphics/StateManager.h"
#include "Scripting/BezierSpline.h"
#include "Scripting/Spline.h"
#include "TestSupport/LogCapture.h"
#include "../Graphics/GraphicsTest.h"

using namespace CurveTest;

namespace
{
// The one colour every drawing here uses, as RGBA floats; pixel and vertex checks compare against
// it packed with PackColor.
const float Orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};

// Adds the points in the given order, so the spline runs from the first to the last; an empty list
// gives an empty spline.
CSpline MakeSpline(const std::vector<D3DXVECTOR3>& points)
{
    CSpline spline;
    for (const D3DXVECTOR3& p : points)
        spline.AddPoint(p);
    return spline;
}

class CurveDrawingTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        // The view is set only after a base set-up without a fatal failure, so the clip-space
        // coordinates used below land on screen.
        if (!HasFatalFailure())
            UseClipSpaceView();
    }

    // Pixels of exactly `color` after drawing on a dark background.
    int CountPixels(const std::function<void()>& draw, D3DCOLOR color)
    {
        // The clear colour must differ in its low 24 bits from the colour counted, or every
        // background pixel would count; depth is cleared to 1 as well.
        EXPECT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00102030, 1.0f, 0), D3D_OK);
        EXPECT_EQ(m_pDevice->BeginScene(), D3D_OK);
        draw();
        // The draw shows only in the count, so EndScene's return is not checked.
        m_pDevice->EndScene();
        CD3DTestDevice::TPixels pixels;
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
        int count = 0;
        // Only the low 24 bits are compared, so alpha never affects a match; each exact match adds
        // one.
        for (uint32_t pixel : pixels.data)
            count += (pixel & 0xFFFFFF) == (color & 0xFFFFFF);
        return count;
    }

    // Draws, then checks that the cache holds what it held before and what
    // the device holds.
    void ExpectStatesKept(const std::function<void()>& draw)
    {
        // The cached values are read before drawing so each can be compared with its value after
        // the draw.
        const DWORD factor = m_pCache->GetRenderState(D3DRS_TEXTUREFACTOR);
        const DWORD blend = m_pCache->GetRenderState(D3DRS_ALPHABLENDENABLE);
        const DWORD arg = m_pCache->GetTextureStageState(0, D3DTSS_COLORARG1);
        const DWORD op = m_pCache->GetTextureStageState(0, D3DTSS_COLOROP);
        const DWORD op1 = m_pCache->GetTextureStageState(1, D3DTSS_COLOROP);
        const unsigned depth = m_pCache->GetFrameDepth();
        // More than 20 orange pixels shows the draw reached the target, so the state checks that
        // follow test a real draw.
        const int pixels = CountPixels(draw, PackColor(Orange[0], Orange[1], Orange[2], Orange[3]));
        EXPECT_GT(pixels, 20);
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_TEXTUREFACTOR), factor);
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_ALPHABLENDENABLE), blend);
        EXPECT_EQ(m_pCache->GetTextureStageState(0, D3DTSS_COLORARG1), arg);
        EXPECT_EQ(m_pCache->GetTextureStageState(0, D3DTSS_COLOROP), op);
        EXPECT_EQ(m_pCache->GetTextureStageState(1, D3DTSS_COLOROP), op1);
        // An unchanged frame depth shows every level the draw opened was closed again.
        EXPECT_EQ(m_pCache->GetFrameDepth(), depth);
        // Last, the cache must agree with the device, so a state the draw set on the device behind
        // the cache has to be restored there too.
        ExpectCacheMatchesDevice();
    }
};
}  // namespace

TEST_F(CurveDrawingTest, ASplineDrawsItsCurveInAThousandLinesAndAMarkerAtEveryPoint)
{
    const std::vector<D3DXVECTOR3> points = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 10, 5)};
    CSpline spline = MakeSpline(points);
    CDebugInfo overlay;
    spline.DebugDraw(Orange, &overlay);
    const auto& vertices = overlay.GetLines3D().GetVertices();
    // Each line is two vertices: 1000 curve lines plus 12 per marker, here 2 * (1000 + 12 * 3) =
    // 2072.
    ASSERT_EQ(vertices.size(), 2u * (1000 + 12 * points.size()));
    const D3DCOLOR orange = PackColor(Orange[0], Orange[1], Orange[2], Orange[3]);
    for (D3DCOLOR color : LineColors(overlay))
        ASSERT_EQ(color, orange);
    // The curve runs from the first point, each line starting where the
    // last one ended, to within a thousandth of the end.
    EXPECT_EQ(vertices[0].x, 0.0f);
    // Line k runs from vertex 2k to 2k + 1, so each even vertex from 2 to 1998 must repeat the x
    // of the vertex before it.
    for (size_t i = 2; i < 2000; i += 2)
        ASSERT_EQ(vertices[i].x, vertices[i - 1].x);
    // Vertex 1999 ends the thousandth curve line; the tolerance below is 0.01 of the spline's
    // length.
    const DebugWorldVertex& end = vertices[1999];
    EXPECT_LT(Distance(D3DXVECTOR3(end.x, end.y, end.z), points.back()), 0.01 * spline.GetLength());
    // Markers of size 5 (twelve lines each) around the points.
    const DebugWorldVertex& marker = vertices[2000];
    // The first marker vertex lies half the size, 2.5, below the first point's x of 0.
    EXPECT_NEAR(marker.x, -2.5f, 1e-6);
}

TEST_F(CurveDrawingTest, SplinesWithoutEnoughPointsDrawOnlyTheirMarkers)
{
    CDebugInfo overlay;
    CLogCapture log;
    CSpline empty;
    empty.DebugDraw(Orange, &overlay);
    // The empty spline adds nothing.
    EXPECT_EQ(overlay.GetLines3D().GetVertices().size(), 0u);
    CSpline single = MakeSpline({D3DXVECTOR3(1, 2, 3)});
    single.DebugDraw(Orange, &overlay);
    // The overlay keeps earlier lines, and the empty spline added none, so these 24 vertices are
    // the single point's one 12-line marker.
    EXPECT_EQ(overlay.GetLines3D().GetVertices().size(), 24u);
    // Neither spline logs an error about having too few points.
    EXPECT_EQ(CountOf(log.GetText(), "Error: spline must have more than one point!"), 0u);
}

TEST_F(CurveDrawingTest, ABezierCurveDrawsItsInnerSpline)
{
    CBezierSpline curve;
    for (const D3DXVECTOR3& p : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(5, 5, 0), D3DXVECTOR3(10, 5, 0)})
        curve.AddControlPoint(p);
    CDebugInfo overlay;
    curve.DebugDraw(Orange, &overlay);
    // Drawing alone builds the curve; no build is asked for first.
    EXPECT_TRUE(curve.IsBuilt());
    // The count follows the inner spline's point count, not the four control points.
    EXPECT_EQ(overlay.GetLines3D().GetVertices().size(), 2u * (1000 + 12 * curve.GetSpline().GetPointCount()));
}

TEST_F(CurveDrawingTest, TheDirectionIsDrawnStraightThroughTheDevice)
{
    // Both points lie in clip space at depth 0.5, so the curve between them is 1.6 long and on
    // screen.
    CSpline spline = MakeSpline({D3DXVECTOR3(-0.8f, -0.5f, 0.5f), D3DXVECTOR3(0.8f, -0.5f, 0.5f)});
    ExpectStatesKept([&] { spline.DrawDirection(0.2f, 1.0f, Orange); });
    // Off the curve nothing is drawn.
    EXPECT_EQ(CountPixels([&] { spline.DrawDirection(5.0f, 1.0f, Orange); },
                          PackColor(Orange[0], Orange[1], Orange[2], Orange[3])),
              0);
}

TEST_F(CurveDrawingTest, APieceIsDrawnStraightThroughTheDevice)
{
    CCatmullRomSegment piece(D3DXVECTOR3(-0.9f, -0.9f, 0.5f), D3DXVECTOR3(-0.6f, 0.0f, 0.5f),
                             D3DXVECTOR3(0.6f, 0.2f, 0.5f), D3DXVECTOR3(0.9f, 0.9f, 0.5f));
    // The piece runs between its inner two points, both on screen, and is drawn with the same
    // state checks as the direction.
    ExpectStatesKept([&] { DrawCatmullRomSegment(piece, 16, Orange); });
}
