// The scripting layer's Lua state and class bindings: the state's libraries
// and seeded generator, the classes as scripts see them (construction,
// fields, metatables, tostring, finalizers), the argument functions and the
// stack report, and hostile scripts that must end in one log line each.
#include <windows.h>

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "../Scene/ObjectTestSupport.h"
#include "Graphics/DeviceStateDump.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaGeomObject.h"
#include "Scripting/LuaObject.h"
#include "Scripting/LuaProxy.h"
#include "Scripting/LuaSetup.h"
#include "Scripting/ScriptClass.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Random.h"

namespace
{
// A bound class that counts its destructions.
class CCounted
{
public:
    // Counts every destruction, so the finalizer test can see how many instances were freed.
    ~CCounted() { ++s_Destroyed; }
    int Twice(lua_State* L)
    {
        float value = 0.0f;
        // Doubles the number popped from the stack, or answers -1 when LuaPopNumber refuses the
        // value.
        lua_pushnumber(L, LuaPopNumber(L, value) ? 2 * value : -1);
        // One result is left on the stack for the script.
        return 1;
    }
    static int s_Destroyed;
    static const char ClassName[];
    static const ScriptMethod<CCounted> Methods[];
};
// Reset by the test that reads it before any instance is made.
int CCounted::s_Destroyed = 0;
const char CCounted::ClassName[] = "Counted";
// The method table ends with a null entry.
const ScriptMethod<CCounted> CCounted::Methods[] = {{"Twice", &CCounted::Twice}, {nullptr, nullptr}};

// Stands in for the unit class that LuaPopUnit expects.
struct CUnitStandIn
{
    static const char ClassName[];
    static const ScriptMethod<CUnitStandIn> Methods[];
};
// Registered under the name "Unit", so instances scripts make with Unit() carry that class name.
const char CUnitStandIn::ClassName[] = "Unit";
// No methods: the table holds only its null terminator.
const ScriptMethod<CUnitStandIn> CUnitStandIn::Methods[] = {{nullptr, nullptr}};

class LuaBindingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The clock starts at 0, so a new proxy's GetTime answers "0".
        ObjectTest::SetClock(0.0);
        // The ASSERTs end the test when no state or proxy could be made.
        L = InitLuaState();
        ASSERT_TRUE(L);
        m_pProxy = CreateLuaProxy(L);
        ASSERT_TRUE(m_pProxy);
    }
    void TearDown() override
    {
        // L is null when a test closed the state itself.
        if (L)
            lua_close(L);
    }

    // Runs the chunk and returns the global "result" as text ("" when none).
    std::string Eval(const std::string& chunk)
    {
        // A failing chunk is reported with its text, and the global is still read.
        EXPECT_TRUE(RunLuaChunk(L, chunk, "test")) << chunk;
        std::string result;
        // A global that is not a string stays pushed, so it is popped here to keep the stack empty
        // for the height checks.
        if (!LuaGetGlobalString(L, "result", result))
            lua_pop(L, 1);
        return result;
    }

    lua_State* L = nullptr;
    lua_Proxy* m_pProxy = nullptr;
};

