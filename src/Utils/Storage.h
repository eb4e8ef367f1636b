// Named files over the program's resources and disk folders.
//
// Content is read by name through the main storage, a list of member sources
// asked in order (first match wins). Callers open a file, read it whole or in
// pieces, and give it back to the storage that opened it:
//
//     Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile("Skybox2048.sss");
//     const void* data = file->GetData(file->GetSize());
//     ...
//     file->ReleaseData();
//     Storage::GetMainStorage()->CloseFile(file);
//
// Every read is bounded by the file's size: reading, seeking or asking for
// data past the end fails instead of touching memory outside the file.
#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace Storage
{
class IStorageFile
{
public:
    virtual int GetSize() = 0;
    // Copies count bytes from the current position and advances it by what
    // arrived. Returns 1 when all arrived; else 0, with the rest of the
    // buffer zeroed.
    virtual int Read(void* buffer, int count) = 0;
    virtual int Tell() = 0;
    // Sets the position from the start; false (position clamped) when outside the file.
    virtual bool Seek(int position) = 0;
    // count bytes from the current position, valid until ReleaseData, the
    // next GetData or the file's destruction; null when the file holds fewer.
    virtual const void* GetData(int count) = 0;
    virtual void ReleaseData() = 0;
    virtual ~IStorageFile() = default;
};

class IStorage
{
public:
    // A new file, or null when this source has no such name.
    virtual IStorageFile* OpenFile(const char* name) = 0;
    virtual void CloseFile(IStorageFile* file) = 0;
    // Appends the names that match the whole pattern (an ECMAScript regular
    // expression, case-insensitive) to the list. A name longer than
    // MaxMatchedTextLength matches no pattern.
    virtual bool FindFiles(const char* pattern, std::vector<std::string>* pList) = 0;
    // Seconds since 1970 (UTC); 0 when not known.
    virtual int64_t GetModificationTime(const char*) { return 0; }
    virtual ~IStorage() = default;
};

// A compiled FindFiles pattern; a pattern that does not compile matches
// nothing and is logged once.
class CNamePattern
{
public:
    explicit CNamePattern(const char* pattern);
    bool IsValid() const { return m_bValid; }
    bool Matches(const std::string& name) const;

private:
    std::regex m_Regex;
    bool m_bValid = false;
};

class CMetaStorage;

// The process-wide storage; made on first use with the program's resources as
// its only member.
CMetaStorage* GetMainStorage();
// Puts pStorage in the main storage's place and destroys the previous one.
void SetMainStorage(CMetaStorage* pStorage);
// The main storage if it exists, without making it.
CMetaStorage* PeekMainStorage();
}  // namespace Storage
