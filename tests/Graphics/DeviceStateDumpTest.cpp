/*
 * Checks that DumpDeviceState writes the device's state into a folder as CR LF text files (render
 * states, texture stage states, shaders, material and matrices) and writes bound textures as
 * bitmaps. It also checks that the value-to-text helpers follow each state's own table. The
 * CDumpTest fixture runs on the graphics test device and sets state either on the real device or
 * through m_pCache, then reads the files back through TestFiles. The fixture tests each make a
 * clean folder first, and a dump into a folder that already has files replaces them.
 */
#include <d3dx9.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/DeviceStateDump.h"
#include "GraphicsTest.h"
#include "TestSupport/TestFiles.h"

namespace
{
// Splits text at each LF and keeps any CR at the end of a piece, so a CR LF file yields lines
// ending in '\r'. Text after the last LF is dropped: "a\r\nb" gives just "a\r".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos; (pos = text.find('\n', start)) != std::string::npos; start = pos + 1)
        lines.push_back(text.substr(start, pos - start));
    return lines;
}

// Fixture whose TearDown unbinds every stage the dump tests may have used.
class CDumpTest : public CGraphicsTest
{
protected:
    // Unbinds stages 0 to 7 on the real device before the base teardown, so a texture left bound
    // by a failed test is not held by the device into the next one.
    void TearDown() override
    {
        for (DWORD stage = 0; stage < 8; ++stage)
            m_pRealDevice->SetTexture(stage, nullptr);
        CGraphicsTest::TearDown();
    }
};
}  // namespace

TEST_F(CDumpTest, ADefaultDeviceGivesTheDefaultTexts)
{
    const std::string folder = TestFiles::MakeCleanFolder("Default_Mesh00_Pass00");
    DumpDeviceState(folder);

    const std::string renderStates = TestFiles::ReadFile(folder + "\\RenderStates.txt");
    EXPECT_NE(renderStates.find("\r\nCullMode = Back\r\n"), std::string::npos) << renderStates;
    EXPECT_NE(renderStates.find("\r\nZFunc = LessEqual\r\n"), std::string::npos);
    // Two LFs side by side would mean a line ending without its CR or an empty LF-only line; CR LF
    // endings never put two LFs together.
    EXPECT_EQ(renderStates.find('\n' + std::string("\n")), std::string::npos) << "every line ends in CR LF";
    const std::vector<std::string> lines = Lines(renderStates);
    // There are 69 render states, one per line, and the indices below pin the order, e.g. FogStart
    // right after FogTableMode. Float states print with six decimals and plain numeric states as
    // eight hex digits.
    ASSERT_EQ(lines.size(), 69u);
    EXPECT_EQ(lines[0], "ZEnable = True\r");
    EXPECT_EQ(lines[17], "FogTableMode = None\r");
    EXPECT_EQ(lines[18], "FogStart = 0.000000\r");
    EXPECT_EQ(lines[21], "DepthBias = 0x00000000\r");
    EXPECT_EQ(lines[60], "MultisampleAntialias = True\r");
    EXPECT_EQ(lines[61], "MustisampleMask = 0xffffffff\r");
    EXPECT_EQ(lines[68], "BlendOp = Add\r");

    const std::vector<std::string> stages = Lines(TestFiles::ReadFile(folder + "\\TextureStageStates.txt"));
    ASSERT_EQ(stages.size(), 8u * 18u);
    EXPECT_EQ(stages[0], "Stage: 0\r");
    EXPECT_EQ(stages[1], "\tColorOp = Modulate\r");
    EXPECT_EQ(stages[2], "\tColorArg1 = Texture\r");
    EXPECT_EQ(stages[4], "\tAlphaOp = SelectArg1\r");
    EXPECT_EQ(stages[11], "\tTexcoordIndex = 0x00000000\r");
    EXPECT_EQ(stages[12], "\tBumpenvScale = 0.000000\r");
    EXPECT_EQ(stages[17], "\tResultArg = Current\r");
    EXPECT_EQ(stages[18], "Stage: 1\r");
    EXPECT_EQ(stages[19], "\tColorOp = Disable\r");
    EXPECT_EQ(stages[18 + 11], "\tTexcoordIndex = 0x00000001\r");

    const std::string shaders = TestFiles::ReadFile(folder + "\\Shaders.txt");
    // With no shaders set, both pointers print as 16 hex zero digits.
    EXPECT_EQ(shaders, "VertexShader: 0x0000000000000000\r\nPixelShader: 0x0000000000000000\r\n");

    D3DMATERIAL9 material;
    // Zeroing first leaves every colour but Diffuse at 0, so the expected text is exact.
    memset(&material, 0, sizeof(material));
    material.Diffuse = {0.5f, 0.25f, 1.0f, 0.75f};
    material.Power = 8.0f;
    m_pRealDevice->SetMaterial(&material);
    // A second dump into the same folder picks up the material set just before it.
    DumpDeviceState(folder);
    EXPECT_EQ(TestFiles::ReadFile(folder + "\\Material.txt"),
              "Ambient: R:0.000000 G:0.000000 B:0.000000 A:0.000000\r\n"
              "Diffuse: R:0.500000 G:0.250000 B:1.000000 A:0.750000\r\n"
              "Emissive: R:0.000000 G:0.000000 B:0.000000 A:0.000000\r\n"
              "Specular: R:0.000000 G:0.000000 B:0.000000 A:0.000000\r\n"
              "Power: 8.000000\r\n");

    // No texture on stage 0: no bitmaps at all.
    EXPECT_FALSE(TestFiles::Exists(folder + "\\Texture_0_0.bmp"));
}

