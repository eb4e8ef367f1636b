// The grass ground's cache as the screensaver program carries it (made by
// this build's own code) against the woodland pack it was made from: it
// loads without a line, holds every inner node, and is exactly what the
// grid's code generates and saves.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "GroundTestSupport.h"
#include "Ground/Surface.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/MetaStorage.h"

namespace
{
const char* const CacheName = "Grass_Surface01.bin";

std::string ResourceBytes(const char* name)
{
    Storage::CMetaStorage* pStorage = Storage::GetMainStorage();
    Storage::IStorageFile* pFile = pStorage->OpenFile(name);
    if (!pFile)
        return std::string();
    std::string bytes(static_cast<size_t>(pFile->GetSize()), '\0');
    if (!bytes.empty() && pFile->Read(&bytes[0], static_cast<int>(bytes.size())) != 1)
        bytes.clear();
    pStorage->CloseFile(pFile);
    return bytes;
}

class ShippedSurfaceTest : public testing::Test
{
protected:
    // The woodland loaded once, as the program loads it, its root updated.
    static void SetUpTestSuite()
    {
        s_pScene = GroundTest::LoadWoodland().release();
    }
    static void TearDownTestSuite()
    {
        delete s_pScene;
        s_pScene = nullptr;
    }
    void SetUp() override
    {
        m_pGround = s_pScene->GetGeomObject("Grass_Surface01");
        ASSERT_TRUE(m_pGround);
        m_Shipped = ResourceBytes(CacheName);
        ASSERT_GT(m_Shipped.size(), 52u);
        m_Folder = TestFiles::MakeCleanFolder("shipped-surface");
    }

    static Scene* s_pScene;
    GeomObject* m_pGround = nullptr;
    std::string m_Shipped;
    std::string m_Folder;
};
Scene* ShippedSurfaceTest::s_pScene = nullptr;

TEST_F(ShippedSurfaceTest, TheCacheLoadsWholeWithoutALineAndHoldsEveryInnerNode)
{
    CLogCapture log;
    Surface surface;
    ASSERT_TRUE(surface.Load(CacheName, m_pGround, 60, 60));
    EXPECT_TRUE(log.GetLines().empty()) << log.GetText();
    EXPECT_EQ(0u, (m_Shipped.size() - 52) % 20);
    EXPECT_EQ((m_Shipped.size() - 52) / 20, surface.GetNet().GetNodeCount());
    EXPECT_EQ(60, surface.GetNet().GetCellsX());
    EXPECT_EQ(60, surface.GetNet().GetCellsY());
    for (int r = 1; r <= 59; ++r)
        for (int c = 1; c <= 59; ++c)
            ASSERT_TRUE(surface.GetNode(r, c)) << r << "," << c;

    // The border, where rays meet the ground's edges and corners: what the
    // cache holds there is told for the record.
    int border[4] = {0, 0, 0, 0};  // row 0, row 60, column 0, column 60
    for (int i = 0; i <= 60; ++i)
    {
        border[0] += surface.GetNode(0, i) ? 1 : 0;
        border[1] += surface.GetNode(60, i) ? 1 : 0;
        border[2] += surface.GetNode(i, 0) ? 1 : 0;
        border[3] += surface.GetNode(i, 60) ? 1 : 0;
    }
    std::printf("Grass_Surface01 border nodes of 61: row 0 %d, row 60 %d, column 0 %d, column 60 %d; %u nodes\n",
                border[0], border[1], border[2], border[3], surface.GetNet().GetNodeCount());
    RecordProperty("BorderRow0", border[0]);
    RecordProperty("BorderRow60", border[1]);
    RecordProperty("BorderColumn0", border[2]);
    RecordProperty("BorderColumn60", border[3]);

    // Either count may be taken from the file; another count is another grid.
    Surface anyWidth;
    EXPECT_TRUE(anyWidth.Load(CacheName, m_pGround, 60, 0));
    Surface other;
    EXPECT_FALSE(other.Load(CacheName, m_pGround, 50, 60));
    EXPECT_EQ(1u, log.CountLines("Warning trying to load surface, while object (to generate surface from) is "
                                 "different from hashed. "));
}

TEST_F(ShippedSurfaceTest, TheCacheIsExactlyWhatTheGridsCodeGeneratesAndSaves)
{
    Surface generated;
    ASSERT_TRUE(generated.Generate(m_pGround, 60, 60));
    const std::string path = m_Folder + "\\Generated.bin";
    ASSERT_TRUE(generated.Save(path));
    const std::string mine = TestFiles::ReadFile(path);
    ASSERT_EQ(m_Shipped.size(), mine.size());
    EXPECT_TRUE(m_Shipped == mine) << "the shipped cache differs from this build's own";

    // And round trip: load, compare, save again.
    Surface loaded;
    ASSERT_TRUE(loaded.Load(CacheName, m_pGround, 60, 60));
    GroundTest::ExpectSameGrid(generated, loaded);
    ASSERT_TRUE(loaded.Save(m_Folder + "\\Again.bin"));
    EXPECT_TRUE(mine == TestFiles::ReadFile(m_Folder + "\\Again.bin"));
}
}  // namespace
