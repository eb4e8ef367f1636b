// The grass controller's generation: which grounds and samples it finds,
// which pairs it makes at which quality and with which height map, what it
// hides, and what a regeneration hands the new fields.
#include <windows.h>

#include <d3d9.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "GrassController.h"
#include "GrassField.h"
#include "GrassTestSupport.h"
#include "Ground/GroundTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/TuningControl.h"

using namespace GrassTest;

namespace
{
// Tests of what a GrassController does when it is built. It finds grounds and samples in the scene
// by name and plants one field for each enabled ground and sample pair at the given quality. It
// hides or keeps each ground by its ShowSurface key and takes every sample out of the scene.
// Enable sets a pair's tuning key. Rebuild makes a fresh scene, because a controller removes the
// samples it takes, and NewController builds a controller over the fixture's caps and tuning.
// SampleNames reads each field's sample name, so tests can check which pairs were made and in what
// order. The last test covers Regenerate and the values a field starts with when it is built
// outside the controller.
class GrassGenerationTest : public CGrassTest
{
protected:
    void SetUp() override
    {
        CGrassTest::SetUp();
        // Height map for the pair of Grass_Surface01 and Grass_Sample01, named after the ground
        // and the sample's number.
        WriteMap("Grass_Surface01_01.jpg", 4, 4, [](int, int) { return 255; });
    }

    GeomObject* AddGround(const std::string& name)
    {
        return GroundTest::AddGround(*m_pScene, name, 0, 0, 4, 2.0f, GroundTest::TiltedPlane);
    }

    // A pair plants only when its Generation key is set to 1; GetValue creates the key at 0 if it
    // does not exist yet.
    void Enable(const std::string& ground, const std::string& sample)
    {
        *m_Tuning.GetValue("Grass.Generation." + ground + "." + sample, 0.0f) = 1.0f;
    }

    // The scene of the test's objects, made again for every controller: a
    // controller takes the samples out of the scene it finds them in.
    void Rebuild(const std::function<void()>& populate)
    {
        m_pScene.reset(new Scene(m_pRealDevice));
        populate();
    }

    std::unique_ptr<GrassController> NewController(int32_t quality)
    {
        return std::unique_ptr<GrassController>(
            new GrassController(m_pScene.get(), &m_Caps, &m_Tuning, "Grass", quality, "Ambient.Grass"));
    }

