/*
 * Runs the script's global "Proxy" table for the host and gives it the host's services. Init,
 * Render and CameraChanged each run as a fresh coroutine made from Proxy[entry] inside a protected
 * call. Scripts reach scene bindings through registry references, with the main scene under
 * m_SceneName and named scenes looked up in m_Scenes. They also get tuning-control values mirrored
 * into Lua, the proxy's timer and message broadcasting. Tuning changes are collected by name, read
 * by ValueChanged and cleared after each Render, so a script sees the changes since the previous
 * frame.
 */
#include "Scripting/LuaProxy.h"

#include <algorithm>
#include <cstring>

#include "Scripting/LuaArguments.h"
#include "Scripting/LuaCtrlValue.h"
#include "Scripting/LuaScene.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

// Lua errors (luaL_checkudata, metamethods of the globals) unwind through
// the Lua methods here: no object with a destructor is alive where Lua may
// raise. The entry points run inside lua_cpcall, so nothing reaches the host.

const char lua_Proxy::ClassName[] = "lua_Proxy";

// The null pair closes the list.
const ScriptMethod<lua_Proxy> lua_Proxy::Methods[] = {
    {"GetScene", &lua_Proxy::GetScene},
    {"RegisterInCtrl", &lua_Proxy::RegisterInCtrl},
    {"GetTime", &lua_Proxy::GetTime},
    {"GetElapsedTime", &lua_Proxy::GetElapsedTime},
    {"GetCtrlValue", &lua_Proxy::GetCtrlValue},
    {"ValueChanged", &lua_Proxy::ValueChanged},
    {"GetSceneByName", &lua_Proxy::GetSceneByName},
    {"SendMessage", &lua_Proxy::SendMessage},
    {nullptr, nullptr},
};

namespace
{
// Names beyond this many are dropped until the next Render clears the list.
const size_t MaxChangedValues = 100;

// The tuning path as a pattern that matches exactly it.
std::string EscapeTuningPattern(const std::string& path)
{
    std::string pattern;
    for (const char c : path)
    {
        // Each regex metacharacter gets a backslash, so "a.b" becomes "a\.b" and matches only that
        // path.
        if (std::strchr("\\^$.|?*+()[]{}", c))
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The object of the userdata a registry reference holds; null when it was
// deleted (or there is none).
void* ReferencedObject(lua_State* L, int ref)
{
    // These two never stored a value, so the registry is not read.
    if (ref == LUA_NOREF || ref == LUA_REFNIL)
        return nullptr;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    // lua_touserdata gives null for anything that is not userdata, so a stale reference yields
    // null and does not raise.
    const ScriptUserdata* pData = static_cast<const ScriptUserdata*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return pData ? pData->object : nullptr;
}

// The protected runs below start from the stack [coroutine, Proxy], the
// two globals as they are now.
void PushCoroutineAndProxy(lua_State* L)
{
    // Clears the light userdata lua_cpcall pushed, so the coroutine table is at 1 and Proxy at 2.
    lua_settop(L, 0);
    lua_getglobal(L, "coroutine");
    lua_getglobal(L, "Proxy");
}

// coroutine.create(Proxy[entry]) run protected, stored in Proxy_Coroutine
// and left on the stack: the coroutine, or the error text. With `log` a
// failure is logged and the text goes on in place of the coroutine;
// without, it is left on top unstored. True when it was made.
bool CreateEntryCoroutine(lua_State* L, const char* entry, bool log)
{
    lua_getfield(L, 1, "create");
    lua_getfield(L, 2, entry);
    // Calls coroutine.create with Proxy[entry] as its one argument; a missing table or entry makes
    // the pcall fail, leaving the error text at -1.
    const bool made = lua_pcall(L, 1, 1, 0) == 0;
    if (!made && !log)
        return false;
    if (!made)
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
    // The copy stays on the stack at the handle position after lua_setglobal pops the other.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "Proxy_Coroutine");
    return made;
}

// coroutine.resume(the coroutine at h, Proxy) with all results; false when
// the call itself failed (logged when `log`).
bool ResumeEntryCoroutine(lua_State* L, int h, bool log)
{
    lua_getfield(L, 1, "resume");
    lua_pushvalue(L, h);
    lua_pushvalue(L, 2);
    // coroutine.resume reports the coroutine's own errors as results; the pcall fails only when
    // resume itself cannot run, e.g. when h holds error text from a failed create.
    if (lua_pcall(L, 2, LUA_MULTRET, 0) != 0)
    {
        if (log)
            CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
        return false;
    }
    return true;
}

// Exactly two values after h, the first false: the coroutine's error.
bool ResumeFailed(lua_State* L, int h)
{
    // A failed resume leaves [false, message] after h, while a successful one starts with true, so
    // a script returning false is not taken for an error.
    return lua_gettop(L) - h == 2 && lua_type(L, h + 1) == LUA_TBOOLEAN && !lua_toboolean(L, h + 1);
}

int RenderProtected(lua_State* L)
{
    PushCoroutineAndProxy(L);
    CreateEntryCoroutine(L, "Render", true);
    const int h = lua_gettop(L);
    if (ResumeEntryCoroutine(L, h, true) && ResumeFailed(L, h))
        CLog::Printf(&g_Log, "Proxy:Render() failed : %s\n", LuaErrorText(L, h + 2));
    return 0;
}

int CameraChangedProtected(lua_State* L)
{
    PushCoroutineAndProxy(L);
    // CameraChanged is optional: without it nothing runs or is logged, unlike Render.
    lua_getfield(L, 2, "CameraChanged");
    const bool missing = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (missing)
        return 0;
    CreateEntryCoroutine(L, "CameraChanged", true);
    const int h = lua_gettop(L);
    if (ResumeEntryCoroutine(L, h, true) && ResumeFailed(L, h))
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, h + 2));
    return 0;
}

// Raises with the error text when Init could not run or failed.
int InitProtected(lua_State* L)
{
    PushCoroutineAndProxy(L);
    if (!CreateEntryCoroutine(L, "Init", false))
        return lua_error(L);
    const int h = lua_gettop(L);
    if (!ResumeEntryCoroutine(L, h, false) || ResumeFailed(L, h))
        return lua_error(L);
    return 0;
}
}  // namespace