TEST_F(CDumpTest, MatricesComeFromTheCache)
{
    const std::string folder = TestFiles::MakeCleanFolder("Matrices");
    D3DXMATRIX world, view, projection, texture3;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    D3DXMatrixScaling(&view, 2.0f, 2.0f, 2.0f);
    // Near plane 1 and far plane 11 give the LH perspective third-row entries 11 / (11 - 1) = 1.1
    // and 1, which lines[13] checks.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2.0f, 1.0f, 1.0f, 11.0f);
    D3DXMatrixScaling(&texture3, 0.5f, 0.25f, 1.0f);
    // Transforms go through m_pCache only, so the dump has to read the cache's copy.
    m_pCache->SetTransform(D3DTS_WORLD, &world);
    m_pCache->SetTransform(D3DTS_VIEW, &view);
    m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
    m_pCache->SetTransform(D3DTS_TEXTURE3, &texture3);
    DumpDeviceState(folder);

    const std::vector<std::string> lines = Lines(TestFiles::ReadFile(folder + "\\Matrices.txt"));
    // Eleven matrices (World, View, Projections and Texture00 to Texture07) each take a title line
    // and four rows of four values with a trailing space.
    ASSERT_EQ(lines.size(), 11u * 5u);
    EXPECT_EQ(lines[0], "World:\r");
    // Row 4 of World holds the translation 1, 2, 3 with w 1.
    EXPECT_EQ(lines[4], "1.000000 2.000000 3.000000 1.000000 \r");
    EXPECT_EQ(lines[5], "View:\r");
    EXPECT_EQ(lines[6], "2.000000 0.000000 0.000000 0.000000 \r");
    EXPECT_EQ(lines[10], "Projections:\r");
    EXPECT_EQ(lines[13], "0.000000 0.000000 1.100000 1.000000 \r");
    EXPECT_EQ(lines[15], "Texture00:\r");
    // Texture matrices are numbered with two digits, and TEXTURE3's title lands at 15 + 3 * 5 =
    // 30.
    EXPECT_EQ(lines[30], "Texture03:\r");
    EXPECT_EQ(lines[31], "0.500000 0.000000 0.000000 0.000000 \r");
    EXPECT_EQ(lines[50], "Texture07:\r");
}

