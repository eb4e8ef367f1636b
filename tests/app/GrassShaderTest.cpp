// The three grass wave programs as the program carries them: assembled and
// created on the test device, drawn over a small grid of blades with known
// constants and read back; and their text checked against the vs.1.1 rules
// that Windows enforces and Wine's assembler does not.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../Graphics/GraphicsTest.h"
#include "GrassTestSupport.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/TestFiles.h"

namespace
{
typedef CD3DTestDevice::TPixels TPixels;

// The three wave programs; the loops below take them in this order, and FogOfEachProgramReadBack
// names the same files one by one.
const char* const Programs[] = {"GrassFogLinear.vsh", "GrassFogExp.vsh", "GrassFogExp2.vsh"};
// The projection-shadow variants of the same three fog modes; only
// ShadowProgramsProjectRootsFromTheirUnwavedPlace and the text test load them.
const char* const ShadowPrograms[] = {"GrassProjShadowsFogLinear.vsh", "GrassProjShadowsFogExp.vsh",
                                      "GrassProjShadowsFogExp2.vsh"};

// Laid out to match the declaration built in Load: three floats of position at offset 0, then
// three floats at offset 12 read as TEXCOORD0, and sizeof(TVertex) is the stride handed to
// DrawPrimitiveUP.
struct TVertex
{
    float x, y, z;  // position
    // Blades and Quad both set s to 1, so the blade scale never varies in these tests.
    float u, v, s;  // sample coordinates and blade scale
};

// What the tests set: the rest of the register table is fixed.
struct TConstants
{
    float time = 0.0f;
    // SetConstants writes k into c11 to c13 but negates two components of c12, so the wind is not
    // the same along every axis.
    float distort = 0.0f;        // c11 to c13, every component
    float lightingWave = 0.0f;   // c18, every component
    // The tests set this to distance / sqrt(2) so the quad corners, at |P| = sqrt(2), land at the
    // wanted distance: 4000 gives 2828.4, and 2828.4 x 1.414 = 4000.
    float eyeScale = 1.0f;       // c23 to c25: view-space distance = scale x |P|
    // Large enough that no blade in the default tests is anywhere near the fade.
    float maxDraw = 1.0e6f;      // c37
    // Read as start, end, 1 / (end - start) and density, the order FogOfEachProgramReadBack fills
    // it in; it only shows when Draw is asked for fog.
    float fog[4] = {0.0f, 1.0f, 1.0f, 0.0f};  // c22
};

class GrassShaderTest : public CGraphicsTest
{
protected:
    // Releases the shader and declaration and unbinds them from the device before the base
    // tear-down, so neither is still set when the device goes away.
    void TearDown() override
    {
        Unload();
        m_pRealDevice->SetVertexShader(nullptr);
        m_pRealDevice->SetVertexDeclaration(nullptr);
        CGraphicsTest::TearDown();
    }

    // Nulls both pointers after releasing them, so the loops can call Load again for the next
    // program, and a second call does nothing.
    void Unload()
    {
        if (m_pShader)
            m_pShader->Release();
        m_pShader = nullptr;
        if (m_pDeclaration)
            m_pDeclaration->Release();
        m_pDeclaration = nullptr;
    }

    // Reads the program text from storage and assembles it with no defines, no include handler and
    // no flags. It returns false only if assembly fails or yields no code, or if creating the
    // shader or the declaration fails. Any text in the error buffer counts as a test failure, even
    // when the result is a success.
    bool Load(const char* name)
    {
        const std::string text = TestFiles::ReadStorageText(name);
        ID3DXBuffer* pCode = nullptr;
        ID3DXBuffer* pErrors = nullptr;
        const HRESULT hr = D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                                              &pCode, &pErrors);
        // D3DX can fill this buffer with warnings on a successful assembly, so a warning alone
        // fails the test while Load still goes on.
        if (pErrors)
        {
            ADD_FAILURE() << name << ": " << static_cast<const char*>(pErrors->GetBufferPointer());
            pErrors->Release();
        }
        if (FAILED(hr) || !pCode)
            return false;
        const HRESULT created =
            m_pRealDevice->CreateVertexShader(static_cast<const DWORD*>(pCode->GetBufferPointer()), &m_pShader);
        pCode->Release();
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        // The && stops at a failed shader, so no declaration is made then, and the caller's ASSERT
        // ends the test.
        return SUCCEEDED(created) && SUCCEEDED(m_pRealDevice->CreateVertexDeclaration(elements, &m_pDeclaration));
    }

