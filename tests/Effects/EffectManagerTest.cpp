// The effect manager over the real effect library (the test program carries
// it among its resources) and over damaged files in a disk folder: the index,
// the choice by name pattern and maps, observers, the compiled-variant cache
// and shutdown.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Engine/EffectManager.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"
#include "Utils/Storage.h"

namespace
{
// Lists of map names, used both for what a material offers and for an effect's conditions.
typedef std::vector<std::string> TNames;

// Every test starts and ends without a manager.
class CEffectManagerTest : public ::testing::Test
{
protected:
    // GetInstance makes the manager on demand. Destroying it on both sides keeps the index, the
    // observers and the variant cache from carrying over between tests.
    void SetUp() override { EffectManager::DestroyInstance(); }
    void TearDown() override { EffectManager::DestroyInstance(); }

    static EffectManager* Manager() { return EffectManager::GetInstance(Storage::GetMainStorage()); }
    // Gives "(none)" when nothing is chosen, so the case tables can hold a missed choice as an
    // ordinary expected name.
    static std::string Found(const TNames& maps, const char* pattern)
    {
        Effect* pEffect = Manager()->FindEffect(maps, pattern);
        return pEffect ? pEffect->GetName() : std::string("(none)");
    }
};

// Appends its id to the shared vector on every notification, so the order of calls can be checked.
// The tests expect construction alone to enter it in the manager's list, and destruction to take
// it out.
class CRecordingObserver : public EffectUpdateObserver
{
public:
    explicit CRecordingObserver(std::vector<int>* pCalls, int id) : m_pCalls(pCalls), m_Id(id) {}
    void OnEffectUpdated(std::shared_ptr<Effect>) override { m_pCalls->push_back(m_Id); }

private:
    std::vector<int>* m_pCalls;
    int m_Id;
};

// The list may hold one observer more than once, so the entries are counted rather than merely
// found.
size_t Count(const std::list<EffectUpdateObserver*>& list, EffectUpdateObserver* pObserver)
{
    return static_cast<size_t>(std::count(list.begin(), list.end(), pObserver));
}
}  // namespace

TEST_F(CEffectManagerTest, IndexesTheWholeLibraryInNameOrder)
{
    // Builds the index without loading the files.
    Manager()->LoadEffectFiles();
    EXPECT_TRUE(Manager()->IsIndexed());
    // Indexed once: a second call and a choice keep the entries.
    Manager()->LoadEffectFiles();
    Manager()->FindEffect({"Diffuse"}, "Basic.*");
    const auto& index = Manager()->GetIndex();
    // The library has 36 effect files. Each pair must be strictly in order, which also rules out
    // duplicate file names.
    ASSERT_EQ(index.size(), 36u);
    for (size_t i = 1; i < index.size(); ++i)
        EXPECT_LT(index[i - 1]->GetFileName(), index[i]->GetFileName());
    // Every file declares a name, and its conditions use only the map names
    // materials know.
    const TNames known = {"Diffuse", "Diffuse2", "Bump",       "Environment",      "Alpha",
                          "Light",   "Projection", "Specular", "EnvironmentAlpha", "Depth"};
    for (const auto& pFile : index)
    {
        SCOPED_TRACE(pFile->GetFileName());
        EXPECT_FALSE(pFile->GetName().empty());
        // Only DIFFUSE.XML, the file the choice with Diffuse on Basic.* picked, is loaded. Every
        // other entry stays index data only.
        EXPECT_EQ(pFile->IsLoaded(), pFile->GetFileName() == "DIFFUSE.XML");
        for (const std::string& condition : pFile->GetConditions())
            EXPECT_NE(std::find(known.begin(), known.end(), condition), known.end()) << condition;
    }
}

