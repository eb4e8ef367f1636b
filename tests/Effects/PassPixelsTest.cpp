// Passes drawn: a quad in the colour the pass's variables choose, read back.
#include <d3dx9.h>

#include "EffectsDeviceTest.h"
#include "Engine/Technique.h"

namespace
{
class CPassPixelsTest : public CEffectsDeviceTest
{
protected:
    // The states every quad here needs, whatever the pass sets.
    static void AddPlainStates(Pass& pass)
    {
        pass.AddRenderState(D3DRS_LIGHTING, FALSE, nullptr);
        pass.AddRenderState(D3DRS_ZENABLE, D3DZB_FALSE, nullptr);
        pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
    }
};
}  // namespace

TEST_F(CPassPixelsTest, AFixedFunctionPassDrawsTheTextureFactorOfItsVariable)
{
    Technique technique;
    technique.DeclareVariable("Colour", 0);
    Pass pass;
    AddPlainStates(pass);
    // The constant 0 is ignored because a variable is given; the factor comes from Colour at each
    // apply.
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, technique.GetVariable("Colour"));
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1, nullptr);
    pass.AddTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR, nullptr);
    pass.AddTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, nullptr);
    pass.AddTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR, nullptr);
    technique.AddPass(pass);

    for (DWORD colour : {0xFF20C040u, 0xFFE01080u})
    {
        technique.SetDWORD("Colour", colour);
        technique.ApplyPass(0);
        // The readback carries no alpha, so only the low 24 bits are compared: 0xFF20C040 is
        // expected as 0x20C040.
        EXPECT_EQ(DrawQuad(), colour & 0x00FFFFFF);
    }
}

TEST_F(CPassPixelsTest, AMatchVariableChoosesTheAssembledVariant)
{
    // ps_1_1 shaders that output c0 or c1, the registers the two literal constants fill.
    IDirect3DPixelShader9* pFirst = AssemblePixelShader("ps_1_1\nmov r0, c0\n");
    IDirect3DPixelShader9* pSecond = AssemblePixelShader("ps_1_1\nmov r0, c1\n");
    ASSERT_TRUE(pFirst && pSecond);
    Technique technique;
    technique.DeclareVariable("UseFirst", 0);
    Pass pass;
    AddPlainStates(pass);
    EffectVariable red("", "");
    red.SetVector(D3DXVECTOR4(1, 0, 0, 1));
    EffectVariable green("", "");
    green.SetVector(D3DXVECTOR4(0, 1, 0, 1));
    pass.AddLocalPixelShaderConstant(0, ShaderConstantType::Float4, red);
    pass.AddLocalPixelShaderConstant(1, ShaderConstantType::Float4, green);
    pass.AddPixelShader(pFirst, 1, technique.GetVariable("UseFirst"));
    pass.AddPixelShader(pSecond, 0, nullptr);
    technique.AddPass(pass);

    // Each material's copy chooses by its own variable.
    Technique copy(technique);
    technique.SetDWORD("UseFirst", 1);
    copy.SetDWORD("UseFirst", 0);
    technique.ApplyPass(0);
    // UseFirst 1 chooses the c0 shader, which outputs the red literal; the copy's 0 falls through
    // to the c1 shader, which outputs green.
    EXPECT_EQ(DrawQuad(), 0xFF0000u);
    copy.ApplyPass(0);
    EXPECT_EQ(DrawQuad(), 0x00FF00u);
}
