// The baseline of a scene load: what any reader of a pack must do.
#pragma once

#include <windows.h>

#include <d3d9.h>

namespace Bench
{
// Seconds to parse the pack's bytes from the main storage and make a texture
// of every image in it with D3DX; 0 when the pack cannot be opened.
double TimeParseAndCreateTextures(IDirect3DDevice9* pDevice, const char* packName);
}  // namespace Bench
