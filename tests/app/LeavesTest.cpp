// The swaying leaves on the real device: the woodland loaded by the frame's
// own device set-up from the program's resources, drawn by the frame's Render
// at 1280x720 on the debug clock with the camera held, read back before it
// would be presented; and the leaves' parts (sections, programs, fog, wind,
// order, constants) against that woodland's objects and copies of them.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "GrassController.h"
#include "Leaves.h"
#include "LeavesSet.h"
#include "LeavesShader.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"
#include "Utils/Storage.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "WoodlandHarness.h"

namespace
{
typedef CWoodlandHarness::TPixels TPixels;

const char* const ViewCamera = "Camera02_30_04";
const char* const AllPrograms[] = {"LeavesFogLinear.vsh",           "LeavesFogExp.vsh",
                                   "LeavesFogExp2.vsh",             "LeavesNoLightingFogLinear.vsh",
                                   "LeavesNoLightingFogExp.vsh",    "LeavesNoLightingFogExp2.vsh",
                                   "LeavesProjShadowsFogLinear.vsh", "LeavesProjShadowsFogExp.vsh",
                                   "LeavesProjShadowsFogExp2.vsh"};

size_t CountLinesContaining(const CLogCapture& log, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : log.GetLines())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

int ChannelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

// The vs_1_1 rules Windows' assembler enforces and Wine's does not: one
// constant and one input register per instruction, r0-r11, frc only to .y or
// .xy, exp and oFog single-component, at most 128 slots with the macros
// expanded. Returns the broken rules, one per line.
std::string CheckVs11Rules(const std::string& text)
{
    static const std::map<std::string, int> MacroSlots = {{"frc", 3}, {"exp", 12}, {"m4x4", 4}, {"m4x3", 3},
                                                          {"m3x3", 3}, {"m3x4", 4}, {"m3x2", 2}, {"log", 12}};
    std::ostringstream faults;
    std::istringstream lines(text);
    std::string line;
    int slots = 0, number = 0;
    const std::regex constant("(^|[ ,-])c[0-9]+"), input("(^|[ ,-])v[0-9]+"), temp("(^|[ ,-])r([0-9]+)");
    while (std::getline(lines, line))
    {
        ++number;
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string op;
        if (!(words >> op) || op == "vs_1_1" || op.compare(0, 4, "dcl_") == 0)
            continue;
        std::string operands;
        std::getline(words, operands);
        const auto count = [&operands](const std::regex& e) {
            return std::distance(std::sregex_iterator(operands.begin(), operands.end(), e), std::sregex_iterator());
        };
        const bool matrix = op.compare(0, 2, "m3") == 0 || op.compare(0, 2, "m4") == 0;
        if (count(constant) > 1 && !matrix)
            faults << number << ": two constants\n";
        if (count(input) > 1)
            faults << number << ": two inputs\n";
        for (std::sregex_iterator it(operands.begin(), operands.end(), temp), end; it != end; ++it)
            if (std::stoi((*it)[2].str()) > 11)
                faults << number << ": temporary beyond r11\n";
        const std::string destination = operands.substr(0, operands.find(','));
        if (op == "frc" && destination.find(".xy") == std::string::npos && destination.find(".y") == std::string::npos)
            faults << number << ": frc writes beyond .xy\n";
        const size_t mask = destination.find('.');
        if ((op == "exp" || destination.find("oFog") != std::string::npos) &&
            (mask == std::string::npos || destination.size() - mask - 1 != 1))
            faults << number << ": " << op << " not single-component\n";
        const auto macro = MacroSlots.find(op);
        slots += macro != MacroSlots.end() ? macro->second : 1;
    }
    if (slots > 128)
        faults << slots << " slots\n";
    return faults.str();
}

// Files in front of the program's resources while it lives.
class CShaderFolder
{
public:
    CShaderFolder()
    {
        char full[MAX_PATH] = {};
        GetFullPathNameA(TestFiles::MakeCleanFolder("leaf-shaders").c_str(), MAX_PATH, full, nullptr);
        m_Folder = full;
        m_Storage.SetFolder(m_Folder.c_str());
        Storage::GetMainStorage()->AddStorage(&m_Storage, true);
    }
    ~CShaderFolder() { Storage::GetMainStorage()->RemoveStorage(&m_Storage); }
    void Write(const std::string& name, const std::string& bytes) { TestFiles::WriteFile(m_Folder + "\\" + name, bytes); }

private:
    std::string m_Folder;
    Storage::CDiskStorage m_Storage;
};
}  // namespace

class CLeavesTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Time moves only when a test moves it.
        g_nDebugTimer = 1;
        GetGlobalTimer()->SetTime(10.0f);
        s_pHarness = new CWoodlandHarness;
        IDirect3DDevice9* pDevice = CD3DTestDevice::GetDevice();
        CLogCapture log;
        s_bReady = pDevice && s_pHarness->Create(pDevice, 3);
        s_pLoadLog = new std::vector<std::string>(log.GetLines());
    }
    static void TearDownTestSuite()
    {
        delete s_pHarness;
        s_pHarness = nullptr;
        delete s_pLoadLog;
        s_pLoadLog = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_bReady);
        m_pScene = App().m_pMainScene;
        ASSERT_NE(m_pScene, nullptr);
        ASSERT_NE(App().m_pLeaves, nullptr);
        ASSERT_NE(s_pHarness->UseCamera(ViewCamera), nullptr);
        // The sun rays fade at random and the grass waves as the clock moves:
        // with both held where they are, only the leaves change between two
        // moments.
        App().m_bSunRays = false;
        for (const char* key : CWoodlandHarness::GrassWindKeys)
            SetTuning(key, 0.0f);
        GetGlobalTimer()->SetTime(10.0f);
    }

    static CHarnessTarnholm& App() { return s_pHarness->App(); }
    static LeavesSet& Set() { return *App().m_pLeaves; }
    static void SetTuning(const std::string& key, float value)
    {
        *App().m_Tuning.GetValuePtr(key) = value;
        App().m_Tuning.FireCallbacks(key);
    }
    static float GetTuning(const std::string& key) { return *App().m_Tuning.GetValuePtr(key); }
    static bool Draw(TPixels* pPixels) { return s_pHarness->DrawFrame(pPixels); }
    static void DrawAt(double seconds, TPixels* pPixels)
    {
        GetGlobalTimer()->SetTime(static_cast<float>(seconds));
        ASSERT_TRUE(Draw(pPixels));
    }
    static void SaveTarget(const std::string& name) { SaveDeviceTarget(s_pHarness->GetRealDevice(), name); }

    // The screen rectangle (inclusive) of the object's world bounds grown by
    // `pad` on every axis; false when a corner lies off the target or behind
    // the eye.
    static bool ScreenRect(GeomObject* pObject, float pad, RECT* pRect)
    {
        float lo[3], hi[3];
        pObject->GetBoundsMin(lo, false);
        pObject->GetBoundsMax(hi, false);
        const LONG most = std::numeric_limits<LONG>::max(), least = std::numeric_limits<LONG>::min();
        RECT rect = {most, most, least, least};
        for (int corner = 0; corner < 8; ++corner)
        {
            const float point[3] = {(corner & 1 ? hi[0] : lo[0]) + (corner & 1 ? pad : -pad),
                                    (corner & 2 ? hi[1] : lo[1]) + (corner & 2 ? pad : -pad),
                                    (corner & 4 ? hi[2] : lo[2]) + (corner & 4 ? pad : -pad)};
            UINT x = 0, y = 0;
            if (!s_pHarness->Project(point, &x, &y))
                return false;
            rect.left = std::min<LONG>(rect.left, x);
            rect.top = std::min<LONG>(rect.top, y);
            rect.right = std::max<LONG>(rect.right, x);
            rect.bottom = std::max<LONG>(rect.bottom, y);
        }
        *pRect = rect;
        return true;
    }

    // A registered copy of a woodland object (deleted with the scene).
    GeomObject* Copy(const char* source, const std::string& suffix)
    {
        Object* pSource = m_pScene->FindObject(source);
        if (!pSource || pSource->GetType() != OBJECT_TYPE_GEOMETRY)
        {
            // A crown left the registry for its Leaves, a grass sample for
            // the grass: copy it from there.
            Leaves* pLeaves = Set().FindLeaves(source);
            pSource = pLeaves ? pLeaves->GetObject() : nullptr;
            if (!pSource && App().m_pGrass)
            {
                for (GeomObject* pSample : App().m_pGrass->GetSamples())
                    pSource = pSample->GetName() == source ? pSample : pSource;
            }
        }
        if (!pSource)
            return nullptr;
        return static_cast<GeomObject*>(pSource)->Clone(suffix, m_pScene, nullptr, false, true, false);
    }

    static CWoodlandHarness* s_pHarness;
    static bool s_bReady;
    static std::vector<std::string>* s_pLoadLog;
    Scene* m_pScene = nullptr;
};

CWoodlandHarness* CLeavesTest::s_pHarness = nullptr;
bool CLeavesTest::s_bReady = false;
std::vector<std::string>* CLeavesTest::s_pLoadLog = nullptr;

// Every "Leaves..." crown of the pack is one Leaves of section "Tree", out of
// the registry and the scene's queue, drawn by the lit linear... fog program
// of the tuning text's mode, with the keys of "Leaves.Tree" bound.
TEST_F(CLeavesTest, EveryCrownOfThePackIsALeavesOfSectionTree)
{
    const std::vector<LeavesSection>& sections = App().m_LeavesSections;
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].m_strName, "Tree");
    ASSERT_GT(sections[0].m_Objects.size(), 0u);
    EXPECT_EQ(Set().GetLeavesCount(), static_cast<int>(sections[0].m_Objects.size()));
    RenderQueue& queue = m_pScene->GetRenderQueue();
    for (const GeomObject* pObject : sections[0].m_Objects)
    {
        EXPECT_EQ(pObject->GetName().compare(0, 6, "Leaves"), 0);
        EXPECT_EQ(m_pScene->FindObject(pObject->GetName()), nullptr) << pObject->GetName();
        Leaves* pLeaves = Set().FindLeaves(pObject->GetName());
        ASSERT_NE(pLeaves, nullptr) << pObject->GetName();
        EXPECT_EQ(pLeaves->GetObject(), pObject);
        EXPECT_NE(pLeaves->GetShader(), nullptr);
        for (size_t i = 0; i < queue.GetPartCount(); ++i)
            EXPECT_NE(static_cast<GeomObjectPart*>(queue.GetPart(i))->GetOwner(), pObject);
    }
    for (const auto& entry : m_pScene->GetRegistry())
        EXPECT_NE(entry.first.compare(0, 6, "Leaves"), 0) << entry.first;
    // The tuning text's fog mode is 2: the lit exp2 program.
    EXPECT_EQ(Set().GetFog().m_nMode, 2);
    EXPECT_EQ(Set().GetLeaves(0)->GetShader(), Set().GetPair(LeavesSet::PairIndex(2, false)).pShader);
    // Bound keys reach every Leaves of the section.
    const char* const keys[] = {"Leaves.Tree.WaveDistortX.X", "Leaves.Tree.Wind.MaxScale", "Leaves.Tree.Wind.MinScale"};
    float saved[3];
    for (int i = 0; i < 3; ++i)
        saved[i] = GetTuning(keys[i]);
    SetTuning(keys[0], 3.0f);
    SetTuning(keys[1], 1.0f);
    SetTuning(keys[2], 1.0f);
    for (int i = 0; i < Set().GetLeavesCount(); ++i)
    {
        Set().GetLeaves(i)->UpdateWind();
        EXPECT_EQ(Set().GetLeaves(i)->GetScaledDistortX().x, 3.0f) << i;
    }
    for (int i = 0; i < 3; ++i)
        SetTuning(keys[i], saved[i]);
    for (const std::string& line : *s_pLoadLog)
        EXPECT_EQ(line.find("Error while"), std::string::npos) << line;
}