TEST_F(CEffectManagerTest, ChoosesByWholeNameAndExactMaps)
{
    struct TCase
    {
        TNames maps;
        const char* pattern;
        const char* expected;
    };
    // The order of the maps does not matter. The pattern must match the whole name, and case
    // counts. A map that no condition of an effect covers leaves nothing chosen. No maps pick
    // BasicEmpty.
    const TCase cases[] = {
        {{"Diffuse", "Light"}, "Basic.*", "BasicDiffuseLight"},
        {{"Light", "Diffuse"}, "Basic.*", "BasicDiffuseLight"},
        {{"Diffuse", "Light"}, "MatDiffMix.*", "MatDiffMix_DiffuseLight"},
        {{"Bump", "Environment", "Diffuse"}, "Basic.*", "BasicDiffuseEnvironmentBump"},
        {{"Light", "Alpha", "Diffuse"}, "Basic.*", "BasicDiffuseAlphaLight"},
        {{"Diffuse"}, "Basic.*", "BasicDiffuse"},
        {{"Diffuse", "Alpha"}, "Basic.*", "BasicDiffuseAlpha"},
        {{}, "Basic.*", "BasicEmpty"},
        {{"Diffuse", "Light"}, "Basic", "(none)"},
        {{"Diffuse", "Light", "Diffuse2", "Bump", "Alpha"}, "Basic.*", "(none)"},
        {{"Diffuse"}, "basic.*", "(none)"},
        // One condition answers one map: a repeated name is not a second map.
        {{"Diffuse", "Diffuse"}, "Basic.*", "(none)"},
        {{"Diffuse", "Diffuse", "Light"}, "Basic.*", "(none)"},
    };
    for (const TCase& c : cases)
    {
        // The trace label lists the maps, then the pattern.
        std::string maps;
        for (const std::string& name : c.maps)
            maps += name + " ";
        SCOPED_TRACE(maps + c.pattern);
        EXPECT_EQ(Found(c.maps, c.pattern), c.expected);
    }
}

TEST_F(CEffectManagerTest, LoadsAnEffectOnceAndLogsItsMessagesOnce)
{
    CLogCapture log;
    Effect* pFirst = Manager()->FindEffect({}, "Basic.*");
    Effect* pSecond = Manager()->FindEffect({}, "Basic.*");
    ASSERT_NE(pFirst, nullptr);
    // The second choice returns the same object, and the load messages appear once, so a loaded
    // effect is kept and not read again.
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(log.CountLines("Messages on load effect file EMPTY.XML:"), 1u);
    EXPECT_EQ(log.CountLines("Warning: Texture value is not a variable(\"0\")."), 1u);
    EXPECT_EQ(pFirst->GetFileName(), "EMPTY.XML");
    ASSERT_EQ(pFirst->GetTechniqueCount(), 1u);
    EXPECT_EQ(pFirst->GetTechnique(0).GetPassCount(), 1u);
}

TEST_F(CEffectManagerTest, MetaEffectsKeepTheirNameAndConditionAndTheSharedLuaState)
{
    // A meta effect holds Lua text, not techniques. That text runs in the manager's own Lua state.
    Effect* pEffect = Manager()->FindEffect({"Diffuse"}, "MatDiffMix.*");
    ASSERT_NE(pEffect, nullptr);
    EXPECT_TRUE(pEffect->IsMetaEffect());
    EXPECT_EQ(pEffect->GetName(), "MatDiffMix_Diffuse");
    EXPECT_EQ(pEffect->GetTechniqueCount(), 0u);
    EXPECT_EQ(pEffect->GetMetaText().GetLuaState(), &Manager()->GetLuaState());
    ASSERT_EQ(pEffect->GetConditions().size(), 1u);
    EXPECT_EQ(pEffect->GetConditions()[0].m_TextureName, "Diffuse");
}

TEST_F(CEffectManagerTest, APatternThatDoesNotCompileFindsNothingWithOneLine)
{
    CLogCapture log;
    // A pattern that is not a valid expression finds nothing and writes exactly one log line. A
    // null pattern also finds nothing.
    EXPECT_EQ(Manager()->FindEffect({"Diffuse"}, "Basic(["), nullptr);
    EXPECT_EQ(log.GetLines().size(), 1u);
    EXPECT_EQ(Manager()->FindEffect({"Diffuse"}, nullptr), nullptr);
}

