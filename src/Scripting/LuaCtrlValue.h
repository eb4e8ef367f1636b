// One tuning value registered from Lua: mirrors the first value of a leaf
// below "LuaVariables." into a Lua global and can run a script function as
// a coroutine with the new value.
#pragma once

#include <string>

struct lua_State;
class TuningControl;

class LuaCtrlValue
{
public:
    LuaCtrlValue(const std::string& name, const std::string& path, const std::string& coroutineFunction,
                 bool runCoroutine, TuningControl* pTuning);

    // Sets the global and runs the function; Lua errors on the way are
    // logged, never raised.
    void Update(lua_State* L);

    const std::string& GetName() const { return m_Name; }
    const std::string& GetPath() const { return m_Path; }

private:
    static int UpdateProtected(lua_State* L);

    std::string m_Name;
    std::string m_Path;
    std::string m_CoroutineFunction;
    bool m_bRunCoroutine;
    TuningControl* m_pTuningControl;
};
