// The Lua libraries of the effect library, each run alone in a state with only
// the five standard libraries the effect manager opens.
#include <lua.hpp>

#include <set>
#include <string>

#include "Effects/LuaState.h"
#include "TestSupport/GTest.h"
#include "Utils/MetaStorage.h"
#include "Utils/Storage.h"

namespace
{
// Returns the whole item from the main storage, or an empty string when it cannot be opened or
// gives no data. The copy uses the explicit size, so a zero byte inside the text is kept. The file
// is closed before returning.
std::string ReadItem(const char* name)
{
    Storage::IStorageFile* pFile = Storage::GetMainStorage()->OpenFile(name);
    if (!pFile)
        return std::string();
    const int size = pFile->GetSize();
    const void* pData = pFile->GetData(size);
    std::string text(pData ? static_cast<const char*>(pData) : "", pData ? size : 0);
    Storage::GetMainStorage()->CloseFile(pFile);
    return text;
}

// Collects the names of the globals by walking the globals table with lua_next, which starts from
// a nil key. Each step pushes a key and its value. Popping the value leaves the key on the stack
// for the next step.
std::set<std::string> Globals(lua_State* L)
{
    std::set<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX))
    {
        lua_pop(L, 1);
        // Only string keys are read, because lua_tostring on a number key would change it in place
        // and upset lua_next.
        if (lua_type(L, -1) == LUA_TSTRING)
            names.insert(lua_tostring(L, -1));
    }
    return names;
}

// Calls the global function with the arguments (numbers or strings given as
// Lua source) and returns its string result, "" on an error.
std::string Call(lua_State* L, const std::string& call)
{
    // The "return " prefix turns the call into an expression, whose value is the one result asked
    // of lua_pcall.
    const std::string chunk = "return " + call;
    // A load or run failure leaves its message at the top of the stack. It is reported as a test
    // failure and popped, so the stack stays balanced for the next call.
    if (luaL_loadstring(L, chunk.c_str()) || lua_pcall(L, 0, 1, 0))
    {
        ADD_FAILURE() << call << ": " << lua_tostring(L, -1);
        lua_pop(L, 1);
        return std::string();
    }
    // A nil, table or boolean result gives "". A number counts as a string for lua_isstring and
    // comes back in its text form.
    std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : std::string();
    lua_pop(L, 1);
    return text;
}

bool Has(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}
}  // namespace

