/*
 * Tests StorageFileInputStream over a file in a disk folder and over a resource item from the main
 * storage: chunks of 10 MiB, BackUp, Skip, the file position it starts from and leaves behind, a
 * file cut short after opening, and an empty file. Each test uses the fixture to write a pattern
 * file into a freshly cleaned "streams" folder and open it through a CDiskStorage on that folder.
 * It then wraps the file in a stream inside an inner scope. The stream is therefore destroyed
 * before CloseFile, and the position test expects the destructor to hand unread bytes back to the
 * file's position.
 */
#include <windows.h>

#include <string>

#include "Scene/StorageFileInputStream.h"
#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"

using Storage::IStorageFile;

namespace
{
// Bytes that differ at every position of a chunk, so that a chunk handed out
// twice or out of place shows.
std::string Pattern(size_t size)
{
    // Byte i is (7i + i/251) mod 256, e.g. byte 251 is 1758 mod 256 = 222; since 7 * 256 is a
    // multiple of 256, bytes i and i + 256 differ only by the i/251 term, which is always 1 or 2.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Copies the next chunk into a string, or gives the marker "<end>" when Next reports no more data.
std::string NextChunk(StorageFileInputStream* pStream)
{
    const void* data = nullptr;
    int size = 0;
    if (!pStream->Next(&data, &size))
        return "<end>";
    return std::string(static_cast<const char*>(data), size);
}

class StorageFileInputStreamTest : public testing::Test
{
protected:
    // Each test starts from an empty folder, so no file is left over from an earlier test.
    void SetUp() override { TestFiles::MakeCleanFolder("streams"); }

    // Writes the bytes and opens them through the folder storage; the caller closes the file with
    // m_Folder.CloseFile after the stream is gone.
    IStorageFile* Open(const std::string& bytes)
    {
        TestFiles::WriteFile("streams\\file.bin", bytes);
        return m_Folder.OpenFile("file.bin");
    }

    // Rooted at the same relative "streams" path that SetUp cleans and Open writes into.
    Storage::CDiskStorage m_Folder{"streams"};
};
}  // namespace

TEST_F(StorageFileInputStreamTest, AFolderFileComesInChunksOf10MiB)
{
    const int chunk = StorageFileInputStream::ChunkSize;
    ASSERT_EQ(chunk, 10 * 1024 * 1024);
    // Two full chunks plus a 123-byte tail, so the third Next must return a short chunk.
    const std::string bytes = Pattern(2 * chunk + 123);
    IStorageFile* file = Open(bytes);
    ASSERT_NE(file, nullptr);
    {
        StorageFileInputStream stream(file);
        EXPECT_EQ(NextChunk(&stream), bytes.substr(0, chunk));
        // ByteCount counts the bytes handed out so far, not the bytes read from disk.
        EXPECT_EQ(stream.ByteCount(), chunk);
        EXPECT_EQ(NextChunk(&stream), bytes.substr(chunk, chunk));
        EXPECT_EQ(NextChunk(&stream), bytes.substr(2 * chunk));
        EXPECT_EQ(stream.ByteCount(), int64_t(bytes.size()));
        EXPECT_EQ(NextChunk(&stream), "<end>");
        EXPECT_FALSE(stream.ReadFailed());
    }
    m_Folder.CloseFile(file);
}

TEST_F(StorageFileInputStreamTest, BackUpHandsTheSameBytesOutAgain)
{
    const std::string bytes = Pattern(5000);
    IStorageFile* file = Open(bytes);
    ASSERT_NE(file, nullptr);
    {
        StorageFileInputStream stream(file);
        EXPECT_EQ(NextChunk(&stream), bytes);
        // Backing up 300 of the 5000 bytes just handed out moves the count to 4700, and the next
        // chunk repeats exactly those last 300 bytes.
        stream.BackUp(300);
        EXPECT_EQ(stream.ByteCount(), 4700);
        EXPECT_EQ(NextChunk(&stream), bytes.substr(4700));
        // More than the last chunk, or a negative count, gives nothing back.
        stream.BackUp(301);
        stream.BackUp(-5);
        EXPECT_EQ(stream.ByteCount(), 5000);
        EXPECT_EQ(NextChunk(&stream), "<end>");
    }
    m_Folder.CloseFile(file);
}

TEST_F(StorageFileInputStreamTest, SkipReachesTheEndExactlyButNotBeyond)
{
    const std::string bytes = Pattern(1000);
    // first is the position reached before skipping; a skip succeeds only when first + skip is at
    // most 1000, e.g. 600 + 401 = 1001 fails and leaves the count at the end (1000), while a
    // negative skip fails and leaves the count unchanged.
    const struct
    {
        int first, skip;
        bool result;
        int64_t countAfter;
        const char* next;  // "rest" for the bytes after the position, "<end>"
    } cases[] = {
        {0, 0, true, 0, "rest"},           {0, 400, true, 400, "rest"},  {0, 1000, true, 1000, "<end>"},
        {0, 1001, false, 1000, "<end>"},   {0, -1, false, 0, "rest"},    {600, 400, true, 1000, "<end>"},
        {600, 401, false, 1000, "<end>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first) + " then skip " + std::to_string(c.skip));
        IStorageFile* file = Open(bytes);
        ASSERT_NE(file, nullptr);
        {
            StorageFileInputStream stream(file);
            // Reading the whole 1000-byte file as one chunk and backing up 1000 - first bytes sets
            // the position, e.g. first 600 backs up 400.
            if (c.first > 0)
            {
                NextChunk(&stream);
                stream.BackUp(1000 - c.first);
            }
            EXPECT_EQ(stream.Skip(c.skip), c.result);
            EXPECT_EQ(stream.ByteCount(), c.countAfter);
            const std::string expected = std::string(c.next) == "rest" ? bytes.substr(c.countAfter) : "<end>";
            EXPECT_EQ(NextChunk(&stream), expected);
        }
        m_Folder.CloseFile(file);
    }
}

TEST_F(StorageFileInputStreamTest, StartsAtTheFilesPositionAndLeavesItWhereItStopped)
{
    const std::string bytes = Pattern(3000);
    IStorageFile* file = Open(bytes);
    ASSERT_NE(file, nullptr);
    // The stream starts at the file's current position, so its first chunk is bytes 1000 to 2999.
    file->Seek(1000);
    {
        StorageFileInputStream stream(file);
        EXPECT_EQ(NextChunk(&stream), bytes.substr(1000));
        stream.BackUp(500);
    }
    // Read after the scope: destroying the stream left the file at 3000 - 500 = 2500, the point
    // where use stopped.
    EXPECT_EQ(file->Tell(), 2500);
    m_Folder.CloseFile(file);
}

TEST_F(StorageFileInputStreamTest, AResourceItemIsStreamedInPlace)
{
    Storage::CMetaStorage* pMain = Storage::GetMainStorage();
    IStorageFile* file = pMain->OpenFile("WOODLET.SSS");
    ASSERT_NE(file, nullptr);
    // Resource type 10 is RT_RCDATA; the item is looked up in the current module so its address
    // can be compared with the chunk.
    const void* pResource = LockResource(LoadResource(nullptr, FindResourceA(nullptr, "WOODLET.SSS", MAKEINTRESOURCEA(10))));
    ASSERT_NE(pResource, nullptr);
    {
        StorageFileInputStream stream(file);
        const void* data = nullptr;
        int size = 0;
        // The whole item arrives as one chunk that points at the module's resource data.
        ASSERT_TRUE(stream.Next(&data, &size));
        EXPECT_EQ(data, pResource);  // no copy
        EXPECT_EQ(size, file->GetSize());
        EXPECT_EQ(NextChunk(&stream), "<end>");
    }
    pMain->CloseFile(file);
}

TEST_F(StorageFileInputStreamTest, AFileCutShortAfterOpeningEndsTheStreamAsAFailure)
{
    const std::string bytes = Pattern(4000);
    IStorageFile* file = Open(bytes);
    ASSERT_NE(file, nullptr);
    {
        StorageFileInputStream stream(file);
        // Another writer shortens the file after the stream took its size.
        HANDLE hWriter = CreateFileA("streams\\file.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(hWriter, INVALID_HANDLE_VALUE);
        // Cuts the file to 1500 bytes, fewer than the 4000 the stream expects.
        SetFilePointer(hWriter, 1500, nullptr, FILE_BEGIN);
        ASSERT_TRUE(SetEndOfFile(hWriter));
        CloseHandle(hWriter);

        EXPECT_EQ(NextChunk(&stream), "<end>");
        EXPECT_TRUE(stream.ReadFailed());
        // No partial chunk is handed out: the failed read ends the stream with nothing counted.
        EXPECT_EQ(stream.ByteCount(), 0);
    }
    m_Folder.CloseFile(file);
}

TEST_F(StorageFileInputStreamTest, EmptyFileEndsAtOnce)
{
    IStorageFile* file = Open("");
    ASSERT_NE(file, nullptr);
    {
        StorageFileInputStream stream(file);
        EXPECT_EQ(NextChunk(&stream), "<end>");
        // Skipping zero bytes at the end succeeds; skipping even one more fails without marking a
        // read failure.
        EXPECT_TRUE(stream.Skip(0));
        EXPECT_FALSE(stream.Skip(1));
        EXPECT_FALSE(stream.ReadFailed());
    }
    m_Folder.CloseFile(file);
}
