// A scripted scene drawn on the test program's device: the host runs
// Proxy.Init once and Proxy.Render every frame, draws the visible geometry
// from above and reads the target back before Present.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <lua.hpp>

#include <cmath>
#include <memory>
#include <string>

#include "../Graphics/GraphicsTest.h"
#include "../Scene/ObjectTestSupport.h"
#include "Engine/GeomObject.h"
#include "Graphics/CachedText.h"
#include "Graphics/DebugInfo.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Ground/GroundTestSupport.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaObject.h"
#include "Scripting/LuaProxy.h"
#include "Scripting/LuaSetup.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

namespace
{
// The script counts its Init calls and records whether two GetScene calls give the same object. It
// binds the global Speed to the tuning value Quad.Speed, which SetUp sets to 2. Each Render then
// puts Quad at x = 1 + Speed * T, y = 4, and on the tenth call hides Marker.
const char Script[] = R"(
Inits, Frame = 0, 0
function Proxy:Init()
  Inits = Inits + 1
  local scene = self:GetScene()
  SameScene = rawequal(scene, self:GetScene())
  scene:GetGeomObject('Quad')
  self:RegisterInCtrl('Speed', 'Quad.Speed', false, '')
end
function Proxy:Render()
  Frame = Frame + 1
  T = self:GetTime()
  Quad:SetPosition(1 + Speed * T, 4, 0)
  if Frame == 10 then MainScene:GetGeomObject('Marker'):SetVisible(false) end
end
)";

class SceneScriptDeviceTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        // Without a device from the base fixture, nothing below can run.
        if (HasFatalFailure())
            return;
        ObjectTest::SetClock(0.0);
        GetGlobalTimer()->SetSpeed(1.0f / 30.0f);
        m_pScene.reset(new Scene(m_pRealDevice));
        // Two squares of side 2 on the plane z = 0.
        GeomObject* pQuad = GroundTest::AddSquares(*m_pScene, "Quad", 1, 0.0f);
        GeomObject* pMarker = GroundTest::AddSquares(*m_pScene, "Marker", 1, 0.0f);
        // Fixed-function drawing in the texture factor's colour.
        pQuad->GetMesh(0)->SetMaterial(nullptr);
        pMarker->GetMesh(0)->SetMaterial(nullptr);
        D3DXMATRIX at;
        D3DXMatrixTranslation(&at, 7.0f, 1.0f, 0.0f);
        // Marker now covers x 7..9, y 1..3, so the point (8, 2) is red while it is visible.
        pMarker->SetMatrix(at);
        // World matrices are refreshed so the marker's translation holds before any drawing.
        m_pScene->GetRoot()->Update();
        *m_Tuning.GetValuePtr("LuaVariables.Quad.Speed") = 2.0f;

        L = InitLuaState();
        ASSERT_NE(L, nullptr);
        // The proxy gets its scene and tuning tree before the chunk runs, because Init calls
        // GetScene and RegisterInCtrl.
        m_pProxy = CreateLuaProxy(L);
        ASSERT_NE(m_pProxy, nullptr);
        m_pProxy->SetScene(m_pScene.get());
        m_pProxy->SetTuningControl(&m_Tuning);
        ASSERT_TRUE(RunLuaChunk(L, Script, "scene"));
    }
    void TearDown() override
    {
        // The state before its scene.
        if (L)
            lua_close(L);
        m_pScene.reset();
        // The base fixture is torn down last, after everything that was built on its device.
        CGraphicsTest::TearDown();
    }

    // The plane from above: x from 0 to 10 and y from 0 to 10 across the
    // target, the geometry in red on black.
    void UseTopView()
    {
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(5, 5, -10), at(5, 5, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        // The camera sits at z = -10 looking along +z, so the plane z = 0 lies well inside the
        // near and far range of 0.1 to 100.
        D3DXMatrixOrthoLH(&projection, 10.0f, 10.0f, 0.1f, 100.0f);
        m_pCache->SetTransform(D3DTS_VIEW, &view);
        m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
    }

    CD3DTestDevice::TPixels Draw(const char* picture)
    {
        UseTopView();
        // With lighting, culling and depth off, and the texture factor selected as the colour,
        // every covered pixel is exactly 0xFF0000 whichever way a square winds.
        m_pCache->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_pCache->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        m_pCache->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
        m_pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        m_pRealDevice->BeginScene();
        // A hidden object is skipped, which is how the marker disappears from frame 10 on.
        for (const char* name : {"Quad", "Marker"})
        {
            GeomObject* pObject = m_pScene->GetGeomObject(name);
            if (!pObject->IsVisible())
                continue;
            m_pCache->SetTransform(D3DTS_WORLD, &pObject->GetWorldMatrix());
            pObject->GetMesh(0)->Render(m_pDevice);
        }
        m_pRealDevice->EndScene();
        CD3DTestDevice::TPixels pixels;
        // The target is read before Present, so the pixels are the ones just drawn.
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
        // Only frames 5 and 15 are saved as pictures.
        if (picture)
            CD3DTestDevice::SaveRenderTarget(m_pRealDevice, picture);
        m_pRealDevice->Present(nullptr, nullptr, nullptr, nullptr);
        return pixels;
    }

    // The plane point is mapped to a pixel, with y flipped because row 0 is the top. For example,
    // on a 256 by 256 target, (8, 2) maps to column 204 and row 204. Alpha is masked off before
    // the comparison.
    static bool Red(const CD3DTestDevice::TPixels& pixels, float x, float y)
    {
        const UINT px = static_cast<UINT>(x / 10.0f * pixels.width);
        const UINT py = static_cast<UINT>((10.0f - y) / 10.0f * pixels.height);
        return (pixels.At(px, py) & 0x00FFFFFF) == 0x00FF0000;
    }

    // lua_tonumber gives 0 for a global that is missing or not a number.
    double Global(const char* name)
    {
        lua_getglobal(L, name);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    std::unique_ptr<Scene> m_pScene;
    TuningControl m_Tuning;
    lua_State* L = nullptr;
    lua_Proxy* m_pProxy = nullptr;
};
}  // namespace

