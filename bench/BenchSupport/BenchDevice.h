// The Direct3D 9 device of a benchmark program: a hidden window and a
// windowed HAL device with an X8R8G8B8 back buffer and D24S8 depth.
#pragma once

#include <windows.h>

#include <d3d9.h>

namespace Bench
{
// Null when no device can be made.
IDirect3DDevice9* CreateDevice(UINT width, UINT height);
// Gives back the device and its Direct3D object.
void ReleaseDevice();
}  // namespace Bench
