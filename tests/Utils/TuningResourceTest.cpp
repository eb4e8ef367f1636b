// The built-in tuning text as the program carries it (resource "CONTROLFILE"
// 108, the same file the screensaver program is built with).
#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestSupport/GTest.h"
#include "TuningTestSupport.h"
#include "Utils/TuningControl.h"

using TuningTest::CLogCapture;

namespace
{
// Returns the raw bytes of resource 108 of type "CONTROLFILE", or an empty string when the
// resource cannot be found. The test that uses it asserts that the result is not empty, so a
// missing resource fails there and not in a later byte comparison.
std::string ResourceText()
{
    // A null module handle makes FindResourceA search the module that started the process, so the
    // resource must be linked into the test executable itself.
    HRSRC hInfo = FindResourceA(nullptr, MAKEINTRESOURCEA(108), "CONTROLFILE");
    if (!hInfo)
        return std::string();
    // The string is built from the resource's byte count rather than from a terminator, because
    // resource data need not end in a zero byte. Any zero byte inside it is kept and then caught
    // by the character check in IsInTheWritersOwnFormWithCrLfLines.
    const char* pData = static_cast<const char*>(LockResource(LoadResource(nullptr, hInfo)));
    return std::string(pData, SizeofResource(nullptr, hInfo));
}

// Each test gets a new fixture object, so every test body starts from a freshly loaded tree and
// never sees another test's changes.
class TuningResource : public testing::Test
{
protected:
    void SetUp() override
    {
        // The capture starts before loading, so any line the loader writes to the log counts
        // against the built-in text.
        CLogCapture log;
        // An ASSERT in SetUp stops the test body from running against a tree that failed to load.
        ASSERT_TRUE(m_Tuning.LoadFromResource());
        // gtest evaluates the streamed message only when the expectation fails, so Lines()[0] is
        // read only when at least one line exists, and it shows the first problem logged.
        EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];
    }

    // Keeps everything before the first dot. With no dot, find returns npos and the whole path is
    // kept: "Grass.Generation.Detail" gives "Grass", while "CameraNo" gives "CameraNo".
    std::string Family(const std::string& path) { return path.substr(0, path.find('.')); }

    // Filled by SetUp before each test body runs.
    TuningControl m_Tuning;
};
}  // namespace

