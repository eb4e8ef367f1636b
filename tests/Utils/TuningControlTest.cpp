// Values by dotted path, change callbacks, the panel's change entry point and
// redirect rules.
#include <functional>
#include <string>
#include <vector>

#include "TestSupport/GTest.h"
#include "TuningTestSupport.h"
#include "Utils/TuningControl.h"

using TuningTest::CLogCapture;

namespace
{
// Records every call in order, as "name(v1,v2,...)".
class CCallRecorder
{
public:
    // Each callable captures this, so the recorder must outlive any firing of the callbacks it
    // handed out.
    std::function<void(float)> One(const std::string& name)
    {
        return [this, name](float a) { Add(name, {a}); };
    }
    std::function<void(float, float)> Two(const std::string& name)
    {
        return [this, name](float a, float b) { Add(name, {a, b}); };
    }
    std::function<void(float, float, float)> Three(const std::string& name)
    {
        return [this, name](float a, float b, float c) { Add(name, {a, b, c}); };
    }
    // Values print with %g, so 5 gives "5" and 14.5 gives "14.5", which keeps the expected call
    // lists short.
    void Add(const std::string& name, const std::vector<float>& values)
    {
        std::string call = name + "(";
        for (size_t i = 0; i < values.size(); ++i)
            call += (i ? "," : "") + FormatValue(values[i]);
        m_Calls.push_back(call + ")");
    }
    // Returns and clears the calls so far. Tests call it right after registering to drop the calls
    // that registration itself makes.
    std::vector<std::string> Take()
    {
        std::vector<std::string> calls;
        calls.swap(m_Calls);
        return calls;
    }

private:
    static std::string FormatValue(float value)
    {
        char text[32];
        snprintf(text, sizeof(text), "%g", value);
        return text;
    }
    std::vector<std::string> m_Calls;
};

typedef std::vector<std::string> Calls;

// Records "handler:path(value)" and then multiplies the value by m_fScale. Because the value is
// passed by reference, the scaled number is what the one-value callbacks get afterwards.
class CRecordingHandler : public TuningControl::CChangeHandler
{
public:
    explicit CRecordingHandler(CCallRecorder& recorder) : m_Recorder(recorder) {}
    void OnChange(const std::string& path, float& value) override
    {
        m_Recorder.Add("handler:" + path, {value});
        value *= m_fScale;
    }
    float m_fScale = 1.0f;

private:
    CCallRecorder& m_Recorder;
};

// Lines load with ModeLoadDisabled, under which a leading # marks a leaf disabled. An ASSERT
// inside a void helper ends only the helper, not the test.
void Load(TuningControl& tuning, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        ASSERT_TRUE(tuning.ParseLine(line, TuningControl::ModeLoadDisabled)) << line;
}

// The path must already name a leaf, because GetLeaf's result is used without a check. The written
// line is the path, a space and the value with ten decimals, preceded by # when the leaf is
// disabled.
std::string WrittenLine(TuningControl& tuning, const std::string& path)
{
    std::string text;
    tuning.GetLeaf(path)->WriteValues(text, path);
    return text;
}
}  // namespace

TEST(TuningValues, DefaultsApplyOnlyToPathsTheTreeLacks)
{
    TuningControl tuning;
    Load(tuning, {"V.present 7"});

    // The default only goes into a leaf that GetValue creates. A loaded leaf keeps its 7, and a
    // second call with another default returns the same leaf unchanged. The new leaf is written
    // live but does not count as a modification, and GetValueRecord gives the whole record,
    // already marked used.
    float* present = tuning.GetValue("V.present", 2.0f);
    EXPECT_EQ(*present, 7.0f);

    EXPECT_FALSE(tuning.Exists("V.absent"));
    float* absent = tuning.GetValue("V.absent", 2.0f);
    EXPECT_EQ(*absent, 2.0f);
    EXPECT_TRUE(tuning.Exists("V.absent"));
    EXPECT_EQ(tuning.GetValue("V.absent", 9.0f), absent) << "same leaf, default ignored";
    EXPECT_EQ(*absent, 2.0f);
    EXPECT_EQ(WrittenLine(tuning, "V.absent"), "V.absent 2.0000000000\n") << "a live leaf";
    EXPECT_FALSE(tuning.IsModified()) << "a default is where a leaf starts, not a change";

    TuningControl::CValue* record = tuning.GetValueRecord("V.record", 4.0f);
    EXPECT_EQ(record->m_Value, 4.0f);
    EXPECT_TRUE(record->m_bUsed);
}

