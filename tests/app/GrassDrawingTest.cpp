// Drawing grass fields on the test program's device: which wave program the
// fog mode loads and when, the fixed-function path without vertex shaders
// or without a program or declaration, the lines of every failure (once
// each), the distance and frustum culling, the constants loaded and the
// release of the device resources before a reset.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "GrassController.h"
#include "GrassField.h"
#include "GrassTestSupport.h"
#include "Ground/GroundTestSupport.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/MetaStorage.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

using namespace GrassTest;

namespace
{
typedef CD3DTestDevice::TPixels TPixels;

// Answers no file, and keeps the names of the wave programs asked for.
class CRecordingStorage : public Storage::IStorage
{
public:
    // Records only names longer than four characters that end in ".vsh", and answers null for
    // every name.
    Storage::IStorageFile* OpenFile(const char* name) override
    {
        const std::string text(name);
        if (text.size() > 4 && text.compare(text.size() - 4, 4, ".vsh") == 0)
            m_Opened.push_back(text);
        return nullptr;
    }
    void CloseFile(Storage::IStorageFile*) override {}
    bool FindFiles(const char*, std::vector<std::string>*) override { return false; }

    std::vector<std::string> m_Opened;
};

// A fog record with a black color and the given mode, start and end; every other field is zero.
FogParams Fog(int mode, float start = 10.0f, float end = 100.0f)
{
    FogParams fog = {};
    fog.m_Color = 0xFF000000;
    fog.m_nMode = mode;
    fog.m_fStart = start;
    fog.m_fEnd = end;
    return fog;
}

class GrassDrawingTest : public CGrassTest
{
protected:
    void SetUp() override
    {
        EnableDebugTimer();
        // The clock is fixed so frames repeat exactly; tests move it only through SetTime.
        GetGlobalTimer()->SetTime(100.0f);
        CGrassTest::SetUp();
        WriteMap("Grass_Surface01_01.jpg", 4, 4, [](int, int) { return 255; });
        *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.Grass_Sample01", 0.0f) = 1.0f;
        // Strong waves, so that a moving blade shows in a small picture.
        *m_Tuning.GetValue("Grass.WaveDistort.X", 1.0f) = 0.5f;
        *m_Tuning.GetValue("Grass.WaveDistort.Y", 1.0f) = 0.5f;
        *m_Tuning.GetValue("Grass.WaveDistort.Z", 1.0f) = 0.0f;
        *m_Tuning.GetValue("Grass.WaveSpeed.X", 0.3f) = 1.0f;
        SetCamera();
        // Version 1.1 lets a controller on these caps use the wave programs. The fixed-function
        // test builds its own caps with 1.0.
        m_Caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    }
    void TearDown() override
    {
        // The controller goes first, then every binding the grass may have left on the device is
        // cleared before the base teardown. The debug timer is turned off last.
        m_pController.reset();
        m_pRealDevice->SetVertexShader(nullptr);
        m_pRealDevice->SetVertexDeclaration(nullptr);
        m_pRealDevice->SetIndices(nullptr);
        m_pRealDevice->SetStreamSource(0, nullptr, 0, 0);
        for (DWORD stage = 0; stage < 2; ++stage)
            m_pRealDevice->SetTexture(stage, nullptr);
        CGrassTest::TearDown();
        g_nDebugTimer = 0;
    }

    // Looking at the ground's middle from its south side, above it.
    void SetCamera()
    {
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(3.1f, -6.0f, 6.0f), at(4.0f, 4.0f, 0.0f), up(0.0f, 0.0f, 1.0f);
        D3DXMatrixLookAtRH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovRH(&projection, 1.0f, 1.0f, 0.5f, 200.0f);
        m_pCache->SetTransform(D3DTS_VIEW, &view);
        m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
        // Kept because UpdateDistances takes the eye position directly rather than the view
        // matrix.
        m_Eye = eye;
    }

    // On a new scene: the controller takes the samples out of the one it finds them in.
    GrassController& NewController(const D3DCAPS9* pCaps = nullptr)
    {
        // The old controller is destroyed before the scene it points into is replaced.
        m_pController.reset();
        m_pScene.reset(new Scene(m_pRealDevice));
        // This ground is flat at height 0, unlike the tilted plane in the controller tests.
        m_pGround = GroundTest::AddGround(*m_pScene, "Grass_Surface01", 0, 0, 4, 2.0f,
                                          [](float, float) { return 0.0f; });
        AddSample(*m_pScene, "Grass_Sample01", 0.6f, 1.2f);
        m_pController.reset(
            new GrassController(m_pScene.get(), pCaps ? pCaps : &m_Caps, &m_Tuning, "Grass", 0, "Ambient.Grass"));
        return *m_pController;
    }