    // An 8 x 8 grid of upright blades over -1 .. 1: each a triangle whose
    // foot (v = rootV) lies on the grid point and whose tip (v = 0) stands
    // 0.15 above it; with allRoots every vertex has v = 1.
    static std::vector<TVertex> Blades(bool allRoots)
    {
        // Produces 64 blades in 192 vertices. The columns and rows run from -0.9 to 0.78 in steps
        // of 0.24, so every blade, tip included, stays inside the clip square.
        std::vector<TVertex> vertices;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
            {
                const float x = -0.9f + 0.24f * i, y = -0.9f + 0.24f * j;
                const float tipV = allRoots ? 1.0f : 0.0f;
                // The two foot corners lie 0.03 either side of the grid point at u = 0 and 1, and
                // the tip lies at u = 0.5.
                vertices.push_back({x - 0.03f, y, 0.0f, 0.0f, 1.0f, 1.0f});
                vertices.push_back({x + 0.03f, y, 0.0f, 1.0f, 1.0f, 1.0f});
                vertices.push_back({x, y + 0.15f, 0.0f, 0.5f, tipV, 1.0f});
            }
        return vertices;
    }

    // A quad over the whole target whose four corners lie at |P| = sqrt(2).
    static std::vector<TVertex> Quad()
    {
        // Two triangles cover the target, and every vertex has v = 1, so the wind never moves it.
        // Each value is computed per vertex, and all six corners sit at the same |P|, so the
        // interpolated result is the same at every pixel. That includes the centre pixel the tests
        // read, where |P| itself is 0.
        return {{-1, -1, 0, 0, 1, 1}, {-1, 1, 0, 0, 1, 1}, {1, -1, 0, 0, 1, 1},
                {1, -1, 0, 0, 1, 1},  {-1, 1, 0, 0, 1, 1}, {1, 1, 0, 0, 1, 1}};
    }

    // Fills c0, c1, c4 to c8, c10 to c26, c37 and c38. It leaves c2, c3, c9 and c27 to c36 as the
    // device holds them, which is why the shadow test can write c27 to c30 around this call.
    void SetConstants(const TConstants& c)
    {
        IDirect3DDevice9* d = m_pRealDevice;
        const float c0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
        d->SetVertexShaderConstantF(0, c0, 1);
        const float c1[4] = {c.time, 0, 0, 0};
        d->SetVertexShaderConstantF(1, c1, 1);
        // P straight into clip space, depth 0.5.
        const float c4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1};
        d->SetVertexShaderConstantF(4, c4, 4);
        const float c8[4] = {-0.16161616f, 0.0083333002f, -0.00019840999f, 0.0000027557310f};
        d->SetVertexShaderConstantF(8, c8, 1);
        const float c10[4] = {1.07f, 0, 0, 0};
        d->SetVertexShaderConstantF(10, c10, 1);
        const float k = c.distort;
        const float c11[12] = {k, k, k, k, k, -k, k, -k, k, k, k, k};
        d->SetVertexShaderConstantF(11, c11, 3);
        const float c14[12] = {0.9f, -0.4f, 0.6f, 1.3f, 0.3f, 0.8f, -0.7f, 0.2f, 0.3f, 0.5f, 0.4f, 0.35f};
        d->SetVertexShaderConstantF(14, c14, 3);
        // The last three values are pi / 2, pi and 2 pi in single precision.
        const float c17[4] = {4.0f, 1.5707964f, 3.1415927f, 6.2831855f};
        d->SetVertexShaderConstantF(17, c17, 1);
        const float l = c.lightingWave;
        // Grey 0.6 - 0.3 x dot(sines, c18) in every channel, never black for
        // l up to 0.25; white without lighting waves.
        const float scale = l != 0.0f ? 0.3f : 0.0f, bias = l != 0.0f ? 0.6f : 1.0f;
        // c18 holds the wave weights; c19 holds (scale, bias, scale, 0).
        const float c18[8] = {l, l, l, l, scale, bias, scale, 0};
        d->SetVertexShaderConstantF(18, c18, 2);
        const float c20[8] = {0.5f, 0.5f, 1, 0, 1, 1, 0, 0};
        d->SetVertexShaderConstantF(20, c20, 2);
        d->SetVertexShaderConstantF(22, c.fog, 1);
        const float s = c.eyeScale;
        const float c23[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
        d->SetVertexShaderConstantF(23, c23, 4);
        // c37.x starts the fade 1000 before maxDraw, and .y is 1/1000.
        // BladesFadeOutOverTheLastThousandUnits expects green 128 at 500 short of maxDraw, half of
        // 255, and 0 from maxDraw on.
        const float c37[8] = {c.maxDraw - 1000.0f, 0.001f, c.maxDraw, c.maxDraw, 1, 1, 1, 1};
        d->SetVertexShaderConstantF(37, c37, 2);
    }

