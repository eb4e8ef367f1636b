/*
 * Checks the D3D helper functions one by one against a real device and small temporary files.
 * Material and light set-up, the six cube-map view matrices, colour keying in three texture
 * formats, texture and vertex-shader loading, and the cursor-driven rotation each get their own
 * test. The loading tests write good, cut, garbled and missing files into a fresh folder and
 * expect each broken one to fail, leave its out pointer null and register no texture memory. Tests
 * that need no device run as plain TEST; the rest use the CGraphicsTest fixture.
 */
#include <cmath>
#include <string>
#include <vector>

#include "Graphics/D3DHelpers.h"
#include "Graphics/ResourceManager.h"
#include "GraphicsTest.h"
#include "TestSupport/TestFiles.h"

namespace
{
TEST(D3DHelpersTest, MaterialsAndLights)
{
    D3DMATERIAL9 material;
    // Filled with 0x55 so any field InitMaterial left alone would be garbage; the zero checks
    // prove it writes specular, emissive and power.
    memset(&material, 0x55, sizeof(material));
    InitMaterial(material, 0.1f, 0.2f, 0.3f, 0.4f);
    // The one colour goes into both diffuse and ambient, alpha included.
    EXPECT_EQ(material.Diffuse.r, 0.1f);
    EXPECT_EQ(material.Ambient.a, 0.4f);
    EXPECT_EQ(material.Ambient.g, 0.2f);
    EXPECT_EQ(material.Specular.r, 0.0f);
    EXPECT_EQ(material.Emissive.b, 0.0f);
    EXPECT_EQ(material.Power, 0.0f);

    struct TLightCase
    {
        D3DLIGHTTYPE type;
        float x, y, z;
        float dx, dy, dz;
    };
    // Each expected direction is the normalised position: (3, 4, 0) / 5 = (0.6, 0.8, 0), (0, -2,
    // 0) / 2 = (0, -1, 0), and (1, 1, 1) / sqrt 3 gives 0.57735 per axis.
    static const TLightCase s_Cases[] = {
        {D3DLIGHT_DIRECTIONAL, 3.0f, 4.0f, 0.0f, 0.6f, 0.8f, 0.0f},
        {D3DLIGHT_POINT, 0.0f, -2.0f, 0.0f, 0.0f, -1.0f, 0.0f},
        {D3DLIGHT_SPOT, 1.0f, 1.0f, 1.0f, 0.57735026f, 0.57735026f, 0.57735026f},
    };
    for (const TLightCase& c : s_Cases)
    {
        D3DLIGHT9 light;
        memset(&light, 0x55, sizeof(light));
        InitLight(light, c.type, c.x, c.y, c.z);
        EXPECT_EQ(light.Type, c.type);
        EXPECT_EQ(light.Position.x, c.x);
        EXPECT_EQ(light.Position.y, c.y);
        EXPECT_NEAR(light.Direction.x, c.dx, 1e-6);
        EXPECT_NEAR(light.Direction.y, c.dy, 1e-6);
        EXPECT_NEAR(light.Direction.z, c.dz, 1e-6);
        EXPECT_EQ(light.Diffuse.r, 1.0f);
        EXPECT_EQ(light.Diffuse.a, 0.0f);
        EXPECT_EQ(light.Specular.r, 0.0f);
        EXPECT_EQ(light.Range, 1000.0f);
        EXPECT_EQ(light.Attenuation0, 0.0f);
    }
}

TEST(D3DHelpersTest, CubeFacesLookAlongTheirAxes)
{
    static const D3DXVECTOR3 s_Axes[6] = {
        D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(-1, 0, 0), D3DXVECTOR3(0, 1, 0),
        D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, -1),
    };
    // The face's up in the world: what the view turns into +y.
    static const D3DXVECTOR3 s_Ups[6] = {
        D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, -1),
        D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 1, 0),
    };
    for (DWORD face = 0; face < 6; ++face)
    {
        D3DXMATRIX view;
        GetCubeMapViewMatrix(&view, face);
        D3DXVECTOR3 forward, up;
        // TransformNormal leaves out translation, so only the rotation of the view is checked
        // here.
        D3DXVec3TransformNormal(&forward, &s_Axes[face], &view);
        D3DXVec3TransformNormal(&up, &s_Ups[face], &view);
        // Each face's axis must become view +z and its up must become view +y.
        EXPECT_NEAR(forward.z, 1.0f, 1e-6) << face;
        EXPECT_NEAR(up.y, 1.0f, 1e-6) << face;
        // Centred on the origin.
        EXPECT_NEAR(view._41, 0.0f, 1e-6);
        EXPECT_NEAR(view._43, 0.0f, 1e-6);
    }
}

class D3DHelpersDeviceTest : public CGraphicsTest
{
};