    // at(0) throws if the controller made no field.
    GrassField& Field() { return *m_pController->GetFields().at(0); }

    // One frame of the grass as the woodland draws it.
    void Frame(TPixels* pPixels = nullptr)
    {
        // The clear color doubles as the background that the still-blade check counts against.
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(40, 40, 90), 1.0f, 0);
        m_pDevice->BeginScene();
        for (GrassField* pField : m_pController->GetFields())
        {
            // Distances are refreshed before each Render, because Render culls sub-areas by them.
            pField->UpdateDistances(m_Eye);
            pField->Render();
        }
        m_pDevice->EndScene();
        if (pPixels)
        {
            ASSERT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, pPixels));
        }
    }

    // The grass's failure lines (the test sample's material and the missing
    // ground cache tell of their own).
    static std::vector<std::string> GrassLines(const CLogCapture& log)
    {
        std::vector<std::string> lines;
        for (const std::string& line : log.GetLines())
            if (line.find("Error while generating grass") != std::string::npos ||
                line.find("grass vertex declaration") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    unsigned Count(ED3DCall call) const { return m_pDevice->GetCount(call); }

    // Compares only the low 24 bits of each pixel, ignoring alpha, over the shorter of the two
    // pictures.
    static size_t Differing(const TPixels& a, const TPixels& b)
    {
        size_t count = 0;
        for (size_t i = 0; i < a.data.size() && i < b.data.size(); ++i)
            count += (a.data[i] & 0xFFFFFF) != (b.data[i] & 0xFFFFFF);
        return count;
    }

    GeomObject* m_pGround = nullptr;
    D3DXVECTOR3 m_Eye;
    std::unique_ptr<GrassController> m_pController;
};

TEST_F(GrassDrawingTest, TheFogModeChoosesTheProgramAtTheNextDraw)
{
    GrassController& grass = NewController();
    CRecordingStorage recording;
    // Registered for the whole test and removed at its end, so it sees every program file the
    // grass asks for.
    Storage::GetMainStorage()->AddStorage(&recording, true);
    const struct
    {
        int mode;
        std::vector<std::string> opened;
    } steps[] = {
        {3, {"GrassFogLinear.vsh"}}, {1, {"GrassFogExp.vsh"}}, {1, {}},
        {0, {"GrassFogLinear.vsh"}}, {2, {"GrassFogExp2.vsh"}}, {7, {"GrassFogLinear.vsh"}},
    };
    // Traced: mode 3 opens the linear program, 1 the exp one, 1 again nothing (the loaded program
    // is kept), 0 linear, 2 exp2 and 7 linear. Each file is opened at the first frame after
    // SetFog, never by SetFog itself.
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.mode);
        recording.m_Opened.clear();
        grass.SetFog(Fog(step.mode));
        EXPECT_TRUE(recording.m_Opened.empty()) << "nothing before the draw";
        Frame();
        EXPECT_EQ(step.opened, recording.m_Opened);
        EXPECT_EQ(step.mode, grass.GetFog().m_nMode);
    }
    Storage::GetMainStorage()->RemoveStorage(&recording);
}