TEST_F(CDumpTest, BoundTexturesAreSavedLevelByLevelAndFaceByFace)
{
    const std::string folder = TestFiles::MakeCleanFolder("Textures");
    IDirect3DTexture9* pTexture = nullptr;
    IDirect3DCubeTexture9* pCube = nullptr;
    // A level count of 0 asks for the full chain, 256 down to 1. That is 9 levels, saved as
    // Texture_0_0 to Texture_0_8.
    ASSERT_EQ(m_pRealDevice->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr),
              D3D_OK);
    // A 16-pixel cube with one level gives one bitmap per face, at level 0 only.
    ASSERT_EQ(m_pRealDevice->CreateCubeTexture(16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr), D3D_OK);

    // Stage 0 empty: stage 1 is not looked at.
    m_pRealDevice->SetTexture(1, pCube);
    DumpDeviceState(folder);
    EXPECT_FALSE(TestFiles::Exists(folder + "\\Texture_1_PosX_0.bmp"));

    m_pRealDevice->SetTexture(0, pTexture);
    DumpDeviceState(folder);
    for (int level = 0; level <= 8; ++level)
        EXPECT_TRUE(TestFiles::Exists(folder + "\\Texture_0_" + std::to_string(level) + ".bmp")) << level;
    EXPECT_FALSE(TestFiles::Exists(folder + "\\Texture_0_9.bmp"));
    for (const char* face : {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"})
        EXPECT_TRUE(TestFiles::Exists(folder + "\\Texture_1_" + face + "_0.bmp")) << face;
    const std::string bitmap = TestFiles::ReadFile(folder + "\\Texture_0_8.bmp");
    // Each bitmap begins with the BMP signature "BM".
    EXPECT_EQ(bitmap.substr(0, 2), "BM");

    m_pRealDevice->SetTexture(0, nullptr);
    m_pRealDevice->SetTexture(1, nullptr);
    // Unbinding first is needed: a texture still set on a stage keeps a device reference, and
    // Release would not reach 0.
    EXPECT_EQ(pTexture->Release(), 0u) << "the dump gave back every reference it took";
    EXPECT_EQ(pCube->Release(), 0u);
}

TEST_F(CDumpTest, ASecondDumpReplacesTheFiles)
{
    const std::string folder = TestFiles::MakeCleanFolder("Twice");
    // 20000 '#' bytes, far more than the dump writes, show the old file is truncated rather than
    // overwritten only up to the new length.
    ASSERT_TRUE(TestFiles::WriteFile(folder + "\\RenderStates.txt", std::string(20000, '#')));
    // BLENDFACTOR has no entry in the SrcBlend table, so its line reads "SrcBlend = " with nothing
    // after.
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
    DumpDeviceState(folder);
    const std::string text = TestFiles::ReadFile(folder + "\\RenderStates.txt");
    EXPECT_EQ(text.find('#'), std::string::npos);
    EXPECT_NE(text.find("\r\nSrcBlend = \r\n"), std::string::npos) << "a value without a name has an empty text";
}

TEST(DeviceStateTexts, ValueTextsFollowEachStatesTable)
{
    // Each case gives a state, a raw DWORD and the exact text expected for it.
    const struct
    {
        DWORD state;
        DWORD value;
        const char* text;
    } renderCases[] = {
        {D3DRS_ZENABLE, 0, "False"},
        {D3DRS_ZENABLE, 2, "True"},
        {D3DRS_ALPHAREF, 0x80, "0x00000080"},
        {D3DRS_FOGEND, 0x3F800000, "1.000000"},
        {D3DRS_FILLMODE, D3DFILL_WIREFRAME, "WireFrame"},
        {D3DRS_SHADEMODE, D3DSHADE_PHONG, "Phong"},
        {D3DRS_DESTBLEND, D3DBLEND_BOTHINVSRCALPHA, "BothInvSrcAlpha"},
        {D3DRS_CULLMODE, D3DCULL_CW, "Front"},
        {D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL, "NotEqual"},
        {D3DRS_FOGVERTEXMODE, D3DFOG_EXP2, "Exp2"},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR, "Decr"},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR2, "Specular"},
        {D3DRS_VERTEXBLEND, D3DVBF_0WEIGHTS, "0Weights"},
        {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_CONTINUOUS, "Continuous"},
        {D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT, "RevSubtract"},
        {D3DRS_BLENDOP, 9, ""},
        {D3DRS_SCISSORTESTENABLE, 1, "Undefined: 174"},
    };
    // Float states such as FOGEND read the DWORD's bits as a float, so 0x3F800000 gives 1.000000.
    // A value outside a table, such as BLENDOP 9, gives an empty text. A state with no table gives
    // "Undefined: " and its number, 174 for SCISSORTESTENABLE. Table names need not follow the
    // enum: D3DCULL_CW is "Front" and D3DMCS_COLOR2 is "Specular".
    for (const auto& c : renderCases)
        EXPECT_EQ(RenderStateValueText(static_cast<D3DRENDERSTATETYPE>(c.state), c.value), c.text) << c.state;

    const struct
    {
        DWORD type;
        DWORD value;
        const char* text;
    } stageCases[] = {
        {D3DTSS_ALPHAOP, D3DTOP_LERP, "Lerp"},
        {D3DTSS_COLOROP, D3DTOP_MODULATEINVCOLOR_ADDALPHA, "ModulateInvColor_AddAlpha"},
        {D3DTSS_COLORARG1, D3DTA_TFACTOR, "TFactor"},
        {D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, ""},
        {D3DTSS_RESULTARG, D3DTA_TEMP, "Temp"},
        {D3DTSS_BUMPENVMAT01, 0x3F000000, "0.500000"},
        {D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL | 1, "0x00010001"},
        {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED, "Projected"},
        {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED | D3DTTFF_COUNT2, ""},
        {D3DTSS_CONSTANT, 0, "Undefined: 32"},
    };
    // Stage values match whole values only, so TEXTURE | COMPLEMENT and PROJECTED | COUNT2 give
    // "". BUMPENVMAT01's 0x3F000000 reads as 0.5, and TEXCOORDINDEX keeps its high flag bits in
    // the hex.
    for (const auto& c : stageCases)
        EXPECT_EQ(TextureStageStateValueText(static_cast<D3DTEXTURESTAGESTATETYPE>(c.type), c.value), c.text)
            << c.type;

    EXPECT_EQ(SamplerStateName(D3DSAMP_MIPMAPLODBIAS), "MipMapLodBias");
    // Sampler states past the table print "Undefined: " with their number, both as names and when
    // value text is asked for.
    EXPECT_EQ(SamplerStateName(D3DSAMP_SRGBTEXTURE), "Undefined: 11");
    EXPECT_EQ(SamplerStateValueText(D3DSAMP_ADDRESSW, D3DTADDRESS_MIRRORONCE), "MirrorOnce");
    EXPECT_EQ(SamplerStateValueText(D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC), "Anisotropic");
    EXPECT_EQ(SamplerStateValueText(D3DSAMP_MINFILTER, D3DTEXF_GAUSSIANQUAD), "");
    EXPECT_EQ(SamplerStateValueText(D3DSAMP_MAXANISOTROPY, 16), "0x00000010");
    EXPECT_EQ(SamplerStateValueText(D3DSAMP_DMAPOFFSET, 0), "Undefined: 13");
    EXPECT_EQ(TransformName(D3DTS_VIEW), "View");
    EXPECT_EQ(TransformName(D3DTS_TEXTURE7), "Texture7");
    EXPECT_EQ(TransformName(D3DTS_WORLD), "World");
    EXPECT_EQ(TransformName(D3DTS_WORLD2), "World2");
    // Transform values outside the named set, like 4, give a bare "Undefined" with no number.
    EXPECT_EQ(TransformName(static_cast<D3DTRANSFORMSTATETYPE>(4)), "Undefined");

    const float matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.5f};
    // Unlike Matrices.txt, MatrixToText separates values with ", " and ends each row with LF
    // alone.
    EXPECT_EQ(MatrixToText(matrix),
              "1.000000, 2.000000, 3.000000, 4.000000\n5.000000, 6.000000, 7.000000, 8.000000\n"
              "9.000000, 10.000000, 11.000000, 12.000000\n13.000000, 14.000000, 15.000000, 16.500000\n");
}
