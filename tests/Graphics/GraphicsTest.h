// The fixture of the device-layer tests: the render-state cache bound to the
// test program's real device through a call-counting proxy, reset to the
// device's defaults before every test, and the buffer pools gone after it.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <string>

#include "Graphics/StateManager.h"
#include "TestSupport/D3DCountingDevice.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"

class CGraphicsTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Resets the device through the cache with the test device's parameters.
    bool ResetThroughCache();
    // The log text written since the test began.
    std::string NewLogText() const;
    // Every cached render, texture-stage and sampler state equals what the
    // device reports (one failure per differing state).
    void ExpectCacheMatchesDevice();
    // Identity view and projection through the cache: world x and y are
    // clip space.
    void UseClipSpaceView();

    IDirect3DDevice9* m_pRealDevice = nullptr;
    CD3DCountingDevice* m_pDevice = nullptr;
    CStateManager* m_pCache = nullptr;
    size_t m_LogStart = 0;
};

// D3DRENDERSTATETYPE values that exist in Direct3D 9.
extern const D3DRENDERSTATETYPE g_AllRenderStates[];
extern const unsigned g_AllRenderStateCount;