TEST_F(CEffectManagerTest, ObserversRegisterForTheirLifeAndAreNotifiedInOrder)
{
    std::vector<int> calls;
    {
        CRecordingObserver first(&calls, 1);
        CRecordingObserver second(&calls, 2);
        // Both observers are already listed just from being constructed, first one in front.
        const auto& list = Manager()->GetObservers();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list.front(), &first);

        // Registering again appends a second entry. Notification walks the list in order, which
        // gives 1, 2 and then 1 again.
        Manager()->Register(&first);
        EXPECT_EQ(Count(list, &first), 2u);
        Manager()->NotifyObservers(std::make_shared<Effect>());
        EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));

        // Unregister removes every copy. A second call finds nothing to remove and leaves the
        // other observer alone.
        Manager()->Unregister(&first);
        EXPECT_EQ(Count(list, &first), 0u);
        Manager()->Unregister(&first);
        EXPECT_EQ(list.size(), 1u);
        Manager()->Register(&first);
    }
    // Destruction removed first even though it had been registered again.
    EXPECT_TRUE(Manager()->GetObservers().empty());
}

TEST_F(CEffectManagerTest, AnObserverOutlivingTheManagerNeitherTouchesNorRemakesIt)
{
    std::vector<int> calls;
    // Constructing the observer made the manager, which SetUp had destroyed. The observer's later
    // destruction must only look at PeekInstance and must not create a new one.
    std::unique_ptr<CRecordingObserver> pObserver(new CRecordingObserver(&calls, 1));
    ASSERT_NE(EffectManager::PeekInstance(), nullptr);
    EffectManager::DestroyInstance();
    EXPECT_EQ(EffectManager::PeekInstance(), nullptr);
    pObserver.reset();
    EXPECT_EQ(EffectManager::PeekInstance(), nullptr);

    // A manager made again works as the first did.
    EXPECT_EQ(Found({"Diffuse", "Light"}, "Basic.*"), "BasicDiffuseLight");
    // Diffuse with Bump picks a meta effect. A copy of its text is split and updated with two
    // index variables. No "Error" line and vs_2_0 in the output show that the Lua code runs in the
    // new manager's state.
    Effect* pMeta = Manager()->FindEffect({"Diffuse", "Bump"}, "Basic.*");
    ASSERT_NE(pMeta, nullptr);
    CLuaMetaText text = pMeta->GetMetaText();
    text.Split();
    int32_t zero = 0;
    CLogCapture log;
    text.Update({{"DiffuseTexCoordIndex", &zero}, {"BumpTexCoordIndex", &zero}});
    EXPECT_EQ(log.FindLineStarting("Error"), -1) << log.GetText();
    EXPECT_NE(text.GetOutputText().find("vs_2_0"), std::string::npos);
}

TEST_F(CEffectManagerTest, CompiledVariantsAreKeptByFileNameAndValues)
{
    Effect effect;
    effect.SetName("Variant");
    // Three stores under three distinct keys: the same file with two values, and another file with
    // one of them.
    Manager()->AddCompiledMetaEffect("A.XML", {{"MatDiffMixType", 2}}, effect);
    Manager()->AddCompiledMetaEffect("A.XML", {{"MatDiffMixType", 3}}, effect);
    Manager()->AddCompiledMetaEffect("B.XML", {{"MatDiffMixType", 2}}, effect);
    EXPECT_EQ(Manager()->GetCompiledMetaEffectCount(), 3u);

    Effect* pFound = Manager()->FindCompiledMetaEffect({"A.XML", {{"MatDiffMixType", 3}}});
    ASSERT_NE(pFound, nullptr);
    EXPECT_EQ(pFound->GetName(), "Variant");
    // The cache holds its own copy, not the stored object.
    EXPECT_NE(pFound, &effect);
    EXPECT_EQ(Manager()->FindCompiledMetaEffect({"A.XML", {{"MatDiffMixType", 4}}}), nullptr);
    // A lookup needs the exact set of values: an extra entry misses even when the others agree.
    EXPECT_EQ(Manager()->FindCompiledMetaEffect({"A.XML", {{"MatDiffMixType", 3}, {"MatDiffMixIndex", 0}}}),
              nullptr);
    EXPECT_EQ(Manager()->FindCompiledMetaEffect({"C.XML", {{"MatDiffMixType", 2}}}), nullptr);

    // Keys order by file name first, then by values. So a is before b (5 before 6), and b is
    // before c despite its values.
    const CompiledEffectKey a{"A.XML", {{"X", 5}}}, b{"A.XML", {{"X", 6}}}, c{"B.XML", {{"A", 0}}};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
}