// Counts every leaf and every commented-out leaf per top-level name. Adding or removing any line
// of the built-in text changes these numbers.
TEST_F(TuningResource, HoldsTheFamiliesOfLeavesWithTheirCommentedLines)
{
    std::map<std::string, int> families;
    std::map<std::string, int> disabled;
    int total = 0, totalDisabled = 0;
    // With an empty prefix, ForEachLeaf gives top-level leaves as bare names such as "Windowed",
    // so Family returns them whole.
    TuningTest::ForEachLeaf(m_Tuning.GetRoot(), "", [&](const std::string& path, TuningControl::CLeaf& leaf) {
        ++total;
        ++families[Family(path)];
        if (leaf.IsDisabled())
        {
            ++totalDisabled;
            ++disabled[Family(path)];
        }
    });
    // 426 is the sum of the family counts below: the fourteen families with several leaves give
    // 408, and the eighteen single leaves give one each.
    EXPECT_EQ(total, 426);
    // The checks further down account for 123 of these: Scene's 9, Grass's 104, the one debug
    // label and the last nine single leaves.
    EXPECT_EQ(totalDisabled, 128);

    // std::map compares its entries in key order, so the order of this listing does not matter;
    // only the names and counts must match.
    const std::map<std::string, int> expected = {
        {"Grass", 244}, {"Leaves", 36}, {"Tuning", 33}, {"Sounds", 24}, {"Fog", 14},
        {"ControlledCamera", 12}, {"SunRays", 11}, {"Scene", 9}, {"Debug", 8}, {"Ambient", 6},
        {"CameraSelector", 4}, {"BackgroundColor", 3}, {"Octree", 2}, {"Screenshot", 2},
        {"MipMapNumber", 1}, {"MipMapLODBias", 1}, {"MultipassDepthBias", 1}, {"NamesTextShadowShiftX", 1},
        {"NamesTextShadowShiftY", 1}, {"EnableControl", 1}, {"ShowUsedVideoMemory", 1}, {"DisableEnvBump", 1},
        {"Windowed", 1}, {"LogoColorR", 1}, {"LogoColorG", 1}, {"LogoColorB", 1}, {"BannerAlpha", 1},
        {"BannerAlpha2x", 1}, {"BannerColorR", 1}, {"BannerColorG", 1}, {"BannerColorB", 1}, {"CameraNo", 1},
    };
    EXPECT_EQ(families, expected);

    // The single leaves come after every branch; the last nine are commented out.
    const std::vector<std::string> singles = {
        "MipMapNumber", "MipMapLODBias", "MultipassDepthBias", "NamesTextShadowShiftX", "NamesTextShadowShiftY",
        "EnableControl", "ShowUsedVideoMemory", "DisableEnvBump", "Windowed", "LogoColorR", "LogoColorG",
        "LogoColorB", "BannerAlpha", "BannerAlpha2x", "BannerColorR", "BannerColorG", "BannerColorB", "CameraNo"};
    std::vector<std::string> leaves;
    // m_Leaves holds only the root's own leaves, not those of its branches. Equality with the
    // unsorted list below shows that it iterates in the order the text gives.
    for (auto& child : m_Tuning.GetRoot().m_Leaves)
    {
        leaves.push_back(child.first);
        // After push_back, size() is the leaf's 1-based position. The first nine leaves must
        // therefore be live, and the tenth onward (LogoColorR to CameraNo) commented out.
        EXPECT_EQ(child.second.IsDisabled(), leaves.size() > 9) << child.first;
    }
    EXPECT_EQ(leaves, singles);

    // All nine scene leaves, the grass samples 05 to 08 with all their
    // per-quality leaves, and the debug labels are commented out.
    EXPECT_EQ(disabled["Scene"], 9);
    // The loop below accounts for 100 of these: samples 05 to 08, with five keys each, in all five
    // qualities (4 × 5 × 5). The remaining four are elsewhere in the Grass family.
    EXPECT_EQ(disabled["Grass"], 104);
    EXPECT_TRUE(m_Tuning.GetLeaf("Debug.DrawLabels")->IsDisabled());
    // Covers Quality0 to Quality4 and samples 01 to 08. Only samples 05 to 08 are expected to be
    // commented out.
    for (int q = 0; q <= 4; ++q)
        for (int j = 1; j <= 8; ++j)
        {
            // The literal "_0" fits only single-digit sample numbers, which j never leaves.
            const std::string prefix =
                "Grass.Generation.Quality" + std::to_string(q) + ".Grass_Surface01_0" + std::to_string(j);
            for (const char* key : {".GrassPerCell", ".MinHeight", ".TotalScale", ".MaxScaleDelta", ".UseSoftGrass"})
            {
                // The ASSERT ends the test at the first missing path, before the next line uses
                // the GetLeaf result for it.
                ASSERT_TRUE(m_Tuning.Exists(prefix + key)) << prefix + key;
                EXPECT_EQ(m_Tuning.GetLeaf(prefix + key)->IsDisabled(), j > 4) << prefix + key;
            }
        }
}