// The parser against the woodland's registry (its crowns have left it: the
// bark objects, lights and cameras remain).
TEST_F(CLeavesTest, SectionsOfLeavesTextFollowTheirRules)
{
    struct TCase
    {
        const char* what;
        std::vector<std::string> lines;
        // name:count per kept section
        std::vector<std::pair<std::string, size_t>> sections;
        size_t errorLines;
    };
    size_t trees = 0, trees12 = 0;
    for (Scene::ObjectIterator<GeomObject> it(m_pScene->GetRegistry(), "Tree.*"); !it.IsEnd(); ++it)
        ++trees;
    for (Scene::ObjectIterator<GeomObject> it(m_pScene->GetRegistry(), "Tree00[12]"); !it.IsEnd(); ++it)
        ++trees12;
    ASSERT_GT(trees, 2u);
    ASSERT_EQ(trees12, 2u);
    std::string nul("Tree001");
    nul += '\0';
    nul += "x";
    const TCase cases[] = {
        {"[] keeps the section open", {"[A]", "Tree001", "[]", "Tree002"}, {{"A", 2}}, 0},
        {"[ alone is ignored", {"[", "Tree001"}, {{"", 1}}, 0},
        {"an empty first section is dropped", {"[A]", "[B]", "Tree00[12]"}, {{"B", 2}}, 0},
        {"before the first header", {"Tree001", "[B]", "Tree002"}, {{"", 1}, {"B", 1}}, 0},
        {"a duplicate pattern lists twice", {"[T]", "Tree001", "Tree00[1]"}, {{"T", 2}}, 0},
        {"lights and cameras are not geometry", {"[T]", "Camera.*", ".*[Ll]ight.*", "Omni.*"}, {}, 0},
        {"an invalid pattern is skipped", {"[T]", "Tree(001", "Tree001", "Tree[x-a]"}, {{"T", 1}}, 2},
        {"matching nothing", {"[T]", "NoSuchObject"}, {}, 0},
        {"whole names only", {"[T]", "Tree00"}, {{"T", 0}}, 0},
        {"empty lines", {"", "[T]", "", "Tree.*", ""}, {{"T", trees}}, 0},
        {"a NUL inside a pattern", {"[T]", nul}, {}, 0},
        {"a line of 10 MB", {"[T]", std::string(10 * 1024 * 1024, 'a'), "Tree001"}, {{"T", 1}}, 1},
        {"no lines", {}, {}, 0},
    };
    for (const TCase& c : cases)
    {
        CLogCapture log;
        const std::vector<LeavesSection> sections = ParseLeavesSections(*m_pScene, c.lines);
        std::vector<std::pair<std::string, size_t>> expected;
        for (const auto& s : c.sections)
            if (s.second > 0)
                expected.push_back(s);
        std::vector<std::pair<std::string, size_t>> got;
        for (const LeavesSection& s : sections)
            got.emplace_back(s.m_strName, s.m_Objects.size());
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(CountLinesContaining(log, "Error while reading leaves."), c.errorLines) << c.what;
    }
    // A file the storage lacks: its line, no sections.
    CLogCapture log;
    EXPECT_TRUE(LoadLeavesSections(*m_pScene, "NoLeaves.txt").empty());
    EXPECT_EQ(CountLinesContaining(log, "Failed to open strings file name \"NoLeaves.txt\""), 1u);
}

// The nine programs of the resources keep the rules of Windows' vs_1_1
// assembler, assemble under Wine and are made on the device with the
// 40-byte declaration.
TEST_F(CLeavesTest, TheNineProgramsAssembleAndAreMade)
{
    for (const char* name : AllPrograms)
    {
        const std::string text = TestFiles::ReadStorageText(name);
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_EQ(CheckVs11Rules(text), "") << name;
        CLogCapture log;
        IDirect3DVertexShader9* pShader = nullptr;
        IDirect3DVertexDeclaration9* pDeclaration = nullptr;
        ASSERT_TRUE(LoadLeavesShader(name, &pShader, &pDeclaration)) << name;
        EXPECT_TRUE(log.GetLines().empty()) << name;
        D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH] = {};
        UINT count = MAXD3DDECLLENGTH;
        ASSERT_EQ(pDeclaration->GetDeclaration(elements, &count), D3D_OK);
        ASSERT_EQ(count, 5u) << name;
        const WORD offsets[4] = {0, 12, 24, 32};
        const BYTE usages[4] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_NORMAL, D3DDECLUSAGE_TEXCOORD,
                                D3DDECLUSAGE_TEXCOORD};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(elements[i].Offset, offsets[i]);
            EXPECT_EQ(elements[i].Usage, usages[i]);
        }
        EXPECT_EQ(elements[3].UsageIndex, 1);
        pShader->Release();
        pDeclaration->Release();
    }
}

// Missing, empty, cut, garbage and over-limit programs: one line each, no
// program, nothing handed out.
TEST_F(CLeavesTest, BrokenProgramFilesFailWithOneLine)
{
    CShaderFolder folder;
    const std::string good = TestFiles::ReadStorageText("LeavesFogLinear.vsh");
    ASSERT_FALSE(good.empty());
    std::string tooLong = "vs_1_1\ndcl_position v0\n";
    for (int i = 0; i < 200; ++i)
        tooLong += "add r0, r0, c0\n";
    tooLong += "mov oPos, r0\n";
    struct TCase
    {
        const char* file;
        std::string bytes;
        bool write;
        const char* line;
    } const cases[] = {
        {"LeavesMissing.vsh", "", false, "Error while initializing leafs. No file with shader."},
        {"LeavesEmpty.vsh", "", true, "Failed to assemble shader from file 'LeavesEmpty.vsh'"},
        {"LeavesCut.vsh", good.substr(0, good.find("mad r1, c15") + 7), true,
         "Failed to assemble shader from file 'LeavesCut.vsh'"},
        {"LeavesGarbage.vsh", std::string("\x01\xff garbage\0 more", 16), true,
         "Failed to assemble shader from file 'LeavesGarbage.vsh'"},
        {"LeavesHuge.vsh", std::string(300 * 1024, ';'), true, "Error while initializing leafs. No file with shader."},
        {"LeavesTooLong.vsh", tooLong, true, "Failed to assemble shader from file 'LeavesTooLong.vsh': 201 instruction slots"},
    };
    for (const TCase& c : cases)
    {
        if (c.write)
            folder.Write(c.file, c.bytes);
        CLogCapture log;
        IDirect3DVertexShader9* pShader = reinterpret_cast<IDirect3DVertexShader9*>(1);
        IDirect3DVertexDeclaration9* pDeclaration = reinterpret_cast<IDirect3DVertexDeclaration9*>(1);
        EXPECT_FALSE(LoadLeavesShader(c.file, &pShader, &pDeclaration)) << c.file;
        EXPECT_EQ(pShader, nullptr);
        EXPECT_EQ(pDeclaration, nullptr);
        if (pShader)
            pShader->Release();
        if (pDeclaration)
            pDeclaration->Release();
        EXPECT_EQ(log.GetLines().size(), 1u) << c.file;
        EXPECT_EQ(CountLinesContaining(log, c.line), 1u) << c.file;
    }
    CLogCapture log;
    IDirect3DVertexShader9* pShader = nullptr;
    IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    EXPECT_FALSE(LoadLeavesShader("LeavesMissing.vsh", &pShader, &pDeclaration, true));
    EXPECT_EQ(CountLinesContaining(log, "No file with shader LeavesProjShadows.vsh."), 1u);
}

