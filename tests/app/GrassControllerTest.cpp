// The grass controller's part in generation: the ground grids it keeps
// (loaded from their cache or cast again when the cache is refused) and the
// generation records it reads from its tuning keys.
#include <windows.h>

#include <d3d9.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../Graphics/GraphicsTest.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "GrassController.h"
#include "GrassTestSupport.h"
#include "Ground/GroundTestSupport.h"
#include "Ground/Surface.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"
#include "Utils/TuningControl.h"

namespace
{
// The line GetSurface logs each time it cannot load the cache file named after the ground object,
// before it casts the grid anew. Every refused-cache case below expects it right after the
// loader's own line.
const std::string LoadError = "Error loading grass surface Grass_Surface01.bin at GrassController::GetSurface.";

// Each test gets a scene holding one tilted-plane ground named Grass_Surface01 and one grass
// sample, plus a 4 x 4 height map in the test folder, so a controller built here finds all three
// by name.
class GrassControllerTest : public GrassTest::CGrassTest
{
protected:
    void SetUp() override
    {
        CGrassTest::SetUp();
        m_pGround = GroundTest::AddGround(*m_pScene, "Grass_Surface01", 0, 0, 4, 2.0f, GroundTest::TiltedPlane);
        m_pSample = GrassTest::AddSample(*m_pScene, "Grass_Sample01", 1.0f, 1.0f);
        // The map name is the ground's name with the suffix _01, which is what ReadGenParams
        // builds from map index 1; every texel is 255.
        WriteMap("Grass_Surface01_01.jpg", 4, 4, [](int, int) { return 255; });
    }

    // Each call returns a new controller whose surface cache is empty, so nothing cast by an
    // earlier controller is reused. The tuning keys it reads below all begin with the prefix
    // "Grass".
    std::unique_ptr<GrassController> NewController()
    {
        return std::unique_ptr<GrassController>(
            new GrassController(m_pScene.get(), &m_Caps, &m_Tuning, "Grass", 0, "Ambient.Grass"));
    }