// After loading, the root is unfolded and the selection rests on ControlledCamera.Enable.
TEST_F(TuningResource, EndsUnfoldedWithTheActiveLineSelected)
{
    EXPECT_TRUE(m_Tuning.GetRoot().m_bOpen);
    EXPECT_EQ(m_Tuning.GetCurPath(), "ControlledCamera.Enable");
    // GetCurNode must return the same object that GetLeaf finds, so the selection points into the
    // tree and not at a separate leaf.
    EXPECT_EQ(m_Tuning.GetCurNode(), m_Tuning.GetLeaf("ControlledCamera.Enable"));

    std::vector<std::string> open;
    // The callback is wrapped in std::function because a lambda cannot name itself. It walks
    // branches only, visiting each parent before its children, so the expected list is in that
    // pre-order.
    std::function<void(TuningControl::CBranch&, const std::string&)> collect = [&](TuningControl::CBranch& branch,
                                                                                   const std::string& path) {
        for (auto& child : branch.m_Branches)
        {
            // Children of the root get no leading dot, matching the paths the tree uses.
            const std::string childPath = path.empty() ? child.first : path + "." + child.first;
            if (child.second.m_bOpen)
                open.push_back(childPath);
            // Closed branches are still walked, so an open branch below a closed one would also be
            // listed.
            collect(child.second, childPath);
        }
    };
    collect(m_Tuning.GetRoot(), "");
    // Of the five qualities only Quality2 and Quality4 are open, and only Quality4's
    // Grass_Surface01_05 is open among the sample branches.
    EXPECT_EQ(open, std::vector<std::string>({"ControlledCamera", "Grass", "Grass.Generation",
                                              "Grass.Generation.Grass_Surface01",
                                              "Grass.Generation.Grass_Surface01.Subdivisions",
                                              "Grass.Generation.Quality2", "Grass.Generation.Quality4",
                                              "Grass.Generation.Quality4.Grass_Surface01_05"}));
}

