/*
 * Sets up the material fixture declared in the header. At suite start it writes the test effects
 * below as XML files into a freshly cleaned folder and, on the first suite only, registers that
 * folder with the main storage. At suite end it drops the effect manager and the normalization
 * cube map before the texture-map fixture's own teardown. For each test it makes a Scene on the
 * real device after the base setup and removes it before the base teardown. Materials are built
 * from pack messages over the fixture's image table, so images must be added before Build;
 * DrawThrough renders a quad once per pass, and Variable reads from the material's current
 * technique.
 */
#include "MaterialTestSupport.h"

#include "Effects/NormalizationCubeMap.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"

namespace
{
// Effects the library does not have: each condition names a map that no
// library effect names (Diffuse3), so the library's choices stay as they are.
const char* const s_TestEffects[][2] = {
    {"TESTNOTECHNIQUE.XML",
     "<Effect><Name>BasicTestNoTechnique</Name><Condition><Texture>Diffuse3</Texture></Condition></Effect>"},
    {"TESTNOPASSES.XML",
     "<Effect><Name>BasicTestNoPasses</Name><Condition><Texture>Diffuse2</Texture><Texture>Diffuse3</Texture>"
     "</Condition><Technique><Name>Empty</Name></Technique></Effect>"},
    // Two light passes told apart by their texture factor.
    {"TESTOMNI.XML",
     "<Effect><Name>BasicTestOmni</Name><Condition><Texture>Diffuse</Texture><Texture>Diffuse3</Texture>"
     "</Condition><Technique><Name>OmniPass</Name>"
     "<Pass><RenderState State=\"TextureFactor\" Value=\"0x00000011\"/>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightRange\"/></Pass>"
     "<Pass><RenderState State=\"TextureFactor\" Value=\"0x00000022\"/></Pass>"
     "</Technique></Effect>"},
    {"TESTOMNINOPASSES.XML",
     "<Effect><Name>BasicTestOmniNoPasses</Name><Condition><Texture>Diffuse2</Texture>"
     "<Texture>Diffuse3</Texture><Texture>Light</Texture></Condition><Technique><Name>OmniPass</Name></Technique>"
     "</Effect>"},
    // Its ambient list (Light, Environment) finds the effect without
    // techniques below; the next one's (Environment, EnvironmentAlpha) none.
    {"TESTOMNIEMPTYAMBIENT.XML",
     "<Effect><Name>BasicTestOmniEmptyAmbient</Name><Condition><Texture>Diffuse3</Texture><Texture>Light</Texture>"
     "<Texture>Environment</Texture></Condition><Technique><Name>OmniPass</Name>"
     "<Pass><RenderState State=\"TextureFactor\" Value=\"0x00000011\"/></Pass></Technique></Effect>"},
    {"TESTAMBIENTNOTECHNIQUE.XML",
     "<Effect><Name>BasicTestAmbientNoTechnique</Name><Condition><Texture>Light</Texture>"
     "<Texture>Environment</Texture></Condition></Effect>"},
    {"TESTOMNINOAMBIENT.XML",
     "<Effect><Name>BasicTestOmniNoAmbient</Name><Condition><Texture>Diffuse3</Texture>"
     "<Texture>Environment</Texture><Texture>EnvironmentAlpha</Texture></Condition><Technique><Name>OmniPass</Name>"
     "<Pass><RenderState State=\"TextureFactor\" Value=\"0x00000011\"/></Pass></Technique></Effect>"},
    // Standard variables as the library names them, arrays of four.
    {"TESTSTANDARD.XML",
     "<Effect><Name>BasicTestStandard</Name><Condition><Texture>Diffuse</Texture><Texture>Diffuse2</Texture>"
     "<Texture>Diffuse3</Texture><Texture>Light</Texture></Condition><Technique><Name>Standard</Name><Pass>"
     "<Stage><Texture Value=\"Variable:Diffuse\"/>"
     "<TextureStageState State=\"TexCoordIndex\" Value=\"Variable:DiffuseTexCoordIndex\"/></Stage>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:FogLinearParameters\"/>"
     "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:InverseWorldMatrix\"/>"
     "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:InverseTransposeWorldMatrix\"/>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:ClipPlane\"/>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:EyePosition\"/>"
     "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"4\" Value=\"Variable:LightPosition\"/>"
     "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"4\" Value=\"Variable:LightRangeValues\"/>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightMaterialDiffuse\"/>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightMaterialSpecular\"/>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightRange\"/>"
     "</Pass></Technique></Effect>"},
    // The single forms of the light variables.
    {"TESTSINGLE.XML",
     "<Effect><Name>BasicTestSingle</Name><Condition><Texture>Diffuse</Texture><Texture>Diffuse2</Texture>"
     "<Texture>Diffuse3</Texture></Condition><Technique><Name>Single</Name><Pass>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightPosition\"/>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightRangeValues\"/>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightMaterialDiffuse\"/>"
     "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightMaterialSpecular\"/>"
     "</Pass></Technique></Effect>"},
    // A meta effect whose technique name shows the values it read.
    {"TESTMETA.XML",
     "<Effect><Name>BasicTestMeta</Name><Condition><Texture>Diffuse</Texture><Texture>Diffuse3</Texture>"
     "<Texture>Light</Texture></Condition><Technique><Name><lua>print(\"Value\" .. Variable.TestValue .. "
     "\"Channel\" .. Variable.DiffuseTexCoordIndex)</lua></Name>"
     "<Pass><RenderState State=\"Lighting\" Value=\"FALSE\"/></Pass></Technique></Effect>"},
    // A meta effect that never settles: every round it asks for a variable
    // named after the clock, which has moved on since the round before.
    {"TESTMETASPIN.XML",
     "<Effect><Name>BasicTestMetaSpin</Name><Condition><Texture>Diffuse3</Texture><Texture>Light</Texture>"
     "</Condition><Technique><Name><lua>local t = os.clock() while os.clock() == t do end "
     "print(\"Spin\" .. Variable[\"At\" .. os.clock()])</lua></Name>"
     "<Pass><RenderState State=\"Lighting\" Value=\"FALSE\"/></Pass></Technique></Effect>"},
};

// The disk storage over the test folder is created on the first suite setup and kept for the rest
// of the process. Later suites remake the folder and rewrite its files but add no second storage,
// and nothing here deletes it.
Storage::CDiskStorage* g_pTestEffects = nullptr;
}  // namespace