// The program of each fog mode, made once per set; the first Leaves needing
// a mode decides lit or unlit; a pair that failed is made at the next call;
// the material-effect path touches no program.
TEST_F(CLeavesTest, FogModesChooseTheirPrograms)
{
    struct TCase
    {
        int mode;
        const char* lit;
        const char* shadow;
    } const cases[] = {{0, "LeavesFogLinear.vsh", "LeavesProjShadowsFogLinear.vsh"},
                       {1, "LeavesFogExp.vsh", "LeavesProjShadowsFogExp.vsh"},
                       {2, "LeavesFogExp2.vsh", "LeavesProjShadowsFogExp2.vsh"},
                       {3, "LeavesFogLinear.vsh", "LeavesProjShadowsFogLinear.vsh"},
                       {-7, "LeavesFogLinear.vsh", "LeavesProjShadowsFogLinear.vsh"}};
    for (const TCase& c : cases)
    {
        EXPECT_EQ(LeavesSet::ShaderFileName(c.mode, true, false), c.lit) << c.mode;
        EXPECT_EQ(LeavesSet::ShaderFileName(c.mode, true, true), c.shadow) << c.mode;
    }
    EXPECT_EQ(LeavesSet::ShaderFileName(2, false, false), "LeavesNoLightingFogExp2.vsh");

    // Two copies of a crown in a set of their own; the first unlit.
    LeavesSet set(m_pScene);
    GeomObject* pFirst = Copy("Leaves001", "_fogA");
    GeomObject* pSecond = Copy("Leaves001", "_fogB");
    ASSERT_TRUE(pFirst && pSecond);
    Leaves* pUnlit = set.AddLeaves(pFirst->GetName());
    Leaves* pLit = set.AddLeaves(pSecond->GetName());
    ASSERT_TRUE(pUnlit && pLit);
    pUnlit->SetLighting(false);
    CD3DCountingDevice* pCounting = s_pHarness->GetCountingDevice();

    // The first Leaves is unlit: the exp2 pair comes from the unlit file,
    // for the lit Leaves too.
    FogParams fog = {D3DCOLOR_XRGB(1, 2, 3), 2, 0, 0.0f, 10.0f, 20.0f};
    pCounting->ResetCounts();
    set.SetFog(fog);
    ASSERT_NE(pUnlit->GetShader(), nullptr);
    EXPECT_EQ(pLit->GetShader(), pUnlit->GetShader());
    ID3DXBuffer* pCode = nullptr;
    const std::string unlit = TestFiles::ReadStorageText("LeavesNoLightingFogExp2.vsh");
    ASSERT_EQ(D3DXAssembleShader(unlit.data(), static_cast<UINT>(unlit.size()), nullptr, nullptr, 0, &pCode, nullptr),
              D3D_OK);
    UINT size = 0;
    ASSERT_EQ(pLit->GetShader()->GetFunction(nullptr, &size), D3D_OK);
    std::vector<BYTE> code(size);
    ASSERT_EQ(pLit->GetShader()->GetFunction(code.data(), &size), D3D_OK);
    EXPECT_EQ(size, pCode->GetBufferSize());
    EXPECT_TRUE(size == pCode->GetBufferSize() &&
                std::equal(code.begin(), code.end(), static_cast<const BYTE*>(pCode->GetBufferPointer())));
    pCode->Release();
    // Two pairs made (program and projected), once: the same mode again makes nothing.
    EXPECT_EQ(pCounting->GetCount(ED3DCall::CreateVertexShader), 2u);
    set.SetFog(fog);
    EXPECT_EQ(pCounting->GetCount(ED3DCall::CreateVertexShader), 2u);

    // Every exp pair fails on the device during one call: both Leaves stay
    // without a program, with a line per attempt; the next call makes it.
    fog.m_nMode = 1;
    {
        CLogCapture log;
        pCounting->FailNext(ED3DCall::CreateVertexShader, E_OUTOFMEMORY, 100);
        set.SetFog(fog);
        pCounting->FailNext(ED3DCall::CreateVertexShader, E_OUTOFMEMORY, 0);
        EXPECT_EQ(CountLinesContaining(log, "Error while initializing leafs. Failed to create vertex shader"), 4u);
        EXPECT_EQ(pUnlit->GetShader(), nullptr);
        EXPECT_EQ(pLit->GetShader(), nullptr);
        EXPECT_EQ(set.GetPair(LeavesSet::PairIndex(1, false)).pDeclaration, nullptr);
    }
    set.SetFog(fog);
    EXPECT_NE(pUnlit->GetShader(), nullptr);
    EXPECT_EQ(pLit->GetShader(), set.GetPair(LeavesSet::PairIndex(1, false)).pShader);
    EXPECT_NE(pLit->GetProjectedShader(), nullptr);

    // The material-effect path: no program made or taken.
    LeavesSet effectSet(m_pScene);
    GeomObject* pThird = Copy("Leaves001", "_fogC");
    ASSERT_NE(pThird, nullptr);
    effectSet.SetUseMaterialEffect(true);
    Leaves* pEffect = effectSet.AddLeaves(pThird->GetName());
    ASSERT_NE(pEffect, nullptr);
    pCounting->ResetCounts();
    fog.m_nMode = 1;
    effectSet.SetFog(fog);
    EXPECT_EQ(pCounting->GetCount(ED3DCall::CreateVertexShader), 0u);
    EXPECT_EQ(pEffect->GetShader(), nullptr);
    EXPECT_EQ(effectSet.GetPair(LeavesSet::PairIndex(1, false)).pShader, nullptr);
}