TEST_F(LuaBindingTest, TheStateHasEveryLibraryAndAQuietStack)
{
    CLogCapture log;
    // A second state must open with an empty stack and log nothing.
    lua_State* pOther = InitLuaState();
    ASSERT_TRUE(pOther);
    EXPECT_EQ(0, lua_gettop(pOther));
    lua_close(pOther);
    EXPECT_TRUE(log.GetLines().empty());
    // Each library must be reachable as a global table.
    for (const char* library : {"string", "table", "math", "io", "os", "debug", "package", "coroutine", "bit", "jit"})
        EXPECT_EQ("table", Eval(std::string("result = type(") + library + ")")) << library;
    // The Eval calls left nothing on the stack.
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(LuaBindingTest, TheSeededGeneratorRepeatsWithTheProgramsSeed)
{
    // Each call opens a fresh state and reads eight draws of math.random(1000), so equal text
    // shows the state's generator follows the program's seed.
    auto draws = []() {
        lua_State* pState = InitLuaState();
        EXPECT_TRUE(pState);
        EXPECT_TRUE(RunLuaChunk(pState, "result = '' for i = 1, 8 do result = result .. math.random(1000) .. ' ' end",
                                "draws"));
        std::string text;
        EXPECT_TRUE(LuaGetGlobalString(pState, "result", text));
        lua_close(pState);
        return text;
    };
    SeedRandom(1234);
    const std::string first = draws();
    SeedRandom(1234);
    EXPECT_EQ(first, draws());
    SeedRandom(99);
    // Another seed must give another sequence.
    EXPECT_NE(first, draws());
}

TEST_F(LuaBindingTest, ProxyPrintsItsClassAndPointer)
{
    const std::string text = Eval("result = tostring(Proxy)");
    // The pointer is printed as 16 upper-case hex digits and matches PointerText for the same
    // proxy.
    EXPECT_TRUE(std::regex_match(text, std::regex("lua_Proxy \\([0-9A-F]{16}\\)"))) << text;
    EXPECT_EQ("lua_Proxy (" + PointerText(m_pProxy) + ")", text);
}

TEST_F(LuaBindingTest, InstanceFieldsSitBehindTheMethods)
{
    // An unknown key is stored on the instance and read back.
    EXPECT_EQ("5", Eval("Proxy.x = 5 result = Proxy.x"));
    // Assigning to a method's name does not hide the method, so methods are found before instance
    // fields.
    EXPECT_EQ("function", Eval("Proxy.GetTime = 5 result = type(Proxy.GetTime)"));
    EXPECT_EQ("nil", Eval("result = tostring(Proxy.missing)"));
    // Each instance has a table of its own.
    EXPECT_EQ("nil", Eval("local other = lua_Proxy() result = tostring(other.x)"));
    // An instance's metatable is its class table.
    EXPECT_EQ("true", Eval("result = tostring(getmetatable(Proxy) == lua_Proxy)"));
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(LuaBindingTest, EveryWayOfMakingAnInstance)
{
    CLogCapture log;
    // Calling the class, :new and .new all make instances, for several bound classes.
    for (const char* chunk : {"result = tostring(lua_Proxy())", "result = tostring(lua_Proxy:new())",
                              "result = tostring(lua_Proxy.new())", "result = tostring(lua_Object())",
                              "result = tostring(lua_GeomObject:new())", "result = tostring(lua_Scene())"})
    {
        const std::string text = Eval(chunk);
        EXPECT_TRUE(std::regex_match(text, std::regex("lua_[A-Za-z]+ \\([0-9A-F]{16}\\)"))) << chunk << ": " << text;
    }
    // A new proxy reads the clock set to 0 in SetUp.
    EXPECT_EQ("0", Eval("result = lua_Proxy():GetTime()"));
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(LuaBindingTest, TheProxyClockFollowsTheGlobalTimer)
{
    GetGlobalTimer()->SetTime(1.5f);
    EXPECT_EQ("1.5", Eval("result = Proxy:GetTime()"));
}

TEST_F(LuaBindingTest, FinalizersRunOncePerInstanceAtClose)
{
    // Registering adds the global class Counted.
    ScriptClass<CCounted>::Register(L);
    CCounted::s_Destroyed = 0;
    // Three instances stay reachable through keep; Twice(3) answers 6.
    EXPECT_EQ("6", Eval("keep = { Counted(), Counted:new(), Counted.new() } result = keep[1]:Twice(3)"));
    // A fourth becomes unreachable as soon as its block ends.
    EXPECT_TRUE(RunLuaChunk(L, "do local dropped = Counted() end", "dropped"));
    CLogCapture log;
    // Closing collects every instance; L is cleared so TearDown does not close the state twice.
    lua_close(L);
    L = nullptr;
    // Four instances, one destruction each.
    EXPECT_EQ(4, CCounted::s_Destroyed);
    // The proxy made in SetUp logs its deletion once.
    EXPECT_EQ(1u, log.CountLines("Lua proxy deleted."));
}

TEST_F(LuaBindingTest, HostileScriptsEndInOneLogLine)
{
    struct TCase
    {
        const char* chunk;
        const char* logged;  // a pattern of the one line
    };
    // Syntax and runtime errors, errors with non-string values, a stack overflow and a failed
    // allocation; the string.rep case asks for 2^31 bytes.
    const TCase cases[] = {
        {"this is not Lua", "LUA: .*"},
        {"local t = nil; t.x = 1", "LUA: .*attempt to index.*"},
        {"Proxy.GetTime()", "LUA: .*bad argument #1.*lua_Proxy expected.*"},
        {"lua_Proxy.GetTime(lua_Object())", "LUA: .*lua_Proxy expected.*"},
        {"lua_Proxy.GetTime(5)", "LUA: .*lua_Proxy expected.*"},
        {"error({})", "LUA: table"},
        {"error(nil)", "LUA: nil"},
        {"error(12)", "LUA: .*12"},
        {"local function f() return 1 + f() end f()", "LUA: .*stack overflow.*"},
        {"local s = string.rep('xxxx', 2^29)", "LUA: .*memory.*"},
        {"setmetatable(Proxy, {})", "LUA: .*"},
    };
    for (const TCase& c : cases)
    {
        CLogCapture log;
        // RunLuaChunk reports failure by returning false.
        EXPECT_FALSE(RunLuaChunk(L, c.chunk, "hostile")) << c.chunk;
        const std::vector<std::string> lines = log.GetLines();
        // Each failure must log exactly one line, matching its pattern.
        ASSERT_EQ(1u, lines.size()) << c.chunk;
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.logged))) << c.chunk << ": " << lines[0];
        // After each failure the stack is empty again.
        EXPECT_EQ(0, lua_gettop(L));
    }
    // The proxy still works after every hostile chunk, including the failed setmetatable.
    EXPECT_EQ("lua_Proxy", Eval("result = tostring(Proxy):sub(1, 9)"));
}

