/*
 * Builds test inputs for the grass tests: crossed-card grass samples added to a scene as mesh
 * objects, and grey height maps encoded as uncompressed 24-bit BMP bytes. The fixture's SetUp
 * registers a clean disk folder with the main storage before it creates the scene, so files
 * written by WriteMap can be found through that storage. TearDown releases the scene before it
 * removes the storage.
 */
#include "GrassTestSupport.h"

#include <cmath>
#include <vector>

#include "Engine/Scene.h"
#include "Ground/GroundTestSupport.h"
#include "TestSupport/TestFiles.h"
#include "Utils/MetaStorage.h"

namespace GrassTest
{
GeomObject* AddSample(Scene& scene, const std::string& name, float width, float height, int meshCount, bool empty)
{
    GroundTest::TMesh cards;
    cards.material = "Sample";
    // When empty is set the loop never runs, so every copy of the mesh has no vertices and no
    // indices.
    for (int k = 0; k < 3 && !empty; ++k)
    {
        // The angles 0, pi/3 and 2pi/3 set the cards 60 degrees apart, and each card runs from -d
        // to +d, so the vertices average to the origin.
        const float angle = k * 3.14159265f / 3.0f;
        const float dx = std::cos(angle) * width / 2, dy = std::sin(angle) * width / 2;
        // Indices are 16-bit and offset by this card's first vertex; with 12 vertices in all they
        // stay far below the limit.
        const uint16_t first = static_cast<uint16_t>(cards.vertices.size());
        cards.vertices.push_back({-dx, -dy, 0, 0, 0, 1, 0, 1});
        cards.vertices.push_back({dx, dy, 0, 0, 0, 1, 1, 1});
        cards.vertices.push_back({dx, dy, height, 0, 0, 1, 1, 0});
        cards.vertices.push_back({-dx, -dy, height, 0, 0, 1, 0, 0});
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            cards.indices.push_back(static_cast<uint16_t>(first + i));
    }
    // Each of the meshCount meshes is a copy of the same cards.
    return GroundTest::AddMeshObject(scene, name, std::vector<GroundTest::TMesh>(meshCount, cards),
                                     D3DXVECTOR3(0, 0, 0));
}

std::string GreyBitmap(int width, int height, const std::function<uint8_t(int x, int y)>& level)
{
    // Each 24-bit row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, and (15 +
    // 3) & ~3 = 16.
    const int rowBytes = (3 * width + 3) & ~3;
    const uint32_t dataSize = static_cast<uint32_t>(rowBytes * height);
    // The 54 bytes are the 14-byte file header plus the 40-byte info header; fields that are not
    // written, such as compression and palette size, stay zero.
    std::string bytes(54 + dataSize, '\0');
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, dataSize);
    // Rows are stored bottom up.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const char grey = static_cast<char>(level(x, y));
            // y counts from the top, so y = 0 lands in the last stored row; three equal channel
            // bytes make the pixel grey.
            const size_t at = 54 + static_cast<size_t>(height - 1 - y) * rowBytes + 3 * x;
            bytes[at] = bytes[at + 1] = bytes[at + 2] = grey;
        }
    return bytes;
}
void CGrassTest::SetUp()
{
    CGraphicsTest::SetUp();
    m_Folder = TestFiles::MakeCleanFolder("grass-files");
    m_pStorage.reset(new Storage::CDiskStorage(m_Folder.c_str()));
    Storage::GetMainStorage()->AddStorage(m_pStorage.get(), true);
    m_pScene.reset(new Scene(m_pRealDevice));
    ASSERT_EQ(D3D_OK, m_pRealDevice->GetDeviceCaps(&m_Caps));
}

void CGrassTest::TearDown()
{
    // The scene is released while the folder is still registered with the main storage.
    m_pScene.reset();
    Storage::GetMainStorage()->RemoveStorage(m_pStorage.get());
    CGraphicsTest::TearDown();
}

void CGrassTest::WriteMap(const std::string& name, int width, int height,
                          const std::function<uint8_t(int x, int y)>& level)
{
    ASSERT_TRUE(TestFiles::WriteFile(m_Folder + "\\" + name, GreyBitmap(width, height, level)));
}
}  // namespace GrassTest
