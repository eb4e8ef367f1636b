// The helpers of the DXUtil group that the program itself does not call.
#include <d3dx9.h>

#include <string>
#include <vector>

#include "Graphics/DXUtil.h"
#include "GraphicsTest.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"

namespace
{
// ----------------------------------------------------------------------
// Texts

std::string Narrow(const std::vector<WCHAR>& wide)
{
    // Builds the text from the wide buffer up to its first zero WCHAR, keeping only the low byte
    // of each character. Every case string here is plain ASCII, so nothing is lost.
    std::string text;
    for (WCHAR c : wide)
    {
        if (!c)
            break;
        text += static_cast<char>(c);
    }
    return text;
}

// Each case gives a source, a count, a buffer size and the expected text. The terminator uses one
// of the count's slots: "Tarnholm" with count 5 gives the four characters "Tarn" plus a zero, and
// count 1 leaves room for the zero only. Count -1 with a 9-slot buffer takes the whole 8-character
// string plus its terminator.
TEST(DXUtilTextTest, ConvertsWithinTheCountAndAlwaysTerminates)
{
    struct TCase
    {
        const char* text;
        int count;
        size_t buffer;
        const char* expected;
    };
    static const TCase s_Cases[] = {
        {"Tarnholm", -1, 9, "Tarnholm"},
        {"Tarnholm", 9, 9, "Tarnholm"},
        {"Tarnholm", 5, 5, "Tarn"},
        {"Tarnholm", 1, 1, ""},
        {"", -1, 1, ""},
    };
    for (const TCase& c : s_Cases)
    {
        // Buffers of exactly the count: the sanitizer build sees any write past them.
        std::vector<WCHAR> wide(c.buffer, 0x2A);
        // The buffer is pre-filled with a nonzero value, so the check below proves that the
        // function itself wrote the zero into the last slot rather than finding it there.
        DXUtil::ConvertAnsiToWide(wide.data(), c.text, c.count);
        EXPECT_EQ(Narrow(wide), c.expected) << c.text << " " << c.count;
        EXPECT_EQ(wide[c.buffer - 1], 0) << c.text << " " << c.count;

        // Widens the case text character by character into a zero-terminated source, so that the
        // wide-to-ANSI path is fed the same text as the other two conversions.
        std::vector<WCHAR> source(strlen(c.text) + 1, 0);
        for (size_t i = 0; c.text[i]; ++i)
            source[i] = static_cast<WCHAR>(c.text[i]);
        std::vector<char> ansi(c.buffer, '*');
        DXUtil::ConvertWideToAnsi(ansi.data(), source.data(), c.count);
        EXPECT_STREQ(ansi.data(), c.expected) << c.text << " " << c.count;

        std::vector<char> copy(c.buffer, '*');
        DXUtil::CopyAnsiString(copy.data(), c.text, c.count);
        EXPECT_STREQ(copy.data(), c.expected) << c.text << " " << c.count;
    }

    // A count of 0 or below, or a null pointer: nothing is written.
    std::vector<WCHAR> wide(1, 0x2A);
    // Both one-slot buffers keep their fill values through every call in this block. The final two
    // checks prove that a count of 0 or -2, and a null destination or source, wrote nothing at
    // all.
    std::vector<char> ansi(1, '*');
    for (int count : {0, -2})
    {
        DXUtil::ConvertAnsiToWide(wide.data(), "abc", count);
        DXUtil::ConvertWideToAnsi(ansi.data(), wide.data(), count);
        DXUtil::CopyAnsiString(ansi.data(), "abc", count);
    }
    DXUtil::ConvertAnsiToWide(nullptr, "abc", -1);
    DXUtil::ConvertAnsiToWide(wide.data(), nullptr, 1);
    DXUtil::ConvertWideToAnsi(ansi.data(), nullptr, 1);
    DXUtil::CopyAnsiString(ansi.data(), nullptr, 1);
    EXPECT_EQ(wide[0], 0x2A);
    EXPECT_EQ(ansi[0], '*');
}

// Trace must hand back the HRESULT it was given, unchanged. That holds for success and failure
// codes alike, for a 1000-character message, and for a null file name and null message.
TEST(DXUtilTextTest, TraceReturnsTheCodeWhateverTheMessage)
{
    const std::string longMessage(1000, 'x');
    EXPECT_EQ(DXUtil::Trace(__FILE__, __LINE__, S_OK, "fine"), S_OK);
    EXPECT_EQ(DXUtil::Trace(__FILE__, __LINE__, E_OUTOFMEMORY, longMessage.c_str()), E_OUTOFMEMORY);
    EXPECT_EQ(DXUtil::Trace(nullptr, 0, D3DERR_INVALIDCALL, nullptr), D3DERR_INVALIDCALL);
}

// ----------------------------------------------------------------------
// Fog and device queries

class DXUtilStatesTest : public CGraphicsTest
{
};

// Fog start, end and density are float render states kept as DWORDs. memcpy gives their exact bit
// pattern for comparison without breaking aliasing rules.
DWORD Bits(float value)
{
    DWORD bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// With the linear record, the test expects the density state to read 1.0 even though the record
// holds 0.5. The EXP2 record then sets density 0.25 but leaves the start of 10.0 from the first
// call in place. Range fog stays FALSE although that record's last field is true.
TEST_F(DXUtilStatesTest, FogStatesFromARecord)
{
    const DXUtil::TFog linear = {0x00336699, D3DFOG_LINEAR, 0.5f, 10.0f, 200.0f, false};
    DXUtil::SetFogStates(linear);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGCOLOR), 0x00336699u);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGTABLEMODE), static_cast<DWORD>(D3DFOG_LINEAR));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGSTART), Bits(10.0f));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGEND), Bits(200.0f));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGDENSITY), Bits(1.0f));

    const DXUtil::TFog exp2 = {0x00FFFFFF, D3DFOG_EXP2, 0.25f, 1.0f, 2.0f, true};
    DXUtil::SetFogStates(exp2);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGTABLEMODE), static_cast<DWORD>(D3DFOG_EXP2));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGDENSITY), Bits(0.25f));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGSTART), Bits(10.0f));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_RANGEFOGENABLE), static_cast<DWORD>(FALSE));
    ExpectCacheMatchesDevice();
}