TEST_F(LuaBindingTest, TenThousandFailingCallsLeaveTheStateWorking)
{
    // A value below the calls shows that failures neither leave values behind nor pop below their
    // own.
    lua_pushinteger(L, 7);
    CLogCapture log;
    for (int i = 0; i < 10000; ++i)
        RunLuaChunk(L, i % 2 ? "Proxy.GetTime()" : "error({})", "failing");
    EXPECT_EQ(10000u, log.GetLines().size());
    // Only the pushed 7 remains.
    EXPECT_EQ(1, lua_gettop(L));
    lua_pop(L, 1);
    EXPECT_EQ("0", Eval("result = Proxy:GetTime()"));
}

TEST_F(LuaBindingTest, ThePanicFunctionLogsTheUncaughtError)
{
    // The state's own panic function: it answers lua_atpanic with it.
    const lua_CFunction installed = lua_atpanic(L, LuaPanic);
    EXPECT_EQ(LuaPanic, installed);
    CLogCapture log;
    lua_newtable(L);
    // Called directly: a table is logged by its type name, a string by its text.
    LuaPanic(L);
    lua_pushstring(L, "out of luck");
    LuaPanic(L);
    // Clears whatever the two calls left on the stack.
    lua_settop(L, 0);
    EXPECT_EQ((std::vector<std::string>{"LUA: unprotected error: table", "LUA: unprotected error: out of luck"}),
              log.GetLines());
}

// ---------------------------------------------------------------------------
// Argument functions

enum class EPop
{
    String,
    Number,
    Boolean,
};

TEST_F(LuaBindingTest, ArgumentFunctionsTakeWhatTheyAcceptAndNothingElse)
{
    struct TCase
    {
        const char* value;  // a Lua expression pushed on top of a marker
        EPop pop;
        bool accepted;
        const char* text;   // what was read, as text
    };
    // Numbers are accepted as strings and numeric strings as numbers; a string is read up to an
    // embedded zero; a boolean is taken only from true or false, not from 1 or 'true'.
    const TCase cases[] = {
        {"'oak'", EPop::String, true, "oak"},
        {"12", EPop::String, true, "12"},
        {"'a\\0b'", EPop::String, true, "a"},
        {"true", EPop::String, false, ""},
        {"nil", EPop::String, false, ""},
        {"{}", EPop::String, false, ""},
        {"2.5", EPop::Number, true, "2.5"},
        {"'2.5'", EPop::Number, true, "2.5"},
        {"'oak'", EPop::Number, false, ""},
        {"true", EPop::Number, false, ""},
        {"true", EPop::Boolean, true, "1"},
        {"false", EPop::Boolean, true, "0"},
        {"1", EPop::Boolean, false, ""},
        {"nil", EPop::Boolean, false, ""},
        {"'true'", EPop::Boolean, false, ""},
    };
    for (const TCase& c : cases)
    {
        // The marker below the value shows whether a pop removed more than its own value.
        lua_pushstring(L, "marker");
        // luaL_dostring leaves the returned value on top.
        ASSERT_EQ(0, luaL_dostring(L, (std::string("return ") + c.value).c_str())) << c.value;
        std::string text;
        bool accepted = false;
        // LuaPopString is given the index of its value; the other two read the top.
        if (c.pop == EPop::String)
            accepted = LuaPopString(L, -1, text);
        else if (c.pop == EPop::Number)
        {
            float number = 0.0f;
            accepted = LuaPopNumber(L, number);
            char buffer[32];
            // %g prints 2.5 as "2.5".
            snprintf(buffer, sizeof(buffer), "%g", number);
            text = accepted ? buffer : "";
        }
        else
        {
            bool value = false;
            accepted = LuaPopBoolean(L, value);
            text = accepted ? (value ? "1" : "0") : "";
        }
        EXPECT_EQ(c.accepted, accepted) << c.value;
        EXPECT_EQ(c.text, text) << c.value;
        // Taken: only the marker stays; refused: the value stays above it.
        EXPECT_EQ(c.accepted ? 1 : 2, lua_gettop(L)) << c.value;
        EXPECT_STREQ("marker", lua_tostring(L, 1)) << c.value;
        lua_settop(L, 0);
    }
    // An empty stack refuses everything.
    std::string text;
    float number = 0.0f;
    bool value = false;
    EXPECT_FALSE(LuaPopString(L, -1, text));
    EXPECT_FALSE(LuaPopNumber(L, number));
    EXPECT_FALSE(LuaPopBoolean(L, value));
    // A string below the top is taken from its place.
    lua_pushstring(L, "first");
    lua_pushnumber(L, 3);
    // Index 1 takes the string from the bottom, and the number above moves down into its place.
    EXPECT_TRUE(LuaPopString(L, 1, text));
    EXPECT_EQ("first", text);
    EXPECT_EQ(1, lua_gettop(L));
    EXPECT_EQ(3, lua_tonumber(L, 1));
    lua_settop(L, 0);
}

