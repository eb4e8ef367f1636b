// The screensaver file's switches as Windows and users write them.
#include <string>

#include "CommandLine.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

namespace
{
struct TCase
{
    const char* line;
    uint32_t mode;
    uint32_t handle;
};
// Contains blanks, so the cases below can tell an unquoted run of this exact path, which is
// skipped whole, from other unquoted paths that end at their first blank.
const char* const OwnPath = "C:\\Program Files\\Tarnholm 3D-Saver\\x.scr";
}  // namespace

TEST(CommandLine, SwitchesAndHandles)
{
    // The switch letter sets the mode: s, an unknown letter, or a bare mark runs; t does nothing;
    // c opens settings; p previews; a handles the password. For the handle, leading non-digits are
    // skipped and digits are read up to the next non-digit, so "abc12x" gives 12. A value above
    // 4294967295 gives 0. Worked: "C:\A B\C-D\x.scr" ends its first word at "C:\A", so "-D" in the
    // rest counts as a run switch.
    static const TCase cases[] = {
        {"", LaunchSettings, 0},
        {"x.scr", LaunchSettings, 0},
        {"\"C:\\A-B\\x.scr\"", LaunchSettings, 0},
        {"\"C:\\A-B/c\\x.scr\" /s", LaunchRun, 0},
        {"x.scr /s", LaunchRun, 0},
        {"x.scr /S", LaunchRun, 0},
        {"x.scr -s", LaunchRun, 0},
        {"x.scr -S", LaunchRun, 0},
        {"x.scr /x", LaunchRun, 0},
        {"x.scr /", LaunchRun, 0},
        {"x.scr -", LaunchRun, 0},
        {"x.scr /t", LaunchNothing, 0},
        {"x.scr /T 55", LaunchNothing, 0},
        {"x.scr /c", LaunchSettings, 0},
        {"x.scr /c:1234", LaunchSettings, 1234},
        {"x.scr /c 1234", LaunchSettings, 1234},
        {"x.scr /C1234", LaunchSettings, 1234},
        {"x.scr /p 5678", LaunchPreview, 5678},
        {"x.scr /P 0", LaunchPreview, 0},
        {"x.scr /p abc", LaunchPreview, 0},
        {"x.scr /p abc12x", LaunchPreview, 12},
        {"x.scr /a 123", LaunchPassword, 123},
        {"x.scr /A", LaunchPassword, 0},
        {"x.scr /c:4294967295", LaunchSettings, 4294967295u},
        {"x.scr /c:99999999999", LaunchSettings, 0},
        {"x.scr /p 000000000000000000042", LaunchPreview, 42},
        // Unquoted with blanks, not this program's path: the first word only.
        {"C:\\My Savers\\x.scr /c", LaunchSettings, 0},
        {"C:\\A B\\C-D\\x.scr /c", LaunchRun, 0},
        // This program's own path unquoted, any case: skipped whole.
        {"C:\\Program Files\\Tarnholm 3D-Saver\\x.scr /c 77", LaunchSettings, 77},
        {"c:\\PROGRAM FILES\\tarnholm 3d-saver\\X.SCR", LaunchSettings, 0},
        {"C:\\Program Files\\Tarnholm 3D-Saver\\x.scr -S", LaunchRun, 0},
        {"\"C:\\Program Files\\Tarnholm 3D-Saver\\x.scr\" /p 9", LaunchPreview, 9},
    };
    for (const TCase& c : cases)
    {
        // The own path is passed beside the line only so an unquoted copy of it at the start is
        // recognised.
        const TCommandLine result = ParseCommandLine(c.line, OwnPath);
        EXPECT_EQ(result.mode, c.mode) << c.line;
        EXPECT_EQ(result.handle, c.handle) << c.line;
    }
}

TEST(CommandLine, BadInputEndsCleanly)
{
    {
        CLogCapture log;
        // An overflowing handle becomes 0 and the overflow is logged.
        const TCommandLine result = ParseCommandLine("x.scr /c:99999999999", OwnPath);
        EXPECT_EQ(result.handle, 0u);
        EXPECT_NE(log.GetText().find("too large"), std::string::npos) << log.GetText();
    }
    // With neither a line nor an own path, parsing still ends in the settings mode.
    const TCommandLine none = ParseCommandLine(nullptr, nullptr);
    EXPECT_EQ(none.mode, static_cast<uint32_t>(LaunchSettings));

    // 64 KB of text with no switch, then with one at its end.
    std::string text = "x.scr " + std::string(65536, 'q');
    EXPECT_EQ(ParseCommandLine(text.c_str(), OwnPath).mode, static_cast<uint32_t>(LaunchSettings));
    // The switch mark follows the q's with no blank in between and is still found. Its 60000
    // digits overflow, so the handle is 0.
    text += "/p " + std::string(60000, '9');
    CLogCapture log;
    // The capture keeps the overflow message out of the test output.
    const TCommandLine result = ParseCommandLine(text.c_str(), OwnPath);
    EXPECT_EQ(result.mode, static_cast<uint32_t>(LaunchPreview));
    EXPECT_EQ(result.handle, 0u);

    // A quoted path without its closing quote swallows the whole line.
    EXPECT_EQ(ParseCommandLine("\"C:\\x.scr /s", OwnPath).mode, static_cast<uint32_t>(LaunchSettings));
    // A line shorter than the own path.
    EXPECT_EQ(ParseCommandLine("C:\\Prog", OwnPath).mode, static_cast<uint32_t>(LaunchSettings));
}
