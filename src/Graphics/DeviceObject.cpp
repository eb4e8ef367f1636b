#include "Graphics/DeviceObject.h"

#include "Graphics/StateManager.h"

CDeviceObject::CDeviceObject()
{
    CStateManager::Instance()->AddDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
    // At program exit the cache may already be gone; then there is no list
    // left to leave.
    if (CStateManager* pStateManager = CStateManager::ExistingInstance())
        pStateManager->RemoveDeviceObject(this);
}
