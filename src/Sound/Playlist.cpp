/*
 * Reads a list file into text the way the C runtime's text mode would, then parses that text line
 * by line into m_Entries. Only lines that name an existing path, under the list's folder or as
 * written, are kept. Entries are appended to whatever the list already holds, so Load and Parse
 * report on the whole list, not only on the new lines.
 */
#include "Sound/Playlist.h"

#include "Utils/Log.h"
#include "Utils/Win32File.h"

#include <windows.h>

namespace {

// Lists are small; of a bigger file only this much is read, so a huge
// hostile list cannot exhaust memory.
const uint32_t ReadBlock = 65536;

// A folder counts as existing too, since only the attributes are asked for.
bool Exists(const std::string& path)
{
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool CPlaylist::Load(const char* pPath)
{
    std::string folder, text;
    if (pPath) {
        std::string path = pPath;
        // For example, "C:\Music\list.m3u" gives the folder "C:\Music\". A name without a
        // backslash gives an empty folder, so its lines resolve only as written. Forward slashes
        // are not looked for.
        size_t slash = path.rfind('\\');
        if (slash != std::string::npos)
            folder = path.substr(0, slash + 1);
        CWin32File file;
        if (!file.OpenRead(pPath)) {
            CLog::Printf(&g_Log, "CPlaylist::Load: cannot open %s\n", pPath);
        } else {
            // Read as the C runtime's text mode reads, line by line: CR LF
            // becomes LF, and a line longer than the limit ends the reading.
            std::string line;
            bool cr = false, done = false;
            std::vector<char> block(ReadBlock);
            {
                uint32_t got = file.Read(block.data(), ReadBlock);
                for (uint32_t i = 0; i < got && !done; ++i) {
                    char c = block[i];
                    // A CR that is not followed by LF stays in the line.
                    if (cr) {
                        cr = false;
                        if (c != '\n')
                            line += '\r';
                    }
                    if (c == '\r') {
                        cr = true;
                        continue;
                    }
                    if (c == '\n') {
                        text += line;
                        text += '\n';
                        line.clear();
                        continue;
                    }
                    line += c;
                    if (line.size() > MaxLineLength) {
                        CLog::Printf(&g_Log, "CPlaylist::Load: a line longer than %u characters ends %s\n",
                                     static_cast<unsigned>(MaxLineLength), pPath);
                        line.clear();
                        done = true;
                    }
                }
            }
            char more;
            // One more byte after the block shows that the file is larger than ReadBlock.
            if (!done && file.Read(&more, 1) != 0) {
                // The line cut at the limit is not a whole name: it is dropped.
                CLog::Printf(&g_Log, "CPlaylist::Load: only the first %u bytes of %s are read\n",
                             static_cast<unsigned>(ReadBlock), pPath);
                line.clear();
                cr = false;
                done = true;
            }
            // A file that ends in a lone CR keeps it, and a last line without LF still counts.
            if (cr && !done)
                line += '\r';
            if (!done && !line.empty()) {
                text += line;
                text += '\n';
            }
        }
    }
    return Parse(text, folder);
}

bool CPlaylist::Parse(const std::string& text, const std::string& folder)
{
    // CR is not removed here, so text handed in directly keeps any CR inside its names. The path
    // joined with the folder is tried first, then the line as written, such as an absolute path.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // A NUL ends a line as the C runtime's strings end.
        std::string line = text.substr(start, end - start);
        size_t nul = line.find('\0');
        if (nul != std::string::npos)
            line.resize(nul);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::string joined = folder + line;
        if (Exists(joined))
            m_Entries.push_back(joined);
        else if (Exists(line))
            m_Entries.push_back(line);
    }
    return !m_Entries.empty();
}

void CPlaylist::ToText(std::string* pText) const
{
    for (const std::string& entry : m_Entries) {
        *pText += entry;
        *pText += '\n';
    }
}

// An index past the end is ignored.
void CPlaylist::Remove(size_t index)
{
    if (index < m_Entries.size())
        m_Entries.erase(m_Entries.begin() + static_cast<std::ptrdiff_t>(index));
}

bool CPlaylist::Save(const char* pPath) const
{
    CWin32File file;
    if (!pPath || !file.Create(pPath)) {
        CLog::Printf(&g_Log, "CPlaylist::Save: cannot create %s\n", pPath ? pPath : "");
        return false;
    }
    std::string text;
    for (const std::string& entry : m_Entries)
        text += entry + "\r\n";
    // An empty list creates an empty file and still returns true.
    return text.empty() || file.Write(text.data(), static_cast<uint32_t>(text.size()));
}