bool RunProxyInit(lua_State* L)
{
    // On failure lua_cpcall leaves the error value on top.
    if (lua_cpcall(L, InitProtected, nullptr) == 0)
        return true;
    // The text stays on the stack for the host.
    CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
    return false;
}

lua_Proxy::lua_Proxy(lua_State* L) : m_pLuaState(LuaMainThread(L)), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    // The proxy clock starts at zero, so GetTime counts from construction.
    m_Timer.SetTime(0.0f);
    // Made once: lua_cpcall would make a new function every frame.
    lua_pushcfunction(m_pLuaState, RenderProtected);
    // luaL_ref pops the function; the reference is released in the destructor.
    m_RenderFunctionRef = luaL_ref(m_pLuaState, LUA_REGISTRYINDEX);
}

lua_Proxy::~lua_Proxy()
{
    // Runs first, while the state and registry references still exist, so the main scene's Lua
    // objects are deleted properly.
    DeleteScene();
    for (LuaCtrlValue* pValue : m_CtrlValues)
    {
        // Removed before the value is deleted: the callbacks capture this and call
        // OnTuningChanged.
        if (m_pTuningControl)
            m_pTuningControl->RemoveCallbacks(EscapeTuningPattern(pValue->GetPath()));
        delete pValue;
    }
    for (SceneEntry* pEntry : m_Scenes)
    {
        // Entries whose scene was never asked for by name hold LUA_NOREF.
        if (m_pLuaState && pEntry->bindingRef != LUA_NOREF)
            luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, pEntry->bindingRef);
        delete pEntry;
    }
    if (m_pLuaState && m_LuaSceneRef != LUA_NOREF)
        luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, m_LuaSceneRef);
    if (m_pLuaState)
        luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, m_RenderFunctionRef);
    CLog::Printf(&g_Log, "Lua proxy deleted.\n");
    m_CtrlValues.clear();
    m_Scenes.clear();
    m_ChangedValues.clear();
    m_MessageListeners.clear();
}