    static std::vector<std::string> SampleNames(GrassController& controller)
    {
        std::vector<std::string> names;
        for (GrassField* pField : controller.GetFields())
            names.push_back(pField->GetParams().m_pSample->GetName());
        return names;
    }
};

// The search for grounds stops at the first missing number, so Grass_Surface03 is never visited:
// it gets no ShowSurface key and stays visible. Both samples leave the scene, although only one
// pair is enabled.
TEST_F(GrassGenerationTest, TheSearchStopsAtTheFirstGapAndSamplesLeaveTheScene)
{
    GeomObject* pFirst = AddGround("Grass_Surface01");
    GeomObject* pThird = AddGround("Grass_Surface03");
    AddSample(*m_pScene, "Grass_Sample01", 1.0f, 1.0f);
    AddSample(*m_pScene, "Grass_Sample02", 1.0f, 1.0f);
    *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.ShowSurface", 0.0f) = 1.0f;
    Enable("Grass_Surface01", "Grass_Sample01");
    Enable("Grass_Surface03", "Grass_Sample01");
    CLogCapture log;
    std::unique_ptr<GrassController> pController = NewController(0);

    EXPECT_EQ(std::vector<GeomObject*>{pFirst}, pController->GetGroundObjects());
    EXPECT_EQ(2u, pController->GetSamples().size());
    EXPECT_EQ(std::vector<std::string>{"Grass_Sample01"}, SampleNames(*pController));
    EXPECT_FALSE(m_pScene->GetGeomObject("Grass_Sample01"));
    EXPECT_FALSE(m_pScene->GetGeomObject("Grass_Sample02"));
    EXPECT_EQ(pFirst, m_pScene->GetGeomObject("Grass_Surface01")) << "ShowSurface 1 keeps the ground";
    EXPECT_TRUE(pFirst->IsVisible());
    EXPECT_FALSE(m_Tuning.Exists("Grass.Generation.Grass_Surface03.ShowSurface"));
    EXPECT_TRUE(pThird->IsVisible());
    for (const std::string& line : log.GetLines())
        EXPECT_EQ(std::string::npos, line.find("Error while generating grass")) << line;
}

TEST_F(GrassGenerationTest, AHiddenGroundLeavesTheSceneWithItsGeometryChildren)
{
    GeomObject* pGround = AddGround("Grass_Surface01");
    GeomObject* pChild = AddGround("Grass_Child");
    pGround->AddChild(pChild);
    // The ground and its child are made visible first, so their hiding is the controller's doing.
    pGround->SetVisible(true, true);
    AddSample(*m_pScene, "Grass_Sample01", 1.0f, 1.0f);
    std::unique_ptr<GrassController> pController = NewController(0);
    EXPECT_FALSE(m_pScene->GetGeomObject("Grass_Surface01"));
    EXPECT_FALSE(pGround->IsVisible());
    EXPECT_FALSE(pChild->IsVisible());
    // The ShowSurface key is created at 0, and at 0 the ground is hidden and removed from the
    // scene.
    EXPECT_EQ(0.0f, *m_Tuning.GetValuePtr("Grass.Generation.Grass_Surface01.ShowSurface"));
    EXPECT_TRUE(pController->GetFields().empty()) << "no pair is enabled by default";
}

TEST_F(GrassGenerationTest, QualitiesPairsAndHeightMaps)
{
    const auto populate = [this] {
        AddGround("Grass_Surface01");
        AddSample(*m_pScene, "Grass_Sample01", 1.0f, 1.0f);
        // Two meshes: this pair fails and is dropped.
        AddSample(*m_pScene, "Grass_Sample02", 1.0f, 1.0f, 2);
        AddSample(*m_pScene, "Grass_Sample03", 1.0f, 1.0f);
    };
    for (const char* sample : {"Grass_Sample01", "Grass_Sample02", "Grass_Sample03"})
        Enable("Grass_Surface01", sample);
    WriteMap("Grass_Surface01_03.jpg", 4, 4, [](int x, int) { return x < 2 ? 255 : 0; });

    {
        Rebuild(populate);
        CLogCapture log;
        std::unique_ptr<GrassController> pController = NewController(1);
        // Sample02's pair fails and is dropped, which leaves the other two in sample order.
        EXPECT_EQ((std::vector<std::string>{"Grass_Sample01", "Grass_Sample03"}), SampleNames(*pController));
        ASSERT_EQ(2u, pController->GetFields().size());
        EXPECT_EQ("Grass_Surface01_01.jpg", pController->GetFields()[0]->GetParams().m_HeightMapName);
        EXPECT_EQ("Grass_Surface01_03.jpg", pController->GetFields()[1]->GetParams().m_HeightMapName)
            << "a pair's own map wins";
        // The failed pair logs exactly one line that names its sample.
        size_t failed = 0;
        for (const std::string& line : log.GetLines())
            failed += line.find("Grass_Sample02") != std::string::npos;
        EXPECT_EQ(1u, failed) << "the failed pair's own line";
        // Every pair gets the keys of qualities 0 to 4.
        for (int q = 0; q <= 4; ++q)
            EXPECT_EQ(10.0f, *m_Tuning.GetValuePtr("Grass.Generation.Quality" + std::to_string(q) +
                                                   ".Grass_Surface01_02.MinHeight"));
    }
    {
        Rebuild(populate);
        CLogCapture log;
        // Quality 5 makes no fields and logs nothing.
        std::unique_ptr<GrassController> pController = NewController(5);
        EXPECT_TRUE(pController->GetFields().empty());
        EXPECT_TRUE(log.GetLines().empty()) << "above quality 4 nothing, silently";
    }
    {
        Rebuild(populate);
        // Quality -1 still plants both pairs and creates its own keys with the default values
        // checked below.
        std::unique_ptr<GrassController> pController = NewController(-1);
        EXPECT_EQ(2u, pController->GetFields().size());
        const std::string prefix = "Grass.Generation.Quality-1.Grass_Surface01_01.";
        EXPECT_EQ(3.0f, *m_Tuning.GetValuePtr(prefix + "GrassPerCell"));
        EXPECT_EQ(30.0f, *m_Tuning.GetValuePtr(prefix + "MinHeight"));
        EXPECT_EQ(100.0f, *m_Tuning.GetValuePtr(prefix + "TotalScale"));
        EXPECT_EQ(20.0f, *m_Tuning.GetValuePtr(prefix + "MaxScaleDelta"));
        EXPECT_EQ(0.0f, *m_Tuning.GetValuePtr(prefix + "UseSoftGrass"));
    }
}

TEST_F(GrassGenerationTest, RegenerationMakesTheFieldsAgainWithTheCurrentRenderingValues)
{
    AddGround("Grass_Surface01");
    AddSample(*m_pScene, "Grass_Sample01", 1.0f, 1.0f);
    Enable("Grass_Surface01", "Grass_Sample01");
    std::unique_ptr<GrassController> pController = NewController(0);
    ASSERT_EQ(1u, pController->GetFields().size());
    GrassField* pField = pController->GetFields()[0];
    // The tuning values are bound to the field as soon as the controller makes it.
    EXPECT_EQ(D3DXVECTOR4(1, 1, 1, 1), pField->GetWaveVector(GrassField::DistortX)) << "bound at once";
    EXPECT_EQ(D3DXVECTOR4(0.3f, 0.3f, 0.3f, 0.3f), pField->GetWaveVector(GrassField::WaveSpeed));
    EXPECT_EQ(1000.0f, pField->GetMaxDrawDistance());
    const uint32_t blades = pField->GetBladeCount();

    *m_Tuning.GetValuePtr("Grass.WaveDistort.Y") = 4.0f;
    *m_Tuning.GetValuePtr("Grass.WaveSpeed.Z") = 0.7f;
    *m_Tuning.GetValuePtr("Grass.MaxDrawDistance") = 50.0f;
    *m_Tuning.GetValuePtr("Grass.UseFrustumCulling") = 1.0f;
    *m_Tuning.GetValuePtr("Ambient.Grass.G") = 0.5f;
    *m_Tuning.GetValuePtr("Grass.Generation.Quality0.Grass_Surface01_01.GrassPerCell") = 2.0f;
    *m_Tuning.GetValue("Grass.Generation.Quality0.Grass_Surface01_01.UseSoftGrass", 0.0f) = 1.0f;
    // Regenerate rebuilds the fields from the changed keys: twice the density doubles the blades,
    // and the wave, distance, culling, soft grass and ambient values follow the tuning.
    pController->Regenerate(0);
    ASSERT_EQ(1u, pController->GetFields().size());
    pField = pController->GetFields()[0];
    EXPECT_EQ(2 * blades, pField->GetBladeCount());
    EXPECT_EQ(D3DXVECTOR4(1, 1, 1, 1), pField->GetWaveVector(GrassField::DistortX));
    EXPECT_EQ(D3DXVECTOR4(4, 4, 4, 4), pField->GetWaveVector(GrassField::DistortY));
    EXPECT_EQ(D3DXVECTOR4(0.3f, 0.3f, 0.7f, 0.3f), pField->GetWaveVector(GrassField::WaveSpeed));
    EXPECT_EQ(D3DXVECTOR4(0.5f, 0.9f, 0.4f, 0.4f), pField->GetWaveVector(GrassField::LightingScaleBias));
    EXPECT_EQ(50.0f, pField->GetMaxDrawDistance());
    EXPECT_TRUE(pField->GetFrustumCulling());
    EXPECT_TRUE(pField->IsSoftGrass());
    EXPECT_EQ(0.5f, pField->GetAmbient().y);
    // The ground's grid is kept across the regeneration, so there is still one cached surface.
    EXPECT_EQ(1u, pController->GetCachedSurfaceCount());

    // A field made outside the controller starts with the construction values.
    GrassField bare(pController.get(), m_pScene.get(), &m_Caps);
    EXPECT_EQ(D3DXVECTOR4(0, 0, 0, 0), bare.GetWaveVector(GrassField::DistortZ));
    EXPECT_EQ(FLT_MAX, bare.GetMaxDrawDistance());
    EXPECT_EQ(D3DXVECTOR4(0.25f, 0.25f, 0.25f, 1.0f), bare.GetAmbient());
    EXPECT_FALSE(bare.GetFrustumCulling());
    EXPECT_FALSE(bare.IsSoftGrass());
}
}  // namespace
