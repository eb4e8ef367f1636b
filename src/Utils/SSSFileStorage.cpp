/*
 * Reads an archive's index once at Open through a parent storage and keeps the parent's file open
 * for reading records. Each index entry is keyed by its name plus its kind's word; OpenFile seeks
 * to the entry's record, checks its size against the file and copies the content into a CSSSFile
 * that owns it. CloseArchive gives the file back to the parent and empties the entries, so Open,
 * the destructor and failed reads all go through it.
 */
#include "Utils/SSSFileStorage.h"

#include <windows.h>

#include <cstring>

#include "Utils/Log.h"

namespace Storage
{
namespace
{
// Reads little-endian fields from a block, never past its end.
class CByteReader
{
public:
    // Every read checks the bytes left first; the position never passes the size, so the
    // subtraction cannot wrap.
    CByteReader(const uint8_t* pData, size_t size) : m_pData(pData), m_nSize(size) {}

    bool ReadU16(uint16_t* pValue)
    {
        if (m_nSize - m_nPos < 2)
            return false;
        *pValue = static_cast<uint16_t>(m_pData[m_nPos] | (m_pData[m_nPos + 1] << 8));
        m_nPos += 2;
        return true;
    }
    bool ReadU32(uint32_t* pValue)
    {
        if (m_nSize - m_nPos < 4)
            return false;
        *pValue = static_cast<uint32_t>(m_pData[m_nPos]) | (static_cast<uint32_t>(m_pData[m_nPos + 1]) << 8) |
                  (static_cast<uint32_t>(m_pData[m_nPos + 2]) << 16) |
                  (static_cast<uint32_t>(m_pData[m_nPos + 3]) << 24);
        m_nPos += 4;
        return true;
    }
    // A 16-bit length followed by that many bytes.
    bool ReadString(std::string* pText)
    {
        uint16_t length;
        // The length may be up to 65535; a length of 10 with 8 bytes left fails and leaves the
        // position after the length field.
        if (!ReadU16(&length) || m_nSize - m_nPos < length)
            return false;
        pText->assign(reinterpret_cast<const char*>(m_pData + m_nPos), length);
        m_nPos += length;
        return true;
    }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// No entry name is longer than a path can be. Longer ones are refused when
// the index is read: the name matcher recurses once per character, and a
// name of tens of kilobytes would exhaust the stack.
const size_t MaxEntryName = MAX_PATH - 1;

// Matching is exact and case-sensitive; an unknown kind gives null and the entry keeps its bare
// name.
const char* KindWord(const std::string& kind)
{
    static const struct
    {
        const char* kind;
        const char* word;
    } s_Kinds[] = {{"GO", "object"}, {"C", "camera"}, {"L", "light"}, {"M", "material"}, {"Env", "environment"}};
    for (const auto& k : s_Kinds)
        if (kind == k.kind)
            return k.word;
    return nullptr;
}
}  // namespace

CSSSFileStorage::~CSSSFileStorage()
{
    CloseArchive();
}

void CSSSFileStorage::CloseArchive()
{
    // The file is only given back when the parent that opened it is known.
    if (m_pFile && m_pParent)
        m_pParent->CloseFile(m_pFile);
    m_pFile = nullptr;
    m_pParent = nullptr;
    m_Entries.clear();
}

bool CSSSFileStorage::Open(IStorage* pParent, const char* name)
{
    // Opening again first closes the archive opened before.
    CloseArchive();
    if (!pParent || !name)
        return false;
    m_pFile = pParent->OpenFile(name);
    if (!m_pFile)
        return false;
    // The parent is kept so that CloseArchive can return the file to it.
    m_pParent = pParent;
    m_Name = name;
    if (!ReadIndex())
    {
        // Closing drops the entries read before the failure, so a failed Open leaves the storage
        // empty.
        CloseArchive();
        return false;
    }
    return true;
}

bool CSSSFileStorage::ReadIndex()
{
    const int fileSize = m_pFile->GetSize();
    uint32_t indexSize = 0;
    // The index is read from the start, whatever the file's position.
    m_pFile->Seek(0);
    // Read returns 1 only when all four bytes arrived.
    if (fileSize < 4 || m_pFile->Read(&indexSize, 4) != 1)
    {
        CLog::Printf(&g_Log, "CSSSFileStorage::Open: \"%s\" is too short for an archive\n", m_Name.c_str());
        return false;
    }
    // Read() copies bytes as stored: the format is little-endian like the machine.
    if (indexSize < 2 || indexSize > static_cast<uint32_t>(fileSize) - 4)
    {
        CLog::Printf(&g_Log, "CSSSFileStorage::Open: \"%s\" has an index of %u bytes in a file of %d\n",
                     m_Name.c_str(), indexSize, fileSize);
        return false;
    }
    std::vector<uint8_t> index(indexSize);
    // The index follows the size field, from byte 4.
    if (m_pFile->Read(index.data(), static_cast<int>(indexSize)) != 1)
    {
        CLog::Printf(&g_Log, "CSSSFileStorage::Open: cannot read the index of \"%s\"\n", m_Name.c_str());
        return false;
    }

    CByteReader reader(index.data(), index.size());
    uint16_t count = 0;
    reader.ReadU16(&count);
    unsigned refused = 0;
    // Any entry cut short by the index end fails the whole open.
    for (unsigned i = 0; i < count; ++i)
    {
        Entry entry;
        if (!reader.ReadString(&entry.name) || !reader.ReadString(&entry.kind) || !reader.ReadU32(&entry.position) ||
            !reader.ReadU32(&entry.reserved))
        {
            CLog::Printf(&g_Log, "CSSSFileStorage::Open: the index of \"%s\" ends inside entry %u of %u\n",
                         m_Name.c_str(), i, count);
            return false;
        }
        // Each position must leave room for the record's 4-byte size: in a 100-byte file it is at
        // most 96. This also keeps the size check in OpenFile from wrapping.
        if (entry.position > static_cast<uint32_t>(fileSize) - 4)
        {
            CLog::Printf(&g_Log, "CSSSFileStorage::Open: entry \"%s\" of \"%s\" lies outside the file\n",
                         entry.name.c_str(), m_Name.c_str());
            return false;
        }
        // Long names are only counted and left out, after the position check, so a bad position
        // still fails the open.
        if (entry.name.size() > MaxEntryName)
        {
            ++refused;
            continue;
        }
        const char* word = KindWord(entry.kind);
        // Name "Cam01" with kind "C" gives "Cam01+camera"; with an unknown kind it stays "Cam01".
        // An entry whose key repeats an earlier one replaces it.
        const std::string key = word ? entry.name + "+" + word : entry.name;
        m_Entries[key] = std::move(entry);
    }
    if (refused > 0)
        CLog::Printf(&g_Log, "CSSSFileStorage::Open: %u entries of \"%s\" have names longer than %u characters and "
                             "are left out\n",
                     refused, m_Name.c_str(), static_cast<unsigned>(MaxEntryName));
    return true;
}

IStorageFile* CSSSFileStorage::OpenFile(const char* key)
{
    auto it = m_Entries.find(key ? key : "");
    if (it == m_Entries.end() || !m_pFile)
        return nullptr;
    const int fileSize = m_pFile->GetSize();
    uint32_t size = 0;
    // The content must end inside the file: at position 90 of a 100-byte file it holds at most 6
    // bytes.
    if (!m_pFile->Seek(static_cast<int>(it->second.position)) || m_pFile->Read(&size, 4) != 1 ||
        size > static_cast<uint32_t>(fileSize) - it->second.position - 4)
    {
        CLog::Printf(&g_Log, "CSSSFileStorage::OpenFile: record \"%s\" of \"%s\" is truncated\n", key,
                     m_Name.c_str());
        return nullptr;
    }
    std::vector<uint8_t> content(size);
    // An empty record needs no read and gives an empty file.
    if (size > 0 && m_pFile->Read(content.data(), static_cast<int>(size)) != 1)
        return nullptr;
    // The file owns its copy of the content, so it stays readable after the archive closes.
    return new CSSSFile(std::move(content));
}

bool CSSSFileStorage::FindFiles(const char* pattern, std::vector<std::string>* pList)
{
    // Keys are matched with their kind words, in the map's sorted order.
    const CNamePattern matcher(pattern);
    bool bAny = false;
    for (const auto& entry : m_Entries)
    {
        if (!matcher.Matches(entry.first))
            continue;
        bAny = true;
        // Without a list, the first match answers the question.
        if (!pList)
            return true;
        pList->push_back(entry.first);
    }
    return bAny;
}
}  // namespace Storage