lua_Scene* lua_Proxy::GetLuaScene() const
{
    // Null when there is no state, no main binding yet, or its userdata was detached.
    return m_pLuaState ? static_cast<lua_Scene*>(ReferencedObject(m_pLuaState, m_LuaSceneRef)) : nullptr;
}

void lua_Proxy::AddScene(Scene* pScene, const std::string& name)
{
    // The binding is made lazily on the first GetSceneByName; the entry is owned and deleted in
    // the destructor.
    m_Scenes.push_back(new SceneEntry{pScene, LUA_NOREF, name});
}

void lua_Proxy::AddChangedValue(const std::string& name)
{
    if (m_ChangedValues.size() < MaxChangedValues)
        m_ChangedValues.push_back(name);
}

bool lua_Proxy::IsValueChanged(const std::string& name) const
{
    return std::find(m_ChangedValues.begin(), m_ChangedValues.end(), name) != m_ChangedValues.end();
}

void lua_Proxy::UpdateCtrlValues(lua_State* L)
{
    for (size_t i = 0; i < m_CtrlValues.size(); ++i)
        m_CtrlValues[i]->Update(L);
}

void lua_Proxy::RemoveMessageListener(LuaMessageListener* pListener)
{
    const auto it = std::find(m_MessageListeners.begin(), m_MessageListeners.end(), pListener);
    if (it != m_MessageListeners.end())
        m_MessageListeners.erase(it);
}

void lua_Proxy::BroadcastMessage(const std::string& message)
{
    // By index: a listener may add or remove listeners.
    for (size_t i = 0; i < m_MessageListeners.size(); ++i)
        m_MessageListeners[i]->OnMessage(message);
}

void lua_Proxy::Render(lua_State* L)
{
    // The main scene's bindings update before the script's Render.
    if (lua_Scene* pScene = GetLuaScene())
        pScene->Update();
    const int top = lua_gettop(L);
    // INT_MAX is taken as "no earlier frame"; otherwise a different height means values were left
    // on or taken off the stack between frames.
    if (m_LastStackTop != INT_MAX && top != m_LastStackTop)
        CLog::Printf(&g_Log, "ERROR stack size is changing.");
    m_LastStackTop = top;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_RenderFunctionRef);
    // The stored function is pcalled, so a failure logs its text and the settop below drops it.
    if (lua_pcall(L, 0, 0, 0) != 0)
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
    lua_settop(L, top);
    // Changed names live for one frame only.
    ClearChangedValues();
}

void lua_Proxy::OnCameraChanged(lua_State* L)
{
    const int top = lua_gettop(L);
    // A new C function per call is acceptable here, unlike the per-frame Render path.
    if (lua_cpcall(L, CameraChangedProtected, nullptr) != 0)
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
    lua_settop(L, top);
}

void lua_Proxy::DeleteScene()
{
    lua_State* L = m_pLuaState;
    // Cleared even without a binding, so the next GetScene makes a new one.
    m_bSceneCreated = false;
    if (!L || m_LuaSceneRef == LUA_NOREF)
        return;
    const int entryTop = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_LuaSceneRef);
    ScriptUserdata* pData = static_cast<ScriptUserdata*>(lua_touserdata(L, -1));
    if (pData && pData->object)
    {
        // The Lua objects go before the scene binding that owns them.
        static_cast<lua_Scene*>(pData->object)->DeleteLuaObjects(L);
        // Its own userdata, whatever "MainScene" holds now: inert.
        delete static_cast<lua_Scene*>(DetachScriptUserdata(L));
    }
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, m_LuaSceneRef);
    m_LuaSceneRef = LUA_NOREF;
    CheckStackSize(L, "lua_Proxy::DeleteScene", entryTop);
}

