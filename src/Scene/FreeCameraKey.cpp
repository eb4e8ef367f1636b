#include "Scene/FreeCameraKey.h"

#include "Engine/ControlledCamera.h"

CFreeCameraKey::~CFreeCameraKey()
{
    delete CControlledCamera::GetExisting();
}

bool CFreeCameraKey::OnKeyDown(WPARAM virtualKey, Camera*& rActiveCamera)
{
    if (virtualKey == VK_F2)
    {
        rActiveCamera = CControlledCamera::GetInstance(rActiveCamera);
        return true;
    }
    CControlledCamera* pControlled = CControlledCamera::GetExisting();
    if (pControlled && rActiveCamera && rActiveCamera->GetName() == "ControlledCamera")
        return pControlled->IsControlKey(static_cast<int>(virtualKey));
    return false;
}