TEST_F(DXUtilStatesTest, GlobalFogIsVertexFog)
{
    // g_GlobalFog is process-wide, so it is saved here and put back at the end. No ASSERT stands
    // in between, so the restore always runs.
    const DXUtil::TFog saved = DXUtil::g_GlobalFog;
    DXUtil::g_GlobalFog = {0x00102030, D3DFOG_EXP, 0.125f, 0.0f, 0.0f, true};
    DXUtil::SetGlobalFogStates();
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(D3DFOG_EXP));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGTABLEMODE), static_cast<DWORD>(D3DFOG_NONE));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGDENSITY), Bits(0.125f));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_RANGEFOGENABLE), static_cast<DWORD>(TRUE));

    // An all-zero record with D3DFOG_NONE must switch fog off entirely through FOGENABLE.
    DXUtil::g_GlobalFog = {0, D3DFOG_NONE, 0.0f, 0.0f, 0.0f, false};
    DXUtil::SetGlobalFogStates();
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
    ExpectCacheMatchesDevice();
    DXUtil::g_GlobalFog = saved;
}

TEST_F(DXUtilStatesTest, BackBufferDescription)
{
    D3DSURFACE_DESC desc;
    // On success the description matches the test device's back buffer: its fixed width and height
    // in X8R8G8B8. An injected GetRenderTarget failure, or a null device, makes the call return
    // false.
    ASSERT_TRUE(DXUtil::GetBackBufferDesc(m_pDevice, &desc));
    EXPECT_EQ(desc.Width, CD3DTestDevice::Width);
    EXPECT_EQ(desc.Height, CD3DTestDevice::Height);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    m_pDevice->FailNext(ED3DCall::GetRenderTarget, D3DERR_NOTFOUND);
    EXPECT_FALSE(DXUtil::GetBackBufferDesc(m_pDevice, &desc));
    EXPECT_FALSE(DXUtil::GetBackBufferDesc(nullptr, &desc));
}

// ----------------------------------------------------------------------
// Textures through the main storage, from whole, cut and hostile files

class DXUtilLoadTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        // Each test gets an emptied folder of its own. The disk storage over it is added to the
        // main storage, so the loaders below find files by bare name.
        m_Folder = TestFiles::MakeCleanFolder("storage-textures");
        m_pStorage = new Storage::CDiskStorage(m_Folder.c_str());
        Storage::GetMainStorage()->AddStorage(m_pStorage, true);
    }
    void TearDown() override
    {
        // The storage is removed from the main storage before it is deleted, so the main storage
        // keeps no pointer to freed memory.
        Storage::GetMainStorage()->RemoveStorage(m_pStorage);
        delete m_pStorage;
        CGraphicsTest::TearDown();
    }

    // A BMP file written by D3DX from a 16 x 8 texture whose texel (x, y) is
    // opaque (x, y, 0).
    std::string SaveBitmap(const char* name)
    {
        // Rows are written through locked.Pitch, which can exceed 16 × 4 bytes. The return is the
        // saved file's bytes, or an empty string if the texture could not be made.
        IDirect3DTexture9* pTexture = nullptr;
        EXPECT_EQ(m_pRealDevice->CreateTexture(16, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr),
                  D3D_OK);
        if (!pTexture)
            return std::string();
        D3DLOCKED_RECT locked;
        pTexture->LockRect(0, &locked, nullptr, 0);
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 16; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = Texel(x, y);
        pTexture->UnlockRect(0);
        const std::string path = m_Folder + "\\" + name;
        EXPECT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_BMP, pTexture, nullptr), D3D_OK);
        pTexture->Release();
        return TestFiles::ReadFile(path);
    }

    // An uncompressed A8R8G8B8 DDS file of one level, or six faces of one
    // (D3DX here cannot write DDS).
    std::string SaveDDS(const char* name, UINT width, UINT height, bool bCube)
    {
        // The DDS magic plus the 124-byte header make 32 DWORDs, or 128 bytes, ahead of the texel
        // data.
        uint32_t header[32] = {};
        memcpy(&header[0], "DDS ", 4);
        header[1] = 124;                                // header size
        header[2] = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000;     // caps, height, width, pitch, pixel format
        header[3] = height;
        header[4] = width;
        header[5] = width * 4;                          // pitch
        header[19] = 32;                                // pixel format size
        header[20] = 0x40 | 0x1;                        // RGB with alpha
        header[22] = 32;                                // bits
        header[23] = 0x00FF0000;
        header[24] = 0x0000FF00;
        header[25] = 0x000000FF;
        header[26] = 0xFF000000;
        header[27] = 0x1000 | (bCube ? 0x8 : 0);        // texture (complex for a cube)
        header[28] = bCube ? 0x200 | 0xFC00 : 0;        // cube map with all six faces
        std::string contents(reinterpret_cast<const char*>(header), sizeof(header));
        for (int face = 0; face < (bCube ? 6 : 1); ++face)
        {
            for (UINT y = 0; y < height; ++y)
            {
                for (UINT x = 0; x < width; ++x)
                {
                    // Each cube face adds its index to the low byte so the faces differ. For
                    // example, face 2 at texel (1, 1) holds 0xFF010100 + 2 = 0xFF010102.
                    const uint32_t texel = Texel(x, y) + face;
                    contents.append(reinterpret_cast<const char*>(&texel), 4);
                }
            }
        }
        EXPECT_TRUE(TestFiles::WriteFile(m_Folder + "\\" + name, contents));
        return contents;
    }

    // Puts x in red and y in green, with full alpha and zero blue. For example, Texel(5, 3) is
    // 0xFF050300, the value checked after the DDS load.
    static uint32_t Texel(UINT x, UINT y) { return 0xFF000000u | x << 16 | y << 8; }

    // Cut copies of a file (nothing, a byte, the header only, half, all but
    // one byte) and two hostile ones (its header over garbage, garbage).
    std::vector<std::string> HostileCopies(const std::string& name, const std::string& contents)
    {
        std::vector<std::string> names;
        // For the 16 × 8 DDS file (128 + 512 = 640 bytes), the cut lengths are 0, 1, 16, 320 and
        // 639.
        const size_t lengths[] = {0, 1, 16, contents.size() / 2, contents.size() - 1};
        for (size_t length : lengths)
        {
            const std::string cut = "cut" + std::to_string(length) + "-" + name;
            EXPECT_TRUE(TestFiles::WriteFile(m_Folder + "\\" + cut, contents.substr(0, length)));
            names.push_back(cut);
        }
        // The hostile copy keeps the first 64 bytes and then adds 4096 filler bytes. In the DDS
        // header, bytes 12 to 23 are the height, width and pitch words, and each is overwritten
        // with 0x7F bytes.
        std::string headerOverGarbage = contents.substr(0, 64);
        for (size_t i = 0; i < 4096; ++i)
            headerOverGarbage += static_cast<char>(0xFF - i % 7);
        // Claim an enormous image in the size fields a header keeps early on.
        for (size_t i = 12; i < 24 && i < headerOverGarbage.size(); ++i)
            headerOverGarbage[i] = static_cast<char>(0x7F);
        EXPECT_TRUE(TestFiles::WriteFile(m_Folder + "\\huge-" + name, headerOverGarbage));
        names.push_back("huge-" + name);
        // Three hundred copies of a single byte, with no valid header of any kind.
        EXPECT_TRUE(TestFiles::WriteFile(m_Folder + "\\garbage-" + name, std::string(300, '\x5A')));
        names.push_back("garbage-" + name);
        return names;
    }

    std::string m_Folder;
    Storage::CDiskStorage* m_pStorage = nullptr;
};