TEST_F(LuaBindingTest, GlobalsThatDoNotFitStayOnTheStack)
{
    // n holds a numeric string, which the number read converts.
    ASSERT_TRUE(RunLuaChunk(L, "s = 'bark' n = '7.5' b = false t = {}", "globals"));
    std::string text;
    double number = 0.0;
    bool value = true;
    EXPECT_TRUE(LuaGetGlobalString(L, "s", text));
    EXPECT_EQ("bark", text);
    EXPECT_TRUE(LuaGetGlobalNumber(L, "n", number));
    EXPECT_EQ(7.5, number);
    EXPECT_TRUE(LuaGetGlobalBoolean(L, "b", value));
    EXPECT_FALSE(value);
    // Each successful read pops what it pushed.
    EXPECT_EQ(0, lua_gettop(L));

    // A failed read leaves the global pushed: the table, the string under s, and nil for a missing
    // name.
    EXPECT_FALSE(LuaGetGlobalString(L, "t", text));
    EXPECT_EQ(LUA_TTABLE, lua_type(L, -1));
    EXPECT_FALSE(LuaGetGlobalNumber(L, "s", number));
    EXPECT_EQ(LUA_TSTRING, lua_type(L, -1));
    EXPECT_FALSE(LuaGetGlobalBoolean(L, "missing", value));
    EXPECT_EQ(LUA_TNIL, lua_type(L, -1));
    // Three values are left, one per failed read.
    EXPECT_EQ(3, lua_gettop(L));
    lua_settop(L, 0);
}

namespace
{
// Protected entries for the instance pops, which may raise: they return
// whether the pop took a value, the object and the height left after it.
template <class TObject, bool (*Pop)(lua_State*, TObject*&)>
int PopEntry(lua_State* L)
{
    // Pop may raise a Lua error, so this runs only inside lua_pcall.
    TObject* pObject = nullptr;
    const bool taken = Pop(L, pObject);
    // The height is taken right after the pop, before the three results are pushed.
    const int left = lua_gettop(L);
    lua_pushboolean(L, taken);
    lua_pushlightuserdata(L, pObject);
    lua_pushinteger(L, left);
    return 3;
}
// Entries for lua_Object and CUnit instances.
const lua_CFunction PopLuaObject = PopEntry<lua_Object, LuaPopLuaObject>;
const lua_CFunction PopUnit = PopEntry<CUnit, LuaPopUnit>;

// Calls the entry with a string and the value of the expression above it;
// the height the pop left, or -1 when it raised.
int CallWith(lua_State* L, lua_CFunction entry, const char* expression, bool* pTaken, void** ppObject)
{
    // The stack is built from empty: the entry, the string "below" and the expression's value, the
    // last two being its arguments.
    lua_settop(L, 0);
    lua_pushcfunction(L, entry);
    lua_pushstring(L, "below");
    // luaL_dostring's return is not checked; a valid expression leaves its one value on top.
    luaL_dostring(L, (std::string("return ") + expression).c_str());
    // A raise inside the pop fails the protected call; the stack is cleared and -1 reported.
    if (lua_pcall(L, 2, 3, 0) != 0)
    {
        lua_settop(L, 0);
        return -1;
    }
    *pTaken = lua_toboolean(L, 1) != 0;
    *ppObject = lua_touserdata(L, 2);
    // The three results sit at 1 to 3 once the function and its arguments are consumed.
    const int left = static_cast<int>(lua_tointeger(L, 3));
    lua_settop(L, 0);
    return left;
}
}  // namespace

