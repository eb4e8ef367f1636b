// The free-camera key of the application frame: F2 hands the view to the
// controlled camera, which then claims its own keys. The frame's key routing
// calls it; it holds the single controlled camera and deletes it at exit,
// which writes the saved views.
#pragma once

#include <windows.h>

class Scene;

class CFreeCameraKey
{
public:
    CFreeCameraKey() = default;
    CFreeCameraKey(const CFreeCameraKey&) = delete;
    CFreeCameraKey& operator=(const CFreeCameraKey&) = delete;
    ~CFreeCameraKey();

    // A WM_KEYDOWN: on F2 the controlled camera is made from the scene's
    // active camera (when it does not exist yet) and becomes the active one;
    // while the active camera is the controlled one, the keys it accepts are
    // handled. True when the key is handled here.
    bool OnKeyDown(WPARAM virtualKey, Scene& scene);
};
