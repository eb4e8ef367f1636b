// Small fixed-function and loading helpers of the device layer.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

// Diffuse = ambient = (r, g, b, a); no specular, no emission.
void InitMaterial(D3DMATERIAL9& material, float r = 0.0f, float g = 0.0f, float b = 0.0f, float a = 1.0f);
// A white light of the type at (x, y, z), pointing along (x, y, z)
// normalised, range 1000.
void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x = 0.0f, float y = 0.0f, float z = 0.0f);

// A managed texture of the file's size with a full mip chain (triangle
// filtered), registered with the texture-resource manager under its name.
HRESULT LoadTextureFile(IDirect3DDevice9* pDevice, const char* fileName, IDirect3DTexture9** ppTexture,
                        D3DFORMAT format = D3DFMT_UNKNOWN);
// Makes every texel of level 0 that equals the colour key (A8R8G8B8, taken
// to the texture's A4R4G4B4 or A1R5G5B5 where needed, opaque) transparent
// black. E_FAIL for other formats or a level that cannot be locked.
HRESULT SetTextureColorKey(IDirect3DTexture9* pTexture, D3DCOLOR colorKey);
// A vertex shader assembled from a file.
HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* pDevice, const char* fileName,
                                   IDirect3DVertexShader9** ppShader);

// The view from the origin through a cube-map face (D3DCUBEMAP_FACES).
void GetCubeMapViewMatrix(D3DXMATRIX* pMatrix, DWORD face);
// A trackball rotation from the cursor's place in the window: none at the
// centre of the client area, more towards its edges.
D3DXQUATERNION GetRotationFromCursor(HWND hWnd, float radius = 1.0f);
