/*
 * Checks how a Technique turns pass declarations into one named variable per name, together with
 * the set of passes that use it, and how by-name writers, Clear, copying and the pre-pass hook
 * behave. Checks how tuning keys registered for a material write single vector components into
 * that material's own technique. The small cases sit in s_Cases, and TechniqueCaseTest runs each
 * one as a parameter. The tuning tests load two effects from a disk folder that is written once
 * and added to the main storage, then pick between them by the material's texture slots.
 */
#include <d3dx9.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EffectsTestSupport.h"
#include "Engine/Material.h"
#include "Engine/Technique.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"
#include "Utils/TuningControl.h"

namespace
{
// Compares all bytes of the two matrices, so the match must be exact: no tolerance, and 0 and -0
// differ.
bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}

// One small case: name describes it and run holds its checks, which Holds executes.
struct TTechniqueCase
{
    const char* name;
    std::function<void()> run;
};

// Each lambda builds its own Technique, so no case sees state left by another.
const TTechniqueCase s_Cases[] = {
    {"a variable declared from passes 0 and 2 is one variable used in {0, 2}",
     [] {
         Technique technique;
         // Declaring in the order 2, 0, 2 shows that a repeated declaration adds no second
         // variable and that the pass set is unordered: usage ends as {0, 2}, and pass 1 stays
         // out.
         technique.DeclareVariable("WorldMatrix", 2);
         technique.DeclareVariable("WorldMatrix", 0);
         technique.DeclareVariable("WorldMatrix", 2);
         EXPECT_EQ(technique.GetVariables().size(), 1u);
         EXPECT_EQ(technique.GetUsage().at("WorldMatrix"), (Technique::PassSet{0, 2}));
         EXPECT_TRUE(technique.IsVariableUsed("WorldMatrix"));
         EXPECT_TRUE(technique.IsVariableUsedInPass("WorldMatrix", 0));
         EXPECT_FALSE(technique.IsVariableUsedInPass("WorldMatrix", 1));
         EXPECT_TRUE(technique.IsVariableUsedInPass("WorldMatrix", 2));
         // A name that was never declared reports no use in any pass.
         EXPECT_FALSE(technique.IsVariableUsedInPass("ViewMatrix", 0));
     }},
    {"the first declaration's tuning names stay",
     [] {
         Technique technique;
         technique.SetEffectName("Birches");
         // The four tuning names belong to components x, y, z and w in order; an empty name leaves
         // that component untuned.
         technique.DeclareVariable("Wind", 0, "WindX", "", "WindZ", "");
         // A later declaration of the same name from another pass brings new names, and they are
         // dropped.
         technique.DeclareVariable("Wind", 1, "OtherX", "OtherY", "", "OtherW");
         const TechniqueVariableEntry& entry = technique.GetVariables().at("Wind");
         EXPECT_EQ(entry.m_TuningNames[0], "WindX");
         EXPECT_EQ(entry.m_TuningNames[1], "");
         EXPECT_EQ(entry.m_TuningNames[2], "WindZ");
         EXPECT_EQ(entry.m_TuningNames[3], "");
         EXPECT_EQ(entry.m_pVariable->GetName(), "Wind");
         // The variable takes the effect name that was set before it was declared.
         EXPECT_EQ(entry.m_pVariable->GetEffectName(), "Birches");
     }},
    {"GetVariable makes a variable that no pass uses",
     [] {
         Technique technique;
         technique.SetEffectName("Birches");
         // GetVariable makes a missing name on demand and returns the same object on the next
         // call, but it records no pass usage and no tuning names.
         const EffectVariablePtr pVariable = technique.GetVariable("FogColor");
         ASSERT_TRUE(pVariable);
         EXPECT_EQ(pVariable->GetEffectName(), "Birches");
         EXPECT_EQ(technique.GetVariable("FogColor"), pVariable);
         EXPECT_FALSE(technique.IsVariableUsed("FogColor"));
         EXPECT_TRUE(technique.GetUsage().empty());
         const TechniqueVariableEntry& entry = technique.GetVariables().at("FogColor");
         for (const std::string& tuningName : entry.m_TuningNames)
             EXPECT_EQ(tuningName, "");
     }},
    {"a by-name write to a missing name logs and makes nothing",
     [] {
         Technique technique;
         technique.SetEffectName("Birches");
         CLogCapture log;
         // Unlike GetVariable, a by-name writer does not create the name; it logs one line naming
         // the variable and the effect.
         technique.SetVector("Missing", D3DXVECTOR4(1, 2, 3, 4));
         EXPECT_EQ(log.GetLines(),
                   std::vector<std::string>{"Error: Can't find variable \"Missing\" in effect \"Birches\""});
         EXPECT_TRUE(technique.GetVariables().empty());
         EXPECT_TRUE(technique.GetUsage().empty());
     }},
    {"Clear keeps the effect name only",
     [] {
         Technique technique;
         technique.SetName("OmniPass");
         technique.SetEffectName("Birches");
         technique.DeclareVariable("WorldMatrix", 0);
         technique.GetVariable("FogColor");
         technique.AddPass(Pass());
         technique.Clear();
         EXPECT_EQ(technique.GetName(), "");
         EXPECT_EQ(technique.GetEffectName(), "Birches");
         EXPECT_EQ(technique.GetPassCount(), 0u);
         EXPECT_TRUE(technique.GetVariables().empty());
         EXPECT_TRUE(technique.GetUsage().empty());
         EXPECT_EQ(technique.GetVariable("New")->GetEffectName(), "Birches");
     }},
    {"ApplyPass outside the passes applies nothing but calls the hook",
     [] {
         // What reaches the device is counted in PassApplyTest.
         Technique technique;
         std::vector<int> calls;
         // The hook records the pass count at each call; with one pass, the indices 1, -1 and
         // 0x7FFFFFFF are all outside it, yet the hook still runs three times.
         technique.SetPrePassHook([&calls](Technique& t) { calls.push_back(int(t.GetPassCount())); });
         technique.AddPass(Pass());
         for (int index : {1, -1, 0x7FFFFFFF})
             technique.ApplyPass(index);
         EXPECT_EQ(calls, (std::vector<int>{1, 1, 1}));
         // The copy shares the hook, and the hook captured calls by reference, so the copy's valid
         // ApplyPass(0) adds a fourth entry to the same vector.
         Technique copy(technique);
         copy.ApplyPass(0);
         EXPECT_EQ(calls.size(), 4u) << "a copy carries the hook";
     }},
    {"SetEffectName renames every variable",
     [] {
         Technique technique;
         technique.DeclareVariable("WorldMatrix", 0);
         technique.GetVariable("FogColor");
         // Renaming reaches both the declared variable and the one made by GetVariable.
         technique.SetEffectName("Oaks");
         for (const auto& entry : technique.GetVariables())
             EXPECT_EQ(entry.second.m_pVariable->GetEffectName(), "Oaks") << entry.first;
     }},
    {"UsesTangents asks every pass",
     [] {
         Technique technique;
         Pass plain;
         Pass bumped;
         // Only bumped lists "Tangent" among its declaration usages; the answer turns true once
         // that pass is added beside plain.
         bumped.SetDeclarationUsage({"Position", "Tangent"});
         technique.AddPass(plain);
         EXPECT_FALSE(technique.UsesTangents());
         technique.AddPass(bumped);
         EXPECT_TRUE(technique.UsesTangents());
     }},
};

