// The grid's cache file: round trips, and truncated, hostile and foreign
// files in a storage folder (one line each, nothing read past the data,
// nothing kept of a refused file); the build step's refusals.
#include <windows.h>

#include <d3dx9.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "GroundTestSupport.h"
#include "Ground/Surface.h"
#include "Ground/SurfaceCacheMaker.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"

using namespace GroundTest;

namespace
{
// Each refused file must log exactly one of these texts and nothing else; the table compares whole
// log lines, so the trailing space belongs to the expected text.
const std::string BadFormat = "Error while loading surface, bad surface format. ";
const std::string BadVersion = "Error while loading surface, bad surface file header version. ";
const std::string OtherObject =
    "Warning trying to load surface, while object (to generate surface from) is different from hashed. ";
// Written into header and height fields to check that non-finite floats in a cache are refused as
// a bad format.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();

// Overwrites sizeof(T) bytes in place; offset + sizeof(T) must already lie inside bytes, because
// memcpy does not grow the string.
template <class T>
void Put(std::string& bytes, size_t offset, T value)
{
    std::memcpy(&bytes[offset], &value, sizeof value);
}

// Appends the value's raw in-memory bytes, so the layout follows the host's type sizes and byte
// order; int32_t and float each add 4 bytes.
template <class T>
void Append(std::string& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// One record is 20 bytes: row, column, x, y, z. That is why a cache's record count is (size - 52)
// / 20.
void AppendRecord(std::string& bytes, int32_t row, int32_t column, float x, float y, float z)
{
    Append(bytes, row);
    Append(bytes, column);
    Append(bytes, x);
    Append(bytes, y);
    Append(bytes, z);
}

// A cache of (cells + 1)^2 nodes over (0, 0) to (size, size) with the
// heights given, for the object-less hash.
std::string MakeCache(float size, int32_t cells, float (*height)(int32_t row, int32_t column))
{
    // The 52-byte header: format word at 0, version word at 4, three hash words at 8 to 19, six
    // floats at 20 to 43, then the two cell counts at 44 and 48. The table's offsets patch these
    // fields: 20 and 24 are the sizes, and 36 is origin X.
    std::string bytes;
    Append(bytes, int32_t(0));
    Append(bytes, int32_t(1));
    // Load is given a null object for these files, so the header carries the hash of no object.
    for (uint32_t word : Surface::ComputeHash(nullptr).m_Words)
        Append(bytes, word);
    // The sizes, the cell width and height from size / cells, and the origin. For example, 4e-30
    // over 4 cells gives cells of 1e-30.
    for (float value : {size, size, size / cells, size / cells, 0.0f, 0.0f})
        Append(bytes, value);
    Append(bytes, cells);
    Append(bytes, cells);
    // Columns outer and rows inner, the order Save writes. x and y stay 0: the "a record's x and
    // y" case expects a loaded grid equal to the generated one even with those fields altered.
    for (int32_t c = 0; c <= cells; ++c)
        for (int32_t r = 0; r <= cells; ++r)
            AppendRecord(bytes, r, c, 0.0f, 0.0f, height(r, c));
    return bytes;
}

class SurfaceCacheTest : public testing::Test
{
protected:
    // A disk storage over a fresh folder is added to the main storage, so Load finds a cache by
    // bare name ("Holed.bin"), while Save and ReadFile take the full path.
    void SetUp() override
    {
        m_Folder = TestFiles::MakeCleanFolder("surface-cache");
        m_pStorage.reset(new Storage::CDiskStorage(m_Folder.c_str()));
        Storage::GetMainStorage()->AddStorage(m_pStorage.get(), true);
        // 4 x 4 cells of side 2 without the four squares around (4, 4). Node (2, 2) gets no hit,
        // so 25 - 1 = 24 records and 52 + 24 * 20 = 532 bytes.
        m_pGround = AddGround(m_Scene, "Holed", 0, 0, 4, 2.0f, TiltedPlane, {{1, 1}, {1, 2}, {2, 1}, {2, 2}});
        ASSERT_TRUE(m_Generated.Generate(m_pGround, 4, 4));
        ASSERT_TRUE(m_Generated.Save(Path("Holed.bin")));
        m_Bytes = TestFiles::ReadFile(Path("Holed.bin"));
        ASSERT_EQ(52u + 24u * 20u, m_Bytes.size());
    }
    // Without this, the folder would stay in the main storage and later tests could find its
    // files.
    void TearDown() override { Storage::GetMainStorage()->RemoveStorage(m_pStorage.get()); }

    std::string Path(const std::string& name) const { return m_Folder + "\\" + name; }

    Scene m_Scene{nullptr};
    GeomObject* m_pGround = nullptr;
    Surface m_Generated;
    std::string m_Bytes;
    std::string m_Folder;
    std::unique_ptr<Storage::CDiskStorage> m_pStorage;
};

TEST_F(SurfaceCacheTest, AGeneratedGridSavesLoadsAndSavesAgainByteForByte)
{
    CLogCapture log;
    Surface loaded;
    ASSERT_TRUE(loaded.Load("Holed.bin", m_pGround, 4, 4));
    EXPECT_TRUE(loaded.IsInitialized());
    EXPECT_EQ(m_pGround, loaded.GetSourceObject());
    ExpectSameGrid(m_Generated, loaded);
    ASSERT_TRUE(loaded.Save(Path("Again.bin")));
    // Saving a loaded grid must reproduce the generated file byte for byte.
    EXPECT_EQ(m_Bytes, TestFiles::ReadFile(Path("Again.bin")));
    EXPECT_TRUE(log.GetLines().empty());

    // Records run columns outer, rows inner; the header holds what the grid has.
    int32_t first[2], second[2];
    // Offset 52 is the first record and 72 = 52 + 20 the second. Their row and column words show
    // the row running fastest.
    std::memcpy(first, &m_Bytes[52], sizeof first);
    std::memcpy(second, &m_Bytes[72], sizeof second);
    EXPECT_EQ(0, first[0]);
    EXPECT_EQ(0, first[1]);
    EXPECT_EQ(1, second[0]);
    EXPECT_EQ(0, second[1]);
    float header[6];
    std::memcpy(header, &m_Bytes[20], sizeof header);
    // 4 cells of 2 give sizes 8 and cell sides 2, with the origin at (0, 0).
    EXPECT_EQ(8.0f, header[0]);
    EXPECT_EQ(8.0f, header[1]);
    EXPECT_EQ(2.0f, header[2]);
    EXPECT_EQ(2.0f, header[3]);
    EXPECT_EQ(0.0f, header[4]);
    EXPECT_EQ(0.0f, header[5]);
}

TEST_F(SurfaceCacheTest, FilesThatAreShortForeignOrImpossibleAreRefusedWithOneLine)
{
    const std::string& good = m_Bytes;
    // Copies the good file and patches one field; the literal's type picks the width written, so
    // int32_t(1) writes 4 bytes.
    auto with = [&](size_t offset, auto value) {
        std::string bytes = good;
        Put(bytes, offset, value);
        return bytes;
    };
    // Four extra records with rows or columns outside 0..4. The case expects a load with 24 nodes
    // and no line, so such records are passed over silently.
    std::string outOfRange = good;
    AppendRecord(outOfRange, -1, 0, 0, 0, 1);
    AppendRecord(outOfRange, 5, 0, 0, 0, 1);
    AppendRecord(outOfRange, 0, 5, 0, 0, 1);
    AppendRecord(outOfRange, INT_MAX, INT_MIN, 0, 0, 1);
    std::string movedRecord = good;
    // 52 + 8 and 52 + 12 are the x and y of the first record.
    Put(movedRecord, 52 + 8, 1234.5f);
    Put(movedRecord, 52 + 12, NaN);

    // Counts of 0 take the grid's counts from the file. A file shorter than the 52-byte header is
    // a bad format, while a file cut inside the records keeps only whole records: size - 7 leaves
    // 23 of 24, and 53 bytes leave none. Neither case logs a line.
    struct
    {
        const char* what;
        std::string bytes;
        int32_t cellsX, cellsY;
        std::string line;  // empty: loads
        uint32_t nodes;
    } const cases[] = {
        {"the file as saved", good, 4, 4, "", 24},
        {"counts taken from the file", good, 0, 0, "", 24},
        {"one count taken from the file", good, 4, 0, "", 24},
        {"format word 1", with(0, int32_t(1)), 4, 4, BadFormat, 0},
        {"version word 2", with(4, int32_t(2)), 4, 4, BadVersion, 0},
        {"another object's hash", with(16, uint32_t(0x12345678)), 4, 4, OtherObject, 0},
        {"other cell counts", good, 3, 4, OtherObject, 0},
        {"other cell counts along Y", good, 4, 5, OtherObject, 0},
        {"0 bytes", "", 4, 4, BadFormat, 0},
        {"1 byte", good.substr(0, 1), 4, 4, BadFormat, 0},
        {"51 bytes", good.substr(0, 51), 4, 4, BadFormat, 0},
        {"52 bytes: no records", good.substr(0, 52), 4, 4, "", 0},
        {"a cut record", good.substr(0, good.size() - 7), 4, 4, "", 23},
        {"one byte of a record", good.substr(0, 53), 4, 4, "", 0},
        {"rows and columns out of range", outOfRange, 4, 4, "", 24},
        {"a record's x and y", movedRecord, 4, 4, "", 24},
        {"cellsX -1", with(44, int32_t(-1)), 0, 0, BadFormat, 0},
        {"cellsY INT_MAX", with(48, int32_t(INT_MAX)), 0, 0, BadFormat, 0},
        {"cellsX 100000", with(44, int32_t(100000)), 0, 0, BadFormat, 0},
        {"sizeX NaN", with(20, NaN), 4, 4, BadFormat, 0},
        {"sizeY infinite", with(24, Infinity), 4, 4, BadFormat, 0},
        {"sizeX 0", with(20, 0.0f), 4, 4, BadFormat, 0},
        {"sizeY negative", with(24, -8.0f), 4, 4, BadFormat, 0},
        {"originX infinite", with(36, -Infinity), 4, 4, BadFormat, 0},
        {"a NaN height", with(52 + 16, NaN), 4, 4, BadFormat, 0},
        {"an infinite height", with(good.size() - 4, Infinity), 4, 4, BadFormat, 0},
    };
    int index = 0;
    for (const auto& test : cases)
    {
        // Each case is written to its own file name in the storage folder and loaded by that name.
        const std::string name = "case" + std::to_string(index++) + ".bin";
        ASSERT_TRUE(TestFiles::WriteFile(Path(name), test.bytes));
        CLogCapture log;
        Surface surface;
        const bool loaded = surface.Load(name, m_pGround, test.cellsX, test.cellsY);
        // A file loads exactly when the case expects no line.
        EXPECT_EQ(test.line.empty(), loaded) << test.what;
        // A refused file leaves the surface uninitialised, and the node count check shows that no
        // record of it is kept.
        EXPECT_EQ(loaded, surface.IsInitialized()) << test.what;
        EXPECT_EQ(test.nodes, surface.GetNet().GetNodeCount()) << test.what;
        if (test.line.empty())
            EXPECT_TRUE(log.GetLines().empty()) << test.what;
        else
            EXPECT_EQ(std::vector<std::string>{test.line}, log.GetLines()) << test.what;
        // Only full loads are compared with the generated grid, including the files with stray
        // records and altered x and y.
        if (loaded && test.nodes == 24)
            ExpectSameGrid(m_Generated, surface);
    }

    CLogCapture log;
    Surface missing;
    // A cache that is not in any storage makes Load fail without logging, unlike a present but bad
    // file.
    EXPECT_FALSE(missing.Load("Missing.bin", m_pGround, 4, 4));
    EXPECT_TRUE(log.GetLines().empty()) << "a missing cache is no error";
}

TEST_F(SurfaceCacheTest, AnUprightOrOverflowingTriangleHasNoHeight)
{
    // Cells of 1e-30: the cross product's z underflows to 0.
    ASSERT_TRUE(TestFiles::WriteFile(Path("Tiny.bin"), MakeCache(4e-30f, 4, [](int32_t r, int32_t c) {
                                         // With cells of 1e-30, the products of edge components
                                         // are near 1e-60, below float range, so the triangle's
                                         // normal has z 0.
                                         return float(r + 2 * c);
                                     })));
    // Heights of +-3e38 side by side: the normal overflows.
    ASSERT_TRUE(TestFiles::WriteFile(Path("Steep.bin"), MakeCache(4.0f, 4, [](int32_t r, int32_t c) {
                                         // Neighbouring heights differ by 6e38, above the float
                                         // maximum of about 3.4e38, so the normal's components
                                         // overflow.
                                         return (r + c) % 2 ? 3e38f : -3e38f;
                                     })));
    Surface tiny, steep;
    ASSERT_TRUE(tiny.Load("Tiny.bin", nullptr, 4, 4));
    ASSERT_TRUE(steep.Load("Steep.bin", nullptr, 4, 4));
    EXPECT_EQ(25u, tiny.GetNet().GetNodeCount());
    float point[3] = {9.0f, 9.0f, 9.0f};
    // The two points sit on either side of the diagonal of cell (1, 1), so both of its triangles
    // are tried.
    EXPECT_FALSE(tiny.GetHeight(1.5e-30f, 1.2e-30f, point));
    EXPECT_FALSE(tiny.GetHeight(1.2e-30f, 1.5e-30f, point));
    EXPECT_FALSE(steep.GetHeight(1.5f, 1.2f, point));
    EXPECT_FALSE(steep.GetHeight(1.2f, 1.5f, point));
    // A query that finds no height leaves the output point as it was.
    EXPECT_EQ(9.0f, point[2]);
}

TEST_F(SurfaceCacheTest, TheBuildStepRefusesGroundsItCannotMakeACacheOf)
{
    // Grounds the build step must refuse: two meshes, no mesh, and a wall that the vertical rays
    // never meet.
    AddSquares(m_Scene, "TwoMeshes", 2, 1.0f);
    AddSquares(m_Scene, "NoMesh", 0, 1.0f);
    AddWall(m_Scene, "Wall");
    struct
    {
        const char* ground;
        bool made;
        const char* error;
    } const cases[] = {
        {"Holed", true, ""},
        {"Missing", false, "the scene has no ground object \"Missing\""},
        {"TwoMeshes", false, "the ground object \"TwoMeshes\" has 2 meshes, not one"},
        {"NoMesh", false, "the ground object \"NoMesh\" has 0 meshes, not one"},
        {"Wall", false, "no ray met the ground object \"Wall\": its grid has no node"},
    };
    for (const auto& test : cases)
    {
        // 99 shows that MakeSurfaceCache writes 0 to the count on refusal.
        uint32_t nodes = 99;
        std::string error;
        EXPECT_EQ(test.made, MakeSurfaceCache(m_Scene, test.ground, 4, 4, Path("Made.bin"), &nodes, &error))
            << test.ground;
        EXPECT_EQ(test.error, error) << test.ground;
        EXPECT_EQ(test.made ? 24u : 0u, nodes) << test.ground;
    }
    // Only the "Holed" case made a file. It must equal Generate followed by Save, and the refused
    // cases leave it unchanged.
    EXPECT_EQ(m_Bytes, TestFiles::ReadFile(Path("Made.bin")));
    uint32_t nodes = 0;
    std::string error;
    // Writing into a folder that does not exist fails, and the error names the full path.
    EXPECT_FALSE(MakeSurfaceCache(m_Scene, "Holed", 4, 4, Path("no-such-folder\\Made.bin"), &nodes, &error));
    EXPECT_EQ("cannot write " + Path("no-such-folder\\Made.bin"), error);
}
}  // namespace