TEST_F(GrassDrawingTest, TheWaveProgramMovesTheBladesAndFixedFunctionHoldsThemStill)
{
    GrassController& grass = NewController();
    grass.SetFog(Fog(3));
    TPixels first, later;
    CLogCapture log;
    Frame(&first);
    ASSERT_TRUE(CD3DTestDevice::SaveRenderTarget(m_pRealDevice, "grass-drawing.png"));
    GetGlobalTimer()->SetTime(100.5f);
    Frame(&later);
    // Half a second of the clock must move more than 50 pixels.
    EXPECT_GT(Differing(first, later), 50u) << "the wind";
    EXPECT_TRUE(GrassLines(log).empty());

    D3DCAPS9 noShaders = m_Caps;
    noShaders.VertexShaderVersion = D3DVS_VERSION(1, 0);
    // With version 1.0 the controller draws by fixed function.
    NewController(&noShaders).SetFog(Fog(3));
    const unsigned fvf = Count(ED3DCall::SetFVF);
    const unsigned created = Count(ED3DCall::CreateVertexShader);
    const unsigned draws = Count(ED3DCall::DrawIndexedPrimitive);
    Frame(&first);
    GetGlobalTimer()->SetTime(101.0f);
    Frame(&later);
    // Over two frames: one SetFVF per frame, no vertex shader created, and one
    // DrawIndexedPrimitive per sub-area per frame.
    EXPECT_EQ(2u, Count(ED3DCall::SetFVF) - fvf);
    EXPECT_EQ(created, Count(ED3DCall::CreateVertexShader));
    EXPECT_EQ(2u * Field().GetSubAreas().size(), Count(ED3DCall::DrawIndexedPrimitive) - draws);
    EXPECT_EQ(0u, Differing(first, later)) << "blades stand still";
    EXPECT_TRUE(GrassLines(log).empty()) << "no vertex shaders is no fault";
    size_t drawn = 0;
    for (uint32_t pixel : later.data)
        drawn += (pixel & 0xFFFFFF) != D3DCOLOR_XRGB(40, 40, 90);
    EXPECT_GT(drawn, 100u) << "the still blades are on screen";
}

TEST_F(GrassDrawingTest, AMissingProgramIsToldOnceUntilItLoads)
{
    GrassController& grass = NewController();
    const std::string line = "Error while generating grass. Failed to open file with shader \"Meadow.vsh\". ";
    CLogCapture log;
    // Two failed loads give one line between them.
    EXPECT_FALSE(grass.LoadVertexShader("Meadow.vsh"));
    EXPECT_FALSE(grass.LoadVertexShader("Meadow.vsh"));
    EXPECT_EQ(std::vector<std::string>{line}, GrassLines(log));

    ASSERT_TRUE(TestFiles::WriteFile(m_Folder + "\\Meadow.vsh", TestFiles::ReadStorageText("GrassFogLinear.vsh")));
    // The returned shader belongs to the caller, who releases it.
    IDirect3DVertexShader9* pShader = grass.LoadVertexShader("Meadow.vsh");
    ASSERT_TRUE(pShader);
    pShader->Release();
    ASSERT_TRUE(DeleteFileA((m_Folder + "\\Meadow.vsh").c_str()));
    EXPECT_FALSE(grass.LoadVertexShader("Meadow.vsh"));
    // A success resets the once-only rule, so the next failure is logged again.
    EXPECT_EQ((std::vector<std::string>{line, line}), GrassLines(log)) << "told again after it had loaded";
}

TEST_F(GrassDrawingTest, ABrokenProgramIsOneLineAndFixedFunctionEveryFrame)
{
    // 4096 bytes that are not shader text.
    std::string binary(4096, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>((i * 131) & 0xFF);
    const std::string good = TestFiles::ReadStorageText("GrassFogLinear.vsh");
    std::string longText;
    // Over 1 MiB of valid lines, so the one bad instruction lies at the very end of a large text.
    while (longText.size() < (1u << 20))
        longText += "mov r0, c0 ; padding padding padding padding padding padding\n";
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"binary", binary},
        {"1 MB long", "vs.1.1\n" + longText + "bad r99\n"},
        {"cut mid-line", good.substr(0, good.find("dp4 oPos.y") + 6)},
        {"an unknown instruction", "vs.1.1\nfrob r0, v0\n"},
    };
    const std::string prefix = "Error while generating grass. Failed to assemble shader from file \"GrassFogLinear.vsh\": ";
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        // Fog mode 3 loads GrassFogLinear.vsh, so the file in the test folder is the one
        // assembled.
        ASSERT_TRUE(TestFiles::WriteFile(m_Folder + "\\GrassFogLinear.vsh", test.text));
        GrassController& grass = NewController();
        grass.SetFog(Fog(3));
        CLogCapture log;
        const unsigned fvf = Count(ED3DCall::SetFVF);
        Frame();
        Frame();
        // The failed program is neither assembled again nor logged again: both frames fall back to
        // fixed function, and only one line results.
        EXPECT_EQ(2u, Count(ED3DCall::SetFVF) - fvf) << "fixed function, frame after frame";
        const std::vector<std::string> lines = GrassLines(log);
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(0u, lines[0].find(prefix)) << lines[0];
        EXPECT_GT(lines[0].size(), prefix.size()) << "the assembler's text follows";
    }
    // Removed so that later tests read the storage's own program.
    ASSERT_TRUE(DeleteFileA((m_Folder + "\\GrassFogLinear.vsh").c_str()));
}