// Fixture for the s_Cases table; its parameter is one TTechniqueCase.
class TechniqueCaseTest : public testing::TestWithParam<TTechniqueCase>
{
};
}  // namespace

// EffectsTest::CaseName gives each instance its test name.
INSTANTIATE_TEST_SUITE_P(Cases, TechniqueCaseTest, testing::ValuesIn(s_Cases), EffectsTest::CaseName<TTechniqueCase>);

TEST_P(TechniqueCaseTest, Holds)
{
    // Runs the case's checks; EXPECT failures inside the lambda report under this test.
    GetParam().run();
}

// Each by-name writer reaches the variable's own writer, rules included,
// and logs a missing name.
TEST(TechniqueTest, ByNameWritersUseTheVariablesRules)
{
    // These are static so that capture-less lambdas can refer to them; the array checks compare
    // only the pointer, never the zeroed contents.
    static const D3DXMATRIX s_Matrices[3] = {};
    static const D3DXVECTOR4 s_Vectors[3] = {};
    D3DXMATRIX m;
    // The SetMatrix writer and its check capture m by reference and compare against the same
    // scaling.
    D3DXMatrixScaling(&m, 2, 3, 4);
    struct TWriter
    {
        const char* name;
        std::function<void(Technique&, const std::string&)> write;
        std::function<bool(const EffectVariable&)> check;
    };
    // Each writer is paired with a check that reads back both the type it sets and the value it
    // stores.
    const TWriter writers[] = {
        {"SetDWORD", [](Technique& t, const std::string& n) { t.SetDWORD(n, 5); },
         [](const EffectVariable& v) { return v.GetType() == TVDWORD && v.GetDWORD() == 5; }},
        {"SetVector", [](Technique& t, const std::string& n) { t.SetVector(n, D3DXVECTOR4(1, 2, 3, 4)); },
         [](const EffectVariable& v) { return v.GetType() == TVVector && v.GetVector() == D3DXVECTOR4(1, 2, 3, 4); }},
        {"SetMatrix", [&](Technique& t, const std::string& n) { t.SetMatrix(n, m); },
         [&](const EffectVariable& v) { return v.GetType() == TVMatrix && SameMatrix(v.GetMatrix(), m); }},
        {"SetTexture",
         [](Technique& t, const std::string& n) { t.SetTexture(n, reinterpret_cast<IDirect3DBaseTexture9*>(64)); },
         [](const EffectVariable& v) {
             // 64 is only compared as a pointer value; the check never dereferences it.
             return v.GetType() == TVTexture && v.GetTexture() == reinterpret_cast<IDirect3DBaseTexture9*>(64);
         }},
        {"SetMatrixArray", [](Technique& t, const std::string& n) { t.SetMatrixArray(n, s_Matrices, 3); },
         [](const EffectVariable& v) {
             return v.GetType() == TVMatrixArray && v.GetMatrixArray() == s_Matrices && v.GetMatrixCount() == 2;
         }},
        {"SetVectorArray", [](Technique& t, const std::string& n) { t.SetVectorArray(n, s_Vectors, 3); },
         [](const EffectVariable& v) {
             // The same capacity rule holds for vectors: 3 requested, 2 kept, and the array is
             // stored by pointer.
             return v.GetType() == TVVectorArray && v.GetVectorArray() == s_Vectors && v.GetVectorCount() == 2;
         }},
    };
    for (const TWriter& writer : writers)
    {
        SCOPED_TRACE(writer.name);
        Technique technique;
        technique.SetEffectName("Oaks");
        technique.DeclareVariable("Value", 0);
        // GetVariable returns the declared variable here, so the capacity applies to the entry the
        // by-name writer reaches.
        technique.GetVariable("Value")->SetCapacity(2);
        CLogCapture log;
        writer.write(technique, "Value");
        EXPECT_TRUE(writer.check(*technique.GetVariable("Value")));
        // Names are case-sensitive: "value" is a missing name, so this write logs exactly one
        // error and adds no variable.
        writer.write(technique, "value");
        EXPECT_EQ(log.CountLines("Error: Can't find variable \"value\" in effect \"Oaks\""), 1u);
        EXPECT_EQ(technique.GetVariables().size(), 1u);
    }
}