    // Clears to black and draws the triangles with the diffuse colour alone,
    // blended by its alpha; fog (black) only when asked.
    TPixels Draw(const std::vector<TVertex>& vertices, const TConstants& constants, bool fog = false)
    {
        IDirect3DDevice9* d = m_pRealDevice;
        SetConstants(constants);
        // Clearing to black is what lets Coverage and the fog and fade tests read the blade's
        // colour: over black, source-alpha blending leaves 255 x alpha in green.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        d->BeginScene();
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Depth testing is off and culling is none, so every blade draws whatever its winding, and
        // the constant depth of 0.5 never hides one.
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_FOGENABLE, fog ? TRUE : FALSE);
        d->SetRenderState(D3DRS_FOGCOLOR, 0);
        d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetPixelShader(nullptr);
        d->SetVertexShader(m_pShader);
        d->SetVertexDeclaration(m_pDeclaration);
        // Every three vertices make one triangle, so Blades gives 64 primitives and Quad gives 2.
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3), vertices.data(),
                           sizeof(TVertex));
        d->EndScene();
        TPixels pixels;
        // EXPECT rather than ASSERT: a failed read-back is reported, but the test goes on with
        // whatever the pixels hold.
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(d, &pixels));
        // Fog and blending are turned back off, so the next call starts from off.
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        return pixels;
    }

    // Marks a pixel as covered when any of its RGB bytes is non-zero, ignoring alpha, in the order
    // of pixels.data.
    static std::vector<bool> Coverage(const TPixels& pixels)
    {
        std::vector<bool> covered;
        for (uint32_t pixel : pixels.data)
            covered.push_back((pixel & 0xFFFFFF) != 0);
        return covered;
    }

    // Bits 8 to 15 of an A8R8G8B8 pixel.
    static int Green(const TPixels& pixels, UINT x, UINT y) { return (pixels.At(x, y) >> 8) & 0xFF; }

    IDirect3DVertexShader9* m_pShader = nullptr;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
};

TEST_F(GrassShaderTest, RootsStayPutAndTipsMoveWithTheWind)
{
    for (const char* name : Programs)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Load(name));
        TConstants c;
        c.distort = 0.08f;
        // Every vertex has v = 1, so a time change must not move a single pixel of coverage.
        const std::vector<bool> roots = Coverage(Draw(Blades(true), c));
        c.time = 0.8f;
        EXPECT_EQ(roots, Coverage(Draw(Blades(true), c))) << "every vertex with v = 1 holds";

        c.time = 0.0f;
        const std::vector<bool> before = Coverage(Draw(Blades(false), c));
        c.time = 0.8f;
        // With v = 0 at the tips, distortion 0.08 and a time step of 0.8, the tips must shift
        // enough to change some pixel.
        EXPECT_NE(before, Coverage(Draw(Blades(false), c))) << "the tips move";
        Unload();
    }
}

TEST_F(GrassShaderTest, WithoutDistortionPositionsHoldAndOnlyTheShadingWaves)
{
    for (const char* name : Programs)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Load(name));
        TConstants c;
        // Distortion stays 0, so coverage must match across times, while the lighting wave changes
        // the grey.
        c.lightingWave = 0.25f;
        const TPixels first = Draw(Blades(false), c);
        c.time = 0.8f;
        const TPixels later = Draw(Blades(false), c);
        EXPECT_EQ(Coverage(first), Coverage(later));
        size_t changed = 0, covered = 0;
        for (size_t i = 0; i < first.data.size(); ++i)
            if ((first.data[i] & 0xFFFFFF) != 0)
            {
                ++covered;
                changed += (first.data[i] & 0xFFFFFF) != (later.data[i] & 0xFFFFFF);
            }
        // The floor of 1000 keeps a nearly empty picture from passing the ratio check below.
        EXPECT_GT(covered, 1000u);
        EXPECT_GT(changed, covered / 2) << "the colours follow the waves";
        Unload();
    }
}