// Effect files in a disk folder that joins the main storage.
class CEffectIndexFilesTest : public CEffectManagerTest
{
protected:
    void SetUp() override
    {
        CEffectManagerTest::SetUp();
        // Each test gets an empty folder.
        m_Folder = TestFiles::MakeCleanFolder("effects");
    }
    void Write(const std::string& name, const std::string& contents)
    {
        ASSERT_TRUE(TestFiles::WriteFile(m_Folder + "\\" + name, contents));
    }
    std::string m_Folder;
};

TEST_F(CEffectIndexFilesTest, DamagedFilesGiveEntriesWithWhatCouldBeRead)
{
    // Files damaged in different ways: truncated, binary, empty, UTF-16 with a byte order mark,
    // another root element, no name, 100000 unclosed elements, and a name too long to accept.
    Write("A_Truncated.xml", "<Effect><Name>Cut</Name><Condition><Texture>Diffuse</Texture><Tex");
    Write("B_Garbage.xml", std::string("\x01\x02<<<>>>\xff\xfe", 10));
    Write("C_Empty.xml", "");
    std::string utf16 = "\xff\xfe";
    for (char ch : std::string("<Effect><Name>Wide</Name><Condition><Texture>Diffuse</Texture></Condition></Effect>"))
        utf16 += std::string(1, ch) + std::string(1, '\0');
    Write("D_Utf16.xml", utf16);
    Write("E_OtherRoot.xml",
          "<Other><Name>OtherRoot</Name><Condition><Texture>Light</Texture></Condition>"
          "<Technique><Pass/></Technique></Other>");
    Write("F_NoName.xml", "<Effect><Condition><Texture>Projection</Texture></Condition></Effect>");
    std::string deep = "<Effect><Name>Deep</Name><Condition><Texture>Alpha</Texture></Condition>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    Write("G_Deep.xml", deep);
    // A name no effect could bear: the name matcher recurses per character.
    Write("H_LongName.xml", "<Effect><Name>Basic" + std::string(20000, 'n') +
                                "</Name><Condition><Texture>Diffuse3</Texture></Condition></Effect>");

    // This manager is built directly on the folder, apart from the singleton and the main storage.
    Storage::CDiskStorage disk(m_Folder.c_str());
    EffectManager manager(&disk);
    CLogCapture log;
    manager.LoadEffectFiles();
    const auto& index = manager.GetIndex();
    // Eight entries in file name order, A to H. The entries keep whatever name and conditions
    // could be read before the damage.
    ASSERT_EQ(index.size(), 8u);
    EXPECT_EQ(index[0]->GetName(), "Cut");
    EXPECT_EQ(index[0]->GetConditions(), TNames{"Diffuse"});
    EXPECT_EQ(index[1]->GetName(), "");
    EXPECT_TRUE(index[1]->GetConditions().empty());
    EXPECT_EQ(index[2]->GetName(), "");
    EXPECT_EQ(index[3]->GetName(), "Wide");
    EXPECT_EQ(index[3]->GetConditions(), TNames{"Diffuse"});
    EXPECT_EQ(index[4]->GetName(), "OtherRoot");
    EXPECT_EQ(index[5]->GetName(), "");
    EXPECT_EQ(index[6]->GetName(), "Deep");
    EXPECT_EQ(index[6]->GetConditions(), TNames{"Alpha"});
    EXPECT_TRUE(index[7]->IsRefused());
    EXPECT_EQ(index[7]->GetName(), "");
    // The long name is 5 + 20000 = 20005 characters, over the limit of 259. That entry is refused
    // with this one line.
    EXPECT_EQ(log.GetLines(), std::vector<std::string>{"EffectManager: effect file H_LongName.xml names its effect "
                                                       "with 20005 characters, more than 259; the effect is left out"});
    // A refused entry is never chosen, not even by a pattern that takes every name.
    EXPECT_EQ(manager.FindEffect({"Diffuse3"}, ".*"), nullptr);
    EXPECT_EQ(manager.FindEffect({"Diffuse3"}, "Basic.*"), nullptr);

    // Names that could not be read match only a pattern that takes the empty name.
    EXPECT_EQ(manager.FindEffect({"Projection"}, ".+"), nullptr);
    Effect* pNameless = manager.FindEffect({"Projection"}, ".*");
    ASSERT_NE(pNameless, nullptr);
    EXPECT_EQ(pNameless->GetFileName(), "F_NoName.xml");
    // The garbage entry has an empty name and no conditions, so an empty pattern with no maps
    // finds it. Loading it gives no technique.
    Effect* pEmpty = manager.FindEffect({}, "");
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(pEmpty->GetFileName(), "B_Garbage.xml");
    EXPECT_EQ(pEmpty->GetTechniqueCount(), 0u);

    // The loader reads only Effect elements: the other root loads no technique.
    Effect* pOther = manager.FindEffect({"Light"}, "OtherRoot");
    ASSERT_NE(pOther, nullptr);
    EXPECT_EQ(pOther->GetTechniqueCount(), 0u);
    // Too deep for the effect loader: refused with one line, no technique.
    CLogCapture deepLog;
    // The index read the name of the deep file, but loading it fails with log output and leaves it
    // empty.
    Effect* pDeep = manager.FindEffect({"Alpha"}, "Deep");
    ASSERT_NE(pDeep, nullptr);
    EXPECT_EQ(pDeep->GetTechniqueCount(), 0u);
    EXPECT_FALSE(deepLog.GetLines().empty());
    Effect* pCut = manager.FindEffect({"Diffuse"}, "Cut");
    ASSERT_NE(pCut, nullptr);
    EXPECT_EQ(pCut->GetName(), "Cut");
}

