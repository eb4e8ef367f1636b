// The bounds on names and on the texts regular expressions see, and the JSON
// nesting check every pack's metadata passes before it is parsed.
#include <regex>
#include <string>

#include "TestSupport/GTest.h"
#include "TestSupport/SmallStack.h"
#include "Utils/JsonLimits.h"
#include "Utils/TextLimits.h"

namespace
{
std::string Nested(const std::string& open, const std::string& close, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}
}  // namespace

// The matcher recurses per character: the longest text it may see must hold
// on a 1 MiB stack with the engine's heaviest pattern (the tuning redirect of
// bump materials), and a longer one never reaches it.
TEST(TextLimits, MatchingStopsAtTheBoundAndHoldsThereOnA1MiBStack)
{
    static bool s_bAtBound = false, s_bBeyond = true, s_bHuge = true;
    ASSERT_EQ(RunOnSmallStack([] {
                  const std::regex redirect(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)");
                  const std::string head = "Scene.Materials.Bump_group_";
                  const std::string tail = ".Var";
                  std::string text = head + std::string(MaxMatchedTextLength - head.size() - tail.size(), 'n') + tail;
                  std::smatch match;
                  s_bAtBound = MatchWhole(text, match, redirect) && match[1] == "group";
                  text.insert(head.size(), "n");
                  s_bBeyond = MatchWhole(text, redirect);
                  s_bHuge = MatchWhole(head + std::string(100000, 'n') + tail, match, redirect);
              }),
              0u);
    EXPECT_TRUE(s_bAtBound);
    EXPECT_FALSE(s_bBeyond);
    EXPECT_FALSE(s_bHuge);
    // Item names with a tuning key's prefix and suffix stay below it.
    EXPECT_LT(std::string("Scene.Materials.").size() + MaxItemNameLength + std::string(".AttenuationQuadratic").size(),
              MaxMatchedTextLength);
}

TEST(TextLimits, LogLinesClipLongTexts)
{
    EXPECT_EQ(ClipForLog("short"), "short");
    EXPECT_EQ(ClipForLog(std::string(64, 'a')), std::string(64, 'a'));
    EXPECT_EQ(ClipForLog(std::string(100000, 'a')), std::string(64, 'a') + "...");
    EXPECT_EQ(ClipForLog("abcdef", 3), "abc...");
}

TEST(JsonLimits, NestingIsCountedOutsideStrings)
{
    const struct
    {
        const char* what;
        std::string text;
        bool bPasses;
    } cases[] = {
        {"flat object", "{\"diffuseMixMode\": \"OVERLAY\", \"diffuseMixIndex\": 2}", true},
        {"arrays at the bound", Nested("[", "]", MaxJsonDepth), true},
        {"objects at the bound", Nested("{\"a\":", "}", MaxJsonDepth), true},
        {"arrays one deeper", Nested("[", "]", MaxJsonDepth + 1), false},
        {"mixed one deeper", Nested("{\"a\":[", "]}", MaxJsonDepth / 2 + 1), false},
        {"opened and never closed", std::string(100000, '['), false},
        {"brackets inside a string", "{\"k\": \"" + std::string(1000, '[') + "\"}", true},
        {"an escaped quote keeps the string open", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"closings alone", std::string(1000, ']') + Nested("[", "]", MaxJsonDepth), true},
        {"not JSON", "this is not JSON", true},
        {"empty", "", true},
    };
    for (const auto& c : cases)
    {
        std::string problem;
        EXPECT_EQ(CheckJsonLimits(c.text, &problem), c.bPasses) << c.what;
        EXPECT_EQ(problem.empty(), c.bPasses) << c.what << ": " << problem;
    }
    std::string problem;
    EXPECT_FALSE(CheckJsonLimits(std::string(100000, '['), &problem));
    EXPECT_EQ(problem, "nested deeper than 64 levels at offset 64");
}