TEST_F(DXUtilLoadTest, LoadsWholeFilesAndRefusesCutOrHostileOnes)
{
    const std::string bmp = SaveBitmap("picture.bmp");
    const std::string dds = SaveDDS("picture.dds", 16, 8, false);
    // The bitmap must exceed 64 bytes, so that the 64-byte header copy and the cut lengths are all
    // shorter than the whole file.
    ASSERT_GT(bmp.size(), 64u);

    // The cache's count of loaded texture memory must grow, which shows that the load is accounted
    // through the cache.
    const unsigned loadedBefore = m_pCache->GetLoadedTextureMemory();
    IDirect3DTexture9* pTexture = DXUtil::LoadTextureFromStorage("picture.bmp");
    ASSERT_NE(pTexture, nullptr);
    D3DSURFACE_DESC desc;
    pTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 8u);
    EXPECT_GT(m_pCache->GetLoadedTextureMemory(), loadedBefore);
    pTexture->Release();

    D3DXIMAGE_INFO info = {};
    // D3DX_DEFAULT keeps the file's size. With one level, A8R8G8B8 in system memory and no
    // filtering, the texels arrive unchanged, so texel (5, 3) can be compared exactly with
    // 0xFF050300.
    pTexture = DXUtil::LoadTextureFromStorageEx("picture.dds", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8,
                                                D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE, D3DX_FILTER_NONE, &info);
    ASSERT_NE(pTexture, nullptr);
    EXPECT_EQ(info.Width, 16u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + 3 * locked.Pitch)[5],
              0xFF050300u);
    pTexture->UnlockRect(0);
    pTexture->Release();

    // A name the storage lacks, and a null name, both give a null texture.
    EXPECT_EQ(DXUtil::LoadTextureFromStorage("missing.bmp"), nullptr);
    EXPECT_EQ(DXUtil::LoadTextureFromStorage(nullptr), nullptr);
    for (const std::string& name : HostileCopies("picture.bmp", bmp))
        EXPECT_EQ(DXUtil::LoadTextureFromStorage(name.c_str()), nullptr) << name;
    for (const std::string& name : HostileCopies("picture.dds", dds))
    {
        // D3DFMT_UNKNOWN keeps the file's own format, and a null info pointer is accepted. Every
        // cut or hostile DDS must still fail.
        EXPECT_EQ(DXUtil::LoadTextureFromStorageEx(name.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                                   D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, nullptr),
                  nullptr)
            << name;
    }
}

TEST_F(DXUtilLoadTest, LoadsCubeTextures)
{
    // An 8 × 8 DDS with all six faces. Level 0 reports the width of the faces.
    const std::string cube = SaveDDS("sky.dds", 8, 8, true);
    IDirect3DCubeTexture9* pCube = DXUtil::LoadCubeTextureFromStorage("sky.dds");
    ASSERT_NE(pCube, nullptr);
    D3DSURFACE_DESC desc;
    pCube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 8u);
    pCube->Release();

    EXPECT_EQ(DXUtil::LoadCubeTextureFromStorage("missing.dds"), nullptr);
    // The cube loader must refuse the same cut and hostile copies that the plain loaders refuse.
    for (const std::string& name : HostileCopies("sky.dds", cube))
        EXPECT_EQ(DXUtil::LoadCubeTextureFromStorage(name.c_str()), nullptr) << name;
}
}  // namespace
