/*
 * Binds the state cache to a counting proxy around the real test device, resets it, and puts the
 * real device back after each test.
 */
#include "SceneDeviceTest.h"

#include "Graphics/BufferManager.h"

void CSceneDeviceTest::SetUp()
{
    m_pRealDevice = CD3DTestDevice::GetDevice();
    ASSERT_NE(m_pRealDevice, nullptr);
    m_pDevice = new CD3DCountingDevice(m_pRealDevice);
    m_pCache = CStateManager::Instance();
    m_pCache->SetDevice(m_pDevice);
    D3DPRESENT_PARAMETERS parameters = CD3DTestDevice::GetPresentParameters();
    ASSERT_TRUE(m_pCache->ResetDevice(&parameters));
    // Zeroed after the reset so each test counts only its own calls.
    m_pDevice->ResetCounts();
}

void CSceneDeviceTest::TearDown()
{
    CVertexBufferManager::Release();
    CIndexBufferManager::Release();
    m_pCache->SetDevice(m_pRealDevice);
    if (m_pDevice)
        m_pDevice->Release();
}

CD3DTestDevice::TPixels CSceneDeviceTest::Read()
{
    CD3DTestDevice::TPixels pixels;
    EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
    return pixels;
}