// A copy owns its named variables (copies of the source's, names, values
// and tuning names included); the passes' records are checked on the
// device in PassApplyTest.
TEST(TechniqueTest, ACopyOwnsCopiesOfTheNamedVariables)
{
    // The source holds one declared, tuned and written variable and one that exists only through
    // GetVariable, so the copy is checked for both kinds.
    Technique source;
    source.SetName("Diffuse");
    source.SetEffectName("Oaks");
    source.DeclareVariable("Wind", 1, "", "WindY", "", "");
    source.SetVector("Wind", D3DXVECTOR4(1, 2, 3, 4));
    source.GetVariable("Unused");

    Technique copy;
    // The target already has a declaration; the assignment must replace it rather than merge with
    // it.
    copy.DeclareVariable("Stale", 0);
    copy = source;
    EXPECT_EQ(copy.GetName(), "Diffuse");
    EXPECT_EQ(copy.GetEffectName(), "Oaks");
    EXPECT_EQ(copy.GetVariables().size(), 2u);
    EXPECT_FALSE(copy.IsVariableUsed("Stale"));
    EXPECT_TRUE(copy.IsVariableUsedInPass("Wind", 1));
    const EffectVariablePtr pWind = copy.GetVariable("Wind");
    // The copy owns a separate object under the same name, name, value and tuning names included.
    EXPECT_NE(pWind, source.GetVariable("Wind"));
    EXPECT_EQ(pWind->GetName(), "Wind");
    EXPECT_EQ(pWind->GetVector(), D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_EQ(copy.GetVariables().at("Wind").m_TuningNames[1], "WindY");
    // Writing the copy's variable leaves the source's value (1, 2, 3, 4) unchanged.
    pWind->SetVector(D3DXVECTOR4(5, 6, 7, 8));
    EXPECT_EQ(source.GetVariable("Wind")->GetVector(), D3DXVECTOR4(1, 2, 3, 4));

    Technique& self = copy;
    // Self-assignment through a reference must keep the very same variable object.
    copy = self;
    EXPECT_EQ(copy.GetVariable("Wind"), pWind) << "assigning to itself changes nothing";
}

// ----------------------------------------------------------------------
// Tuning

namespace
{
// Counts every key in the tree: this branch's leaves plus those of all sub-branches, found
// recursively.
unsigned CountLeaves(const TuningControl::CBranch& branch)
{
    unsigned count = static_cast<unsigned>(branch.m_Leaves.size());
    for (const auto& child : branch.m_Branches)
        count += CountLeaves(child.second);
    return count;
}

// The materials take their techniques from effects in a folder of the test:
// "Wind" (Y tuned by "WindY") and "Untuned" in pass 0 and the matrix "Sway"
// (X tuned by "SwayX") in pass 1, chosen by a Diffuse3 map; "Wind" alone for
// Diffuse2 and Diffuse3.
const char* const s_TunedEffects[][2] = {
    {"TUNED.XML",
     "<Effect><Name>BasicTuned</Name><Condition><Texture>Diffuse3</Texture></Condition>"
     "<Technique><Name>Tuned</Name>"
     "<Pass><VertexShaderConstant Type=\"Float4\" Value=\"Variable:Wind\" ParamY=\"WindY\"/>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Untuned\"/></Pass>"
     "<Pass><VertexShaderConstant Type=\"Matrix\" Value=\"Variable:Sway\" ParamX=\"SwayX\"/></Pass>"
     "</Technique></Effect>"},
    {"TUNEDWIND.XML",
     "<Effect><Name>BasicTunedWind</Name><Condition><Texture>Diffuse2</Texture><Texture>Diffuse3</Texture>"
     "</Condition><Technique><Name>Wind</Name>"
     "<Pass><VertexShaderConstant Type=\"Float4\" Value=\"Variable:Wind\" ParamY=\"WindY\"/></Pass>"
     "</Technique></Effect>"},
};

// Each test starts with m_Material on the tuned effect, where Wind is (1, 2, 3, 4) and Sway is the
// scaling.
class TechniqueTuningTest : public testing::Test
{
protected:
    // gtest calls this once per suite; the static pointer also keeps a repeated run from adding
    // the folder a second time.
    static void SetUpTestSuite()
    {
        static Storage::CDiskStorage* s_pFolder = nullptr;
        if (s_pFolder)
            return;
        // A cleaned folder means stale files from earlier runs cannot change which effect is
        // chosen.
        const std::string folder = TestFiles::MakeCleanFolder("TunedEffects");
        for (const auto& effect : s_TunedEffects)
            TestFiles::WriteFile(folder + "\\" + effect[0], effect[1]);
        s_pFolder = new Storage::CDiskStorage(folder.c_str());
        // Adding the folder to the main storage is what lets the materials find the effect files.
        Storage::GetMainStorage()->AddStorage(s_pFolder, true);
    }

    // Runs before each test, so every test starts from the same Wind and Sway values.
    void SetUp() override { Tune(m_Material); }

    // Chooses the tuned effect and gives Wind and Sway values of their own.
    static void Tune(Material& material)
    {
        // Diffuse3 alone satisfies only BasicTuned's condition, because BasicTunedWind also asks
        // for Diffuse2; the material then gets the technique with Wind, Untuned and Sway.
        material.GetMaterialEffect().SetSlotPresent(MaterialEffect::SLOT_DIFFUSE3, true);
        // MarkDirty before GetTechnique makes the material take the effect that matches the new
        // slot.
        material.MarkDirty();
        Technique* pTechnique = material.GetTechnique();
        ASSERT_NE(pTechnique, nullptr);
        pTechnique->SetVector("Wind", D3DXVECTOR4(1, 2, 3, 4));
        pTechnique->SetMatrix("Sway", Scaling());
    }

    // The diagonal is (2, 3, 4, 1); the matrix tests compare Sway against this.
    static D3DXMATRIX Scaling()
    {
        D3DXMATRIX m;
        D3DXMatrixScaling(&m, 2, 3, 4);
        return m;
    }

    // Assumes the material has a technique, and GetVariable makes the name if it is missing.
    EffectVariable& Variable(const char* name) { return *m_Material.GetTechnique()->GetVariable(name); }

    // Declared before the material: the tree's callbacks point at it.
    Material m_Material;
    // Declared after m_Material, so it is destroyed first, before the material its callbacks point
    // at.
    TuningControl m_Tuning;
};
}  // namespace

// The key exists with 0.5 before registration; registering keeps that value and applies it at
// once, so Wind's y goes from 2 to 0.5 while x, z and w keep 1, 3 and 4.
TEST_F(TechniqueTuningTest, AComponentTakesTheKeysValueAtOnceAndOnEveryChange)
{
    *m_Tuning.GetValuePtr("Trees.Birch.WindY") = 0.5f;
    // WindY is already a leaf, so registration adds only SwayX; Untuned has no tuning names and
    // adds nothing.
    const unsigned leavesBefore = CountLeaves(m_Tuning.GetRoot());
    m_Material.GetTechnique()->RegisterTuningVariables(&m_Material, m_Tuning, "Trees.Birch.");
    // "SwayX" of the matrix variable is the only other key.
    EXPECT_EQ(CountLeaves(m_Tuning.GetRoot()), leavesBefore + 1);
    EXPECT_TRUE(m_Tuning.Exists("Trees.Birch.SwayX"));
    EXPECT_EQ(Variable("Wind").GetVector(), D3DXVECTOR4(1, 0.5f, 3, 4));

    *m_Tuning.GetValuePtr("Trees.Birch.WindY") = 0.8f;
    // Changing the stored value does nothing by itself; firing the callbacks writes 0.8 into y,
    // and the variable remains a vector.
    m_Tuning.FireCallbacks("Trees.Birch.WindY");
    EXPECT_EQ(Variable("Wind").GetVector(), D3DXVECTOR4(1, 0.8f, 3, 4));
    EXPECT_EQ(Variable("Wind").GetType(), TVVector);
}

TEST_F(TechniqueTuningTest, OnlyTheTunedComponentRegistersAKey)
{
    Material material;
    // With both slots set, the technique comes from BasicTunedWind, which has only Wind, so one
    // key is registered.
    material.GetMaterialEffect().SetSlotPresent(MaterialEffect::SLOT_DIFFUSE2, true);
    material.GetMaterialEffect().SetSlotPresent(MaterialEffect::SLOT_DIFFUSE3, true);
    ASSERT_NE(material.GetTechnique(), nullptr);
    TuningControl tuning;
    material.GetTechnique()->RegisterTuningVariables(&material, tuning, "P.");
    EXPECT_EQ(CountLeaves(tuning.GetRoot()), 1u);
    EXPECT_TRUE(tuning.Exists("P.WindY"));
    // The key was made with 0, which the undefined variable took as a vector.
    EXPECT_EQ(material.GetTechnique()->GetVariable("Wind")->GetType(), TVVector);
}

TEST_F(TechniqueTuningTest, NoSeparatorIsAddedToThePrefix)
{
    // The prefix is joined to the tuning name as it stands: "Birch" plus "WindY" gives
    // "BirchWindY".
    m_Material.GetTechnique()->RegisterTuningVariables(&m_Material, m_Tuning, "Birch");
    EXPECT_TRUE(m_Tuning.Exists("BirchWindY"));
    EXPECT_TRUE(m_Tuning.Exists("BirchSwayX"));
}

TEST_F(TechniqueTuningTest, AMatrixVariableIsLeftAlone)
{
    *m_Tuning.GetValuePtr("T.SwayX") = 0.25f;
    m_Material.GetTechnique()->RegisterTuningVariables(&m_Material, m_Tuning, "T.");
    m_Tuning.FireAllCallbacks();
    EXPECT_EQ(Variable("Sway").GetType(), TVMatrix);
    EXPECT_TRUE(SameMatrix(Variable("Sway").GetMatrix(), Scaling()));
    EXPECT_EQ(Variable("Sway").GetVector(), D3DXVECTOR4(0, 0, 0, 0));
}

TEST_F(TechniqueTuningTest, ANameNoPassUsesIsIgnoredAndNeverMade)
{
    Technique* pTechnique = m_Material.GetTechnique();
    // The arguments are the material, the variable name, the component index and the value; a name
    // the technique lacks is not created.
    EffectVariable::OnTuningChanged(&m_Material, "Missing", 1, 0.5f);
    EXPECT_EQ(pTechnique->GetVariables().count("Missing"), 0u);

    // Loose exists only through GetVariable, so no pass uses it; the callback leaves it undefined
    // and zero.
    const EffectVariablePtr pLoose = pTechnique->GetVariable("Loose");
    EffectVariable::OnTuningChanged(&m_Material, "Loose", 1, 0.5f);
    EXPECT_EQ(pLoose->GetType(), TVUndefined);
    EXPECT_EQ(pLoose->GetVector(), D3DXVECTOR4(0, 0, 0, 0));

    // An out-of-range component index is no component.
    EffectVariable::OnTuningChanged(&m_Material, "Wind", 4, 0.5f);
    // Indices 4 and -1 fall outside 0 to 3; neither changes Wind from (1, 2, 3, 4).
    EffectVariable::OnTuningChanged(&m_Material, "Wind", -1, 0.5f);
    EXPECT_EQ(Variable("Wind").GetVector(), D3DXVECTOR4(1, 2, 3, 4));
}

TEST_F(TechniqueTuningTest, TheMaterialIsBroughtUpToDateFirst)
{
    // The update takes a fresh copy of the effect's technique, whose Wind
    // the callback then writes.
    m_Material.MarkDirty();
    // The callback brings the dirty material up to date first, and that update replaces the Wind
    // set in Tune; only x is then written, so the result is (9, 0, 0, 0).
    EffectVariable::OnTuningChanged(&m_Material, "Wind", 0, 9.0f);
    EXPECT_FALSE(m_Material.IsDirty());
    EXPECT_EQ(Variable("Wind").GetVector(), D3DXVECTOR4(9, 0, 0, 0));

    // Without an effect there is nothing to write.
    Material bare;
    // A material with no effect stays without a technique, and the callback writes nothing.
    EffectVariable::OnTuningChanged(&bare, "Wind", 0, 9.0f);
    EXPECT_FALSE(bare.IsDirty());
    EXPECT_EQ(bare.GetTechnique(), nullptr);
}

TEST_F(TechniqueTuningTest, EachMaterialsCopyIsTunedOnItsOwn)
{
    // The copy gets its own technique, tuned under the prefix "B." while m_Material uses "A.".
    Material other(m_Material, "Other");
    Tune(other);
    m_Material.GetTechnique()->RegisterTuningVariables(&m_Material, m_Tuning, "A.");
    // Registering B.WindY makes that key with 0 and applies it to other's Wind, so other holds (1,
    // 0, 3, 4) before anything is fired.
    other.GetTechnique()->RegisterTuningVariables(&other, m_Tuning, "B.");
    *m_Tuning.GetValuePtr("A.WindY") = 0.3f;
    // Firing A.WindY reaches only m_Material's Wind, setting y to 0.3; other's copy keeps its own
    // 0.
    m_Tuning.FireCallbacks("A.WindY");
    EXPECT_EQ(Variable("Wind").GetVector(), D3DXVECTOR4(1, 0.3f, 3, 4));
    EXPECT_EQ(other.GetTechnique()->GetVariable("Wind")->GetVector(), D3DXVECTOR4(1, 0, 3, 4));
}
