// Damaged and hostile effect documents: each bad item gives at most its own
// message and is left out; nothing reads outside a buffer (run under ASan).
#include <windows.h>

#include <random>
#include <string>

#include "EffectDocumentTestSupport.h"
#include "Effects/EffectXmlLoader.h"
#include "TestSupport/GTest.h"
#include "Utils/XmlLimits.h"

using EffectsTest::JoinMessages;
using EffectsTest::LoadDocument;
using EffectsTest::LoadPass;

namespace
{
// Every kind of element, shaders included (no device is bound in this
// program, so shader code drops its technique with one message).
const char* const s_FullDocument =
    "<?xml version=\"1.0\"?>\n"
    "<Effect><Name>Full</Name><Condition><Texture Type=\"2D\">Diffuse</Texture></Condition>\n"
    "<Technique><Name>Fixed</Name><Pass>"
    "<Stage><TextureStageState State=\"ColorOp\" Value=\"Modulate\"/><Texture Value=\"Variable:Diffuse\"/>"
    "<SamplerState State=\"AddressU\" Value=\"Wrap\"/></Stage>"
    "<RenderState State=\"CullMode\" Value=\"CCW\"/><Transform State=\"Texture0\" Value=\"Variable:T\"/>"
    "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:M\"/>"
    "<PixelShaderConstant Type=\"Float4\" Register=\"2\" Value=\"(1, 0, 0, 1)\"/>"
    "</Pass></Technique>\n"
    "<Technique><Name>Shaders</Name><Pass>"
    "<VertexShader Name=\"VS\"><Declaration><Stream><Register Number=\"0\" Type=\"FLOAT3\" Semantics=\"POSITION\"/>"
    "</Stream></Declaration><Match Value=\"Variable:Mode\" Equal=\"1\" Default=\"1\"/>"
    "<Code><![CDATA[vs.1.1\ndcl_position v0\nmov oPos, v0\n]]></Code></VertexShader>"
    "<PixelShader Link=\"PS\"/></Pass></Technique></Effect>";

// Cuts the full document at every length from 0 up to its whole size and parses each prefix.
TEST(EffectHostileDocumentTest, TruncatedAtEveryByte)
{
    const std::string full = s_FullDocument;
    for (size_t length = 0; length <= full.size(); ++length)
    {
        // A copy of exactly `length` bytes, so that ASan sees any read past it.
        std::unique_ptr<char[]> bytes(new char[length ? length : 1]);
        // With length 0 nothing is copied, and the loader is handed a size of zero.
        memcpy(bytes.get(), full.data(), length);
        Effect effect;
        EffectXmlLoader loader;
        loader.ParseEffectText(bytes.get(), length, &effect);
        // The full document has two techniques, so no prefix may yield more.
        ASSERT_LE(effect.GetTechniqueCount(), 2u);
        // At most the parse error and one message per technique.
        ASSERT_LE(loader.m_Messages.size(), 3u) << length << ": " << JoinMessages(loader.m_Messages);
    }
    // The whole document keeps only "Fixed": without a device the "Shaders" technique is dropped.
    const EffectsTest::TLoaded loaded = LoadDocument(full);
    ASSERT_EQ(loaded.effect.GetTechniqueCount(), 1u) << JoinMessages(loaded.messages);
    EXPECT_EQ(loaded.effect.GetTechnique(0).GetName(), "Fixed");
    // The single message comes from the vertex declaration, the first shader object the "Shaders"
    // technique tries to create.
    EXPECT_EQ(JoinMessages(loaded.messages), "Effect Full: Failed to create vertex declaration: no device\n|");
}

TEST(EffectHostileDocumentTest, RandomBytesAndNulBytes)
{
    // A fixed seed makes every run feed the same bytes, so a failure repeats.
    std::mt19937 random(20261212);
    for (int round = 0; round < 300; ++round)
    {
        // Lengths run from 0 to 599 bytes, so empty input is included.
        std::string text(random() % 600, '\0');
        for (char& c : text)
            c = static_cast<char>(random());
        // Every third round replaces the noise with the full document and overwrites 8 random
        // positions with one of eight markup characters, NUL among them.
        if (round % 3 == 0)
        {
            // Mostly markup, so that the parser gets deep into the document.
            text = s_FullDocument;
            for (int flips = 0; flips < 8; ++flips)
                text[random() % text.size()] = "<>/\"=\0 x"[random() % 8];
        }
        Effect effect;
        EffectXmlLoader loader;
        // Nothing is asserted here: the rounds pass as long as the parse neither crashes nor reads
        // outside the buffer.
        loader.ParseEffectText(text.data(), text.size(), &effect);
    }
    // The count 34 passes on the embedded NUL after "A" and, beyond the literal's 33 characters,
    // its terminating NUL as well.
    const std::string withNul = std::string("<Effect><Name>A\0B</Name></Effect>", 34);
    const EffectsTest::TLoaded loaded = LoadDocument(withNul);
    EXPECT_TRUE(loaded.found);
    // The name stops at the NUL, so only "A" is kept and the effect is still found.
    EXPECT_EQ(loaded.effect.GetName(), "A");
}

// The XML parser descends once per element: a deep document is refused
// before it is parsed, on the smallest main-thread stack Windows gives.
TEST(EffectHostileDocumentTest, DeeplyNestedDocumentsAreRefusedOnA1MiBStack)
{
    // The lambda captures nothing, so it hands its results back through these statics.
    static std::vector<std::string> s_Messages;
    // Starts true, so the later EXPECT_FALSE shows that the parse itself returned false.
    static bool s_bFound = true;
    static std::string s_ShallowName;
    EXPECT_EQ(EffectsTest::RunOnSmallStack([] {
            std::string deep = "<Effect><Name>Deep</Name>";
            // 100000 open elements that are never closed, far beyond MaxXmlDepth.
            for (int i = 0; i < 100000; ++i)
                deep += "<a>";
            Effect effect;
            EffectXmlLoader loader;
            s_bFound = loader.ParseEffectText(deep.data(), deep.size(), &effect);
            s_Messages = loader.m_Messages;

            std::string shallow = "<Effect><Name>Shallow</Name>";
            // Together with <Effect>, these give exactly MaxXmlDepth nested elements, and that
            // document must still parse and keep its name.
            for (int i = 0; i < MaxXmlDepth - 1; ++i)
                shallow += "<a>";
            for (int i = 0; i < MaxXmlDepth - 1; ++i)
                shallow += "</a>";
            shallow += "</Effect>";
            Effect shallowEffect;
            EffectXmlLoader shallowLoader;
            shallowLoader.ParseEffectText(shallow.data(), shallow.size(), &shallowEffect);
            s_ShallowName = shallowEffect.GetName();
        }),
        0u);
    EXPECT_FALSE(s_bFound);
    ASSERT_EQ(s_Messages.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(s_Messages[0].rfind("Error: effect document not read: ", 0), 0u) << s_Messages[0];
    EXPECT_EQ(s_ShallowName, "Shallow");
}

TEST(EffectHostileDocumentTest, OutOfRangeValues)
{
    struct TCase
    {
        const char* name;
        const char* pass;
        const char* messages;
    };
    const TCase cases[] = {
        {"register beyond int", "<VertexShaderConstant Type=\"Float4\" Register=\"99999999999\" Value=\"Variable:X\"/>",
         ""},
        {"equal beyond 32 bits", "<PixelShader><Match Value=\"Variable:X\" Equal=\"99999999999\"/></PixelShader>", ""},
        {"equal not a number", "<PixelShader><Match Value=\"Variable:X\" Equal=\"three\"/></PixelShader>",
         "Expected integer in 'Equal' attribute\n|"},
        {"match without variable", "<PixelShader><Match Value=\"X\" Equal=\"3\"/></PixelShader>",
         "Expected variable in 'Value' attribute\n|"},
        {"link to nothing", "<PixelShader Link=\"Nowhere\"/><VertexShader Link=\"bumpvs\"/>",
         "Can't find link to pixel shader Nowhere\n|Can't find link to vertex shader bumpvs\n|"},
        {"register without number or semantics",
         "<VertexShader><Declaration><Stream><Register Type=\"FLOAT3\" Semantics=\"POSITION\"/>"
         "<Register Number=\"0\" Type=\"FLOAT3\"/></Stream></Declaration></VertexShader>",
         "Error in Declaration->Stream->Register->Number: Find ; Expected Integer\n|"
         "Error in Declaration->Stream->Register->Semantics: empty value\n|"},
        {"unknown type and usage",
         "<VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"FLOAT5\" Semantics=\"PSIZE\"/>"
         "</Stream></Declaration></VertexShader>",
         "Error in Declaration->Stream->Register->Type: Find FLOAT5; Expected one of: COLOR, FLOAT1, FLOAT2, FLOAT3, "
         "FLOAT4, SHORT2, SHORT4, UBYTE4\n|Error in Declaration->Stream->Register->Semantic: Find PSIZE; Expected one "
         "of: BINORMAL, BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD\n|"},
        {"a very long state name is reported whole", nullptr, nullptr},
    };
    for (const TCase& c : cases)
    {
        if (!c.pass)
            continue;
        SCOPED_TRACE(c.name);
        const EffectsTest::TLoaded loaded = LoadPass(c.pass);
        EXPECT_EQ(JoinMessages(loaded.messages), c.messages);
        // In every case only the bad item is dropped, never the technique.
        EXPECT_EQ(loaded.effect.GetTechniqueCount(), 1u);
    }

    // FormatString gives up beyond 4090 characters; messages do not.
    const std::string longName(10000, 'Q');
    const EffectsTest::TLoaded loaded = LoadPass("<RenderState State=\"" + longName + "\" Value=\"1\"/>");
    ASSERT_EQ(loaded.messages.size(), 1u);
    // The message must begin with all 10000 characters of the name, followed by the render-state
    // list, which starts with ALPHABLENDENABLE.
    EXPECT_EQ(loaded.messages[0].rfind("Error: Find: " + longName + "; expected: ALPHABLENDENABLE", 0), 0u);
}

// A document TinyXML can't parse whole says so first, with its name and the
// parser's row and text; what was read before the error is still used.
TEST(EffectHostileDocumentTest, ParseErrorsAreReportedWithTheDocumentsNameRowAndText)
{
    const struct
    {
        const char* what;
        std::string text;
        const char* message;  // the first message
        size_t techniques;  // the whole ones and the one cut short
    } cases[] = {
        {"empty", "", "Error: effect document \"BROKEN.XML\" does not parse: Error document empty. at row 0, column 0\n",
         0},
        {"blanks only", "  \n\n ", "Error: effect document \"BROKEN.XML\" does not parse: Error document empty. at row 0, "
         "column 0\n", 0},
        {"cut inside the second technique",
         "<Effect><Name>Cut</Name>\n<Technique><Name>A</Name><Pass/></Technique>\n<Technique><Name>B</Na",
         "Error: effect document \"BROKEN.XML\" does not parse: Error reading end tag. at row 3, column 19\n", 2},
        {"a mismatched end tag",
         "<Effect><Name>Odd</Name>\n<Technique><Name>A</Name><Pass/></Technique>\n\n<Technique></Pass></Effect>",
         "Error: effect document \"BROKEN.XML\" does not parse: Error reading end tag. at row 4, column 12\n", 2},
        {"markup that is no XML", "<Effect <<>>", "Error: effect document \"BROKEN.XML\" does not parse: Error reading "
         "Attributes. at row 1, column 9\n", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Effect effect;
        // Set before parsing so the parse-error message can quote the file name.
        effect.SetFileName("BROKEN.XML");
        EffectXmlLoader loader;
        loader.ParseEffectText(c.text.data(), c.text.size(), &effect);
        ASSERT_GE(loader.m_Messages.size(), 1u);
        EXPECT_EQ(loader.m_Messages[0], c.message) << JoinMessages(loader.m_Messages);
        // Techniques read before the error count: in "cut inside the second technique", A is whole
        // and B is cut short, giving 2.
        EXPECT_EQ(effect.GetTechniqueCount(), c.techniques);
    }
    // A whole document says nothing.
    Effect effect;
    EffectXmlLoader loader;
    // 36 is the document's 35 characters plus the newline, without the terminating NUL.
    loader.ParseEffectText("<Effect><Name>Whole</Name></Effect>\n", 36, &effect);
    EXPECT_TRUE(loader.m_Messages.empty()) << JoinMessages(loader.m_Messages);
}

// An array larger than the constant registers of any device is refused when
// the document is read: its variable would allocate that many elements on
// every frame. Arrays that fit are kept whole.
TEST(EffectHostileDocumentTest, ArraySizesBeyondTheConstantRegistersAreRefused)
{
    const struct
    {
        const char* what;
        const char* element;
        unsigned capacity;  // 0: refused with the message
        const char* message;
    } cases[] = {
        {"two thousand million vectors",
         "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"2000000000\" Value=\"Variable:Lights\"/>", 0,
         "Error in VertexShaderConstant->ArraySize: Find 2000000000; Expected at most 256 registers\n"},
        {"two thousand million matrices of four by three",
         "<VertexShaderConstant Type=\"MatrixArray4x3\" ArraySize=\"2000000000\" Value=\"Variable:Bones\"/>", 0,
         "Error in VertexShaderConstant->ArraySize: Find 2000000000; Expected at most 256 registers\n"},
        {"every vertex register", "<VertexShaderConstant Type=\"MatrixArray\" ArraySize=\"64\" Value=\"Variable:M\"/>",
         64, nullptr},
        {"one vertex register more",
         "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"257\" Value=\"Variable:V\"/>", 0,
         "Error in VertexShaderConstant->ArraySize: Find 257; Expected at most 256 registers\n"},
        {"every pixel register", "<PixelShaderConstant Type=\"Float4Array\" ArraySize=\"224\" Value=\"Variable:P\"/>",
         224, nullptr},
        {"one pixel register more",
         "<PixelShaderConstant Type=\"MatrixArray4x3\" ArraySize=\"75\" Value=\"Variable:P\"/>", 0,
         "Error in PixelShaderConstant->ArraySize: Find 75; Expected at most 224 registers\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const EffectsTest::TLoaded loaded = LoadPass(c.element);
        ASSERT_EQ(loaded.effect.GetTechniqueCount(), 1u);
        const Technique& technique = loaded.effect.GetTechnique(0);
        const Pass& pass = technique.GetPass(0);
        const size_t constants = pass.GetVertexShaderConstants().size() + pass.GetPixelShaderConstants().size();
        // A null message marks a case that must be accepted silently.
        if (!c.message)
        {
            EXPECT_TRUE(loaded.messages.empty()) << JoinMessages(loaded.messages);
            ASSERT_EQ(constants, 1u);
            // Takes the constant from whichever list holds it; a pixel constant is viewed through
            // its LocalShaderConstant base.
            const LocalShaderConstant& constant = pass.GetVertexShaderConstants().empty()
                                                      ? static_cast<const LocalShaderConstant&>(pass.GetPixelShaderConstants()[0])
                                                      : pass.GetVertexShaderConstants()[0];
            ASSERT_TRUE(constant.m_pVariable);
            // The variable's capacity must equal the ArraySize that was read.
            EXPECT_EQ(constant.m_pVariable->GetCapacity(), c.capacity);
        }
        else
        {
            EXPECT_EQ(JoinMessages(loaded.messages), std::string(c.message) + "|");
            // A refused constant is left out of both lists, while its pass stays.
            EXPECT_EQ(constants, 0u);
        }
    }
}

TEST(EffectHostileDocumentTest, ShaderCodeWithoutADeviceDropsOnlyItsTechnique)
{
    const EffectsTest::TLoaded loaded = LoadDocument(
        "<Effect><Name>NoDevice</Name>"
        "<Technique><Name>A</Name><Pass/></Technique>"
        "<Technique><Name>B</Name><Pass><PixelShader><Code>ps_2_0\nmov oC0, c0\n</Code></PixelShader></Pass></Technique>"
        "<Technique><Name>C</Name><Pass/></Technique></Effect>");
    // B's pixel shader code cannot be created without a device, so only B is dropped, with one
    // message.
    EXPECT_EQ(JoinMessages(loaded.messages), "Effect NoDevice: Failed to create pixel shader: no device\n|");
    ASSERT_EQ(loaded.effect.GetTechniqueCount(), 2u);
    EXPECT_EQ(loaded.effect.GetTechnique(0).GetName(), "A");
    // The remaining techniques keep their document order, A and then C.
    EXPECT_EQ(loaded.effect.GetTechnique(1).GetName(), "C");
}
}  // namespace