TEST_F(GrassDrawingTest, AFailedDeclarationDrawsThatFrameByFixedFunctionThenTheProgram)
{
    GrassController& grass = NewController();
    grass.SetFog(Fog(3));
    CLogCapture log;
    // Only the next declaration creation fails.
    m_pDevice->FailNext(ED3DCall::CreateVertexDeclaration, E_OUTOFMEMORY);
    const unsigned fvf = Count(ED3DCall::SetFVF);
    const unsigned declarations = Count(ED3DCall::SetVertexDeclaration);
    Frame();
    EXPECT_EQ(std::vector<std::string>{"FAILED to create grass vertex declaration: E_OUTOFMEMORY"}, GrassLines(log));
    EXPECT_EQ(1u, Count(ED3DCall::SetFVF) - fvf);
    // The failed frame draws with an FVF and never sets a null declaration.
    EXPECT_EQ(declarations, Count(ED3DCall::SetVertexDeclaration)) << "never an empty declaration";
    Frame();
    EXPECT_EQ(1u, Count(ED3DCall::SetFVF) - fvf);
    // The second frame creates the declaration and sets it once, with no further SetFVF.
    EXPECT_EQ(1u, Count(ED3DCall::SetVertexDeclaration) - declarations);
    EXPECT_EQ(1u, GrassLines(log).size());
}

TEST_F(GrassDrawingTest, SubAreasAreCulledByDistanceAndWithCullingOnByTheFrustum)
{
    GrassController& grass = NewController();
    grass.SetFog(Fog(3));
    GrassField& field = Field();
    field.UpdateDistances(m_Eye);
    const std::vector<GrassSubArea*>& areas = field.GetSubAreas();
    // The ground is split into 3 x 3 sub-areas.
    ASSERT_EQ(9u, areas.size());
    float nearest = FLT_MAX, farthest = 0.0f;
    for (const GrassSubArea* pArea : areas)
    {
        nearest = std::fmin(nearest, pArea->m_fDistance);
        farthest = std::fmax(farthest, pArea->m_fDistance);
    }
    // Planes that leave everything outside (nothing lies in front of all).
    D3DXPLANE saved[6];
    // CurrentFrustumPlanes is global and is restored at the end, so other tests see it unchanged.
    std::copy(CurrentFrustumPlanes, CurrentFrustumPlanes + 6, saved);
    // For the ground point (4, 4, 0), the first plane gives 0 + 0 + 0 - 1000 = -1000, which is
    // outside; the box of "everything" reaches 1000 past the origin in each direction.
    const D3DXPLANE nothing[6] = {D3DXPLANE(0, 0, 1, -1000), D3DXPLANE(0, 0, 1, 1000), D3DXPLANE(1, 0, 0, 1000),
                                  D3DXPLANE(-1, 0, 0, 1000), D3DXPLANE(0, 1, 0, 1000), D3DXPLANE(0, -1, 0, 1000)};
    const D3DXPLANE everything[6] = {D3DXPLANE(0, 0, 1, 1000),  D3DXPLANE(0, 0, -1, 1000),
                                     D3DXPLANE(1, 0, 0, 1000),  D3DXPLANE(-1, 0, 0, 1000),
                                     D3DXPLANE(0, 1, 0, 1000),  D3DXPLANE(0, -1, 0, 1000)};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* what;
        float maxDraw;
        bool culling;
        const D3DXPLANE* planes;
        int drawn;
    } cases[] = {
        {"exactly at the nearest", nearest, false, everything, 0},
        {"a little beyond the nearest", nearest * 1.0001f, false, everything, 1},
        {"beyond the farthest", farthest + 1.0f, false, everything, 9},
        {"culling off: behind the camera too", farthest + 1.0f, false, nothing, 9},
        {"culling on, all outside", farthest + 1.0f, true, nothing, 0},
        {"culling on, all inside", farthest + 1.0f, true, everything, 9},
        {"a NaN draw distance", nan, false, everything, 0},
    };
    // A sub-area is drawn only when its distance is strictly below the maximum, so the nearest
    // distance itself draws nothing, and a NaN maximum draws nothing. The planes count only when
    // culling is on.
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        std::copy(test.planes, test.planes + 6, CurrentFrustumPlanes);
        grass.SetMaxDrawDistance(test.maxDraw);
        grass.SetFrustumCulling(test.culling ? 1.0f : 0.0f);
        const unsigned draws = Count(ED3DCall::DrawIndexedPrimitive);
        const unsigned indices = Count(ED3DCall::SetIndices);
        const unsigned streams = Count(ED3DCall::SetStreamSource);
        Frame();
        EXPECT_EQ(test.drawn, field.GetDrawnSubAreas());
        EXPECT_EQ(static_cast<unsigned>(test.drawn), Count(ED3DCall::DrawIndexedPrimitive) - draws);
        // Indices and stream are bound once per frame when anything is drawn, and not at all
        // otherwise.
        EXPECT_EQ(test.drawn > 0 ? 1u : 0u, Count(ED3DCall::SetIndices) - indices);
        EXPECT_EQ(test.drawn > 0 ? 1u : 0u, Count(ED3DCall::SetStreamSource) - streams);
    }
    std::copy(saved, saved + 6, CurrentFrustumPlanes);
}

