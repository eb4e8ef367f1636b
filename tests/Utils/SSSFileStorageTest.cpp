/*
 * Tests CSSSFileStorage, which opens an archive through a CDiskStorage rooted at the archives
 * folder and serves its entries as IStorageFile objects keyed by name plus a suffix for the kind.
 * BuildArchive writes archives in the layout the reader expects, and the fixture writes them to
 * disk, opens them and reads entries back as text. The tests cover how kinds map to keys, empty
 * and duplicate indexes, damaged archives that must be refused with one log line and no entries,
 * random damage, overlong names and reading an empty entry.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"
#include "Utils/Random.h"
#include "Utils/SSSFileStorage.h"

using Storage::CDiskStorage;
using Storage::CSSSFileStorage;
using Storage::IStorageFile;

namespace
{
struct CArchiveEntry
{
    std::string name, kind, content;
};

// Little-endian: low byte first.
void PutU16(std::string* out, uint16_t v)
{
    out->push_back(char(v & 0xFF));
    out->push_back(char(v >> 8));
}

void PutU32(std::string* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(char((v >> (8 * i)) & 0xFF));
}

// Lays the entries out as an archive: index first, then the records.
std::string BuildArchive(const std::vector<CArchiveEntry>& entries)
{
    // Layout, little-endian: a 4-byte index size, then the index (a 2-byte entry count, and per
    // entry a 2-byte name length and name, a 2-byte kind length and kind, a 4-byte record position
    // and 4 zero bytes), then per entry a 4-byte content size and the content.
    std::string index;
    PutU16(&index, uint16_t(entries.size()));
    size_t indexSize = 2;
    for (const CArchiveEntry& e : entries)
        indexSize += 2 + e.name.size() + 2 + e.kind.size() + 8;
    // Positions count from the start of the file, past the size field and the whole index: for one
    // entry "A" of kind "GO", indexSize is 2 + 2 + 1 + 2 + 2 + 8 = 17, so its record starts at 4 +
    // 17 = 21.
    uint32_t position = uint32_t(4 + indexSize);
    std::string records;
    for (const CArchiveEntry& e : entries)
    {
        PutU16(&index, uint16_t(e.name.size()));
        index += e.name;
        PutU16(&index, uint16_t(e.kind.size()));
        index += e.kind;
        // Each record starts where the one before it ended, past that record's 4-byte size and
        // content.
        PutU32(&index, position + uint32_t(records.size()));
        PutU32(&index, 0);
        PutU32(&records, uint32_t(e.content.size()));
        records += e.content;
    }
    std::string archive;
    PutU32(&archive, uint32_t(index.size()));
    return archive + index + records;
}

// Lines the log received since a mark taken with LogLines().
size_t LogLines()
{
    // Counts every line so far, so the difference of two calls is the number of lines added
    // between them.
    const std::string text = g_Log.GetText();
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class SSSFileStorageTest : public testing::Test
{
protected:
    void SetUp() override { TestFiles::MakeCleanFolder("archives"); }

    bool OpenArchive(const std::string& bytes, CSSSFileStorage* pArchive)
    {
        TestFiles::WriteFile("archives\\pack.sss", bytes);
        // The name is relative to the disk storage's folder, which is where the file was just
        // written.
        return pArchive->Open(&m_Disk, "pack.sss");
    }

    std::string ReadEntry(CSSSFileStorage* pArchive, const char* key)
    {
        IStorageFile* file = pArchive->OpenFile(key);
        if (!file)
            return "<missing>";
        // Copies the whole entry before CloseFile; "<missing>" marks an entry that could not be
        // opened, a text no test entry holds.
        std::string text(static_cast<const char*>(file->GetData(file->GetSize())), file->GetSize());
        pArchive->CloseFile(file);
        return text;
    }

    // Rooted at the folder SetUp recreates for each test.
    CDiskStorage m_Disk{"archives"};
};
}  // namespace

TEST_F(SSSFileStorageTest, EntriesAreKeyedByNameAndKind)
{
    CSSSFileStorage archive;
    ASSERT_TRUE(OpenArchive(BuildArchive({{"Tree", "GO", "tree object"},
                                          {"Tree", "M", "tree material"},
                                          {"Cam01", "C", "camera"},
                                          {"Sun", "L", "light"},
                                          {"World", "Env", "environment"},
                                          {"Odd", "X", "odd kind"},
                                          {"Empty", "go", ""}}),
                            &archive));
    // Kinds become suffixes: GO object, M material, C camera, L light, Env environment. Other
    // kinds, including the lower-case "go", add nothing, and "Tree" alone is missing because both
    // Tree entries carry a suffix.
    EXPECT_EQ(ReadEntry(&archive, "Tree+object"), "tree object");
    EXPECT_EQ(ReadEntry(&archive, "Tree+material"), "tree material");
    EXPECT_EQ(ReadEntry(&archive, "Cam01+camera"), "camera");
    EXPECT_EQ(ReadEntry(&archive, "Sun+light"), "light");
    EXPECT_EQ(ReadEntry(&archive, "World+environment"), "environment");
    EXPECT_EQ(ReadEntry(&archive, "Odd"), "odd kind");
    EXPECT_EQ(ReadEntry(&archive, "Empty"), "");  // kinds are matched case-sensitively
    EXPECT_EQ(ReadEntry(&archive, "Tree"), "<missing>");

    std::vector<std::string> cameras;
    // The pattern is in upper case yet finds "Cam01+camera", so FindFiles ignores case even though
    // kinds do not.
    EXPECT_TRUE(archive.FindFiles(".*\\+CAMERA", &cameras));
    EXPECT_EQ(cameras, std::vector<std::string>{"Cam01+camera"});
}

TEST_F(SSSFileStorageTest, EmptyIndexAndLaterDuplicates)
{
    CSSSFileStorage empty;
    // An archive whose index holds no entries still opens.
    ASSERT_TRUE(OpenArchive(BuildArchive({}), &empty));
    EXPECT_TRUE(empty.GetEntries().empty());

    CSSSFileStorage twice;
    // Two entries with the same name and kind leave one entry, holding the later record.
    ASSERT_TRUE(OpenArchive(BuildArchive({{"A", "GO", "first"}, {"A", "GO", "second"}}), &twice));
    EXPECT_EQ(twice.GetEntries().size(), 1u);
    EXPECT_EQ(ReadEntry(&twice, "A+object"), "second");

    CSSSFileStorage missing;
    EXPECT_FALSE(missing.Open(&m_Disk, "no-such.sss"));
}

TEST_F(SSSFileStorageTest, HostileArchivesFailCleanly)
{
    const std::string good = BuildArchive({{"Tree", "GO", "tree object"}, {"Leaf", "M", "leaf"}});
    // Offsets in good: bytes 0 to 3 are the index size (3 its top byte), 4 and 5 the entry count,
    // 6 the low byte of the first name length, and 4+2+2+4+2+2+3 = 19 the top byte of Tree's
    // record position, after "Tree" and "GO".
    std::string hugeIndex = good;
    hugeIndex[3] = '\x7F';
    std::string hugeCount = good;
    hugeCount[4] = '\xFF';
    hugeCount[5] = '\xFF';
    std::string longName = good;
    longName[6] = '\xF0';
    std::string farPosition = good;
    farPosition[4 + 2 + 2 + 4 + 2 + 2 + 3] = '\x7F';

    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"three bytes", good.substr(0, 3)},
        {"index larger than the file", hugeIndex},
        {"entry count beyond the index", hugeCount},
        {"name longer than the index", longName},
        {"record position outside the file", farPosition},
        {"cut inside the index", good.substr(0, 12)},
    };
    for (const auto& c : cases)
    {
        CSSSFileStorage archive;
        const size_t mark = LogLines();
        EXPECT_FALSE(OpenArchive(c.bytes, &archive)) << c.what;
        // Each refusal logs exactly one line and leaves no entries, so a failed Open must not keep
        // part of an index.
        EXPECT_EQ(LogLines() - mark, 1u) << c.what << ": one line tells why";
        EXPECT_TRUE(archive.GetEntries().empty()) << c.what;
        EXPECT_EQ(archive.OpenFile("Tree+object"), nullptr) << c.what;
    }

    // The index is intact but the last record is cut short: the entry opens
    // to nothing, the others still work.
    CSSSFileStorage cut;
    // Taking two bytes off the end shortens only Leaf's record, the last one, so the index still
    // reads; Tree reads whole while opening Leaf fails with one log line.
    ASSERT_TRUE(OpenArchive(good.substr(0, good.size() - 2), &cut));
    EXPECT_EQ(ReadEntry(&cut, "Tree+object"), "tree object");
    const size_t mark = LogLines();
    EXPECT_EQ(ReadEntry(&cut, "Leaf+material"), "<missing>");
    EXPECT_EQ(LogLines() - mark, 1u);
}

TEST_F(SSSFileStorageTest, RandomDamageNeverReadsOutsideTheFile)
{
    const std::string good = BuildArchive({{"Tree", "GO", std::string(300, 't')},
                                           {"Cam01", "C", std::string(40, 'c')},
                                           {"Leaf", "M", std::string(90, 'l')}});
    // A fixed seed makes every round the same on each run.
    SeedRandom(2024);
    for (int round = 0; round < 400; ++round)
    {
        std::string bytes = good;
        const int flips = RandomInt(1, 8);
        for (int i = 0; i < flips; ++i)
            bytes[RandomInt(0, int(bytes.size()) - 1)] = char(RandomInt(0, 255));
        if (RandomInt(0, 3) == 0)
            bytes.resize(RandomInt(0, int(bytes.size())));
        CSSSFileStorage archive;
        const size_t mark = LogLines();
        // A refused archive must log one line; one that opens must give no entry larger than the
        // whole file.
        if (!OpenArchive(bytes, &archive))
        {
            EXPECT_EQ(LogLines() - mark, 1u) << "round " << round;
            continue;
        }
        for (const auto& entry : archive.GetEntries())
        {
            IStorageFile* file = archive.OpenFile(entry.first.c_str());
            if (!file)
                continue;
            EXPECT_LE(file->GetSize(), int(bytes.size()));
            archive.CloseFile(file);
        }
    }
}

TEST_F(SSSFileStorageTest, NamesLongerThanAPathAreRefusedWhenTheIndexIsRead)
{
    // The name matcher recurses once per character: a name of tens of
    // kilobytes must never reach it.
    const struct
    {
        size_t length;
        bool bKept;
    } cases[] = {{259, true}, {260, false}, {40000, false}};
    for (const auto& c : cases)
    {
        const std::string name(c.length, 'n');
        CSSSFileStorage archive;
        const size_t mark = LogLines();
        ASSERT_TRUE(OpenArchive(BuildArchive({{"Good", "GO", "g"}, {name, "GO", "long"}, {"Other", "M", "o"}}),
                                &archive))
            << c.length;
        EXPECT_EQ(LogLines() - mark, c.bKept ? 0u : 1u) << c.length;
        std::vector<std::string> names;
        // The names come back sorted, as the comparison with the sorted list requires.
        EXPECT_TRUE(archive.FindFiles(".*", &names)) << c.length;
        std::vector<std::string> expected = {"Good+object", "Other+material"};
        if (c.bKept)
            expected.push_back(name + "+object");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.length;
        EXPECT_EQ(ReadEntry(&archive, "Other+material"), "o") << c.length;
    }
}

TEST_F(SSSFileStorageTest, AnEmptyEntryReadsAsNothing)
{
    CSSSFileStorage archive;
    ASSERT_TRUE(OpenArchive(BuildArchive({{"Empty", "M", ""}}), &archive));
    IStorageFile* file = archive.OpenFile("Empty+material");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 0);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // Reading nothing from an empty entry succeeds; asking for 4 bytes fails, fills the buffer
    // with zeros and leaves the position at 0.
    EXPECT_EQ(file->Read(buffer, 0), 1) << "nothing asked, nothing missing";
    EXPECT_EQ(file->Read(buffer, 4), 0);
    EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0')) << "what is missing reads as zeros";
    EXPECT_EQ(file->Tell(), 0);
    // A zero-size GetData still gives a pointer, but asking for one byte past the end gives null.
    EXPECT_NE(file->GetData(0), nullptr);
    EXPECT_EQ(file->GetData(1), nullptr);
    archive.CloseFile(file);
}
