// The scene binding over the woodland pack the screensaver carries.
#include <windows.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Ground/GroundTestSupport.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaProxy.h"
#include "Scripting/LuaSetup.h"
#include "TestSupport/GTest.h"

namespace
{
// Callback for the scene's search. It adds the name of each matching object whose type is geometry
// to the string vector passed in through pUser, so the list holds only geometry.
void CollectGeometry(Object* pObject, void* pUser)
{
    if (pObject && pObject->GetType() == OBJECT_TYPE_GEOMETRY)
        static_cast<std::vector<std::string>*>(pUser)->push_back(pObject->GetName());
}
}  // namespace

TEST(WoodlandSceneScript, TreeNamesComeInNameOrderAsTheScenesOwnSearchFindsThem)
{
    std::unique_ptr<Scene> pScene = GroundTest::LoadWoodland();
    std::vector<std::string> expected;
    // The scene's own search, run with the same pattern, gives the reference list. At least two
    // names are needed so that the order check below has something to compare.
    pScene->ForEachObjectMatching("Tree[0-9]+", CollectGeometry, &expected);
    ASSERT_GT(expected.size(), 1u);

    lua_State* L = InitLuaState();
    ASSERT_NE(L, nullptr);
    lua_Proxy* pProxy = CreateLuaProxy(L);
    ASSERT_NE(pProxy, nullptr);
    pProxy->SetScene(pScene.get());
    ASSERT_TRUE(RunLuaChunk(L, "T = {} N = Proxy:GetScene():FillTableWithGeomObjectNames(T, 'Tree[0-9]+')", "test"));
    lua_getglobal(L, "N");
    EXPECT_EQ(lua_tonumber(L, -1), static_cast<double>(expected.size()));
    lua_getglobal(L, "T");
    for (size_t k = 0; k < expected.size(); ++k)
    {
        // Lua tables start at 1, so entry k of the reference list is T[k + 1]. A missing or
        // non-string entry compares as an empty name, and the strict less-than check below
        // requires name order with no duplicates.
        lua_rawgeti(L, -1, static_cast<int>(k + 1));
        const char* pName = lua_tostring(L, -1);
        EXPECT_EQ(pName ? pName : "", expected[k]) << k;
        if (k > 0)
        {
            EXPECT_LT(expected[k - 1], expected[k]);
        }
        lua_pop(L, 1);
    }
    lua_close(L);
}