TEST(TuningValues, LookupsCreateWhatIsMissingAndHandOutStablePointers)
{
    TuningControl tuning;
    // Exists only looks, while GetValuePtr creates the missing branches and a leaf holding 0. The
    // pointer stays valid after a hundred sibling leaves are added, and a new path read with
    // GetValues becomes a one-element array.
    EXPECT_FALSE(tuning.Exists("New.Branch.leaf"));
    EXPECT_EQ(tuning.GetRoot().FindBranch("New"), nullptr) << "Exists creates nothing";

    float* value = tuning.GetValuePtr("New.Branch.leaf");
    EXPECT_EQ(*value, 0.0f);
    EXPECT_TRUE(tuning.Exists("New.Branch.leaf"));
    ASSERT_NE(tuning.GetRoot().FindBranch("New"), nullptr);

    // Later changes are seen through a kept pointer, also after other leaves
    // were created around it.
    for (int i = 0; i < 100; ++i)
        tuning.GetValuePtr("New.Branch.other" + std::to_string(i));
    tuning.GetLeaf("New.Branch.leaf")->m_Values[0].SetValue(3.5f);
    EXPECT_EQ(*value, 3.5f);
    EXPECT_EQ(tuning.GetValuePtr("New.Branch.leaf"), value);

    // Runs of dots count as one separator.
    EXPECT_EQ(tuning.GetValuePtr("New..Branch...leaf"), value);
    EXPECT_TRUE(tuning.Exists("New.Branch..leaf"));

    std::vector<float> values = tuning.GetValues("New.Array");
    EXPECT_EQ(values, std::vector<float>({0.0f}));
    EXPECT_TRUE(tuning.GetLeaf("New.Array")->IsArray());
}

TEST(TuningValues, ReadingALeafEnablesItAndKeepsItLive)
{
    TuningControl tuning;
    Load(tuning, {"#Off.value 5"});
    // A leaf loaded with # is written disabled until GetValuePtr reads it, which enables it.
    EXPECT_EQ(WrittenLine(tuning, "Off.value"), "#Off.value 5.0000000000\n");
    EXPECT_EQ(*tuning.GetValuePtr("Off.value"), 5.0f);
    EXPECT_FALSE(tuning.GetLeaf("Off.value")->IsDisabled());
    EXPECT_EQ(WrittenLine(tuning, "Off.value"), "Off.value 5.0000000000\n");
}

