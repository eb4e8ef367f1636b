// An ordered list of audio file paths and the playlist text both programs
// share: entries separated by line feeds, empty lines and "#" lines skipped,
// each line resolved against a folder (the list file's, or none) and kept
// only when it names an existing file. M3U lists load as they are. Free of
// the rest of the sound code: the settings program links it alone.
#pragma once

#include <string>
#include <vector>

class CPlaylist
{
public:
    // Longest line Load takes; a longer one ends the reading there.
    static const size_t MaxLineLength = 2022;

    // Reads a list file as text (CR LF as LF) and parses it against its
    // folder. False when the list is empty afterwards.
    bool Load(const char* pPath);
    // Appends the entries of the text that name existing files; true when the
    // list is not empty afterwards.
    bool Parse(const std::string& text, const std::string& folder);
    // Appends every entry followed by "\n".
    void ToText(std::string* pText) const;
    void Add(const std::string& entry) { m_Entries.push_back(entry); }
    void Remove(size_t index);
    size_t GetCount() const { return m_Entries.size(); }
    std::string GetEntry(size_t index) const { return index < m_Entries.size() ? m_Entries[index] : std::string(); }
    // Nothing in either program calls it.
    bool Save(const char* pPath) const;

private:
    std::vector<std::string> m_Entries;
};