// Two frames one second apart differ, and only where the crowns (grown by
// their largest sway) lie on the screen.
TEST_F(CLeavesTest, TheCrownsSwayAndNothingElseMoves)
{
    TPixels first, second;
    DrawAt(20.0, &first);
    SaveTarget("LeavesAt20s");
    DrawAt(21.0, &second);
    SaveTarget("LeavesAt21s");

    // The largest sway: 1.1 (the series' peak) x the wind's largest scale x
    // the sum of a row's components, on every axis.
    float pad = 0.0f;
    for (const char* row : {"X", "Y", "Z"})
    {
        float sum = 0.0f;
        for (const char* component : {".X", ".Y", ".Z", ".W"})
            sum += std::fabs(GetTuning(std::string("Leaves.Tree.WaveDistort") + row + component));
        pad = std::max(pad, sum);
    }
    pad *= 1.1f * std::max(std::fabs(GetTuning("Leaves.Tree.Wind.MaxScale")),
                           std::fabs(GetTuning("Leaves.Tree.Wind.MinScale")));
    std::vector<RECT> rects;
    bool offScreen = false;
    for (int i = 0; i < Set().GetLeavesCount(); ++i)
    {
        RECT rect;
        GeomObject* pObject = Set().GetLeaves(i)->GetObject();
        Mesh* pMesh = pObject->GetMesh(0);
        if (!pMesh->IsInFrustum(false))
            continue;
        if (!ScreenRect(pObject, pad, &rect))
        {
            offScreen = true;
            continue;
        }
        rects.push_back(rect);
    }
    ASSERT_FALSE(rects.empty());
    size_t changed = 0, outside = 0;
    for (UINT y = 0; y < first.height; ++y)
        for (UINT x = 0; x < first.width; ++x)
        {
            if (first.At(x, y) == second.At(x, y))
                continue;
            ++changed;
            bool inside = offScreen;
            for (const RECT& r : rects)
                inside = inside || (static_cast<LONG>(x) >= r.left - 2 && static_cast<LONG>(x) <= r.right + 2 &&
                                    static_cast<LONG>(y) >= r.top - 2 && static_cast<LONG>(y) <= r.bottom + 2);
            outside += inside ? 0 : 1;
        }
    EXPECT_GT(changed, 2000u);
    EXPECT_EQ(outside, 0u) << "of " << changed;

    // Without sway rows and lighting wave the crowns stand still.
    std::vector<std::pair<std::string, float>> saved;
    for (const char* row : {"WaveDistortX", "WaveDistortY", "WaveDistortZ", "LightingWaveScale"})
        for (const char* component : {".X", ".Y", ".Z", ".W"})
        {
            const std::string key = std::string("Leaves.Tree.") + row + component;
            saved.emplace_back(key, GetTuning(key));
            SetTuning(key, 0.0f);
        }
    TPixels still1, still2;
    DrawAt(20.0, &still1);
    DrawAt(21.0, &still2);
    for (const auto& entry : saved)
        SetTuning(entry.first, entry.second);
    EXPECT_TRUE(still1.data == still2.data);
    // The crowns are still there: not the picture of no leaves.
    for (int i = 0; i < Set().GetLeavesCount(); ++i)
        Set().GetLeaves(i)->GetObject()->SetVisible(false, false);
    TPixels bare;
    DrawAt(20.0, &bare);
    for (int i = 0; i < Set().GetLeavesCount(); ++i)
        Set().GetLeaves(i)->GetObject()->SetVisible(true, false);
    size_t leafPixels = 0;
    for (size_t i = 0; i < bare.data.size(); ++i)
        leafPixels += bare.data[i] != still1.data[i] ? 1 : 0;
    EXPECT_GT(leafPixels, 10000u);
}

// Linear fog over a short range: the crowns take the fog colour.
TEST_F(CLeavesTest, ShortLinearFogGivesTheCrownsTheFogColour)
{
    // Where the crowns are, without fog.
    for (int i = 0; i < Set().GetLeavesCount(); ++i)
        Set().GetLeaves(i)->GetObject()->SetVisible(false, false);
    TPixels bare, crowns;
    DrawAt(20.0, &bare);
    for (int i = 0; i < Set().GetLeavesCount(); ++i)
        Set().GetLeaves(i)->GetObject()->SetVisible(true, false);
    DrawAt(20.0, &crowns);

    // Behind the crowns the fog colour alone: the clear colour, no sky.
    GeomObject* pSky = App().m_FrameValues.pSkybox;
    const float savedBackground[3] = {GetTuning("BackgroundColor.R"), GetTuning("BackgroundColor.G"),
                                      GetTuning("BackgroundColor.B")};
    *App().m_Tuning.GetValuePtr("BackgroundColor.R") = GetTuning("Fog.ColorR");
    *App().m_Tuning.GetValuePtr("BackgroundColor.G") = GetTuning("Fog.ColorG");
    SetTuning("BackgroundColor.B", GetTuning("Fog.ColorB"));
    const float savedMode = GetTuning("Fog.Mode");
    const float savedStart = GetTuning("Fog.LinearStart");
    const float savedEnd = GetTuning("Fog.LinearEnd");
    SetTuning("Fog.Mode", 3.0f);
    SetTuning("Fog.LinearStart", 0.0f);
    SetTuning("Fog.LinearEnd", 1.0f);
    EXPECT_EQ(Set().GetFog().m_nMode, 3);
    EXPECT_EQ(Set().GetLeaves(0)->GetShader(), Set().GetPair(LeavesSet::PairIndex(3, false)).pShader);
    // The frame's own fog reads its values again.
    App().m_FrameValues.bRead = false;
    TPixels fogged;
    App().ReadFrameValues();
    App().m_FrameValues.pSkybox = nullptr;
    DrawAt(20.0, &fogged);
    SaveTarget("LeavesInShortLinearFog");
    SetTuning("Fog.Mode", savedMode);
    SetTuning("Fog.LinearStart", savedStart);
    SetTuning("Fog.LinearEnd", savedEnd);
    App().m_FrameValues.bRead = false;
    App().ReadFrameValues();
    App().m_FrameValues.pSkybox = pSky;
    *App().m_Tuning.GetValuePtr("BackgroundColor.R") = savedBackground[0];
    *App().m_Tuning.GetValuePtr("BackgroundColor.G") = savedBackground[1];
    SetTuning("BackgroundColor.B", savedBackground[2]);

    // A mode beyond any number, or none at all, converts to a defined one:
    // the linear programs.
    for (float mode : {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()})
    {
        SetTuning("Fog.Mode", mode);
        EXPECT_TRUE(Set().GetFog().m_nMode == INT_MAX || Set().GetFog().m_nMode == INT_MIN ||
                    Set().GetFog().m_nMode == 0)
            << mode;
        EXPECT_EQ(Set().GetLeaves(0)->GetShader(), Set().GetPair(LeavesSet::PairIndex(3, false)).pShader) << mode;
    }
    SetTuning("Fog.Mode", savedMode);

    const uint32_t fogColour = Set().GetFog().m_Color & 0xFFFFFF;
    size_t leaf = 0, foggy = 0;
    for (size_t i = 0; i < crowns.data.size(); ++i)
    {
        if (crowns.data[i] == bare.data[i])
            continue;
        ++leaf;
        foggy += ChannelDistance(fogged.data[i], fogColour) <= 3 ? 1 : 0;
    }
    ASSERT_GT(leaf, 10000u);
    EXPECT_GT(foggy, leaf * 99 / 100) << "of " << leaf;
}