// The first choice may index a pack's folder that the scene loader later takes
// out of the main storage; the index must not read that storage afterwards.
TEST_F(CEffectIndexFilesTest, AStorageRemovedAfterIndexingLeavesItsEffectsLoadable)
{
    // An effect that needs four maps, so only that exact set of maps chooses it.
    Write("POND.XML",
          "<Effect><Name>BasicPond</Name><Condition><Texture>Diffuse</Texture><Texture>Diffuse2</Texture>"
          "<Texture>Light</Texture><Texture>Projection</Texture></Condition>"
          "<Technique><Pass><RenderState State=\"Lighting\" Value=\"FALSE\"/></Pass></Technique></Effect>");
    std::unique_ptr<Storage::CDiskStorage> pDisk(new Storage::CDiskStorage(m_Folder.c_str()));
    Storage::GetMainStorage()->AddStorage(pDisk.get(), true);
    // The first choice indexes the main storage while the folder is part of it. The folder is then
    // removed and destroyed.
    EXPECT_EQ(Found({"Diffuse", "Light"}, "Basic.*"), "BasicDiffuseLight");
    Storage::GetMainStorage()->RemoveStorage(pDisk.get());
    pDisk.reset();

    // Loading afterwards still succeeds with its one technique and pass, in any order of the four
    // maps.
    Effect* pPond = Manager()->FindEffect({"Projection", "Light", "Diffuse2", "Diffuse"}, "Basic.*");
    ASSERT_NE(pPond, nullptr);
    EXPECT_EQ(pPond->GetName(), "BasicPond");
    ASSERT_EQ(pPond->GetTechniqueCount(), 1u);
    EXPECT_EQ(pPond->GetTechnique(0).GetPassCount(), 1u);
}