TEST_F(D3DHelpersDeviceTest, ColorKeyInEachKeyedFormat)
{
    struct TKeyCase
    {
        D3DFORMAT format;
        unsigned bytes;
        uint32_t keyed;  // the key in the texture's format
    };
    // Worked numbers for key 0x12FF8040 (alpha 12, red FF, green 80, blue 40): four top bits give
    // F, 8, 4 with opaque F, 0xFF84; five top bits give 11111, 10000, 01000 behind an opaque 1,
    // 0xFE08.
    static const TKeyCase s_Cases[] = {
        {D3DFMT_A8R8G8B8, 4, 0x12FF8040u},
        // Top four bits of red, green, blue, opaque.
        {D3DFMT_A4R4G4B4, 2, 0xFF84u},
        // Top five bits of each, opaque.
        {D3DFMT_A1R5G5B5, 2, 0xFE08u},
    };
    const D3DCOLOR key = 0x12FF8040;
    for (const TKeyCase& c : s_Cases)
    {
        IDirect3DTexture9* pTexture = nullptr;
        // Scratch pool, so the 4 x 2 texture can be locked and written directly.
        ASSERT_EQ(m_pRealDevice->CreateTexture(4, 2, 1, 0, c.format, D3DPOOL_SCRATCH, &pTexture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        pTexture->LockRect(0, &locked, nullptr, 0);
        for (UINT y = 0; y < 2; ++y)
        {
            for (UINT x = 0; x < 4; ++x)
            {
                // Checkerboard: odd x + y holds the key, even holds the key with its low bit
                // flipped, which shows the match is exact.
                const uint32_t value = (x + y) % 2 ? c.keyed : c.keyed ^ 1;
                memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * c.bytes, &value, c.bytes);
            }
        }
        pTexture->UnlockRect(0);
        EXPECT_EQ(SetTextureColorKey(pTexture, key), S_OK);
        pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
        for (UINT y = 0; y < 2; ++y)
        {
            for (UINT x = 0; x < 4; ++x)
            {
                uint32_t value = 0;
                memcpy(&value, static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * c.bytes, c.bytes);
                // Keyed pixels become 0 and the others keep their value.
                EXPECT_EQ(value, (x + y) % 2 ? 0u : c.keyed ^ 1) << c.format << " " << x << ", " << y;
            }
        }
        pTexture->UnlockRect(0);
        pTexture->Release();
    }

    IDirect3DTexture9* pOther = nullptr;
    ASSERT_EQ(m_pRealDevice->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_SCRATCH, &pOther, nullptr), D3D_OK);
    // R5G6B5 is not one of the keyed formats, so the call fails.
    EXPECT_EQ(SetTextureColorKey(pOther, key), E_FAIL);
    pOther->Release();
    IDirect3DTexture9* pUnlockable = nullptr;
    ASSERT_EQ(m_pRealDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pUnlockable, nullptr),
              D3D_OK);
    // A default-pool texture cannot be locked, so this fails too.
    EXPECT_EQ(SetTextureColorKey(pUnlockable, key), E_FAIL);
    pUnlockable->Release();
    EXPECT_EQ(SetTextureColorKey(nullptr, key), E_FAIL);
}

TEST_F(D3DHelpersDeviceTest, LoadsTextureFilesAndRefusesCutOnes)
{
    const std::string folder = TestFiles::MakeCleanFolder("texture-files");
    IDirect3DTexture9* pSource = nullptr;
    ASSERT_EQ(m_pRealDevice->CreateTexture(32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pSource, nullptr), D3D_OK);
    const std::string path = folder + "\\leaf.png";
    // A real PNG on disk for the loader to read.
    ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_PNG, pSource, nullptr), D3D_OK);
    pSource->Release();

    const unsigned managerBefore = CResourceManager::GetInstance()->GetTextureMemory();
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(LoadTextureFile(m_pDevice, path.c_str(), &pTexture, D3DFMT_A8R8G8B8), D3D_OK);
    D3DSURFACE_DESC desc;
    pTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    // A full chain down to 1 x 1.
    EXPECT_EQ(pTexture->GetLevelCount(), 6u);
    // The manager grows by exactly this texture's size.
    EXPECT_EQ(CResourceManager::GetInstance()->GetTextureMemory() - managerBefore,
              CStateManager::GetTextureMemorySize(pTexture));
    pTexture->Release();
    const unsigned managerAfter = CResourceManager::GetInstance()->GetTextureMemory();

    const std::string contents = TestFiles::ReadFile(path);
    // Empty, 8 bytes, and half the file.
    for (size_t length : {size_t(0), size_t(8), contents.size() / 2})
    {
        const std::string cut = folder + "\\cut" + std::to_string(length) + ".png";
        ASSERT_TRUE(TestFiles::WriteFile(cut, contents.substr(0, length)));
        pTexture = nullptr;
        EXPECT_TRUE(FAILED(LoadTextureFile(m_pDevice, cut.c_str(), &pTexture))) << length;
        // On failure the out pointer stays null.
        EXPECT_EQ(pTexture, nullptr);
    }
    EXPECT_TRUE(FAILED(LoadTextureFile(m_pDevice, (folder + "\\missing.png").c_str(), &pTexture)));
    // Failures register nothing.
    EXPECT_EQ(CResourceManager::GetInstance()->GetTextureMemory(), managerAfter);
}