TEST_F(GrassShaderTest, BladesFadeOutOverTheLastThousandUnits)
{
    // With maxDraw = 5000 the fade runs from 4000 to 5000. The cases check that it is flat before
    // the fade, at half way (500 short gives 128 of 255), and at zero from maxDraw on, including
    // 300 past it.
    const float maxDraw = 5000.0f;
    // distance, green expected
    const struct
    {
        float distance;
        int green;
    } cases[] = {{maxDraw - 2000.0f, 255}, {maxDraw - 1000.0f, 255}, {maxDraw - 500.0f, 128}, {maxDraw, 0},
                 {maxDraw + 300.0f, 0}};
    for (const char* name : Programs)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Load(name));
        for (const auto& test : cases)
        {
            TConstants c;
            c.maxDraw = maxDraw;
            c.eyeScale = test.distance / std::sqrt(2.0f);
            const TPixels pixels = Draw(Quad(), c);
            // Reads the centre pixel, so the target must be at least 129 pixels square. A
            // tolerance of 2 allows for rounding of 127.5.
            EXPECT_NEAR(test.green, Green(pixels, 128, 128), 2) << "at " << test.distance;
        }
        Unload();
    }
}

TEST_F(GrassShaderTest, FogOfEachProgramReadBack)
{
    // With fog black, green = 255 x visible. In linear mode, 200 gives (300 - 200) / (300 - 100) =
    // 0.5. The expected values are powers of 2: exp at 100 is 2^-(0.005 x 100) = 2^-0.5, and exp2
    // at 400 is 2^-(0.005 x 400)^2 = 2^-4.
    const float start = 100.0f, end = 300.0f, density = 0.005f;
    const struct
    {
        const char* program;
        float distance;
        double visible;  // share of the blade's colour left by the fog
    } cases[] = {
        {"GrassFogLinear.vsh", start, 1.0},
        {"GrassFogLinear.vsh", 200.0f, 0.5},
        {"GrassFogLinear.vsh", end, 0.0},
        {"GrassFogExp.vsh", 100.0f, std::pow(2.0, -0.5)},
        {"GrassFogExp.vsh", 400.0f, std::pow(2.0, -2.0)},
        {"GrassFogExp2.vsh", 100.0f, std::pow(2.0, -0.25)},
        {"GrassFogExp2.vsh", 400.0f, std::pow(2.0, -4.0)},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(std::string(test.program) + " at " + std::to_string(test.distance));
        // Loads the program again for every case, even when it is the same file as the case
        // before; Unload at the end of the loop keeps the pointers from leaking.
        ASSERT_TRUE(Load(test.program));
        TConstants c;
        c.eyeScale = test.distance / std::sqrt(2.0f);
        c.fog[0] = start;
        c.fog[1] = end;
        c.fog[2] = 1.0f / (end - start);
        c.fog[3] = density;
        const TPixels pixels = Draw(Quad(), c, true);
        EXPECT_NEAR(255.0 * test.visible, Green(pixels, 128, 128), 2.0);
        Unload();
    }
}