TEST(TuningCallbacks, RegistrationCallsAtOnceAndPanelChangesReachEveryCallbackInOrder)
{
    TuningControl tuning;
    Load(tuning, {"A 1", "B 2", "C 3"});
    CCallRecorder calls;
    CRecordingHandler handler(calls);
    tuning.SetChangeHandler(&handler);

    // Each registration fires its callback at once with the current values, in the order
    // registered. A multi-path callback gets its values in the order its paths are given.
    tuning.AddCallback2("A", "B", calls.Two("ab"));
    tuning.AddCallback("A", calls.One("a1"));
    tuning.AddCallback("A", calls.One("a2"));
    tuning.AddCallback3("C", "A", "B", calls.Three("cab"));
    EXPECT_EQ(calls.Take(), Calls({"ab(1,2)", "a1(1)", "a2(1)", "cab(3,1,2)"}));

    // The panel stores the value, then reports it: handler first, then the
    // one-value callbacks in the order added, then the multi-path ones, which
    // read the leaves.
    *tuning.GetValuePtr("A") = 5.0f;
    tuning.ApplyPanelChange(5.0f, "A");
    EXPECT_EQ(calls.Take(), Calls({"handler:A(5)", "a1(5)", "a2(5)", "ab(5,2)", "cab(3,5,2)"}));

    // The handler gets the value by reference and may change it for the
    // one-value callbacks.
    handler.m_fScale = 10.0f;
    tuning.ApplyPanelChange(5.0f, "A");
    // The scaled 50 reaches only the one-value callbacks; the multi-path ones read the leaf, which
    // still holds 5.
    EXPECT_EQ(calls.Take(), Calls({"handler:A(5)", "a1(50)", "a2(50)", "ab(5,2)", "cab(3,5,2)"}));

    *tuning.GetValuePtr("B") = 7.0f;
    tuning.ApplyPanelChange(7.0f, "B");
    // B has no one-value callback of its own, and a path nobody watches reaches only the handler.
    EXPECT_EQ(calls.Take(), Calls({"handler:B(7)", "ab(5,7)", "cab(3,5,7)"}));

    tuning.ApplyPanelChange(1.0f, "Unwatched");
    EXPECT_EQ(calls.Take(), Calls({"handler:Unwatched(1)"}));
}

TEST(TuningCallbacks, PanelChangesWithoutAHandlerStillReachTheCallbacks)
{
    TuningControl tuning;
    CCallRecorder calls;
    tuning.AddCallback("Lone", calls.One("lone"));
    calls.Take();
    // Without SetChangeHandler, the change goes straight to the callbacks.
    tuning.ApplyPanelChange(4.0f, "Lone");
    EXPECT_EQ(calls.Take(), Calls({"lone(4)"}));
}

TEST(TuningCallbacks, ThreeValueCallbackFollowsEveryChangeOfItsPaths)
{
    TuningControl tuning;
    Load(tuning, {"Debug.Console.x 500", "Debug.Console.y 0", "Debug.Console.LineHeight 10"});
    int x = -1, y = -1, height = -1, count = 0;
    tuning.AddCallback3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                        [&](float a, float b, float c) {
                            x = static_cast<int>(a);
                            y = static_cast<int>(b);
                            height = static_cast<int>(c);
                            ++count;
                        });
    // Registration is the first of the four counted calls, and each panel change fires once more.
    // Values are truncated to int, so 14.5 gives a line height of 14.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(height, 10);

    const struct
    {
        const char* path;
        float value;
        int x, y, height;
    } changes[] = {
        {"Debug.Console.y", 20.0f, 500, 20, 10},
        {"Debug.Console.LineHeight", 14.5f, 500, 20, 14},
        {"Debug.Console.x", 12.0f, 12, 20, 14},
    };
    for (const auto& change : changes)
    {
        *tuning.GetValuePtr(change.path) = change.value;
        tuning.ApplyPanelChange(change.value, change.path);
        EXPECT_EQ(x, change.x) << change.path;
        EXPECT_EQ(y, change.y) << change.path;
        EXPECT_EQ(height, change.height) << change.path;
    }
    EXPECT_EQ(count, 4);
}

TEST(TuningCallbacks, FiringUsesTheCurrentValuesOfTheTree)
{
    TuningControl tuning;
    CCallRecorder calls;
    tuning.AddCallback("Z", calls.One("z"));
    tuning.AddCallback2("A", "B", calls.Two("ab"));
    tuning.AddCallback("A", calls.One("a"));
    calls.Take();

    *tuning.GetValuePtr("A") = 1.0f;
    *tuning.GetValuePtr("B") = 2.0f;
    *tuning.GetValuePtr("Z") = 3.0f;
    // One-value callbacks fire before multi-path ones, as with panel changes, even though ab was
    // added first. A path without callbacks fires nothing and is no error.
    tuning.FireCallbacks("A");
    EXPECT_EQ(calls.Take(), Calls({"a(1)", "ab(1,2)"}));
    tuning.FireCallbacks("Nobody");
    EXPECT_TRUE(calls.Take().empty());

    // Every entry, in path order; a record over two paths is stored twice.
    tuning.FireAllCallbacks();
    EXPECT_EQ(calls.Take(), Calls({"a(1)", "z(3)", "ab(1,2)", "ab(1,2)"}));
}