// Farthest first; the wind's scale; no NaN into the noise; a mesh of another
// layout draws in its own format.
TEST_F(CLeavesTest, OrderWindAndForeignLayouts)
{
    Camera* pCamera = m_pScene->GetActiveCamera();
    const D3DXVECTOR3 eye = *pCamera->GetWorldPosition();
    LeavesSet set(m_pScene);
    Leaves* pParts[2] = {};
    const float distances[2] = {100.0f, 300.0f};
    for (int i = 0; i < 2; ++i)
    {
        GeomObject* pCopy = Copy("Leaves001", "_order" + std::to_string(i));
        ASSERT_NE(pCopy, nullptr);
        D3DXMATRIX place;
        D3DXMatrixTranslation(&place, eye.x + distances[i], eye.y, eye.z);
        pCopy->SetMatrix(place);
        pCopy->UpdateTransform(*reinterpret_cast<const D3DXMATRIX*>(&pCopy->GetParent()->GetWorldMatrix()));
        pParts[i] = set.AddLeaves(pCopy->GetName());
        ASSERT_NE(pParts[i], nullptr);
    }
    set.Render();
    ASSERT_EQ(set.GetDrawOrder().size(), 2u);
    EXPECT_EQ(set.GetDrawOrder()[0], pParts[1]);
    EXPECT_FLOAT_EQ(pParts[1]->GetSortKeyFloat(), -300.0f);
    EXPECT_EQ(pParts[0]->GetSortKey(), Leaves::RenderOrder);

    Leaves& leaves = *pParts[0];
    leaves.SetWaveDistortX(D3DXVECTOR4(1, 2, 3, 4));
    leaves.SetWaveDistortY(D3DXVECTOR4(5, 6, 7, 8));
    leaves.SetWaveDistortZ(D3DXVECTOR4(-1, -2, -3, -4));
    struct TCase
    {
        float minScale, maxScale, change;
        bool unscaled;
    } const cases[] = {{1.0f, 1.0f, 0.37f, true},
                       {1.0f, 1.0f, 5.0f, true},
                       {0.5f, 0.5f, std::numeric_limits<float>::quiet_NaN(), false},
                       {0.5f, 2.0f, std::numeric_limits<float>::infinity(), false}};
    for (const TCase& c : cases)
    {
        leaves.SetWindMinScale(c.minScale);
        leaves.SetWindMaxScale(c.maxScale);
        leaves.SetWindChangeFrequency(c.change);
        for (double t : {0.0, 13.7, 1000.25})
        {
            leaves.GetTimer().SetTime(static_cast<float>(t));
            leaves.UpdateWind();
            // Without a number for the noise, n = 0: the smallest scale.
            const float k = c.unscaled ? 1.0f : c.minScale;
            EXPECT_EQ(leaves.GetScaledDistortX(), D3DXVECTOR4(1 * k, 2 * k, 3 * k, 4 * k)) << c.change << " " << t;
            EXPECT_EQ(leaves.GetScaledDistortY(), D3DXVECTOR4(5 * k, 6 * k, 7 * k, 8 * k));
            EXPECT_EQ(leaves.GetScaledDistortZ(), D3DXVECTOR4(-1 * k, -2 * k, -3 * k, -4 * k));
        }
    }

    // A grass tuft's 32-byte vertices: one line, drawn in its own format.
    GeomObject* pTuft = Copy("Grass_Sample01", "_asLeaves");
    ASSERT_NE(pTuft, nullptr);
    CLogCapture log;
    Leaves* pForeign = set.AddLeaves(pTuft->GetName());
    ASSERT_NE(pForeign, nullptr);
    EXPECT_EQ(CountLinesContaining(log, "not the leaf layout"), 1u);
    EXPECT_FALSE(pForeign->MeshTakesProgram(0));
    EXPECT_TRUE(set.GetLeaves(0)->MeshTakesProgram(0));
    set.SetFog(Set().GetFog());
    EXPECT_NE(pForeign->GetShader(), nullptr);
    set.Render();
    EXPECT_EQ(log.GetLines().size(), 1u);
}

