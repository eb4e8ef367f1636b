/*
 * Fills fixed-function material and light structures, loads textures and vertex shaders from
 * files, and builds cube-map view matrices and cursor-driven trackball rotations. The functions
 * keep no state of their own and do not call one another. A loaded texture is handed to the
 * texture-resource manager. The colour key is applied by locking level 0 of an existing texture
 * and rewriting its texels in place.
 */
#include "Graphics/D3DHelpers.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Graphics/ResourceManager.h"

void InitMaterial(D3DMATERIAL9& material, float r, float g, float b, float a)
{
    // Zeroing first leaves specular, emissive and power at 0, so only diffuse and ambient carry
    // the colour.
    memset(&material, 0, sizeof(material));
    material.Diffuse.r = material.Ambient.r = r;
    material.Diffuse.g = material.Ambient.g = g;
    material.Diffuse.b = material.Ambient.b = b;
    material.Diffuse.a = material.Ambient.a = a;
}

void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z)
{
    // Zeroing first leaves attenuation and the spot angles at 0. Only the type, white diffuse,
    // position, direction and range are set.
    memset(&light, 0, sizeof(light));
    light.Type = type;
    light.Diffuse.r = light.Diffuse.g = light.Diffuse.b = 1.0f;
    const D3DXVECTOR3 position(x, y, z);
    light.Position = position;
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &position);
    light.Direction = direction;
    light.Range = 1000.0f;
}

HRESULT LoadTextureFile(IDirect3DDevice9* pDevice, const char* fileName, IDirect3DTexture9** ppTexture,
                        D3DFORMAT format)
{
    if (!pDevice || !fileName || !ppTexture)
        return D3DERR_INVALIDCALL;
    // D3DX_DEFAULT for width, height and mip levels takes the file's size and a full mip chain.
    // The header's default of D3DFMT_UNKNOWN keeps the file's own format.
    const HRESULT hr = D3DXCreateTextureFromFileExA(pDevice, fileName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                    format, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE,
                                                    D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, ppTexture);
    // A texture is registered only when it was created, and it is filed under the file name
    // exactly as passed.
    if (SUCCEEDED(hr))
        CResourceManager::GetInstance()->AddTexture(fileName, *ppTexture);
    return hr;
}

namespace
{
// Each row is reached through the lock's pitch, which can be wider than width texels. Every texel
// equal to the key becomes 0, which is transparent black.
template <class TTexel>
void ClearKeyedTexels(const D3DLOCKED_RECT& locked, UINT width, UINT height, TTexel key)
{
    for (UINT y = 0; y < height; ++y)
    {
        TTexel* pRow = reinterpret_cast<TTexel*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < width; ++x)
        {
            if (pRow[x] == key)
                pRow[x] = 0;
        }
    }
}
}  // namespace

HRESULT SetTextureColorKey(IDirect3DTexture9* pTexture, D3DCOLOR colorKey)
{
    if (!pTexture)
        return E_FAIL;
    D3DSURFACE_DESC desc;
    if (FAILED(pTexture->GetLevelDesc(0, &desc)))
        return E_FAIL;
    const DWORD red = (colorKey >> 16) & 0xFF;
    const DWORD green = (colorKey >> 8) & 0xFF;
    const DWORD blue = colorKey & 0xFF;
    DWORD key;
    switch (desc.Format)
    {
    case D3DFMT_A4R4G4B4:
        // The key's 8-bit channels are cut down to the texel's bit widths, with the alpha field
        // all ones, so only opaque texels match. For key 0x00FF8040, A4R4G4B4 gives
        // 0xF000|0xF00|0x80|0x4 = 0xFF84, and A1R5G5B5 gives 0x8000|31<<10|16<<5|8 = 0xFE08.
        key = 0xF000 | (red >> 4) << 8 | (green >> 4) << 4 | (blue >> 4);
        break;
    case D3DFMT_A1R5G5B5:
        key = 0x8000 | (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
        break;
    case D3DFMT_A8R8G8B8:
        // The key is taken as is, alpha byte included, so in this format a texel's alpha must
        // match the key's too.
        key = colorKey;
        break;
    default:
        return E_FAIL;
    }
    D3DLOCKED_RECT locked;
    // Only level 0 is locked and rewritten; the other mip levels keep the keyed colour.
    if (FAILED(pTexture->LockRect(0, &locked, nullptr, 0)))
        return E_FAIL;
    if (desc.Format == D3DFMT_A8R8G8B8)
        ClearKeyedTexels<uint32_t>(locked, desc.Width, desc.Height, key);
    else
        ClearKeyedTexels<uint16_t>(locked, desc.Width, desc.Height, static_cast<uint16_t>(key));
    pTexture->UnlockRect(0);
    return S_OK;
}

HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* pDevice, const char* fileName,
                                   IDirect3DVertexShader9** ppShader)
{
    if (!pDevice || !fileName || !ppShader)
        return D3DERR_INVALIDCALL;
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    HRESULT hr = D3DXAssembleShaderFromFileA(fileName, nullptr, nullptr, 0, &pCode, &pErrors);
    // An assembly that reports success but yields no code is turned into E_FAIL, so the caller
    // never gets a success code without a shader.
    if (SUCCEEDED(hr) && pCode)
        hr = pDevice->CreateVertexShader(static_cast<const DWORD*>(pCode->GetBufferPointer()), ppShader);
    else if (SUCCEEDED(hr))
        hr = E_FAIL;
    // Both buffers are released on every path, and the assembler's error text is not passed on.
    if (pCode)
        pCode->Release();
    if (pErrors)
        pErrors->Release();
    return hr;
}

