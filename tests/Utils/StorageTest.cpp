/*
 * Tests the storage layer that gives the program its files. CResourceStorage serves files built
 * into the executable, CDiskStorage serves a folder, and CMetaStorage combines member storages;
 * CMainStorage starts out with the resources already in it. A file is opened by name, read with
 * Read or with GetData followed by ReleaseData, and handed back with CloseFile to the storage that
 * opened it. The disk tests write their folders fresh through TestFiles before use.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"
#include "Utils/Storage.h"

using Storage::CDiskStorage;
using Storage::CMainStorage;
using Storage::CMetaStorage;
using Storage::CResourceStorage;
using Storage::GetMainStorage;
using Storage::IStorageFile;

namespace
{
// Must equal the HELLO.TXT resource in the test executable byte for byte, since sizes and contents
// are compared against it.
const char HelloText[] = "Hello from the resources\n";

// Disk listings come in no set order, so names are counted rather than compared by position.
size_t CountOf(const std::vector<std::string>& list, const std::string& name)
{
    return std::count(list.begin(), list.end(), name);
}

// Wraps a storage and counts the files given back to it.
class CCountingStorage : public Storage::IStorage
{
public:
    // Does not own pInner. Every call is forwarded unchanged, and m_nClosed counts the CloseFile
    // calls that reach this member, which shows how often the meta storage forwards a close.
    explicit CCountingStorage(Storage::IStorage* pInner) : m_pInner(pInner) {}
    IStorageFile* OpenFile(const char* name) override { return m_pInner->OpenFile(name); }
    void CloseFile(IStorageFile* file) override
    {
        ++m_nClosed;
        m_pInner->CloseFile(file);
    }
    bool FindFiles(const char* pattern, std::vector<std::string>* pList) override
    {
        return m_pInner->FindFiles(pattern, pList);
    }
    int m_nClosed = 0;

private:
    Storage::IStorage* m_pInner;
};

// Returns "<missing>" when the open fails, so a missing file shows up as a differing text in the
// assertion instead of a null dereference. The data is copied into the string before ReleaseData
// and CloseFile.
std::string ReadWhole(Storage::IStorage* pStorage, const char* name)
{
    IStorageFile* file = pStorage->OpenFile(name);
    if (!file)
        return "<missing>";
    const int size = file->GetSize();
    const char* data = static_cast<const char*>(file->GetData(size));
    std::string text(data, size);
    file->ReleaseData();
    pStorage->CloseFile(file);
    return text;
}
}  // namespace

TEST(Storage, MainStorageOpensResourcesInPlaceWhateverTheLetterCase)
{
    // GetMainStorage hands out one shared instance, and the mixed-case name still finds the
    // resource stored as HELLO.TXT.
    CMetaStorage* pMain = GetMainStorage();
    ASSERT_EQ(pMain, GetMainStorage());
    IStorageFile* file = pMain->OpenFile("hello.Txt");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetSize(), int(strlen(HelloText)));

    // The resource is looked up directly through the Win32 API so the addresses can be compared.
    // GetData returns a pointer into the resource itself, offset by the position after Seek (6
    // bytes in), and it does not move that position.
    HRSRC hInfo = FindResourceA(nullptr, "HELLO.TXT", MAKEINTRESOURCEA(10));
    const void* pResource = LockResource(LoadResource(nullptr, hInfo));
    EXPECT_EQ(file->GetData(file->GetSize()), pResource);  // no copy
    file->Seek(6);
    EXPECT_EQ(file->GetData(4), static_cast<const char*>(pResource) + 6);
    EXPECT_EQ(file->Tell(), 6);
    file->ReleaseData();
    pMain->CloseFile(file);

    EXPECT_EQ(pMain->OpenFile("NOT-THERE.TXT"), nullptr);
}

TEST(Storage, FolderInFrontShadowsResourcesAndFolderBehindFillsGaps)
{
    // The second argument of AddStorage places a member in front of the resources (true) or behind
    // them (false). The folder behind only supplies names the resources lack, while the folder in
    // front wins. FindFiles lists a name once per member that holds it, so hello.txt appears three
    // times, and RemoveStorage brings back the resource copy.
    TestFiles::MakeCleanFolder("front");
    TestFiles::MakeCleanFolder("behind");
    TestFiles::WriteFile("front\\hello.txt", "from the front folder");
    TestFiles::WriteFile("behind\\hello.txt", "from the folder behind");
    TestFiles::WriteFile("behind\\extra.txt", "only behind");

    CMainStorage storage;
    CDiskStorage front("front"), behind("behind");
    EXPECT_EQ(ReadWhole(&storage, "HELLO.TXT"), HelloText);
    storage.AddStorage(&behind, false);
    EXPECT_EQ(ReadWhole(&storage, "HELLO.TXT"), HelloText);
    EXPECT_EQ(ReadWhole(&storage, "Extra.txt"), "only behind");
    storage.AddStorage(&front, true);
    EXPECT_EQ(ReadWhole(&storage, "HELLO.TXT"), "from the front folder");

    std::vector<std::string> found;
    EXPECT_TRUE(storage.FindFiles("hello\\.txt", &found));
    EXPECT_EQ(found.size(), 3u);  // once per member that has it

    storage.RemoveStorage(&front);
    EXPECT_EQ(ReadWhole(&storage, "HELLO.TXT"), HelloText);
}

TEST(Storage, FindFilesMatchesWholeNamesWithoutRegardToCase)
{
    // Patterns are regular expressions matched against the whole name, ignoring case, and a disk
    // listing includes the . and .. entries. A disk storage returns true whenever its folder could
    // be listed, even with no match or a broken pattern, and false for a missing folder. The
    // resource storage returns false when nothing matches, gives its names in upper case and
    // accepts a null list.
    TestFiles::MakeCleanFolder("listing");
    TestFiles::WriteFile("listing\\Effect.XML", "x");
    TestFiles::WriteFile("listing\\notes.txt", "y");
    CDiskStorage disk("listing");

    std::vector<std::string> all;
    EXPECT_TRUE(disk.FindFiles(".*", &all));
    EXPECT_EQ(CountOf(all, "."), 1u);
    EXPECT_EQ(CountOf(all, ".."), 1u);
    EXPECT_EQ(CountOf(all, "Effect.XML"), 1u);

    std::vector<std::string> xml;
    EXPECT_TRUE(disk.FindFiles(".*\\.xml", &xml));
    EXPECT_EQ(xml, std::vector<std::string>{"Effect.XML"});
    std::vector<std::string> none;
    EXPECT_TRUE(disk.FindFiles("xml", &none));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(disk.FindFiles("(", &none));  // a broken pattern matches nothing
    EXPECT_TRUE(none.empty());

    CDiskStorage missing("no such folder");
    EXPECT_FALSE(missing.FindFiles(".*", &none));
    EXPECT_EQ(missing.OpenFile("x"), nullptr);

    CResourceStorage resources;
    std::vector<std::string> names;
    EXPECT_TRUE(resources.FindFiles(".*\\.xml", &names));
    EXPECT_EQ(names, std::vector<std::string>{"DIFFUSE.XML"});
    EXPECT_FALSE(resources.FindFiles("nothing-like-this", &names));
    EXPECT_TRUE(resources.FindFiles("hello.*", nullptr));
}

TEST(Storage, FolderTextGetsOneTrailingBackslash)
{
    // SetFolder adds a backslash only when the text lacks one, and an empty text becomes the
    // current folder.
    const struct
    {
        const char* given;
        const char* kept;
    } cases[] = {{"Tangents", "Tangents\\"}, {"Tangents\\", "Tangents\\"}, {"C:\\a\\b", "C:\\a\\b\\"}, {"", ".\\"}};
    for (const auto& c : cases)
    {
        CDiskStorage disk;
        disk.SetFolder(c.given);
        EXPECT_EQ(disk.GetFolder(), c.kept) << c.given;
    }
}

TEST(Storage, MetaStorageClosesThroughTheOwnerOnce)
{
    // CloseFile on the meta storage forwards the close, once, to the member that opened the file.
    // A second close of the same file is ignored, and so is a file opened straight from the disk
    // storage. That foreign file still works afterwards, until its own storage closes it.
    TestFiles::MakeCleanFolder("owner");
    TestFiles::WriteFile("owner\\a.bin", "abc");
    CDiskStorage disk("owner");
    CCountingStorage counting(&disk);
    CMetaStorage meta;
    meta.AddStorage(&counting, false);

    IStorageFile* file = meta.OpenFile("a.bin");
    ASSERT_NE(file, nullptr);
    meta.CloseFile(file);
    EXPECT_EQ(counting.m_nClosed, 1);
    meta.CloseFile(file);  // already given back: nothing happens
    EXPECT_EQ(counting.m_nClosed, 1);

    IStorageFile* foreign = disk.OpenFile("a.bin");
    meta.CloseFile(foreign);  // not opened by the meta storage: left alone
    EXPECT_EQ(counting.m_nClosed, 1);
    EXPECT_EQ(foreign->GetSize(), 3);
    disk.CloseFile(foreign);
}

TEST(Storage, DiskFileGetDataKeepsThePosition)
{
    // GetData reads from the current position without moving it, so a larger request after a
    // smaller one starts at the same byte; one ReleaseData follows both calls.
    TestFiles::MakeCleanFolder("data");
    TestFiles::WriteFile("data\\f.bin", "0123456789");
    CDiskStorage disk("data");
    IStorageFile* file = disk.OpenFile("F.BIN");
    ASSERT_NE(file, nullptr);
    file->Seek(2);
    const char* first = static_cast<const char*>(file->GetData(3));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first, 3), "234");
    EXPECT_EQ(file->Tell(), 2);
    const char* second = static_cast<const char*>(file->GetData(8));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(second, 8), "23456789");
    EXPECT_EQ(file->Tell(), 2);
    file->ReleaseData();
    disk.CloseFile(file);
}

// Every kind of file refuses to go past its end.
TEST(Storage, ReadsSeeksAndDataPastTheEndAreBounded)
{
    TestFiles::MakeCleanFolder("bounds");
    TestFiles::WriteFile("bounds\\hello.txt", HelloText);
    CDiskStorage disk("bounds");
    CResourceStorage resources;
    Storage::IStorage* sources[] = {&disk, &resources};
    for (Storage::IStorage* pStorage : sources)
    {
        IStorageFile* file = pStorage->OpenFile("hello.txt");
        ASSERT_NE(file, nullptr);
        const int size = file->GetSize();
        ASSERT_EQ(size, int(strlen(HelloText)));

        // A request past the end or a negative one gives null. A failing Seek still moves the
        // position, clamped to the end or to 0.
        EXPECT_EQ(file->GetData(size + 1), nullptr);
        EXPECT_EQ(file->GetData(-1), nullptr);
        EXPECT_FALSE(file->Seek(size + 10));
        EXPECT_EQ(file->Tell(), size);
        EXPECT_FALSE(file->Seek(-5));
        EXPECT_EQ(file->Tell(), 0);

        EXPECT_TRUE(file->Seek(size - 3));
        char buffer[8];
        memset(buffer, 'x', sizeof(buffer));
        // With three bytes left, Read copies them, zero-fills the other five bytes of the buffer,
        // returns 0 and leaves the position at the end. At the end, GetData(0) still gives a
        // pointer while GetData(1) gives null.
        EXPECT_EQ(file->Read(buffer, 8), 0);
        EXPECT_EQ(std::string(buffer, 3), "es\n");
        EXPECT_EQ(std::string(buffer + 3, 5), std::string(5, '\0'));
        EXPECT_EQ(file->Tell(), size);
        EXPECT_EQ(file->GetData(0) != nullptr, true);
        EXPECT_EQ(file->GetData(1), nullptr);

        file->ReleaseData();
        pStorage->CloseFile(file);
    }
}