TEST_F(SceneScriptDeviceTest, TheScriptMovesTheQuadAndHidesTheMarkerAtFrameTen)
{
    // The captured log must end with no script error ("LUA:") and no "Stack size" report.
    CLogCapture log;
    ASSERT_TRUE(RunProxyInit(L));
    // Speed has to be 2 after Init, the tuning value set in SetUp.
    EXPECT_EQ(Global("Speed"), 2.0);
    for (int frame = 1; frame <= 20; ++frame)
    {
        // The order is timer, then script, then scene, so the position set by Render reaches the
        // world matrix before Draw.
        GetGlobalTimer()->Update();
        m_pProxy->Render(L);
        m_pScene->GetRoot()->Update();
        const CD3DTestDevice::TPixels pixels =
            Draw(frame == 5 ? "scene-script-5.png" : frame == 15 ? "scene-script-15.png" : nullptr);
        // Frame equal to the loop counter shows that Render ran exactly once per frame.
        ASSERT_EQ(Global("Frame"), frame);
        // This repeats the script's formula with Speed 2, so the checks follow wherever T has
        // moved the quad.
        const float x = 1.0f + 2.0f * static_cast<float>(Global("T"));
        // The first two points are inside the square: its centre, and a point near its lower-left
        // corner. The next two lie 0.3 outside its left and right edges.
        EXPECT_TRUE(Red(pixels, x + 1.0f, 5.0f)) << frame;
        EXPECT_TRUE(Red(pixels, x + 0.2f, 4.2f)) << frame;
        EXPECT_FALSE(Red(pixels, x - 0.3f, 5.0f)) << frame;
        EXPECT_FALSE(Red(pixels, x + 2.3f, 5.0f)) << frame;
        // The marker is hidden by the Render of frame 10, before that frame's Draw, so it is red
        // only in frames 1 to 9.
        EXPECT_EQ(Red(pixels, 8.0f, 2.0f), frame < 10) << frame;
    }
    EXPECT_GT(Global("T"), 0.5);
    EXPECT_EQ(Global("Inits"), 1.0);
    lua_getglobal(L, "SameScene");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(log.GetText().find("LUA:"), std::string::npos) << log.GetText();
    EXPECT_EQ(log.GetText().find("Stack size"), std::string::npos) << log.GetText();
}

// The debug label sits where the object projects into the viewport, its
// origin added (not multiplied in); an object behind the camera gets its
// box without a label; with debug output off nothing is drawn. (The test
// program has no overlay font, so the position is asked of the projection
// the view uses.)
TEST_F(SceneScriptDeviceTest, DebugLabelsFollowAnOffsetViewport)
{
    // This is a 128 by 128 viewport whose origin is (64, 32), so the centre of the view projects
    // to (128, 96).
    D3DVIEWPORT9 viewport = {64, 32, 128, 128, 0.0f, 1.0f};
    ASSERT_EQ(m_pRealDevice->SetViewport(&viewport), D3D_OK);
    UseTopView();

    CDebugInfo* pOverlay = CDebugInfo::GetInstance();
    struct Case
    {
        const char* script;
        size_t labels;
        size_t lines;
    };
    // Case one defines Q, turns its debug output on and centres it, which gives one label and a
    // 12-line box. Case two moves it to z = -20, behind the camera at z = -10, so the box stays
    // but there is no label. Case three turns the output off.
    const Case cases[] = {
        {"Q = MainScene:GetObject('Quad') Q:OutputDebugInfo(true) Q:SetPosition(5, 5, 0)", 1, 12},
        {"Q:SetPosition(5, 5, -20)", 0, 12},
        {"Q:OutputDebugInfo(false)", 0, 0},
    };
    // Render becomes empty, so the lines counted after each Render call come only from the
    // object's debug output.
    ASSERT_TRUE(RunLuaChunk(L, "Proxy:GetScene() function Proxy:Render() end", "scene"));
    for (const Case& c : cases)
    {
        ASSERT_TRUE(RunLuaChunk(L, c.script, "scene")) << c.script;
        // The overlay is cleared first, so each case counts only its own lines.
        pOverlay->Clear();
        m_pProxy->Render(L);
        unsigned x = 0, y = 0;
        const size_t labels =
            lua_Object::ProjectLabel(*m_pScene->FindObject("Quad")->GetWorldPosition(), x, y) ? 1 : 0;
        if (c.labels)
        {
            EXPECT_EQ(x, 64u + 64u);
            EXPECT_EQ(y, 32u + 64u);
        }
        EXPECT_EQ(labels, c.labels) << c.script;
        // Each line takes two vertices, so the 12 box edges give 24.
        EXPECT_EQ(pOverlay->GetLines3D().GetVertices().size(), 2 * c.lines) << c.script;
    }
    // Off the centre: the origin is added once, not scaled.
    unsigned x = 0, y = 0;
    // Here (7.5, 2.5) maps to 7.5/10 × 128 = 96 across and (10 - 2.5)/10 × 128 = 96 down, and each
    // is then offset by the viewport origin.
    ASSERT_TRUE(lua_Object::ProjectLabel(D3DXVECTOR3(7.5f, 2.5f, 0.0f), x, y));
    EXPECT_EQ(x, 64u + 96u);
    EXPECT_EQ(y, 32u + 96u);
    // The overlay is a shared instance and is cleared so its content does not reach later tests.
    pOverlay->Clear();
}