// Caps without vertex programs: no assembly and no message; the leaves are
// drawn in their own format, still, with the blend and alpha-test states set.
TEST_F(CLeavesTest, WithoutVertexProgramsTheCrownsStandStill)
{
    CD3DCountingDevice* pCounting = s_pHarness->GetCountingDevice();
    pCounting->ReportVertexShaderVersion(D3DVS_VERSION(1, 0));
    LeavesSet* pSet = new LeavesSet(m_pScene);
    std::vector<GeomObject*> originals;
    {
        CLogCapture log;
        pCounting->ResetCounts();
        for (int i = 0; i < Set().GetLeavesCount(); ++i)
        {
            GeomObject* pOriginal = Set().GetLeaves(i)->GetObject();
            originals.push_back(pOriginal);
            GeomObject* pCopy = pOriginal->Clone("_nocaps", m_pScene, nullptr, false, true, false);
            ASSERT_NE(pCopy, nullptr);
            ASSERT_NE(pSet->AddLeaves(pCopy->GetName()), nullptr);
        }
        FogParams fog = Set().GetFog();
        pSet->SetFog(fog);
        EXPECT_EQ(pCounting->GetCount(ED3DCall::CreateVertexShader), 0u);
        EXPECT_TRUE(log.GetLines().empty());
    }
    pCounting->ReportVertexShaderVersion(0);
    for (GeomObject* pOriginal : originals)
        pOriginal->SetVisible(false, false);
    LeavesSet* pProgram = App().m_pLeaves;
    App().m_pLeaves = pSet;
    // The grass keeps its own wave program: set aside, so that every vertex
    // constant counted would be the leaves'.
    GrassController* pGrass = App().m_pGrass;
    App().m_pGrass = nullptr;
    TPixels first, second, bare;
    pCounting->ResetCounts();
    DrawAt(20.0, &first);
    SaveTarget("LeavesWithoutVertexPrograms");
    EXPECT_EQ(pCounting->GetVertexConstantRegisters(), 0u);
    CStateManager* pStates = CStateManager::Instance();
    pStates->PushStates();
    pStates->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    pStates->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    pSet->GetLeaves(0)->SetShaderConstants();
    EXPECT_EQ(pStates->GetRenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(pStates->GetRenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(pStates->GetRenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(pStates->GetRenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    pStates->PopStates();
    DrawAt(21.0, &second);
    App().m_pLeaves = nullptr;
    DrawAt(21.0, &bare);
    App().m_pLeaves = pProgram;
    App().m_pGrass = pGrass;
    delete pSet;
    for (GeomObject* pOriginal : originals)
        pOriginal->SetVisible(true, false);
    EXPECT_TRUE(first.data == second.data);
    size_t leafPixels = 0;
    for (size_t i = 0; i < bare.data.size(); ++i)
        leafPixels += bare.data[i] != first.data[i] ? 1 : 0;
    EXPECT_GT(leafPixels, 10000u);
}

// At most 27 constant registers per Leaves and frame, none for a Leaves
// outside the view.
TEST_F(CLeavesTest, ConstantRegistersPerLeavesStayWithinTheirBudget)
{
    CD3DCountingDevice* pCounting = s_pHarness->GetCountingDevice();
    DrawAt(20.0, nullptr);
    CStateManager* pStates = CStateManager::Instance();
    int inView = 0, outOfView = 0;
    for (int i = 0; i < Set().GetLeavesCount(); ++i)
    {
        Leaves* pLeaves = Set().GetLeaves(i);
        pStates->PushStates();
        pCounting->ResetCounts();
        pLeaves->Render();
        const unsigned registers = pCounting->GetVertexConstantRegisters();
        pStates->PopStates();
        bool visible = false;
        for (int m = 0; m < pLeaves->GetObject()->GetMeshCount(); ++m)
            visible = visible || pLeaves->GetObject()->GetMesh(m)->IsInFrustum(false);
        if (visible)
        {
            ++inView;
            EXPECT_LE(registers, 27u) << pLeaves->GetName();
            EXPECT_GT(registers, 0u) << pLeaves->GetName();
        }
        else
        {
            ++outOfView;
            EXPECT_EQ(registers, 0u) << pLeaves->GetName();
        }
    }
    EXPECT_GT(inView, 0);
    EXPECT_GT(outOfView, 0);
    // The projected-shadow path: 27.
    Leaves* pLeaves = Set().GetLeaves(0);
    pCounting->ResetCounts();
    pLeaves->SetProjectedShadowConstants();
    EXPECT_EQ(pCounting->GetVertexConstantRegisters(), 27u);
    // No leaf program stays bound after the frame.
    DrawAt(20.0, nullptr);
    IDirect3DVertexShader9* pBound = nullptr;
    s_pHarness->GetRealDevice()->GetVertexShader(&pBound);
    EXPECT_EQ(pBound, nullptr);
    if (pBound)
        pBound->Release();
}

// A card drawn by the leaf program: its twig edge (v = 1) stays where it is
// while its tip edge (v = 0) sways.
TEST_F(CLeavesTest, ACardsTwigEdgeNeverMoves)
{
    DrawAt(20.0, nullptr);
    // A card facing the camera at a crown's centre, in the object's space:
    // the first crown in view whose card lies whole on the screen.
    const D3DXMATRIX& view = m_pScene->GetActiveCamera()->GetViewMatrix();
    const D3DXVECTOR3 right(view._11, view._21, view._31), up(view._12, view._22, view._32);
    const float corners[4][3] = {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 0}, {1, -1, 0}};  // side, up, v
    struct TVertex
    {
        float x, y, z, nx, ny, nz, u, v, u1, v1;
    } card[4];
    Leaves* pLeaves = nullptr;
    UINT screenX[4] = {}, screenY[4] = {};
    for (int i = 0; i < Set().GetLeavesCount() && !pLeaves; ++i)
    {
        GeomObject* pObject = Set().GetLeaves(i)->GetObject();
        if (!pObject->GetMesh(0)->IsInFrustum(false))
            continue;
        float lo[3], hi[3];
        pObject->GetBoundsMin(lo, false);
        pObject->GetBoundsMax(hi, false);
        const D3DXVECTOR3 centre((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
        const float half = 0.1f * std::min(hi[0] - lo[0], hi[2] - lo[2]);
        D3DXMATRIX toObject;
        if (!D3DXMatrixInverse(&toObject, nullptr, &pObject->GetWorldMatrix()))
            continue;
        bool onScreen = true;
        for (int c = 0; c < 4; ++c)
        {
            const D3DXVECTOR3 world = centre + right * (half * corners[c][0]) + up * (half * corners[c][1]);
            const float point[3] = {world.x, world.y, world.z};
            onScreen = onScreen && s_pHarness->Project(point, &screenX[c], &screenY[c]);
            D3DXVECTOR3 local;
            D3DXVec3TransformCoord(&local, &world, &toObject);
            card[c] = {local.x, local.y, local.z, 0, 0, 1, 0.5f, corners[c][2], 0.5f, 0.5f};
        }
        if (onScreen && std::max(screenX[0], screenX[1]) > std::min(screenX[0], screenX[1]) + 40)
            pLeaves = Set().GetLeaves(i);
    }
    ASSERT_NE(pLeaves, nullptr);

    CStateManager* pStates = CStateManager::Instance();
    IDirect3DDevice9* pDevice = pStates->GetDevice();
    const auto DrawCard = [&](double seconds, TPixels* pPixels) {
        GetGlobalTimer()->SetTime(static_cast<float>(seconds));
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        pDevice->BeginScene();
        pStates->PushStates();
        pStates->SetRenderState(D3DRS_ZENABLE, FALSE);
        pStates->SetRenderState(D3DRS_FOGENABLE, FALSE);
        pStates->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        pStates->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        pStates->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        pStates->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        pStates->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        pStates->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pStates->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        pDevice->SetTexture(0, nullptr);
        pLeaves->UpdateWind();
        pLeaves->SetShaderConstants();
        pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, card, sizeof(TVertex));
        pStates->PopStates();
        pDevice->SetVertexShader(nullptr);
        pDevice->EndScene();
        ASSERT_TRUE(s_pHarness->ReadTarget(pPixels));
    };
    TPixels first, second;
    DrawCard(20.0, &first);
    DrawCard(20.7, &second);
    SaveTarget("LeafCard");
    // Only the columns under the twig edge, a little inside its ends: beyond
    // them a column's first pixel lies on a side edge, which moves.
    const UINT fromX = std::min(screenX[0], screenX[1]) + 3, toX = std::max(screenX[0], screenX[1]) - 3;
    size_t columns = 0, tipsMoved = 0, twigsMoved = 0;
    for (UINT x = fromX; x < toX && x < first.width; ++x)
    {
        int top[2] = {-1, -1}, bottom[2] = {-1, -1};
        const TPixels* frames[2] = {&first, &second};
        for (int f = 0; f < 2; ++f)
            for (UINT y = 0; y < first.height; ++y)
                if (frames[f]->At(x, y) != 0)
                {
                    if (top[f] < 0)
                        top[f] = static_cast<int>(y);
                    bottom[f] = static_cast<int>(y);
                }
        if (top[0] < 0 || top[1] < 0)
            continue;
        ++columns;
        twigsMoved += top[0] != top[1] ? 1 : 0;
        tipsMoved += bottom[0] != bottom[1] ? 1 : 0;
    }
    ASSERT_GT(columns, 20u);
    EXPECT_EQ(twigsMoved, 0u) << "of " << columns;
    EXPECT_GT(tipsMoved, columns / 2) << "of " << columns;
}

// The set that reads its own file and binds its own keys: missing keys are
// made with their defaults, changes reach the Leaves, and none reaches them
// once the set is gone.
TEST_F(CLeavesTest, ASetOfItsOwnReadsItsFileAndBindsItsKeys)
{
    GeomObject* pFirst = Copy("Tree001", "_own");
    GeomObject* pSecond = Copy("Tree002", "_own");
    ASSERT_TRUE(pFirst && pSecond);
    CShaderFolder folder;
    folder.Write("OwnLeaves.txt", "[Own]\r\nTree00[12]_own\r\n");
    TuningControl tuning;
    LeavesSet* pSet = new LeavesSet(m_pScene, &tuning, "Crowns", "OwnLeaves.txt");
    ASSERT_EQ(pSet->GetLeavesCount(), 2);
    ASSERT_EQ(pSet->GetSections().size(), 1u);
    EXPECT_EQ(pSet->GetSections()[0].m_strName, "Own");
    EXPECT_EQ(m_pScene->FindObject(pFirst->GetName()), nullptr);
    struct TDefault
    {
        const char* key;
        float value;
    } const defaults[] = {{"Crowns.Own.WaveFrequency", 0.02f},
                          {"Crowns.Own.Wind.ChangeFrequency", 1.0f},
                          {"Crowns.Own.Wind.MaxScale", 0.5f},
                          {"Crowns.Own.Wind.MinScale", 0.1f},
                          {"Crowns.Own.WaveDistort.Y", 1.0f},
                          {"Crowns.Own.WaveDirX.W", 0.008f},
                          {"Crowns.Own.WaveDirY.X", 0.004f},
                          {"Crowns.Own.WaveSpeed.Z", 0.3f},
                          {"Crowns.Own.LightingWaveScale.X", 0.1f},
                          {"Crowns.Own.LightingScaleBias.Y", 0.9f},
                          {"Crowns.Own.WaveDistortZ.W", 20.0f},
                          {"Ambient.Leaves.Tree001_own.G", 1.0f}};
    for (const TDefault& d : defaults)
    {
        EXPECT_TRUE(tuning.Exists(d.key)) << d.key;
        EXPECT_FLOAT_EQ(*tuning.GetValuePtr(d.key), d.value) << d.key;
    }
    const auto Set = [&tuning](const char* key, float value) {
        *tuning.GetValuePtr(key) = value;
        tuning.FireCallbacks(key);
    };
    Set("Crowns.Own.Wind.MaxScale", 1.0f);
    Set("Crowns.Own.Wind.MinScale", 1.0f);
    Set("Crowns.Own.WaveDistortX.Y", 7.0f);
    for (int i = 0; i < 2; ++i)
    {
        pSet->GetLeaves(i)->UpdateWind();
        EXPECT_EQ(pSet->GetLeaves(i)->GetScaledDistortX(), D3DXVECTOR4(20.0f, 7.0f, 20.0f, 20.0f)) << i;
    }
    delete pSet;
    Set("Crowns.Own.WaveDistortX.Y", 3.0f);
    Set("Ambient.Leaves.Tree001_own.G", 0.5f);
}