TEST(TuningCallbacks, AnEmptyCallableThrowsWhenItIsCalled)
{
    TuningControl tuning;
    // The empty callable throws already inside AddCallback, since registration fires it, yet it is
    // kept, because FireCallbacks throws again.
    EXPECT_THROW(tuning.AddCallback("Empty", TuningControl::Callback1()), std::bad_function_call);
    EXPECT_THROW(tuning.FireCallbacks("Empty"), std::bad_function_call);
}

TEST(TuningCallbacks, RemoveCallbacksErasesEveryEntryOfMatchingPaths)
{
    TuningControl tuning;
    CCallRecorder calls;
    tuning.AddCallback("Grass.A", calls.One("ga"));
    tuning.AddCallback("Fog.A", calls.One("fa"));
    tuning.AddCallback2("Grass.B", "Fog.B", calls.Two("gb_fb"));
    calls.Take();

    // The pattern is a regular expression over callback paths. gb_fb is stored under both of its
    // paths, so only its Grass.B entry goes; every leaf here is new, so every value is 0.
    tuning.RemoveCallbacks("Grass\\..*");
    tuning.FireAllCallbacks();
    EXPECT_EQ(calls.Take(), Calls({"fa(0)", "gb_fb(0,0)"})) << "only the copy under Fog.B is left";

    CLogCapture log;
    // A broken pattern is logged as one error line instead of throwing.
    tuning.RemoveCallbacks("(unclosed");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "ERROR: TuningControl::RemoveCallbacks: bad pattern '(unclosed'");
}

