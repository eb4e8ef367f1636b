// A diagnostic snapshot of what the device is about to draw with: render and
// texture-stage states as the device reports them, the cached transforms, the
// bound textures as bitmaps, the material and the shaders, written into a
// folder (relative names land in the current folder).
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <string>

// Writes RenderStates.txt, TextureStageStates.txt, Matrices.txt, the texture
// bitmaps, Material.txt and Shaders.txt into folder (created if missing).
// Files that cannot be written are skipped; nothing is reported.
void DumpDeviceState(const std::string& folder);

// Value texts as the dump writes them; "" for a value missing from a state's
// table, "Undefined: <n>" for a state the dump does not know.
std::string RenderStateValueText(D3DRENDERSTATETYPE state, DWORD value);
std::string TextureStageStateValueText(D3DTEXTURESTAGESTATETYPE type, DWORD value);
// The same, read from the device.
std::string GetRenderStateText(IDirect3DDevice9* pDevice, D3DRENDERSTATETYPE state);
std::string GetTextureStageStateText(IDirect3DDevice9* pDevice, DWORD stage, D3DTEXTURESTAGESTATETYPE type);

std::string SamplerStateName(D3DSAMPLERSTATETYPE type);
std::string SamplerStateValueText(D3DSAMPLERSTATETYPE type, DWORD value);
std::string TransformName(D3DTRANSFORMSTATETYPE type);
// Each element "%f", ", " between the elements of a row, a line break after each row.
std::string MatrixToText(const float* pMatrix);
// A pointer as Windows' "%p" writes it (the full width in upper-case hex
// digits): the C run times of the two builds differ, this text does not.
std::string PointerText(const void* p);
// Writes the whole surface as a BMP file; false when D3DX cannot.
bool SaveSurfaceToBmp(IDirect3DSurface9* pSurface, const std::string& path);
