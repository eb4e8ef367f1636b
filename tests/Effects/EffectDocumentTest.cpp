/*
 * Runs effect documents through EffectXmlLoader and Effect and checks the results: element
 * traversal, merging of Effect elements, Disabled markers, shader constant register assignment,
 * generated HLSL headers and the formatting of compile errors. Most tests build a document with
 * the LoadDocument or LoadPass helpers. These return the loaded effect, the loader's messages and
 * whether an Effect element was found. The meta effect tests load text that holds Lua blocks, read
 * the one-line Name and Condition blocks, then compile the Lua output back into techniques through
 * the same loader. The last test runs meta loading on a small stack to show that block search does
 * not recurse per character.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "EffectDocumentTestSupport.h"
#include "Effects/EffectXmlLoader.h"
#include "Engine/Effect.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using EffectsTest::JoinMessages;
using EffectsTest::LoadDocument;
using EffectsTest::LoadPass;

namespace
{
// Each condition becomes its texture name, followed by ":" and the type only when the type is
// non-empty. For example, Environment with Type Cube gives "Environment:Cube".
std::vector<std::string> ConditionNames(const Effect& effect)
{
    std::vector<std::string> names;
    for (const EffectCondition& condition : effect.GetConditions())
        names.push_back(condition.m_TextureName + (condition.m_Type.empty() ? "" : ":" + condition.m_Type));
    return names;
}

TEST(EffectDocumentTest, TraversalIgnoresCaseOfElementsAndMergesEffects)
{
    // Element names match in any letter case. Both Effect elements load into one Effect: the later
    // Name wins, conditions and techniques accumulate, and each technique keeps the name of the
    // Effect it came from. An empty Texture adds no condition, and the trailing Other element is
    // ignored.
    const EffectsTest::TLoaded loaded = LoadDocument(
        "<?xml version=\"1.0\"?><!-- c --><effect><NAME>First</NAME><Description>x</Description>"
        "<Condition><Texture>Diffuse</Texture><Texture Type=\"Cube\">Environment</Texture><Texture/></Condition>"
        "<technique><Name>T1</Name><pass/></technique></effect>"
        "<Effect><Name>Second</Name><Condition><Texture>Bump</Texture></Condition>"
        "<Technique><Name>T2</Name></Technique></Effect><Other/>");
    EXPECT_TRUE(loaded.found);
    EXPECT_TRUE(loaded.messages.empty()) << JoinMessages(loaded.messages);
    EXPECT_EQ(loaded.effect.GetName(), "Second");
    EXPECT_EQ(ConditionNames(loaded.effect), (std::vector<std::string>{"Diffuse", "Environment:Cube", "Bump"}));
    ASSERT_EQ(loaded.effect.GetTechniqueCount(), 2u);
    EXPECT_EQ(loaded.effect.GetTechnique(0).GetName(), "T1");
    EXPECT_EQ(loaded.effect.GetTechnique(0).GetEffectName(), "First");
    EXPECT_EQ(loaded.effect.GetTechnique(0).GetPassCount(), 1u);
    EXPECT_EQ(loaded.effect.GetTechnique(1).GetPassCount(), 0u);
}

TEST(EffectDocumentTest, DisabledDropsTechniquesPassesAndTheRestOfAStage)
{
    // Disabled drops what follows it in a stage, but a whole pass or technique wherever it
    // appears. Stage 1 keeps A out, stage 2 keeps B but not C, the second pass and the technique
    // Dropped vanish, and the third pass moves up to index 1.
    const EffectsTest::TLoaded loaded = LoadDocument(
        "<Effect><Name>E</Name>"
        "<Technique><Name>Kept</Name>"
        "<Pass><Stage><Disabled/><Texture Value=\"Variable:A\"/></Stage>"
        "<Stage><Texture Value=\"Variable:B\"/><Disabled/><Texture Value=\"Variable:C\"/></Stage></Pass>"
        "<Pass><Disabled/><Stage><Texture Value=\"Variable:D\"/></Stage></Pass>"
        "<Pass><Stage><Texture Value=\"Variable:E\"/></Stage></Pass></Technique>"
        "<Technique><Name>Dropped</Name><Pass/><Disabled/></Technique></Effect>");
    EXPECT_TRUE(loaded.messages.empty()) << JoinMessages(loaded.messages);
    ASSERT_EQ(loaded.effect.GetTechniqueCount(), 1u);
    const Technique& technique = loaded.effect.GetTechnique(0);
    ASSERT_EQ(technique.GetPassCount(), 2u);
    const Pass& first = technique.GetPass(0);
    ASSERT_EQ(first.GetTextures().size(), 1u);
    // B is in the pass's second stage, so it records stage 1.
    EXPECT_EQ(first.GetTextures()[0].m_Stage, 1u);
    EXPECT_EQ(first.GetTextures()[0].m_pVariable->GetName(), "B");
    // The third pass takes pass index 1 for its variables.
    EXPECT_TRUE(technique.IsVariableUsedInPass("E", 1));
    EXPECT_FALSE(technique.IsVariableUsed("C"));
}

TEST(EffectDocumentTest, DocumentWithoutEffectLeavesTheEffect)
{
    // Text that does not parse says so in one message; XML without an
    // Effect element says nothing.
    const struct
    {
        const char* text;
        bool bParses;
    } cases[] = {{"", false}, {"<Other><Effect/></Other>", true}, {"not xml at all", false}, {"<Effec", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        Effect effect;
        effect.SetName("Kept");
        effect.AddCondition("Diffuse", nullptr);
        EffectXmlLoader loader;
        EXPECT_FALSE(loader.ParseEffectText(c.text, strlen(c.text), &effect));
        EXPECT_EQ(effect.GetName(), "Kept");
        EXPECT_EQ(effect.GetConditions().size(), 1u);
        if (c.bParses)
            EXPECT_TRUE(loader.m_Messages.empty());
        else
        {
            ASSERT_EQ(loader.m_Messages.size(), 1u);
            // rfind with position 0 checks that the message starts with the prefix. The empty
            // quotes are the document name, since these texts have none.
            EXPECT_EQ(loader.m_Messages[0].rfind("Error: effect document \"\" does not parse: ", 0), 0u)
                << loader.m_Messages[0];
        }
    }
}

// A flattened view of one vertex shader constant, so that a pass can be compared with a list
// literal.
struct TConstant
{
    int32_t reg;
    ShaderConstantType type;
    uint32_t count;
    std::string variable;  // "" for a literal
};

std::vector<TConstant> VertexConstants(const Pass& pass)
{
    std::vector<TConstant> constants;
    for (const LocalVertexShaderConstant& c : pass.GetVertexShaderConstants())
        constants.push_back({c.m_Register, c.m_Type, c.m_Count, c.m_bAnonymous ? "" : c.m_pVariable->GetName()});
    return constants;
}

bool operator==(const TConstant& a, const TConstant& b)
{
    // Equality looks at the register, the type and the variable name.
    return a.reg == b.reg && a.type == b.type && a.variable == b.variable;
}

std::ostream& operator<<(std::ostream& out, const TConstant& c)
{
    // Prints a constant when an expectation fails, with the type as its integer value.
    return out << "c" << c.reg << " type " << static_cast<int>(c.type) << " " << c.variable;
}

TEST(EffectDocumentTest, ConstantsTakeRegistersInOrder)
{
    const EffectsTest::TLoaded loaded = LoadPass(
        "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:M\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:V\"/>"
        "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"3\" Value=\"Variable:A\"/>"
        "<VertexShaderConstant Type=\"float4\" Value=\"(1, 4000, 0.001, 0)\"/>"
        "<VertexShaderConstant Type=\"Float4\" Register=\"30\" Value=\"(0,0,1,1)\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:After30\"/>"
        "<VertexShaderConstant Type=\"Matrix\" Register=\"30\" Value=\"Variable:M30\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:After30Matrix\"/>");
    EXPECT_TRUE(loaded.messages.empty()) << JoinMessages(loaded.messages);
    const Pass& pass = loaded.effect.GetTechnique(0).GetPass(0);
    using T = ShaderConstantType;
    // The register counter advances by each constant's size. M is a matrix at c0, so V lands at
    // c4, A (three Float4s) at c5 to c7, and the literal at c8. An explicit Register resets the
    // counter: c30 leads to c31, and the matrix at c30 is allowed to overlap, so the next constant
    // lands at 30 + 4 = 34.
    EXPECT_EQ(VertexConstants(pass), (std::vector<TConstant>{{0, T::Matrix, 1, "M"},
                                                              {4, T::Float4, 1, "V"},
                                                              {5, T::Float4Array, 3, "A"},
                                                              {8, T::Float4, 1, ""},
                                                              {30, T::Float4, 1, ""},
                                                              {31, T::Float4, 1, "After30"},
                                                              {30, T::Matrix, 1, "M30"},
                                                              {34, T::Float4, 1, "After30Matrix"}}));
    // The anonymous literal still carries a variable, holding the parsed vector with its
    // components in order.
    const D3DXVECTOR4 literal = pass.GetVertexShaderConstants()[3].m_pVariable->GetVector();
    EXPECT_EQ(literal, D3DXVECTOR4(1, 4000, 0.001f, 0));
}

TEST(EffectDocumentTest, ConstantErrorsLeaveTheItemOutAndMoveTheCounterAsDocumented)
{
    struct TCase
    {
        const char* name;
        const char* element;
        int32_t nextRegister;  // where a following Float4 lands; -1: none expected
        const char* message;
    };
    // Each case is followed by a valid Float4 named Next. The failed constant is left out, so the
    // pass holds only Next, and nextRegister is where the counter has put it after the failure, as
    // this table expects.
    const TCase cases[] = {
        {"unknown type", "<PixelShaderConstant Type=\"Vector\" Value=\"Variable:X\"/>", 0,
         "Error in PixelShaderConstant->Type: Find Vector; Expected \"Matrix\", \"Float4\", \"MatrixArray\", "
         "\"MatrixArray4x3\" or \"Float4Array\"\n"},
        {"missing type", "<PixelShaderConstant Value=\"Variable:X\"/>", 0,
         "Error in PixelShaderConstant->Type: Find ; Expected \"Matrix\", \"Float4\", \"MatrixArray\", "
         "\"MatrixArray4x3\" or \"Float4Array\"\n"},
        {"unreadable register of a matrix", "<PixelShaderConstant Type=\"Matrix\" Register=\"c4\" Value=\"Variable:X\"/>",
         3, "Error in PixelShaderConstant->Register: Find c4; Expected Integer\n"},
        {"negative register", "<PixelShaderConstant Type=\"Float4\" Register=\"-5\" Value=\"Variable:X\"/>", 0,
         "Error in PixelShaderConstant->Register: Find -5; Expected Integer\n"},
        {"bad value", "<PixelShaderConstant Type=\"Float4\" Value=\"(1, 2)\"/>", 1,
         "Error in PixelShaderConstant->Value: Find (1, 2); Expected variable or vector\n"},
        {"missing value", "<PixelShaderConstant Type=\"Float4\"/>", 1,
         "Error in PixelShaderConstant->Value: Find ; Expected variable or vector\n"},
        {"array size not a number", "<PixelShaderConstant Type=\"Float4Array\" ArraySize=\"many\" Value=\"Variable:X\"/>",
         0, "Error in PixelShaderConstant->ArraySize: Find many; Expected Integer\n"},
        {"array size of four billion",
         "<PixelShaderConstant Type=\"MatrixArray\" ArraySize=\"4000000000\" Value=\"Variable:X\"/>", 0,
         "Error in PixelShaderConstant->ArraySize: Find 4000000000; Expected at most 224 registers\n"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const EffectsTest::TLoaded loaded =
            LoadPass(std::string(c.element) + "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Next\"/>");
        ASSERT_EQ(loaded.messages.size(), 1u);
        EXPECT_EQ(loaded.messages[0], c.message);
        const Pass& pass = loaded.effect.GetTechnique(0).GetPass(0);
        // A negative nextRegister skips the register check.
        if (c.nextRegister < 0)
            continue;
        ASSERT_EQ(pass.GetPixelShaderConstants().size(), 1u);
        EXPECT_EQ(pass.GetPixelShaderConstants()[0].m_Register, c.nextRegister);
    }
}

TEST(EffectDocumentTest, ArraysCapacityAndComponentNames)
{
    const EffectsTest::TLoaded loaded = LoadPass(
        "<VertexShaderConstant Type=\"MatrixArray4x3\" ArraySize=\"10\" Value=\"Variable:Bones\"/>"
        "<VertexShaderConstant Type=\"Float4\" Params=\"Tint\" ParamW=\"Alpha\" Value=\"Variable:Colour\"/>"
        "<VertexShaderConstant Type=\"MatrixArray\" ArraySize=\"2\" Value=\"Variable:Pair\"/>");
    EXPECT_TRUE(loaded.messages.empty()) << JoinMessages(loaded.messages);
    const Technique& technique = loaded.effect.GetTechnique(0);
    const Pass& pass = technique.GetPass(0);
    ASSERT_EQ(pass.GetVertexShaderConstants().size(), 3u);
    // A MatrixArray4x3 of 10 takes 3 registers per element, 30 in all from c0, so Colour lands at
    // c30 and Pair at c31. The Bones variable gets a capacity of 30 and the vector array type.
    EXPECT_EQ(pass.GetVertexShaderConstants()[1].m_Register, 30);
    EXPECT_EQ(pass.GetVertexShaderConstants()[2].m_Register, 31);
    const EffectVariablePtr bones = technique.GetVariables().at("Bones").m_pVariable;
    EXPECT_EQ(bones->GetCapacity(), 30u);
    EXPECT_EQ(bones->GetType(), TVVectorArray);
    EXPECT_EQ(technique.GetVariables().at("Pair").m_pVariable->GetType(), TVMatrixArray);
    const TechniqueVariableEntry& colour = technique.GetVariables().at("Colour");
    // Params names every component, and ParamW then replaces the name of the fourth one, so slots
    // 0 and 2 read Tint while slot 3 reads Alpha.
    EXPECT_EQ(colour.m_TuningNames[0], "Tint");
    EXPECT_EQ(colour.m_TuningNames[2], "Tint");
    EXPECT_EQ(colour.m_TuningNames[3], "Alpha");
}

TEST(EffectDocumentTest, RegisterHeadersTextForText)
{
    // The MATDIFFMIX_DIFFUSE pass: its headers as the HLSL compiler sees them.
    const std::string pass =
        "<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"
        "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldViewProjectionMatrix\"/>"
        "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldMatrix\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:EyePosition\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:FogDensity\"/>"
        "<VertexShaderConstant Type=\"MatrixArray4x3\" ArraySize=\"10\" Value=\"Variable:Bones\"/>"
        "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"1\" Value=\"Variable:One\"/>"
        "<VertexShaderConstant Type=\"Float4\" ArraySize=\"3\" Value=\"Variable:Three\"/>"
        "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:MaterialDiffuse\"/>";
    const std::string document = "<Effect><Technique><Pass>" + pass + "</Pass></Technique></Effect>";
    Effect effect;
    EffectXmlLoader loader;
    ASSERT_TRUE(loader.ParseEffectText(document.data(), document.size(), &effect));
    // Vertex registers follow the counter: two matrices at c0 and c4, two Float4s at c8 and c9,
    // and Bones at c10 taking 10 * 3 = 30 registers, so One is at c40 and Three at c41. The given
    // code text is appended after the declarations.
    EXPECT_EQ(EffectXmlLoaderTestAccess::VertexHeader(loader, "CODE"),
              "float4x4 WorldViewProjectionMatrix : register(c0);\n"
              "float4x4 WorldMatrix : register(c4);\n"
              "float4 EyePosition : register(c8);\n"
              "float4 FogDensity : register(c9);\n"
              "float4x3 Bones[10] : register(c10);\n"
              "float4 One : register(c40);\n"
              "float4 Three : register(c41);\n"
              "CODE");
    // The pixel header numbers its own registers: the stage's texture becomes sampler s0, the
    // constant starts again at c0, and a blank line follows each group.
    EXPECT_EQ(EffectXmlLoaderTestAccess::PixelHeader(loader, "CODE"),
              "sampler Diffuse : register(s0);\n"
              "\n"
              "float4 MaterialDiffuse : register(c0);\n"
              "\n"
              "CODE");
}

TEST(EffectDocumentTest, CompileReportsCarryTheSourceLineAndACaret)
{
    // The fifth line ends in CRLF, and the report's copy of it has no carriage return.
    const std::string source = "h1\nh2\nh3\nh4\nfloat4 main() : COLOR { return x; }\r\n";
    struct TCase
    {
        const char* name;
        std::string errors;
        std::string report;
    };
    const TCase cases[] = {
        {"Microsoft form", "C:\\x\\memory(5,12): error X3004: undeclared identifier 'x'\n",
         "C:\\x\\memory(5,12): error X3004: undeclared identifier 'x'\n"
         "float4 main() : COLOR { return x; }\n" + std::string(12, ' ') + "^\n"},
        {"line 0 keeps only the error line", "memory(0,1): error X1: a\r\n", "memory(0,1): error X1: a\n"},
        {"line past the end", "memory(99,1): error X1: a", "memory(99,1): error X1: a\n"},
        {"line too long for an int", "memory(99999999999999999999,1): error", "memory(99999999999999999999,1): error\n"},
        {"column too long for an int", "memory(1,99999999999999999999): e", "memory(1,99999999999999999999): e\n"},
        {"huge column is bounded", "memory(1,1000000): e", "memory(1,1000000): e\nh1\n" + std::string(1024, ' ') + "^\n"},
        {"unmatched lines are dropped beside matched ones", "note\nm(2,0): e\n", "m(2,0): e\nh2\n^\n"},
        {"Wine's form is kept whole", "<anonymous>:5:12: E5005: Function \"tex2D\" is not defined.\n",
         "<anonymous>:5:12: E5005: Function \"tex2D\" is not defined.\n"},
        {"the last parenthesis wins", "f(1,1) g(2,3): e", "f(1,1) g(2,3): e\nh2\n   ^\n"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatShaderCompileErrors(source, c.errors), c.report);
    }
}

// ---- Meta effects ---------------------------------------------------------

TEST(EffectMetaTest, TextWithoutLuaIsNoMetaEffect)
{
    // A <lua> opening without its closing tag is not enough. Loading returns false, and the
    // earlier name and condition stay.
    Effect effect;
    effect.SetName("Plain");
    effect.AddCondition("Diffuse", nullptr);
    const std::string text = "<Effect><Name>Other</Name><lua>print(1)</Effect>";
    EXPECT_FALSE(effect.LoadMetaText(text.data(), text.size()));
    EXPECT_FALSE(effect.IsMetaEffect());
    EXPECT_EQ(effect.GetName(), "Plain");
    EXPECT_EQ(effect.GetConditions().size(), 1u);
}

TEST(EffectMetaTest, NameAndConditionComeFromOneLineBlocks)
{
    struct TCase
    {
        const char* name;
        const char* text;
        const char* effectName;
        std::vector<std::string> conditions;
        const char* logLine;  // "" for none
    };
    // Name and Condition are read only when a block opens and closes on one line, and the first of
    // each is kept. A multi-line block contributes nothing, though a later one-line Name still
    // counts. A second Condition is logged and ignored.
    const TCase cases[] = {
        {"one line", "<Effect><Name>Meta</Name>\n<Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>"
                     "<lua>print(1)</lua></Effect>",
         "Meta", {"Diffuse", "Bump"}, ""},
        {"over several lines", "<Name>\nMeta</Name><Condition>\n<Texture>Diffuse</Texture>\n</Condition><lua></lua>", "",
         {}, ""},
        {"second condition", "<Condition><Texture>A</Texture></Condition><Condition><Texture>B</Texture></Condition>"
                             "<Name>N</Name><Name>M</Name><lua></lua>",
         "N", {"A"}, "Error: second Condition block in meta effect "},
        {"a later one-line block after a broken one", "<Name>a\nb</Name><Name>Later</Name><lua></lua>", "Later", {}, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        Effect effect;
        // A successful meta load marks the effect as meta but not compiled, and leaves it with no
        // techniques.
        EXPECT_TRUE(effect.LoadMetaText(c.text, strlen(c.text)));
        EXPECT_TRUE(effect.IsMetaEffect());
        EXPECT_FALSE(effect.IsCompiled());
        EXPECT_EQ(effect.GetTechniqueCount(), 0u);
        EXPECT_EQ(effect.GetName(), c.effectName);
        EXPECT_EQ(ConditionNames(effect), c.conditions);
        if (*c.logLine)
            EXPECT_TRUE(log.HasLine(c.logLine)) << log.GetText();
        else
            EXPECT_EQ(log.GetText(), "");
    }

    CLogCapture log;
    Effect effect;
    // Before any text is loaded there is no block to parse, so nothing is logged. Once the text
    // has an Other block, parsing it logs an unknown block name.
    effect.ParseMetaBlock("Other");
    EXPECT_EQ(log.GetText(), "");  // no block of that name: nothing happens
    const std::string text = "<Other>x</Other><lua></lua>";
    effect.LoadMetaText(text.data(), text.size());
    effect.ParseMetaBlock("Other");
    EXPECT_TRUE(log.HasLine("Error: unknown block name 'Other' in meta effect ")) << log.GetText();
}

TEST(EffectMetaTest, CompileMetaTextBuildsTechniquesFromTheOutput)
{
    CLuaState state;
    SetupEffectLuaState(state, nullptr);
    Effect effect;
    effect.GetMetaText().SetLuaState(&state);
    // The Lua block prints a RenderState element whose value depends on Variable.Cull. With Cull
    // set to 1 it prints CW, and the resulting state variable holds the DWORD 2.
    const std::string text =
        "<Effect><Name>Meta</Name><Condition><Texture>Diffuse</Texture></Condition>\n"
        "<Technique><Pass><lua>print('<RenderState State=\"CullMode\" Value=\"' .. (Variable.Cull == 1 and 'CW' or 'CCW') "
        ".. '\"/>')</lua></Pass></Technique></Effect>";
    ASSERT_TRUE(effect.LoadMetaText(text.data(), text.size()));
    int32_t cull = 1;
    // Update gives the Lua state the variable values. Compiling then runs the Lua, parses the
    // printed XML, and keeps the condition read at load time.
    effect.GetMetaText().Update({{"Cull", &cull}});
    CLogCapture log;
    effect.CompileMetaText();
    EXPECT_TRUE(effect.IsCompiled());
    EXPECT_EQ(log.GetText(), "");
    ASSERT_EQ(effect.GetTechniqueCount(), 1u);
    EXPECT_EQ(effect.GetConditions().size(), 1u);
    ASSERT_EQ(effect.GetTechnique(0).GetPass(0).GetRenderStates().size(), 1u);
    EXPECT_EQ(effect.GetTechnique(0).GetPass(0).GetRenderStates()[0].m_pVariable->GetDWORD(), 2u);

    // An output without an Effect element: no technique, no message, compiled all the same.
    Effect empty;
    empty.GetMetaText().SetLuaState(&state);
    const std::string noEffect = "<Name>X</Name><lua>print('<Other/>')</lua>";
    ASSERT_TRUE(empty.LoadMetaText(noEffect.data(), noEffect.size()));
    // The variable list is empty, but Update is still called before compiling, as in the other
    // cases.
    empty.GetMetaText().Update({});
    empty.CompileMetaText();
    EXPECT_TRUE(empty.IsCompiled());
    EXPECT_EQ(empty.GetTechniqueCount(), 0u);
    EXPECT_EQ(log.GetText(), "");

    // Problems in the output are logged under the effect's name.
    Effect broken;
    broken.GetMetaText().SetLuaState(&state);
    const std::string badState = "<lua>print('<Effect><Name>B</Name><Technique><Pass><Transform State=\"World\" "
                                 "Value=\"Variable:W\"/></Pass></Technique></Effect>')</lua>";
    ASSERT_TRUE(broken.LoadMetaText(badState.data(), badState.size()));
    broken.GetMetaText().Update({});
    broken.CompileMetaText();
    // The loader's messages for the printed Transform element are logged under a header with the
    // effect's name, B.
    EXPECT_TRUE(log.HasLine("Messages on load meta effect B:")) << log.GetText();
}

TEST(EffectMetaTest, CopiesOwnTheirVariablesAndTakeTheEffectName)
{
    Technique technique;
    technique.SetEffectName("Before");
    technique.DeclareVariable("Colour", 0);
    Effect effect;
    effect.SetName("Birch");
    // AddTechnique stores a copy. The copy and its variables take the effect's name, Birch, while
    // the original technique keeps Before.
    effect.AddTechnique(technique);
    EXPECT_EQ(technique.GetEffectName(), "Before");
    EXPECT_EQ(effect.GetTechnique(0).GetEffectName(), "Birch");
    EXPECT_EQ(effect.GetTechnique(0).GetVariables().at("Colour").m_pVariable->GetEffectName(), "Birch");

    Effect copy(effect);
    // A copied effect owns its variables: setting Colour in the copy leaves the original's
    // variable undefined.
    copy.GetTechnique(0).SetDWORD("Colour", 7);
    EXPECT_EQ(copy.GetTechnique(0).GetVariables().at("Colour").m_pVariable->GetDWORD(), 7u);
    EXPECT_EQ(effect.GetTechnique(0).GetVariables().at("Colour").m_pVariable->GetType(), TVUndefined);

    Effect assigned;
    assigned = effect;
    assigned.GetTechnique(0).SetDWORD("Colour", 9);
    EXPECT_EQ(effect.GetTechnique(0).GetVariables().at("Colour").m_pVariable->GetType(), TVUndefined);

    Effect& self = assigned;
    // Assigning an effect to itself must keep its variables, so the 9 set before is still there.
    assigned = self;
    EXPECT_EQ(assigned.GetTechnique(0).GetVariables().at("Colour").m_pVariable->GetDWORD(), 9u);
}
}  // namespace

namespace
{
// Block search must not recurse per character: a 64 KiB one-line block on
// the smallest main-thread stack Windows gives.
TEST(EffectMetaStackTest, LongOneLineBlocksOnA1MiBStack)
{
    // The lambda passed to RunOnSmallStack has no captures, so its results are carried out in
    // these static locals.
    static size_t s_NameLength = 0;
    static std::string s_NestedName = "unset";
    EXPECT_EQ(EffectsTest::RunOnSmallStack([] {
            // The single Name block is 64 KiB long on one line and must be read whole.
            const std::string text = "<Name>" + std::string(64 * 1024, 'x') + "</Name><lua></lua>";
            Effect effect;
            effect.LoadMetaText(text.data(), text.size());
            s_NameLength = effect.GetName().size();

            std::string nested = "<Name>";
            // 20000 unclosed inner tags inside Name must not exhaust the stack, and they give an
            // empty name.
            for (int i = 0; i < 20000; ++i)
                nested += "<a>";
            nested += "</Name><lua></lua>";
            Effect nestedEffect;
            nestedEffect.LoadMetaText(nested.data(), nested.size());
            s_NestedName = nestedEffect.GetName();
        }),
        0u);
    EXPECT_EQ(s_NameLength, 64u * 1024);
    // A return of 0 from RunOnSmallStack, together with these values, shows that both loads
    // finished on the small stack.
    EXPECT_EQ(s_NestedName, "");
}
}  // namespace