// The names a library adds are its globals after loading minus those present before. For example,
// BUMPVS.LUA must add exactly VSRegister and BumpVS, and each must be a function.
TEST(EffectLibraryLuaTest, EachLibraryDefinesExactlyItsGlobals)
{
    struct TCase
    {
        const char* item;
        std::set<std::string> globals;
    };
    const TCase cases[] = {
        {"BUMPVS.LUA", {"VSRegister", "BumpVS"}},
        {"BUMPPS.LUA", {"BumpPS"}},
        {"ENVIRONMENTBUMPVS.LUA", {"EnvironmentBumpVS"}},
        {"ENVIRONMENTBUMPPS.LUA", {"EnvironmentBumpPS"}},
        {"PHOTOSHOPMATHFP.LUA", {"BlendingModesPS", "PhotoshopBlend"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.item);
        // A fresh state per case keeps one library's globals out of another's difference.
        CLuaState state;
        lua_State* L = state.GetState();
        const std::set<std::string> before = Globals(L);
        const std::string text = ReadItem(c.item);
        ASSERT_FALSE(text.empty());
        // On failure the error message is still on the stack and is printed with the assertion.
        ASSERT_EQ(luaL_dostring(L, text.c_str()), 0) << lua_tostring(L, -1);
        std::set<std::string> added;
        for (const std::string& name : Globals(L))
        {
            if (!before.count(name))
                added.insert(name);
        }
        EXPECT_EQ(added, c.globals);
        for (const std::string& name : c.globals)
        {
            lua_getglobal(L, name.c_str());
            EXPECT_TRUE(lua_isfunction(L, -1)) << name;
            lua_pop(L, 1);
        }
    }
}

TEST(EffectLibraryLuaTest, TheFunctionsReturnEffectText)
{
    // Here all five libraries are loaded into one state, one after another.
    CLuaState state;
    lua_State* L = state.GetState();
    for (const char* item :
         {"BUMPVS.LUA", "BUMPPS.LUA", "ENVIRONMENTBUMPVS.LUA", "ENVIRONMENTBUMPPS.LUA", "PHOTOSHOPMATHFP.LUA"})
        ASSERT_EQ(luaL_dostring(L, ReadItem(item).c_str()), 0) << item;

    // The arguments are written as Lua source, so strings need quotes, and the number 5 comes back
    // as the text "5".
    EXPECT_EQ(Call(L, "VSRegister('FLOAT2', 5, 'TEXCOORD')"),
              "<Register Type=\"FLOAT2\" Number=\"5\" Semantics=\"TEXCOORD\"/>\n");

    // The texture sets pick the input registers; -1 leaves the light map out.
    const std::string plain = Call(L, "BumpVS(0, 0, -1)");
    EXPECT_TRUE(Has(plain, "vs_2_0")) << plain;
    EXPECT_TRUE(Has(plain, "mov oT0.xy, v4"));
    EXPECT_TRUE(Has(plain, "<Register Type=\"FLOAT3\" Number=\"2\" Semantics=\"Tangent\"/>"));
    EXPECT_FALSE(Has(plain, "oT4"));
    EXPECT_FALSE(Has(plain, "dcl_texcoord1"));
    // With texture set 1 and light map 1, both outputs oT1 and oT4 take their coordinates from v5.
    const std::string lit = Call(L, "BumpVS(0, 1, 1)");
    EXPECT_TRUE(Has(lit, "dcl_texcoord1 v5"));
    EXPECT_TRUE(Has(lit, "mov oT1.xy, v5"));
    EXPECT_TRUE(Has(lit, "mov oT4.xy, v5"));

    const std::string diffuse = Call(L, "BumpPS(0, 0)");
    EXPECT_TRUE(Has(diffuse, "ps_2_0"));
    EXPECT_FALSE(Has(diffuse, "pow"));
    EXPECT_FALSE(Has(diffuse, "s3"));
    // The first argument, 16, shows up as the last component of c7 beside the pow. The second
    // brings in sampler s3.
    const std::string specular = Call(L, "BumpPS(16, 1)");
    EXPECT_TRUE(Has(specular, "def c7, 2.0, -1.0, 0.0, 16.0"));
    EXPECT_TRUE(Has(specular, "pow"));
    EXPECT_TRUE(Has(specular, "dcl_2d s3"));

    EXPECT_TRUE(Has(Call(L, "EnvironmentBumpVS(1)"), "mad oD0"));
    EXPECT_TRUE(Has(Call(L, "EnvironmentBumpVS(0)"), "mov oD0, c9.w"));
    EXPECT_TRUE(Has(Call(L, "EnvironmentBumpPS()"), "dcl_cube s2"));

    EXPECT_TRUE(Has(Call(L, "BlendingModesPS()"), "float3 BlendScreen(float3 base, float3 layer)"));
    // Expected blend function for each type from 0 to 6, indexed by the type. Types 0, 1 and 6 all
    // give BlendMultiply.
    const char* const blends[] = {"BlendMultiply", "BlendMultiply", "BlendOverlay", "BlendAdd",
                                  "BlendColor",    "BlendScreen",   "BlendMultiply"};
    for (int type = 0; type <= 6; ++type)
        EXPECT_EQ(Call(L, "PhotoshopBlend('diffuse', " + std::to_string(type) + ")"),
                  std::string(blends[type]) + "(diffuse.rgb, MaterialDiffuse.rgb)");
}