void CMaterialTest::SetUpTestSuite()
{
    // Destroys any effect manager left from an earlier suite, so one created afterwards comes
    // after the test effect files are written.
    EffectManager::DestroyInstance();
    // Each suite starts from an emptied folder, then every entry becomes a file named by its first
    // string and holding its second.
    const std::string folder = TestFiles::MakeCleanFolder("MaterialTestEffects");
    for (const auto& effect : s_TestEffects)
        TestFiles::WriteFile(folder + "\\" + effect[0], effect[1]);
    // The null check stops the storage from being registered twice when several suites using this
    // fixture run in one process.
    if (!g_pTestEffects)
    {
        g_pTestEffects = new Storage::CDiskStorage(folder.c_str());
        Storage::GetMainStorage()->AddStorage(g_pTestEffects, true);
    }
}

void CMaterialTest::TearDownTestSuite()
{
    // Effects and the normalization cube map are released before the base suite teardown, which
    // runs last as the reverse of setup.
    EffectManager::DestroyInstance();
    ReleaseNormalizationCubeMap();
    CTexMapTest::TearDownTestSuite();
}

void CMaterialTest::SetUp()
{
    // The base setup runs first because the scene is built on m_pRealDevice, which comes from the
    // base fixture. Every test then starts with the same omni depth bias.
    CTexMapTest::SetUp();
    m_pScene.reset(new Scene(m_pRealDevice));
    SetOmniDepthBias(0.001f);
}

