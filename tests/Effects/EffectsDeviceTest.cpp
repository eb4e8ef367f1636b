/*
 * Helpers of the device fixture. Shaders are assembled with D3DX and created on the real device;
 * there is also a position-only declaration, register read-back and fill, and a quad drawn with
 * fixed-function vertex processing whose centre pixel is read back. Each created object goes
 * through Keep into m_Objects. TearDown unbinds shaders, declaration and textures of stages 0 to
 * 7, releases the kept objects, and only then runs the base teardown.
 */
#include "EffectsDeviceTest.h"

#include <d3dx9.h>

#include <cstring>

namespace
{
// Returns the bytecode buffer for the caller to release, or null after a test failure quoting the
// assembler's errors. The error buffer is released on both paths.
ID3DXBuffer* Assemble(const char* source)
{
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const HRESULT hr =
        D3DXAssembleShader(source, static_cast<UINT>(strlen(source)), nullptr, nullptr, 0, &pCode, &pErrors);
    if (FAILED(hr))
        ADD_FAILURE() << "cannot assemble " << source << ": "
                      << (pErrors ? static_cast<const char*>(pErrors->GetBufferPointer()) : "");
    if (pErrors)
        pErrors->Release();
    return SUCCEEDED(hr) ? pCode : nullptr;
}
}  // namespace

void CEffectsDeviceTest::TearDown()
{
    // Nothing was bound or kept if the real device was never set up.
    if (!m_pRealDevice)
        return;
    // The device's bindings are cleared before the kept objects are released.
    m_pRealDevice->SetPixelShader(nullptr);
    m_pRealDevice->SetVertexShader(nullptr);
    m_pRealDevice->SetVertexDeclaration(nullptr);
    for (DWORD stage = 0; stage < 8; ++stage)
        m_pRealDevice->SetTexture(stage, nullptr);
    for (IUnknown* pObject : m_Objects)
        pObject->Release();
    m_Objects.clear();
    CGraphicsTest::TearDown();
}

IDirect3DPixelShader9* CEffectsDeviceTest::AssemblePixelShader(const char* source)
{
    ID3DXBuffer* pCode = Assemble(source);
    if (!pCode)
        return nullptr;
    IDirect3DPixelShader9* pShader = nullptr;
    // EXPECT rather than ASSERT: a failed creation leaves pShader null, which Keep skips and
    // returns as null.
    EXPECT_EQ(m_pRealDevice->CreatePixelShader(static_cast<const DWORD*>(pCode->GetBufferPointer()), &pShader),
              D3D_OK);
    pCode->Release();
    return Keep(pShader);
}

IDirect3DVertexShader9* CEffectsDeviceTest::AssembleVertexShader(const char* source)
{
    ID3DXBuffer* pCode = Assemble(source);
    if (!pCode)
        return nullptr;
    IDirect3DVertexShader9* pShader = nullptr;
    EXPECT_EQ(m_pRealDevice->CreateVertexShader(static_cast<const DWORD*>(pCode->GetBufferPointer()), &pShader),
              D3D_OK);
    pCode->Release();
    return Keep(pShader);
}

IDirect3DVertexDeclaration9* CEffectsDeviceTest::CreatePositionDeclaration()
{
    static const D3DVERTEXELEMENT9 s_Elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    EXPECT_EQ(m_pRealDevice->CreateVertexDeclaration(s_Elements, &pDeclaration), D3D_OK);
    return Keep(pDeclaration);
}

std::vector<float> CEffectsDeviceTest::PixelRegisters(UINT first, UINT count)
{
    // The values start at -1.0 and stay so if the read fails, which makes a failed read show up in
    // later comparisons.
    std::vector<float> values(count * 4, -1.0f);
    EXPECT_EQ(m_pRealDevice->GetPixelShaderConstantF(first, values.data(), count), D3D_OK);
    return values;
}

std::vector<float> CEffectsDeviceTest::VertexRegisters(UINT first, UINT count)
{
    std::vector<float> values(count * 4, -1.0f);
    EXPECT_EQ(m_pRealDevice->GetVertexShaderConstantF(first, values.data(), count), D3D_OK);
    return values;
}

void CEffectsDeviceTest::FillRegisters(float value)
{
    // 32 registers of 4 floats each, so 128 values are written to each shader type.
    const std::vector<float> values(32 * 4, value);
    ASSERT_EQ(m_pRealDevice->SetPixelShaderConstantF(0, values.data(), 32), D3D_OK);
    ASSERT_EQ(m_pRealDevice->SetVertexShaderConstantF(0, values.data(), 32), D3D_OK);
}

uint32_t CEffectsDeviceTest::DrawQuad()
{
    struct TVertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    // Pretransformed vertices from -0.5 to w-0.5 and h-0.5 cover the whole target as two
    // triangles. Every vertex is grey 0x808080, so a pass that ignores the vertex colour shows its
    // own result.
    const float w = static_cast<float>(CD3DTestDevice::Width);
    const float h = static_cast<float>(CD3DTestDevice::Height);
    const TVertex quad[4] = {
        {-0.5f, -0.5f, 0.5f, 1.0f, 0xFF808080},
        {w - 0.5f, -0.5f, 0.5f, 1.0f, 0xFF808080},
        {-0.5f, h - 0.5f, 0.5f, 1.0f, 0xFF808080},
        {w - 0.5f, h - 0.5f, 0.5f, 1.0f, 0xFF808080},
    };
    return DrawStrip(D3DFVF_XYZRHW | D3DFVF_DIFFUSE, quad, sizeof(TVertex));
}

uint32_t CEffectsDeviceTest::DrawStrip(DWORD fvf, const void* pVertices, UINT stride)
{
    m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Only the vertex stage is reset to fixed function; the pixel shader and states bound by an
    // applied pass stay in effect.
    m_pRealDevice->SetVertexShader(nullptr);
    m_pRealDevice->SetFVF(fvf);
    EXPECT_EQ(m_pRealDevice->BeginScene(), D3D_OK);
    EXPECT_EQ(m_pRealDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, pVertices, stride), D3D_OK);
    m_pRealDevice->EndScene();
    CD3DTestDevice::TPixels pixels;
    if (!CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels))
    {
        ADD_FAILURE() << "cannot read the render target";
        return 0;
    }
    // Reads the centre pixel and masks its alpha; 0 is also returned when the target can't be
    // read.
    return pixels.At(pixels.width / 2, pixels.height / 2) & 0x00FFFFFF;
}