lua_Scene* lua_Proxy::NewSceneBinding(lua_State* L, int& ref)
{
    // Calls the lua_Scene constructor global. If it fails, the error text is at -1 and
    // luaL_checkudata raises, unwinding out of the Lua method.
    lua_getglobal(L, lua_Scene::ClassName);
    if (lua_pcall(L, 0, 1, 0) != 0)
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
    ScriptUserdata* pData = static_cast<ScriptUserdata*>(luaL_checkudata(L, -1, lua_Scene::ClassName));
    // One copy is pinned in the registry and one is left on the stack for the caller.
    lua_pushvalue(L, -1);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return static_cast<lua_Scene*>(pData->object);
}

int lua_Proxy::GetScene(lua_State* L)
{
    if (m_bSceneCreated)
    {
        // Returns whatever the script now holds in that global, which is not necessarily the
        // binding.
        lua_getfield(L, LUA_GLOBALSINDEX, m_SceneName.c_str());
        return 1;
    }
    int ref = LUA_NOREF;
    lua_Scene* pScene = NewSceneBinding(L, ref);
    // Only the newest binding stays pinned.
    if (m_LuaSceneRef != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, m_LuaSceneRef);
    m_LuaSceneRef = ref;
    if (pScene)
        pScene->SetScene(m_pScene);
    m_bSceneCreated = true;
    lua_setfield(L, LUA_GLOBALSINDEX, m_SceneName.c_str());
    // lua_setfield popped the userdata; this pushes it back as the single result.
    lua_getfield(L, LUA_GLOBALSINDEX, m_SceneName.c_str());
    return 1;
}