TEST_F(TuningResource, GivesTheValuesTheRestOfTheProgramReadsAndDefaultsForTheRest)
{
    // The leaf exists with the value 500, so the default 0 passed here plays no part.
    EXPECT_EQ(*m_Tuning.GetValue("Debug.Console.x", 0), 500.0f);

    EXPECT_FALSE(m_Tuning.Exists("Debug.Console.Width"));
    // For a missing path, GetValue creates the leaf with the given default, and the next Exists
    // sees that leaf.
    EXPECT_EQ(*m_Tuning.GetValue("Debug.Console.Width", 640), 640.0f);
    EXPECT_TRUE(m_Tuning.Exists("Debug.Console.Width"));
    std::string line;
    m_Tuning.GetLeaf("Debug.Console.Width")->WriteValues(line, "Debug.Console.Width");
    // The value is written with ten decimals and without a leading '#', because reading it through
    // GetValue made the leaf live.
    EXPECT_EQ(line, "Debug.Console.Width 640.0000000000\n");

    // The type codes are the ones ParseLine assigns: 0 for a float, 1 for "(int)" and 2 for
    // "(bool)", as LeafLinesSetValuesStepsRangesKindsAndNames shows.
    const struct
    {
        const char* path;
        float value;
        int type;
    } cases[] = {
        {"EnableControl", 0, 2},
        {"Windowed", 0, 2},
        {"MipMapNumber", 5, 1},
        {"MipMapLODBias", 0, 0},
        {"MultipassDepthBias", -0.00001f, 0},
        {"Debug.Console.x", 500, 1},
        {"Debug.Console.y", 0, 1},
        {"Debug.Console.LineHeight", 10, 1},
        {"Debug.VectorsLength", 0, 0},
        {"Tuning.EnableDraw", 0, 2},
        {"Tuning.EnableBackground", 1, 2},
        {"Tuning.Colors.ActiveAdd.r", 0.79f, 0},
        {"Tuning.Colors.ActiveAdd.g", 0.65f, 0},
        {"Tuning.Colors.ActiveAdd.b", 0.65f, 0},
        {"Tuning.Colors.Branches.r", 0.64f, 0},
        {"Tuning.Colors.Branches.g", 0.40f, 0},
        {"Tuning.Colors.Branches.b", 0, 0},
        {"Tuning.Colors.Leaves.r", 0.16f, 0},
        {"Tuning.Colors.Leaves.g", 0.60f, 0},
        {"Tuning.Colors.Leaves.b", 0.05f, 0},
        {"Tuning.Colors.Values.r", 0.40f, 0},
        {"Tuning.Colors.Values.g", 0.22f, 0},
        {"Tuning.Colors.Values.b", 0.50f, 0},
        {"Tuning.Colors.Details.r", 0.18f, 0},
        {"Tuning.Colors.Details.g", 0.22f, 0},
        {"Tuning.Colors.Details.b", 0.51f, 0},
        {"Tuning.Colors.BackgroundColor.r", 0, 0},
        {"Tuning.Colors.BackgroundColor.g", 0, 0},
        {"Tuning.Colors.BackgroundColor.b", 0, 0},
        {"Tuning.Colors.Filter.r", 0.80f, 0},
        {"Tuning.Colors.Filter.g", 0.70f, 0},
        {"Tuning.Colors.Filter.b", 0.50f, 0},
        {"Tuning.Colors.Path.r", 0.70f, 0},
        {"Tuning.Colors.Path.g", 0.20f, 0},
        {"Tuning.Colors.Path.b", 0, 0},
        {"Tuning.BackgroundDispl.x", 3, 1},
        {"Tuning.BackgroundDispl.y", 5, 1},
        {"Tuning.TabShift", 15, 1},
        {"Tuning.FontScale", 1, 0},
        {"Tuning.Pos.x", 10, 1},
        {"Tuning.Pos.y", 240, 1},
        {"Tuning.ShowedParametersDispl", 7, 1},
        {"BackgroundColor.R", 0.3999999166f, 0},
        {"BackgroundColor.G", 0.4899999201f, 0},
        {"BackgroundColor.B", 0.5999999046f, 0},
        {"Fog.ColorR", 0.34f, 0},
        {"Fog.ColorG", 0.43f, 0},
        {"Fog.ColorB", 0.5f, 0},
        {"Fog.Mode", 2, 1},
        {"Fog.Density", 0, 0},
        {"Fog.LinearStart", 15000, 0},
        {"Fog.LinearEnd", 146000, 0},
        {"Fog.GrassDensity", 0, 0},
        {"Fog.Color.r", 0, 0},
        {"Fog.Color.g", 0, 0},
        {"Fog.Color.b", 0, 0},
        {"Ambient.r", 0.2114090472f, 0},
        {"Ambient.g", 0.2397985607f, 0},
        {"Ambient.b", 0.2598038912f, 0},
        {"Ambient.Grass.R", 0.25f, 0},
        {"Ambient.Grass.G", 0.25f, 0},
        {"Ambient.Grass.B", 0.25f, 0},
        {"CameraSelector.BlackTime", 3, 0},
        {"CameraSelector.InitialCameraGroup", 2, 1},
        {"CameraSelector.Enable", 1, 2},
        {"ControlledCamera.Enable", 0, 2},
        {"ControlledCamera.NearPlane", 11, 0},
        {"ControlledCamera.FarPlane", 817000, 0},
        {"ControlledCamera.AspectRatio", 1.7799999714f, 0},
        {"Octree.Enable", 0, 2},
        {"Octree.RenderDebug", 0, 2},
        {"Leaves.Tree.WaveDistortX.X", 20, 0},
        {"Leaves.Tree.WaveDistortY.W", 20, 0},
        {"Leaves.Tree.WaveDistortZ.Z", 20, 0},
        {"Leaves.Tree.WaveDirX.X", -0.0039999485f, 0},
        {"Leaves.Tree.WaveDirX.Y", 0.021f, 0},
        {"Leaves.Tree.WaveDirX.Z", 0.0249999762f, 0},
        {"Leaves.Tree.WaveDirX.W", 0.048f, 0},
        {"Leaves.Tree.WaveDirY.X", 0.044f, 0},
        {"Leaves.Tree.WaveDirY.Y", -0.119f, 0},
        {"Leaves.Tree.WaveDirY.Z", 0.015f, 0},
        {"Leaves.Tree.WaveDirY.W", -0.052f, 0},
        {"Leaves.Tree.WaveSpeed.X", 0.26f, 0},
        {"Leaves.Tree.WaveSpeed.Y", 0.2000000179f, 0},
        {"Leaves.Tree.LightingWaveScale.X", 0.4f, 0},
        {"Leaves.Tree.LightingWaveScale.W", 0, 0},
        {"Leaves.Tree.LightingScaleBias.Y", 0.8f, 0},
        {"Leaves.Tree.LightingScaleBias.Z", 0.2f, 0},
        {"Leaves.Tree.WaveFrequency", 0.0170699302f, 0},
        {"Leaves.Tree.Wind.ChangeFrequency", 0.2f, 0},
        {"Leaves.Tree.Wind.MaxScale", 1, 0},
        {"Leaves.Tree.Wind.MinScale", 0.6f, 0},
        {"SunRays.LifeTime.Min", 100, 0},
        {"SunRays.LifeTime.Max", 150, 0},
        {"SunRays.ShowTime.Min", 3, 0},
        {"SunRays.ShowTime.Max", 4, 0},
        {"SunRays.HideTime.Min", 3, 0},
        {"SunRays.HideTime.Max", 4, 0},
        {"SunRays.NumSimulateousRays.Min", 55, 1},
        {"SunRays.NumSimulateousRays.Max", 85, 1},
        {"SunRays.MaxOpacity", 0.4009999335f, 0},
        {"SunRays.HideCameraDistance.Min", 1000, 0},
        {"SunRays.HideCameraDistance.Max", 4000, 0},
        {"Sounds.Ambient.MaxVolume", 50, 1},
        {"Sounds.River.MinDistance", 60, 0},
        {"Sounds.Woodpecker.MinDistance", 200, 0},
        {"Sounds.Woodpecker.MinTime", 50, 0},
        {"Sounds.Woodpecker.MaxTime", 210, 0},
        {"Sounds.Woodpecker.NumSimultaneousSounds", 1, 1},
        {"Sounds.Cuckoo.MinDistance", 250, 0},
        {"Sounds.Cuckoo.MaxLoopRange", 10, 1},
        {"Sounds.Birds.MinTime", 10, 0},
        {"Sounds.Birds.MaxTime", 30, 0},
        {"Sounds.Birds.NumSimultaneousSounds", 2, 1},
        {"Sounds.Birds.MaxLoopRange", 6, 1},
        {"Sounds.Crickets.MaxLoopRange", 3, 1},
        {"Grass.WaveDistort.X", 10.0999984741f, 0},
        {"Grass.WaveDistort.Y", 10.1000003815f, 0},
        {"Grass.WaveDistort.Z", 10, 0},
        {"Grass.WaveDirX.X", -0.004f, 0},
        {"Grass.WaveDirY.W", -0.002f, 0},
        {"Grass.WaveSpeed.Z", 0.3f, 0},
        {"Grass.LightingWaveScale.Y", 0.1f, 0},
        {"Grass.LightingScaleBias.Y", 0.9f, 0},
        {"Grass.MaxDrawDistance", 1000000, 0},
        {"Grass.UseFrustumCulling", 0, 2},
        {"Grass.UseProjectionShadows", 0, 2},
        {"Grass.UseDoublePassRendering", 0, 2},
        {"Grass.Render", 1, 2},
        {"Grass.RenderDebug", 0, 2},
        {"Grass.InterpolateGraphicsQuality", 0, 2},
        {"Grass.Generation.Detail", 4, 1},
        {"Grass.Generation.Grass_Surface01.ShowSurface", 0, 2},
        {"Grass.Generation.Grass_Surface01.Grass_Sample01", 1, 2},
        {"Grass.Generation.Grass_Surface01.Grass_Sample04", 1, 2},
        {"Grass.Generation.Grass_Surface01.Subdivisions.WidthCells", 60, 1},
        {"Grass.Generation.Grass_Surface01.Subdivisions.HeightCells", 60, 1},
        {"Grass.Generation.Grass_Surface01.Subdivisions.WidthSubAreas", 2, 1},
        {"Grass.Generation.Grass_Surface01.Subdivisions.HeightSubAreas", 2, 1},
    };
    for (const auto& c : cases)
    {
        // Stops at the first missing path, before GetLeaf's result is used by the next three
        // checks.
        ASSERT_TRUE(m_Tuning.Exists(c.path)) << c.path;
        EXPECT_FALSE(m_Tuning.GetLeaf(c.path)->IsDisabled()) << c.path;
        EXPECT_EQ(m_Tuning.GetLeaf(c.path)->m_Params.m_Type, c.type) << c.path;
        // Uses exact float equality, so each expected constant (such as 0.3999999166f) must
        // convert to exactly the float parsed from the text. GetValuePtr also marks the leaf as
        // read.
        EXPECT_EQ(*m_Tuning.GetValuePtr(c.path), c.value) << c.path;
    }

    // Per quality and sample: GrassPerCell, MinHeight, TotalScale; every
    // group has MaxScaleDelta 10 and UseSoftGrass 0.
    const float perCell[5][4] = {{0.7999999523f, 0.0199999548f, 0.0199999399f, 0.0299999397f},
                                 {1.3499999046f, 0.0274999551f, 0.0299999379f, 0.0399999395f},
                                 {1.8999999762f, 0.0349999517f, 0.0399999395f, 0.0499999374f},
                                 {2.4500000477f, 0.0424999520f, 0.0499999374f, 0.0599999353f},
                                 {3.0f, 0.0499999523f, 0.0599999353f, 0.0699999332f}};
    // MinHeight and TotalScale depend only on the sample and not on the quality. For example,
    // sample 01 has 100 and 70 in every quality, while GrassPerCell varies with both.
    const float minHeight[4] = {100, 10, 10, 10};
    const float totalScale[4] = {70, 60, 80, 80};
    for (int q = 0; q <= 4; ++q)
        for (int j = 0; j < 4; ++j)
        {
            // Here j counts from 0, so j + 1 gives samples 01 to 04, the live ones.
            const std::string prefix =
                "Grass.Generation.Quality" + std::to_string(q) + ".Grass_Surface01_0" + std::to_string(j + 1);
            EXPECT_EQ(*m_Tuning.GetValuePtr(prefix + ".GrassPerCell"), perCell[q][j]) << prefix;
            EXPECT_EQ(*m_Tuning.GetValuePtr(prefix + ".MinHeight"), minHeight[j]) << prefix;
            EXPECT_EQ(*m_Tuning.GetValuePtr(prefix + ".TotalScale"), totalScale[j]) << prefix;
            EXPECT_EQ(*m_Tuning.GetValuePtr(prefix + ".MaxScaleDelta"), 10.0f) << prefix;
            EXPECT_EQ(*m_Tuning.GetValuePtr(prefix + ".UseSoftGrass"), 0.0f) << prefix;
        }

    const std::vector<TuningControl::CNamedValue>& names =
        m_Tuning.GetLeaf("ControlledCamera.AspectRatio")->m_Params.m_NamedValues;
    // The ASSERT guards the fixed indexing below against a shorter list.
    ASSERT_EQ(names.size(), 4u);
    const char* nameTexts[] = {"AR_4_3", "AR_5_4", "AR_16_9", "AR_16_10"};
    const float nameValues[] = {1.33f, 1.25f, 1.78f, 1.6f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(names[i].m_Name, nameTexts[i]);
        EXPECT_EQ(names[i].m_Value, nameValues[i]);
    }
    // The value 1.7799999714 equals the float 1.78f named AR_16_9, so the value's text is that
    // name rather than a number.
    EXPECT_EQ(m_Tuning.GetLeaf("ControlledCamera.AspectRatio")->m_Values[0].GetText(), "AR_16_9");
}

TEST_F(TuningResource, IsInTheWritersOwnFormWithCrLfLines)
{
    // These are the raw resource bytes, taken without going through the parser.
    const std::string text = ResourceText();
    ASSERT_FALSE(text.empty());
    // Requires 435 line feeds, 435 carriage returns, no LF directly followed by a CR, and a text
    // that ends in CR LF.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 435);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 435);
    EXPECT_EQ(text.find("\n\r"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Rejects zero bytes, DEL and every byte of 128 or more, whether char is signed or unsigned on
    // the platform.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c > 0 && c < 127; }));

    // Once the program has read every live leaf, saving writes the same bytes.
    TuningTest::UseEnabledLeaves(m_Tuning);
    // WriteText ends lines with LF alone, and WithCrLf puts a CR before each one. Equality thus
    // shows that a load followed by a write reproduces the resource byte for byte.
    // UseEnabledLeaves must run first, because unread leaves are written with a leading '#'.
    EXPECT_EQ(TuningTest::WithCrLf(m_Tuning.WriteText()), text);
}
