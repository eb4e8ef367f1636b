// The fixture of the scene tests that need the device: the render-state
// cache bound to the test program's real device through a call-counting
// proxy, the device's default states at the start of every test, and the
// buffer pools gone after it.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include "Graphics/StateManager.h"
#include "TestSupport/D3DCountingDevice.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"

class CSceneDeviceTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    CD3DTestDevice::TPixels Read();

    IDirect3DDevice9* m_pRealDevice = nullptr;
    CD3DCountingDevice* m_pDevice = nullptr;
    CStateManager* m_pCache = nullptr;
};