TEST_F(LuaBindingTest, InstancePopsTakeTheirClassRefuseNonUserdataAndRaiseOnOthers)
{
    // Registers Unit so the chunk can make a Unit instance.
    ScriptClass<CUnitStandIn>::Register(L);
    ASSERT_TRUE(RunLuaChunk(L, "object = lua_Object() geom = lua_GeomObject() unit = Unit()", "instances"));
    bool taken = false;
    void* pObject = nullptr;

    // Taken: the object pointer, and the value gone (the marker and the
    // string below it stay).
    EXPECT_EQ(1, CallWith(L, PopLuaObject, "object", &taken, &pObject));
    EXPECT_TRUE(taken);
    lua_getglobal(L, "object");
    // The popped pointer is the object field of the global's userdata.
    EXPECT_EQ(static_cast<ScriptUserdata*>(lua_touserdata(L, -1))->object, pObject);
    lua_pop(L, 1);
    // A Unit instance is taken by LuaPopUnit the same way and gives a non-null pointer.
    EXPECT_EQ(1, CallWith(L, PopUnit, "unit", &taken, &pObject));
    EXPECT_TRUE(taken);
    EXPECT_TRUE(pObject);

    // Not a userdata: false, the value stays.
    for (const char* value : {"{}", "'object'", "nil", "5"})
    {
        // Refused values stay, so the height is 2.
        EXPECT_EQ(2, CallWith(L, PopLuaObject, value, &taken, &pObject)) << value;
        EXPECT_FALSE(taken) << value;
        EXPECT_EQ(2, CallWith(L, PopUnit, value, &taken, &pObject)) << value;
        EXPECT_FALSE(taken) << value;
    }
    // Another class, a geometry binding too: the Lua argument error.
    EXPECT_EQ(-1, CallWith(L, PopLuaObject, "geom", &taken, &pObject));
    EXPECT_EQ(-1, CallWith(L, PopLuaObject, "unit", &taken, &pObject));
    EXPECT_EQ(-1, CallWith(L, PopLuaObject, "io.stdout", &taken, &pObject));
    EXPECT_EQ(-1, CallWith(L, PopUnit, "object", &taken, &pObject));
}

TEST_F(LuaBindingTest, TheStackReportIsTwoLinesAndChangesNothing)
{
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    CLogCapture log;
    // A matching size returns true and logs nothing.
    EXPECT_TRUE(CheckStackSize(L, "lua_Test::Same", 2));
    EXPECT_TRUE(log.GetLines().empty());
    // A mismatch returns false and logs two lines naming the function and both sizes.
    EXPECT_FALSE(CheckStackSize(L, "lua_Test::Grown", 1));
    EXPECT_EQ((std::vector<std::string>{"Error: Stack size error at function \"lua_Test::Grown\".",
                                        "       Correct stack size: 1, current size: 2."}),
              log.GetLines());
    // The report leaves the stack as it was.
    EXPECT_EQ(2, lua_gettop(L));
    EXPECT_EQ(2, lua_tonumber(L, 2));
    lua_settop(L, 0);
}

TEST_F(LuaBindingTest, LuaNumbersBecomeSaturatedIntegers)
{
    const struct
    {
        double value;
        int32_t expected;
    } cases[] = {{2.9, 2},           {-2.9, -2},         {1e30, INT32_MAX},        {-1e30, INT32_MIN},
                 {HUGE_VAL, INT32_MAX}, {-HUGE_VAL, INT32_MIN}, {std::nan(""), 0}, {2147483647.0, INT32_MAX}};
    // Fractions are cut toward zero, values out of range saturate to the int32 limits, NaN gives
    // 0, and INT32_MAX converts exactly.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, LuaNumberToInt32(c.value)) << c.value;
}
}  // namespace