    GeomObject* m_pGround = nullptr;
    GeomObject* m_pSample = nullptr;
};

TEST_F(GrassControllerTest, AGridIsMadeOnceWhateverTheCountsOfLaterRequests)
{
    std::unique_ptr<GrassController> pController = NewController();
    CLogCapture log;
    // No cache file exists yet, so the load fails with LoadError and a grid of 4 x 4 cells is
    // cast, giving 5 x 5 = 25 nodes.
    Surface* pFirst = pController->GetSurface(m_pGround, 4, 4);
    ASSERT_TRUE(pFirst);
    EXPECT_EQ(std::vector<std::string>{LoadError}, log.GetLines()) << "no cache: cast anew";
    EXPECT_EQ(25u, pFirst->GetNet().GetNodeCount());
    // A later request with other counts returns the cached pointer, and the grid keeps its 4 cells
    // across rather than being cast again at 8 x 2.
    EXPECT_EQ(pFirst, pController->GetSurface(m_pGround, 8, 2));
    EXPECT_EQ(4, pFirst->GetNet().GetCellsX());
    EXPECT_EQ(1u, pController->GetCachedSurfaceCount());
    // Still one line: the second request neither loaded nor cast anything.
    EXPECT_EQ(1u, log.GetLines().size());

    // A cache of the ground loads without a line.
    ASSERT_TRUE(pFirst->Save(m_Folder + "\\Grass_Surface01.bin"));
    // A fresh controller has no cached grid, so this request reads the file just saved.
    std::unique_ptr<GrassController> pSecond = NewController();
    CLogCapture quiet;
    Surface* pLoaded = pSecond->GetSurface(m_pGround, 4, 4);
    ASSERT_TRUE(pLoaded);
    EXPECT_TRUE(quiet.GetLines().empty());
    GroundTest::ExpectSameGrid(*pFirst, *pLoaded);

    // Nothing to cast onto: nothing is cached.
    CLogCapture none;
    // A null object still tries a cache file whose name is empty, then fails to cast. The failure
    // is not cached, so the count stays at the one loaded grid.
    EXPECT_FALSE(pSecond->GetSurface(nullptr, 4, 4));
    EXPECT_EQ((std::vector<std::string>{
                  "Error loading grass surface .bin at GrassController::GetSurface.",
                  "Error while generating surface. Object to generate surface does not exist.",
                  "Error while generating grass. Unable to generate surface at GrassController::GetSurface.",
              }),
              none.GetLines());
    EXPECT_EQ(1u, pSecond->GetCachedSurfaceCount());
}

// Each case writes a corrupted copy of a good cache under the ground's name. The controller must
// log the loader's line and then LoadError, and still return an initialized grid equal to one cast
// directly.
TEST_F(GrassControllerTest, EveryRefusedCacheIsFollowedByItsLineAndACastGrid)
{
    Surface reference;
    ASSERT_TRUE(reference.Generate(m_pGround, 4, 4));
    ASSERT_TRUE(reference.Save(m_Folder + "\\Reference.bin"));
    const std::string good = TestFiles::ReadFile(m_Folder + "\\Reference.bin");
    // Returns the good bytes with one 32-bit word overwritten at the given byte offset, in host
    // byte order.
    auto with = [&](size_t offset, uint32_t value) {
        std::string bytes = good;
        std::memcpy(&bytes[offset], &value, sizeof value);
        return bytes;
    };
    struct
    {
        const char* what;
        std::string bytes;
        std::string line;
    } const cases[] = {
        {"format word 1", with(0, 1), "Error while loading surface, bad surface format. "},
        {"version word 2", with(4, 2), "Error while loading surface, bad surface file header version. "},
        {"another object's hash", with(8, 0),
         "Warning trying to load surface, while object (to generate surface from) is different from hashed. "},
        {"other counts", with(44, 5),
         "Warning trying to load surface, while object (to generate surface from) is different from hashed. "},
        {"51 bytes", good.substr(0, 51), "Error while loading surface, bad surface format. "},
        {"cellsX INT_MAX", with(44, INT_MAX),
         "Warning trying to load surface, while object (to generate surface from) is different from hashed. "},
        {"a NaN height", with(52 + 16, 0x7FC00000u), "Error while loading surface, bad surface format. "},
    };
    for (const auto& test : cases)
    {
        ASSERT_TRUE(TestFiles::WriteFile(m_Folder + "\\Grass_Surface01.bin", test.bytes));
        // Each case uses a new controller, so a grid cached in the previous case cannot hide the
        // refused file.
        std::unique_ptr<GrassController> pController = NewController();
        CLogCapture log;
        Surface* pSurface = pController->GetSurface(m_pGround, 4, 4);
        ASSERT_TRUE(pSurface) << test.what;
        EXPECT_EQ((std::vector<std::string>{test.line, LoadError}), log.GetLines()) << test.what;
        EXPECT_TRUE(pSurface->IsInitialized()) << test.what;
        GroundTest::ExpectSameGrid(reference, *pSurface);
    }
}

TEST_F(GrassControllerTest, RecordsComeFromTheKeysCreatedWithTheirDefaultsAndAreClamped)
{
    std::unique_ptr<GrassController> pController = NewController();
    // Quality -1 has no keys: they are made with the defaults of this read.
    GrassGenParams defaults = pController->ReadGenParams(m_pGround, m_pSample, 1, "Grass_Surface01_01.jpg", -1);
    const std::string prefix = "Grass.Generation.Quality-1.Grass_Surface01_01.";
    for (const char* key : {"MaxScaleDelta", "TotalScale", "MinHeight", "GrassPerCell"})
        EXPECT_TRUE(m_Tuning.Exists(prefix + key)) << key;
    // This read creates only the four keys above; no UseSoftGrass key is created.
    EXPECT_FALSE(m_Tuning.Exists(prefix + "UseSoftGrass"));
    EXPECT_EQ(3.0f, *m_Tuning.GetValuePtr(prefix + "GrassPerCell"));
    EXPECT_EQ(m_pSample, defaults.m_pSample);
    EXPECT_EQ(m_pGround, defaults.m_pSurfaceObject);
    // The record names the ground object but carries no grid.
    EXPECT_FALSE(defaults.m_pSurface);
    EXPECT_EQ(10, defaults.m_nWidthCells);
    EXPECT_EQ(10, defaults.m_nHeightCells);
    EXPECT_EQ(3, defaults.m_nWidthSubAreas);
    EXPECT_EQ(3, defaults.m_nHeightSubAreas);
    EXPECT_EQ(3.0f, defaults.m_fGrassPerCell);
    EXPECT_EQ(30, defaults.m_nMinHeight);
    EXPECT_FLOAT_EQ(1.0f, defaults.m_fTotalScale);
    EXPECT_FLOAT_EQ(0.2f, defaults.m_fMaxScaleDelta);
    EXPECT_EQ("Grass_Surface01_01.jpg", defaults.m_HeightMapName);
    EXPECT_TRUE(defaults.m_pHeightMap) << "the map is loaded with the record";

    // Values beyond the int range saturate, then the bounds hold.
    const std::string cells = "Grass.Generation.Grass_Surface01.Subdivisions.";
    const std::string quality = "Grass.Generation.Quality2.Grass_Surface01_03.";
    *m_Tuning.GetValue(cells + "WidthSubAreas", 0.0f) = 0.0f;
    *m_Tuning.GetValue(cells + "HeightSubAreas", 0.0f) = -1e10f;
    *m_Tuning.GetValue(cells + "WidthCells", 0.0f) = 1e10f;
    *m_Tuning.GetValue(cells + "HeightCells", 0.0f) = 60.9f;
    *m_Tuning.GetValue(quality + "MinHeight", 0.0f) = 1e10f;
    *m_Tuning.GetValue(quality + "TotalScale", 0.0f) = -50.0f;
    *m_Tuning.GetValue(quality + "MaxScaleDelta", 0.0f) = 250.0f;
    *m_Tuning.GetValue(quality + "GrassPerCell", 0.0f) = 0.5f;
    CLogCapture log;
    // Traced: WidthSubAreas 0 rises to 1, and -1e10 saturates to INT_MIN and then rises to 1. 1e10
    // cells saturate to INT_MAX with no upper bound, and 60.9 truncates to 60. MinHeight is capped
    // at 255, TotalScale rises to 0, MaxScaleDelta is capped at 1, and GrassPerCell 0.5 passes
    // unchanged.
    GrassGenParams clamped = pController->ReadGenParams(m_pGround, m_pSample, 3, "Missing.jpg", 2);
    EXPECT_EQ(1, clamped.m_nWidthSubAreas);
    EXPECT_EQ(1, clamped.m_nHeightSubAreas);
    EXPECT_EQ(INT_MAX, clamped.m_nWidthCells);
    EXPECT_EQ(60, clamped.m_nHeightCells);
    EXPECT_EQ(255, clamped.m_nMinHeight);
    EXPECT_EQ(0.0f, clamped.m_fTotalScale);
    EXPECT_EQ(1.0f, clamped.m_fMaxScaleDelta);
    EXPECT_EQ(0.5f, clamped.m_fGrassPerCell);
    // A map that cannot be opened leaves the pointer null and logs one line, but the record is
    // still returned.
    EXPECT_FALSE(clamped.m_pHeightMap);
    EXPECT_EQ(std::vector<std::string>{"Error while generating grass. Failed to open file for height map "
                                       "\"Missing.jpg\""},
              log.GetLines());

    // A record that does not validate fails its first check.
    *m_Tuning.GetValuePtr(quality + "GrassPerCell") = NAN;
    // Reading does not filter NaN. The capture starts after the read, so only Validate's line is
    // caught; NaN fails the "> 0" test because every comparison with NaN is false.
    GrassGenParams notANumber = pController->ReadGenParams(m_pGround, m_pSample, 3, "Grass_Surface01_01.jpg", 2);
    CLogCapture check;
    EXPECT_FALSE(notANumber.Validate());
    EXPECT_EQ(std::vector<std::string>{"Error while generating grass. Grasses per cell must be > 0. "},
              check.GetLines());
}

TEST_F(GrassControllerTest, AnUnlockedMapReadsOneAndALockedOneItsRedLevel)
{
    // Row 0 of the 4 x 2 ramp holds 0, 60, 120, 180, and row 1 holds 255, 195, 135, 75.
    WriteMap("Ramp.jpg", 4, 2, [](int x, int y) { return static_cast<uint8_t>(y == 0 ? 60 * x : 255 - 60 * x); });
    GrassGenParams params;
    params.m_HeightMapName = "Ramp.jpg";
    ASSERT_TRUE(params.LoadHeightMap());
    // Until the map is locked, sampling returns 1 whatever the map holds.
    EXPECT_EQ(1.0f, params.SampleHeightMap(0.0f, 0.0f));
    ASSERT_TRUE(params.LockHeightMap());
    struct
    {
        float u, v;
        uint8_t level;
    } const cases[] = {
        {0.0f, 0.0f, 0}, {0.3f, 0.2f, 60}, {0.74f, 0.4f, 120}, {0.99f, 0.0f, 180}, {1.0f, 0.0f, 180},
        {0.0f, 0.5f, 255}, {0.5f, 1.0f, 135}, {-0.1f, -0.1f, 255 - 180}, {NAN, 0.0f, 180},
    };
    // Traced: u 0.3 gives 4 x 0.3 = 1.2, which is column 1 (60). u 1.0 and NaN stay on the last
    // column (180), and v 1.0 stays on row 1. (-0.1, -0.1) lands on row 1, last column (75).
    for (const auto& test : cases)
        EXPECT_EQ(test.level / 255.0f, params.SampleHeightMap(test.u, test.v)) << test.u << "," << test.v;
    // A copy holds the map but not the lock.
    GrassGenParams copy = params;
    EXPECT_EQ(params.m_pHeightMap, copy.m_pHeightMap);
    EXPECT_FALSE(copy.m_bLocked);
    // Releasing the original clears only its own lock; the copy can still lock the same map and
    // read it.
    params.ReleaseHeightMap();
    EXPECT_FALSE(params.m_bLocked);
    EXPECT_TRUE(copy.LockHeightMap());
    EXPECT_EQ(60 / 255.0f, copy.SampleHeightMap(0.3f, 0.2f));
}
}  // namespace
