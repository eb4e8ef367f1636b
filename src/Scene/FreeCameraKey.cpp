/*
 * Routes key presses for the free camera: F2 makes the controlled camera active, later keys go to
 * it while active, and the destructor deletes it.
 */
#include "Scene/FreeCameraKey.h"

#include "Engine/ControlledCamera.h"
#include "Engine/Scene.h"

CFreeCameraKey::~CFreeCameraKey()
{
    delete CControlledCamera::GetExisting();
}

bool CFreeCameraKey::OnKeyDown(WPARAM virtualKey, Scene& scene)
{
    if (virtualKey == VK_F2)
    {
        scene.SetActiveCamera(CControlledCamera::GetInstance(scene.GetActiveCamera()));
        return true;
    }
    CControlledCamera* pControlled = CControlledCamera::GetExisting();
    Camera* pActive = scene.GetActiveCamera();
    // The name check confirms the scene still shows the controlled camera.
    if (pControlled && pActive && pActive->GetName() == "ControlledCamera")
        return pControlled->IsControlKey(static_cast<int>(virtualKey));
    return false;
}
