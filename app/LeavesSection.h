// "Leaves.txt": which geometry objects of a scene carry swaying leaves, by
// section. A line beginning with "[" opens a section named by the text
// between its first and last character (a header under 3 characters is
// ignored); any other non-empty line is a regular expression (ECMAScript,
// case-sensitive) matched against whole registered object names. The
// application and the leaves set read the file through this one parser.
#pragma once

#include <string>
#include <vector>

class GeomObject;
class Scene;

struct LeavesSection
{
    std::string m_strName;
    // Not owned; an object matched by two lines is listed twice.
    std::vector<GeomObject*> m_Objects;
};

// The sections of the lines that hold at least one object, in file order,
// each with its geometry objects in the scene's registry order (objects
// matched before the first header go into a section with an empty name). A
// pattern that does not compile, or one too long to be an object name, is
// skipped with one log line; its section goes on.
std::vector<LeavesSection> ParseLeavesSections(const Scene& scene, const std::vector<std::string>& lines);
// The same from a file of the main storage (LoadStringsFile: a missing file
// logs its line and gives no sections).
std::vector<LeavesSection> LoadLeavesSections(const Scene& scene, const std::string& fileName);
