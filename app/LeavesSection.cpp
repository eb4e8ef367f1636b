/*
 * Turns the leaves file's lines into sections. A header starts a new section. Every other line
 * compiles to a regular expression, and its matches in the scene's registry are appended to the
 * current section. A section is kept only when it gathered an object, so a header with no matches
 * vanishes.
 */
#include "LeavesSection.h"

#include <memory>
#include <regex>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Utils/Log.h"
#include "Utils/TextLimits.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// A pattern longer than any name it could match whole is not compiled: the
// compiler recurses per character, and a hostile line could be megabytes.
const size_t MaxPatternLength = 4 * MaxMatchedTextLength;
}  // namespace

std::vector<LeavesSection> ParseLeavesSections(const Scene& scene, const std::vector<std::string>& lines)
{
    std::vector<LeavesSection> sections;
    LeavesSection current;
    for (const std::string& line : lines)
    {
        if (line.empty())
            continue;
        if (line[0] == '[')
        {
            // A header too short to hold a name, such as "[]" or "[x", is skipped entirely, so the
            // lines under it still join the previous section.
            if (line.size() < 3)
                continue;
            if (!current.m_Objects.empty())
                sections.push_back(current);
            // The first and last characters are dropped whatever they are: "[Oaks]" gives "Oaks",
            // and "[Oaks" gives "Oak".
            current.m_strName = line.substr(1, line.size() - 2);
            current.m_Objects.clear();
            continue;
        }
        if (line.size() > MaxPatternLength)
        {
            CLog::Printf(&g_Log, "Error while reading leaves. Pattern of %u characters skipped: \"%s\"\n",
                         static_cast<unsigned>(line.size()), ClipForLog(line, 256).c_str());
            continue;
        }
        // The expression goes to the registry iterator as a shared pointer, and the iterator walks
        // only the geometry objects it matches.
        std::shared_ptr<const std::regex> pExpression;
        try
        {
            pExpression = std::make_shared<const std::regex>(line, std::regex::ECMAScript);
        }
        catch (const std::regex_error& error)
        {
            CLog::Printf(&g_Log, "Error while reading leaves. Invalid pattern \"%s\" skipped: %s\n",
                         ClipForLog(line, 256).c_str(), error.what());
            continue;
        }
        for (Scene::ObjectIterator<GeomObject> it(scene.GetRegistry(), pExpression); !it.IsEnd(); ++it)
            current.m_Objects.push_back(*it);
    }
    if (!current.m_Objects.empty())
        sections.push_back(current);
    return sections;
}

std::vector<LeavesSection> LoadLeavesSections(const Scene& scene, const std::string& fileName)
{
    std::vector<std::string> lines;
    LoadStringsFile(fileName.c_str(), &lines);
    return ParseLeavesSections(scene, lines);
}