TEST_F(D3DHelpersDeviceTest, AssemblesVertexShadersFromFilesAndRefusesBrokenOnes)
{
    const std::string folder = TestFiles::MakeCleanFolder("shader-files");
    const std::string good = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
    struct TShaderCase
    {
        const char* name;
        std::string text;
        bool bOk;
    };
    // The cut case keeps 20 characters, ending just after "dcl_position " with no register, and
    // the unknown case uses an opcode the assembler rejects.
    const TShaderCase cases[] = {
        {"good.vsh", good, true},
        {"empty.vsh", "", false},
        {"cut.vsh", good.substr(0, 20), false},
        {"garbage.vsh", std::string(200, '\x7F'), false},
        {"unknown.vsh", "vs_1_1\nfrobnicate r0, v0\n", false},
    };
    for (const TShaderCase& c : cases)
    {
        const std::string path = folder + "\\" + c.name;
        ASSERT_TRUE(TestFiles::WriteFile(path, c.text));
        IDirect3DVertexShader9* pShader = nullptr;
        const HRESULT hr = CreateVertexShaderFromFile(m_pDevice, path.c_str(), &pShader);
        EXPECT_EQ(SUCCEEDED(hr), c.bOk) << c.name;
        EXPECT_EQ(pShader != nullptr, c.bOk) << c.name;
        if (pShader)
            pShader->Release();
    }
    IDirect3DVertexShader9* pShader = nullptr;
    EXPECT_TRUE(FAILED(CreateVertexShaderFromFile(m_pDevice, (folder + "\\missing.vsh").c_str(), &pShader)));
}

TEST_F(D3DHelpersDeviceTest, CursorRotationIsNoneAtTheCentreAndCarriesThePointToTheFront)
{
    HWND hWnd = CD3DTestDevice::GetWindow();
    RECT client;
    ASSERT_TRUE(GetClientRect(hWnd, &client));
    // SetCursorPos takes screen coordinates, so the client point is converted first.
    auto placeCursor = [&](LONG x, LONG y) {
        POINT point = {x, y};
        ClientToScreen(hWnd, &point);
        return SetCursorPos(point.x, point.y) != FALSE;
    };
    ASSERT_TRUE(placeCursor(client.right / 2, client.bottom / 2));
    D3DXQUATERNION rotation = GetRotationFromCursor(hWnd, 1.0f);
    // At the centre the rotation is the identity quaternion.
    EXPECT_EQ(rotation, D3DXQUATERNION(0, 0, 0, 1));

    // Three quarters across, half way down: (0.5, 0) lifted onto the unit
    // sphere. The rotation carries that point to the front, (0, 0, 1).
    ASSERT_TRUE(placeCursor(client.right * 3 / 4, client.bottom / 2));
    rotation = GetRotationFromCursor(hWnd, 1.0f);
    D3DXMATRIX matrix;
    D3DXMatrixRotationQuaternion(&matrix, &rotation);
    // The lifted point's z is sqrt(1 - 0.5 * 0.5), which puts it on the unit sphere.
    const D3DXVECTOR3 point(0.5f, 0.0f, std::sqrt(0.75f));
    D3DXVECTOR3 moved;
    D3DXVec3TransformNormal(&moved, &point, &matrix);
    EXPECT_NEAR(moved.x, 0.0f, 1e-5);
    EXPECT_NEAR(moved.y, 0.0f, 1e-5);
    EXPECT_NEAR(moved.z, 1.0f, 1e-5);

    // Far out, on the hyperbola: still a unit rotation about an axis in
    // the screen plane.
    ASSERT_TRUE(placeCursor(client.right - 1, 0));
    rotation = GetRotationFromCursor(hWnd, 1.0f);
    EXPECT_NEAR(D3DXQuaternionLength(&rotation), 1.0f, 1e-5);
    // A zero z part means the axis lies in the screen plane; w below 0.99 means a real turn, not a
    // sliver.
    EXPECT_NEAR(rotation.z, 0.0f, 1e-6);
    EXPECT_LT(rotation.w, 0.99f);
}
}  // namespace