void CMaterialTest::TearDown()
{
    // The scene goes before the base teardown, the reverse of SetUp, so it is gone before the base
    // fixture tears down.
    m_pScene.reset();
    CTexMapTest::TearDown();
}

std::unique_ptr<Material> CMaterialTest::Build(const ScenePack::Material& message)
{
    // Textures named by the message resolve only against m_Images, so images must be added with
    // AddFlatImage or otherwise before this call.
    return std::unique_ptr<Material>(new Material(message, m_Images.GetTable(), *m_pScene));
}

std::unique_ptr<Material> CMaterialTest::Build(const std::string& name, const std::vector<TMapEntry>& maps,
                                               const std::string& metadata)
{
    // Builds the message with MaterialMessage through Message and forwards it to the overload
    // above; an omitted metadata string is empty.
    return Build(Message(name, maps, metadata));
}

void CMaterialTest::AddFlatImage(const std::string& name, D3DCOLOR color)
{
    // The generator ignores the texel coordinates it is given, so every texel of the 8 x 8 BMP
    // holds the colour.
    m_Images.Add(name, MakeImage(D3DXIFF_BMP, 8, 8, [color](UINT, UINT) { return color; }));
}

uint32_t CMaterialTest::DrawThrough(Material& material)
{
    // A pre-transformed vertex holds a screen position with rhw, then two texture coordinate sets,
    // matching D3DFVF_XYZRHW | D3DFVF_TEX2.
    struct TVertex
    {
        float x, y, z, rhw;
        float u0, v0, u1, v1;
    };
    const float w = static_cast<float>(CD3DTestDevice::Width);
    const float h = static_cast<float>(CD3DTestDevice::Height);
    // Four corners drawn as a triangle strip cover the whole target, and both coordinate sets run
    // from 0 to 1 across it. For example, the bottom-right corner (w, h) has u = v = 1 in each
    // set.
    const TVertex quad[4] = {{0, 0, 0.5f, 1, 0, 0, 0, 0},
                             {w, 0, 0.5f, 1, 1, 0, 1, 0},
                             {0, h, 0.5f, 1, 0, 1, 0, 1},
                             {w, h, 0.5f, 1, 1, 1, 1, 1}};
    // Clears colour to black (0) and depth to 1.0, so if no pass draws, the centre reads 0.
    m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    m_pRealDevice->BeginScene();
    m_pRealDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
    // Shaders are cleared so the fixed-function pipeline draws unless a pass sets its own.
    m_pRealDevice->SetVertexShader(nullptr);
    m_pRealDevice->SetPixelShader(nullptr);
    const uint32_t passes = material.GetPassCount();
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        // Passes are begun on m_pDevice, the device the material sees, while drawing goes straight
        // to m_pRealDevice. A pass whose BeginPass fails is skipped without drawing.
        if (SUCCEEDED(material.BeginPass(m_pDevice, pass)))
            m_pRealDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TVertex));
    }
    m_pRealDevice->EndScene();
    CD3DTestDevice::TPixels pixels;
    // If the target cannot be read, the result is 0xDEADBEEF, whose top byte is nonzero, so it can
    // never equal a masked pixel.
    if (!CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels))
        return 0xDEADBEEF;
    // Only the low 24 bits are kept, dropping alpha. For a width of 640 the sampled column would
    // be 320.
    return pixels.At(pixels.width / 2, pixels.height / 2) & 0x00FFFFFF;
}

EffectVariablePtr CMaterialTest::Variable(Material& material, const std::string& name)
{
    // Looks the name up in the current technique's variable table. No technique, or no such name,
    // gives null, so callers that dereference the result rely on the effect naming the variable.
    Technique* pTechnique = material.GetTechnique();
    if (!pTechnique)
        return nullptr;
    const TechniqueVariableTable& table = pTechnique->GetVariables();
    auto found = table.find(name);
    return found == table.end() ? nullptr : found->second.m_pVariable;
}