void GetCubeMapViewMatrix(D3DXMATRIX* pMatrix, DWORD face)
{
    // The faces are indexed in D3DCUBEMAP_FACES order: +X, -X, +Y, -Y, +Z, -Z. The +Y and -Y faces
    // use -Z and +Z as up, because an up vector cannot be parallel to the view direction.
    static const D3DXVECTOR3 s_Directions[6] = {
        D3DXVECTOR3(1.0f, 0.0f, 0.0f),  D3DXVECTOR3(-1.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f),
        D3DXVECTOR3(0.0f, -1.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f),  D3DXVECTOR3(0.0f, 0.0f, -1.0f),
    };
    static const D3DXVECTOR3 s_Ups[6] = {
        D3DXVECTOR3(0.0f, 1.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, -1.0f),
        D3DXVECTOR3(0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f),
    };
    if (!pMatrix)
        return;
    // A face number above 5 falls back to +X, so the tables are never indexed past their end.
    if (face > 5)
        face = 0;
    const D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
    D3DXMatrixLookAtLH(pMatrix, &eye, &s_Directions[face], &s_Ups[face]);
}

D3DXQUATERNION GetRotationFromCursor(HWND hWnd, float radius)
{
    // This identity quaternion is returned unchanged when the cursor or window cannot be read,
    // when the client area is empty, or when radius is not positive (NaN included).
    D3DXQUATERNION rotation(0.0f, 0.0f, 0.0f, 1.0f);
    POINT cursor;
    RECT client;
    if (!GetCursorPos(&cursor) || !ScreenToClient(hWnd, &cursor) || !GetClientRect(hWnd, &client) ||
        client.right <= 0 || client.bottom <= 0 || !(radius > 0.0f))
        return rotation;
    // -1..1 across the client area, y upwards.
    const float x = 2.0f * cursor.x / client.right - 1.0f;
    const float y = 1.0f - 2.0f * cursor.y / client.bottom;
    // At the exact centre the cross product below would be zero, so no rotation is made.
    if (x == 0.0f && y == 0.0f)
        return rotation;
    // Onto the sphere of the radius near the centre, onto the hyperbola that
    // meets it beyond (no edge where the sphere ends).
    const float distance = std::sqrt(x * x + y * y);
    // The two pieces meet at distance r/√2, where both give z = r/√2. With radius 1, distance 0.5
    // gives z = sqrt(0.75) ≈ 0.866, and distance 1 gives z = 1/2 = 0.5.
    const float z = distance < radius * 0.7071067811865476f ? std::sqrt(radius * radius - distance * distance)
                                                            : radius * radius / (2.0f * distance);
    const D3DXVECTOR3 point(x, y, z);
    const D3DXVECTOR3 front(0.0f, 0.0f, radius);
    D3DXVECTOR3 axis;
    // The axis is perpendicular to both the cursor point and the front pole (0, 0, radius).
    D3DXVec3Cross(&axis, &point, &front);
    const D3DXVECTOR3 chord = front - point;
    // Half the chord to the front pole, divided by the radius, is the sine of half the angle
    // between them, hence the angle 2·asin(t). With a small radius, points on the hyperbola can
    // lie more than a diameter away, so t is clamped to keep asin in range.
    float t = D3DXVec3Length(&chord) / (2.0f * radius);
    if (t > 1.0f)
        t = 1.0f;
    D3DXQuaternionRotationAxis(&rotation, &axis, 2.0f * std::asin(t));
    return rotation;
}