// The shadow programs' projection coordinates: with c27 to c30 mapping view
// x from -1 .. 1 onto u 0 .. 1 and a ramp texture read through set 1, a
// vertex with v = 1 shows the ramp at its unwaved place whatever the wind.
TEST_F(GrassShaderTest, ShadowProgramsProjectRootsFromTheirUnwavedPlace)
{
    IDirect3DTexture9* pRamp = nullptr;
    // A 256 x 1 ramp in which texel x holds grey x, so the shade read back is about 255 x u.
    ASSERT_EQ(D3D_OK, m_pRealDevice->CreateTexture(256, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pRamp, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, pRamp->LockRect(0, &locked, nullptr, 0));
    for (UINT x = 0; x < 256; ++x)
        static_cast<DWORD*>(locked.pBits)[x] = D3DCOLOR_ARGB(255, x, x, x);
    pRamp->UnlockRect(0);
    // u = 0.5 x + 0.5, v = 0.5, w = 1, written transposed.
    const float projection[16] = {0.5f, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 1};
    IDirect3DDevice9* d = m_pRealDevice;
    for (const char* name : ShadowPrograms)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Load(name));
        std::vector<TPixels> pictures;
        for (float time : {0.0f, 0.8f})
        {
            TConstants c;
            c.distort = 0.08f;
            c.time = time;
            SetConstants(c);
            // c27 to c30 lie outside what SetConstants writes, so this matrix survives the call
            // above. At view x = -1 it gives u = 0, and at x = 1 it gives u = 1.
            d->SetVertexShaderConstantF(27, projection, 4);
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            d->BeginScene();
            d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            d->SetRenderState(D3DRS_ZENABLE, FALSE);
            // Behind a vertex program stage i reads set i: the ramp on stage 1.
            d->SetTexture(1, pRamp);
            d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
            d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            // Stage 1 outputs the ramp texel alone and replaces stage 0's diffuse colour, so each
            // pixel shows only the projected coordinate.
            d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
            d->SetPixelShader(nullptr);
            d->SetVertexShader(m_pShader);
            d->SetVertexDeclaration(m_pDeclaration);
            // Every vertex has v = 1, so the wind at time 0.8 must leave both pictures identical,
            // texel for texel.
            const std::vector<TVertex> vertices = Blades(true);
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3), vertices.data(),
                               sizeof(TVertex));
            d->EndScene();
            TPixels pixels;
            ASSERT_TRUE(CD3DTestDevice::ReadRenderTarget(d, &pixels));
            pictures.push_back(pixels);
        }
        // Unbinds the ramp and disables stage 1, so the next program's draws do not read it.
        d->SetTexture(1, nullptr);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        EXPECT_EQ(pictures[0].data, pictures[1].data) << "the roots hold their place and their texel";
        // A pixel's shade is the ramp at its own column: x = 2 col / width - 1.
        size_t checked = 0;
        const TPixels& picture = pictures[0];
        for (UINT y = 0; y < picture.height; ++y)
            for (UINT x = 0; x < picture.width; ++x)
                if ((picture.At(x, y) & 0xFFFFFF) != 0)
                {
                    // Uses the pixel centre: on a 256-wide target, column 0 gives u of about
                    // 0.002, or green 0.5. The tolerance of 3 covers the texel rounding between
                    // the ramp and the target.
                    const double u = (x + 0.5) / picture.width;
                    EXPECT_NEAR(255.0 * u, Green(picture, x, y), 3.0) << x << ", " << y;
                    ++checked;
                }
        // More than 100 checked pixels, so a blank picture cannot pass by checking nothing.
        EXPECT_GT(checked, 100u);
        Unload();
    }
    pRamp->Release();
}

// Windows' assembler refuses what Wine's lets through: two constant
// registers in one instruction, and frc into anything but .y or .xy.
TEST(GrassShaderText, FollowsTheRulesOfWindowsVertexShaderOne)
{
    // Captures the number of each constant register. Counting distinct numbers lets one register
    // appear twice, as in mul r0, c11, c11, but not two different ones.
    const std::regex constant("\\bc([0-9]+)");
    std::vector<const char*> all(std::begin(Programs), std::end(Programs));
    all.insert(all.end(), std::begin(ShadowPrograms), std::end(ShadowPrograms));
    for (const char* name : all)
    {
        SCOPED_TRACE(name);
        const std::string text = TestFiles::ReadStorageText(name);
        ASSERT_FALSE(text.empty());
        // The file must begin with exactly this comment at offset 0.
        EXPECT_EQ(0u, text.find(";Shader for grass waving on the wind."));
        std::istringstream lines(text);
        std::string line;
        size_t instructions = 0;
        while (std::getline(lines, line))
        {
            // Drops everything from the first ';', so registers named in comments are neither
            // counted nor checked.
            const std::string code = line.substr(0, line.find(';'));
            std::istringstream words(code);
            std::string op;
            // Skips blank lines, every dcl form and the version line; everything else, def
            // included, counts as an instruction.
            if (!(words >> op) || op.compare(0, 3, "dcl") == 0 || op == "vs.1.1")
                continue;
            ++instructions;
            std::set<std::string> registers;
            for (std::sregex_iterator it(code.begin(), code.end(), constant), last; it != last; ++it)
                registers.insert(it->str(1));
            EXPECT_LE(registers.size(), 1u) << line;
            if (op == "frc")
            {
                std::string destination;
                words >> destination;
                // Words are split on whitespace, so the destination keeps its comma: r0.y, gives
                // the mask y,. A destination with no '.' gives npos + 1 = 0, so the whole word is
                // taken and fails the check.
                const std::string mask = destination.substr(destination.find('.') + 1);
                EXPECT_TRUE(mask == "y," || mask == "xy,") << line;
            }
            if (op == "exp")
                EXPECT_TRUE(std::regex_search(code, std::regex(",\\s*-?r[0-9]+\\.[xyzw]\\s*$"))) << line;
            if (code.find("oFog") != std::string::npos)
                EXPECT_TRUE(std::regex_search(code, std::regex("oFog,.*\\.[xyzw]\\b"))) << line;
        }
        // At least 41 instructions, so a truncated file fails even if every line it keeps obeys
        // the rules.
        EXPECT_GT(instructions, 40u);
    }
}
}  // namespace