TEST_F(GrassDrawingTest, TheConstantsOfTheProgram)
{
    GrassController& grass = NewController();
    grass.SetMaxDrawDistance(1000000.0f);
    // A fog that ends where it starts: a slope of 0, never infinite.
    grass.SetFog(Fog(3, 500.0f, 500.0f));
    Frame();
    float c[39][4] = {};
    ASSERT_EQ(D3D_OK, m_pRealDevice->GetVertexShaderConstantF(0, &c[0][0], 39));
    // Fog start and end, then slope 0 because end equals start. With 10 and 110 below, the slope
    // is 1 / (110 - 10) = 0.01.
    EXPECT_EQ(500.0f, c[22][0]);
    EXPECT_EQ(500.0f, c[22][1]);
    EXPECT_EQ(0.0f, c[22][2]);
    EXPECT_EQ(999000.0f, c[37][0]) << "the fade starts 1000 before the max draw distance";
    // 1 / 1000, over the 1000-unit fade.
    EXPECT_EQ(0.001f, c[37][1]);
    EXPECT_EQ(3.1415927f, c[17][2]);
    EXPECT_EQ(6.2831855f, c[17][3]);
    EXPECT_EQ(0.5f, c[11][2]) << "distortion row X is (X, X, X, X)";
    EXPECT_EQ(0.0f, c[13][1]);
    EXPECT_EQ(1.0f, c[16][0]);
    EXPECT_EQ(0.25f, c[38][0]);
    // The ground spans 8 x 8 from the origin, its object at the origin.
    EXPECT_EQ(0.125f, c[20][0]);
    EXPECT_EQ(8.0f, c[21][0]);
    EXPECT_EQ(8.0f, c[21][1]);
    // The field's clock counts from the field's first frame, so it reads 0.5 once the global clock
    // moves from 100 to 100.5.
    EXPECT_EQ(0.0f, c[1][0]) << "the field's clock starts at 0";

    grass.SetFog(Fog(3, 10.0f, 110.0f));
    GetGlobalTimer()->SetTime(100.5f);
    Frame();
    ASSERT_EQ(D3D_OK, m_pRealDevice->GetVertexShaderConstantF(0, &c[0][0], 39));
    EXPECT_FLOAT_EQ(0.01f, c[22][2]);
    EXPECT_NEAR(0.5, c[1][0], 1e-4) << "and follows the global one";
}

TEST_F(GrassDrawingTest, AResetReleasesTheProgramAndTheDeclarationAndTheNextDrawMakesThemAgain)
{
    GrassController& grass = NewController();
    grass.SetFog(Fog(3));
    Frame();
    const unsigned shaders = Count(ED3DCall::CreateVertexShader);
    const unsigned declarations = Count(ED3DCall::CreateVertexDeclaration);
    // The grass's bindings are cleared so the reset finds nothing holding the device.
    m_pRealDevice->SetVertexShader(nullptr);
    m_pRealDevice->SetVertexDeclaration(nullptr);
    m_pRealDevice->SetIndices(nullptr);
    m_pRealDevice->SetStreamSource(0, nullptr, 0, 0);
    ASSERT_TRUE(ResetThroughCache()) << "nothing of the grass holds the device";
    // The reset clears the transforms, so the camera is set again.
    SetCamera();
    Frame();
    // The next frame creates exactly one program and one declaration again.
    EXPECT_EQ(shaders + 1, Count(ED3DCall::CreateVertexShader));
    EXPECT_EQ(declarations + 1, Count(ED3DCall::CreateVertexDeclaration));
    EXPECT_GT(Field().GetDrawnSubAreas(), 0);
}
}  // namespace
