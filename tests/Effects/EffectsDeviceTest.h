// The fixture of the effect tests on the device: the device layer's fixture
// (the cache bound to the real device through the counting proxy, states
// reset before each test) plus assembled shaders, a vertex declaration,
// register read-back and a drawn quad.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Graphics/GraphicsTest.h"

class CEffectsDeviceTest : public CGraphicsTest
{
protected:
    void TearDown() override;

    // Assembled from source; owned by the fixture and released after the
    // test (null on failure, with a test failure).
    IDirect3DPixelShader9* AssemblePixelShader(const char* source);
    IDirect3DVertexShader9* AssembleVertexShader(const char* source);
    // A declaration of one float3 position.
    IDirect3DVertexDeclaration9* CreatePositionDeclaration();

    // Float registers of the real device.
    std::vector<float> PixelRegisters(UINT first, UINT count);
    std::vector<float> VertexRegisters(UINT first, UINT count);
    // Fills pixel and vertex registers 0 to 31 with `value`.
    void FillRegisters(float value);

    // Clears the target to black and draws a screen-filling quad with the
    // fixed-function vertex stage; returns the centre pixel (alpha cleared).
    uint32_t DrawQuad();
    // Clears to black, draws a strip of two triangles with the fixed-function
    // vertex stage and returns the centre pixel (alpha cleared).
    uint32_t DrawStrip(DWORD fvf, const void* pVertices, UINT stride);

    template <class T>
    T* Keep(T* pObject)
    {
        if (pObject)
            m_Objects.push_back(pObject);
        return pObject;
    }

private:
    std::vector<IUnknown*> m_Objects;
};