TEST(TuningRedirects, TheSceneRuleMovesEarlierCallbacksToTheFamilyPath)
{
    TuningControl tuning;
    Load(tuning, {"Scene.Materials.Bump_Bark_02.Shininess 4", "BumpMaterials.Moss.Gloss 0.5"});
    CCallRecorder calls;
    tuning.AddCallback("Scene.Materials.Bump_Bark_01.Shininess", calls.One("bark1"));
    tuning.AddCallback("Scene.Materials.Bump_Bark_02.Shininess", calls.One("bark2"));
    tuning.AddCallback("Scene.Materials.bump_Moss_x.Gloss", calls.One("moss"));
    tuning.AddCallback("Scene.Materials.Plain.Shininess", calls.One("plain"));
    calls.Take();

    // Adding a rule moves every existing callback whose path matches. For Bump_Bark_01.Shininess
    // the lazy first group takes Bark, _.+ takes _01, and the second group takes Shininess.
    // ApplyRedirects returns the empty text when no rule matches.
    tuning.AddRedirect(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    EXPECT_EQ(tuning.ApplyRedirects("Scene.Materials.Bump_Bark_01.Shininess"), "BumpMaterials.Bark.Shininess");
    EXPECT_EQ(tuning.ApplyRedirects("Scene.Materials.Plain.Shininess"), "");

    // Each new path fires once with its own value: 0 for a new leaf, the
    // text's value where the text defines it.
    EXPECT_EQ(calls.Take(), Calls({"bark1(0)", "bark2(0)", "moss(0.5)"}));
    EXPECT_TRUE(tuning.Exists("BumpMaterials.Bark.Shininess"));

    // The old leaves are written commented out; the untouched one stays live.
    EXPECT_EQ(WrittenLine(tuning, "Scene.Materials.Bump_Bark_02.Shininess"),
              "#Scene.Materials.Bump_Bark_02.Shininess 4.0000000000\n");
    EXPECT_EQ(WrittenLine(tuning, "Scene.Materials.Plain.Shininess"), "Scene.Materials.Plain.Shininess 0.0000000000\n");

    // Panel changes reach the callbacks under their new path only.
    tuning.ApplyPanelChange(2.0f, "Scene.Materials.Bump_Bark_01.Shininess");
    // The old path no longer reaches the moved callbacks, while a change on the new path reaches
    // both of them.
    EXPECT_TRUE(calls.Take().empty());
    tuning.ApplyPanelChange(2.0f, "BumpMaterials.Bark.Shininess");
    EXPECT_EQ(calls.Take(), Calls({"bark1(2)", "bark2(2)"}));

    // Callbacks added after the rule stay where they are.
    tuning.AddCallback("Scene.Materials.Bump_Bark_03.Shininess", calls.One("bark3"));
    calls.Take();
    tuning.ApplyPanelChange(1.0f, "Scene.Materials.Bump_Bark_03.Shininess");
    // A rule only moves the callbacks that exist when it is added.
    EXPECT_EQ(calls.Take(), Calls({"bark3(1)"}));
}

TEST(TuningRedirects, ReplacementTextsFollowSedRules)
{
    struct Case
    {
        const char* pattern;
        const char* format;
        const char* path;
        const char* expected;
    } cases[] = {
        {"(a)(b)", "&", "ab", "ab"},
        {"(a)(b)", "\\0-\\1-\\2", "ab", "ab-a-b"},
        {"(a)(b)", "x\\9y", "ab", "xy"},  // no such group: nothing
        {"(a)(b)", "\\&\\\\\\q", "ab", "&\\q"},
        {"(a)(b)", "end\\", "ab", "end"},  // a lone backslash at the end is dropped
        {"(a)|(b)", "[\\2]", "a", "[]"},    // a group that took no part
        {"a", "b", "ab", ""},                // the whole path must match
        {"A", "b", "a", ""},                 // case-sensitive
    };
    // A fresh control per case, so each case's rule is the only one.
    for (const Case& c : cases)
    {
        TuningControl tuning;
        tuning.AddRedirect(c.pattern, c.format);
        EXPECT_EQ(tuning.ApplyRedirects(c.path), c.expected) << c.pattern << " -> " << c.format << " on " << c.path;
    }

    // The first matching rule wins.
    TuningControl tuning;
    tuning.AddRedirect("x\\.(.*)", "first.\\1");
    tuning.AddRedirect(".*", "second");
    // z matches only the second rule, so it falls through to it.
    EXPECT_EQ(tuning.ApplyRedirects("x.y"), "first.y");
    EXPECT_EQ(tuning.ApplyRedirects("z"), "second");
}

TEST(TuningRedirects, RulesThatGiveNothingOrTheSamePathLeaveCallbacksInPlace)
{
    TuningControl tuning;
    CCallRecorder calls;
    tuning.AddCallback("Keep.empty", calls.One("empty"));
    tuning.AddCallback("Keep.same", calls.One("same"));
    calls.Take();
    // A rule that gives the empty text or the path itself moves nothing. No callback fires when
    // such a rule is added, both callbacks still answer on their old paths, and the leaves stay
    // enabled.
    tuning.AddRedirect("Keep\\.empty", "");
    tuning.AddRedirect("Keep\\.same", "&");
    EXPECT_TRUE(calls.Take().empty());

    tuning.ApplyPanelChange(1.0f, "Keep.empty");
    tuning.ApplyPanelChange(2.0f, "Keep.same");
    EXPECT_EQ(calls.Take(), Calls({"empty(1)", "same(2)"}));
    EXPECT_FALSE(tuning.GetLeaf("Keep.empty")->IsDisabled());
    EXPECT_FALSE(tuning.GetLeaf("Keep.same")->IsDisabled());
}