int lua_Proxy::GetSceneByName(lua_State* L)
{
    // The name is taken from the top; lua_isstring also accepts numbers.
    if (lua_gettop(L) == 0 || !lua_isstring(L, -1))
    {
        CLog::Printf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    const int entryTop = lua_gettop(L);
    // The pointer stays valid because the string stays on the stack until the lua_remove below.
    const char* name = lua_tostring(L, -1);
    SceneEntry* pFound = nullptr;
    // With duplicate names, the first entry wins.
    for (SceneEntry* pEntry : m_Scenes)
        if (pEntry->name == name)
        {
            pFound = pEntry;
            break;
        }
    if (!pFound)
        lua_pushnil(L);
    else if (ReferencedObject(L, pFound->bindingRef))
        lua_getfield(L, LUA_GLOBALSINDEX, pFound->name.c_str());
    else
    {
        // The old binding was detached or never made, so a fresh one replaces its reference.
        if (pFound->bindingRef != LUA_NOREF)
            luaL_unref(L, LUA_REGISTRYINDEX, pFound->bindingRef);
        pFound->bindingRef = LUA_NOREF;
        int ref = LUA_NOREF;
        lua_Scene* pScene = NewSceneBinding(L, ref);
        pFound->bindingRef = ref;
        if (pScene)
            pScene->SetScene(pFound->pScene);
        lua_setfield(L, LUA_GLOBALSINDEX, pFound->name.c_str());
        lua_getfield(L, LUA_GLOBALSINDEX, pFound->name.c_str());
    }
    // Drops the name below the result, e.g. [name] becomes [name, scene] and then [scene], so the
    // height ends at entryTop.
    lua_remove(L, -2);
    CheckStackSize(L, "lua_Proxy::GetSceneByName", entryTop);
    return 1;
}

int lua_Proxy::RegisterInCtrl(lua_State* L)
{
    const int entryTop = lua_gettop(L);
    std::string function, suffix, name;
    bool run = false;
    // Arguments are popped last first, hence parameters 4 to 1. A failure leaves the arguments not
    // yet popped on the stack.
    if (!LuaPopString(L, -1, function))
    {
        CLog::Printf(&g_Log, "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!LuaPopBoolean(L, run))
    {
        CLog::Printf(&g_Log, "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n");
        return 0;
    }
    if (!LuaPopString(L, -1, suffix))
    {
        CLog::Printf(&g_Log, "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!m_pTuningControl)
    {
        CLog::Printf(&g_Log, "Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n");
        return 0;
    }
    // The tuning path is prefixed, e.g. suffix "fog" becomes "LuaVariables.fog".
    LuaCtrlValue* pValue = new LuaCtrlValue(name, "LuaVariables." + suffix, function, run, m_pTuningControl);
    m_CtrlValues.push_back(pValue);
    // The callback captures an index rather than the pointer, and OnTuningChanged checks it
    // against the vector's size.
    const size_t index = m_CtrlValues.size() - 1;
    pValue->Update(L);
    // A later change of the leaf updates the global and marks the name
    // changed for the next render; the first call comes at once and is
    // skipped, since the value was just read.
    m_bRegistering = true;
    m_pTuningControl->AddCallback(pValue->GetPath(), [this, index](float) { OnTuningChanged(index); });
    m_bRegistering = false;
    // All four arguments were popped.
    CheckStackSize(L, "lua_Proxy::RegisterInCtrl", entryTop - 4);
    return 0;
}

void lua_Proxy::OnTuningChanged(size_t index)
{
    // m_bRegistering swallows the immediate call made inside AddCallback.
    if (m_bRegistering || index >= m_CtrlValues.size() || !m_pLuaState)
        return;
    m_CtrlValues[index]->Update(m_pLuaState);
    // Recorded for ValueChanged, subject to the MaxChangedValues cap.
    AddChangedValue(m_CtrlValues[index]->GetName());
}

int lua_Proxy::GetTime(lua_State* L)
{
    const int entry = lua_gettop(L);
    // Narrowed to float, then pushed as a lua_Number.
    lua_pushnumber(L, static_cast<float>(m_Timer.GetTime()));
    CheckStackSize(L, "lua_Proxy::GetTime", entry + 1);
    return 1;
}

int lua_Proxy::GetElapsedTime(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushnumber(L, static_cast<float>(m_Timer.GetFrameTime()));
    CheckStackSize(L, "lua_Proxy::GetElapsedTime", entry + 1);
    return 1;
}

// badArgument is the name printed in the bad-parameter message. Pushing nil on failure lets the
// caller return one result.
bool lua_Proxy::TakeTuningArgument(lua_State* L, const char* function, const char* badArgument, std::string& out)
{
    if (!LuaPopString(L, -1, out))
    {
        CLog::Printf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::%s expected string.\n", badArgument);
        lua_pushnil(L);
        return false;
    }
    if (!m_pTuningControl)
    {
        CLog::Printf(&g_Log, "Error at function lua_Proxy::%s TunningControl is not set.\n", function);
        lua_pushnil(L);
        return false;
    }
    return true;
}

int lua_Proxy::GetCtrlValue(lua_State* L)
{
    const int entryTop = lua_gettop(L);
    std::string path;
    if (!TakeTuningArgument(L, "GetCtrlValue", "GetLuaString", path))
        return 1;
    // An unknown path gives null, answered with nil.
    const float* pValue = m_pTuningControl->GetValuePtr(path);
    if (pValue)
        lua_pushnumber(L, *pValue);
    else
        lua_pushnil(L);
    // One value was popped and one pushed.
    CheckStackSize(L, "lua_Proxy::GetCtrlValue", entryTop);
    return 1;
}

int lua_Proxy::ValueChanged(lua_State* L)
{
    const int entryTop = lua_gettop(L);
    std::string name;
    if (!TakeTuningArgument(L, "ValueChanged", "ValueChanged", name))
        return 1;
    // True only for names changed since the last Render cleared the list.
    lua_pushboolean(L, IsValueChanged(name) ? 1 : 0);
    CheckStackSize(L, "lua_Proxy::ValueChanged", entryTop);
    return 1;
}

int lua_Proxy::SendMessage(lua_State* L)
{
    const int entryTop = lua_gettop(L);
    std::string text;
    if (!LuaPopString(L, -1, text))
    {
        CLog::Printf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n");
        return 0;
    }
    // The argument is popped before the listeners run, and nothing is returned to Lua.
    CheckStackSize(L, "lua_Proxy::SendMessage", entryTop - 1);
    BroadcastMessage(text);
    return 0;
}
