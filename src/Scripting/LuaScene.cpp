#include "Scripting/LuaScene.h"

const char lua_Scene::ClassName[] = "lua_Scene";

const ScriptMethod<lua_Scene> lua_Scene::Methods[] = {
    {nullptr, nullptr},
};
