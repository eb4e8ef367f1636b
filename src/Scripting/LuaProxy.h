// The script's view of the application and the host's handle on the
// script: the one instance in the Lua global Proxy (made by CreateLuaProxy,
// which keeps it alive until lua_close). The host sets its scene, tuning
// tree, further scenes and listeners, runs RunProxyInit once and Render
// every frame; each entry point runs in a fresh coroutine.
#pragma once

#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "Scripting/ScriptClass.h"
#include "Utils/Timer.h"

class Scene;
class TuningControl;
class lua_Scene;
class LuaCtrlValue;

// A host's receiver of the script's SendMessage texts.
class LuaMessageListener
{
public:
    virtual ~LuaMessageListener() = default;
    virtual void OnMessage(const std::string& message) = 0;
};

// A scene registered by name; its binding is made by GetSceneByName.
struct SceneEntry
{
    Scene* pScene;
    int bindingRef;  // registry reference of the binding's userdata, or LUA_NOREF
    std::string name;
};

class lua_Proxy
{
public:
    // The clock follows the global timer from time 0 at speed 1.
    explicit lua_Proxy(lua_State* L);
    // Deletes the main scene binding (as DeleteScene), the control values
    // and the scene records, and takes its tuning callbacks off.
    ~lua_Proxy();
    lua_Proxy(const lua_Proxy&) = delete;
    lua_Proxy& operator=(const lua_Proxy&) = delete;

    void SetScene(Scene* pScene) { m_pScene = pScene; }
    void SetTuningControl(TuningControl* pTuning) { m_pTuningControl = pTuning; }
    void AddScene(Scene* pScene, const std::string& name);
    // At most 100 names between two renders; later ones are dropped.
    void AddChangedValue(const std::string& name);
    void ClearChangedValues() { m_ChangedValues.clear(); }
    bool IsValueChanged(const std::string& name) const;
    int GetChangedValueCount() const { return static_cast<int>(m_ChangedValues.size()); }
    void UpdateCtrlValues(lua_State* L);
    // The per-frame run of Proxy.Render.
    void Render(lua_State* L);
    // Runs Proxy.CameraChanged when the script defines it.
    void OnCameraChanged(lua_State* L);
    // Deletes the main scene binding and the bindings it made; a later
    // GetScene binds the scene then set.
    void DeleteScene();
    void AddMessageListener(LuaMessageListener* pListener) { m_MessageListeners.push_back(pListener); }
    void RemoveMessageListener(LuaMessageListener* pListener);
    void BroadcastMessage(const std::string& message);
    // The main scene binding, or null.
    lua_Scene* GetLuaScene() const;

    // --- Lua methods ---------------------------------------------------------------
    int GetScene(lua_State* L);
    int RegisterInCtrl(lua_State* L);
    int GetTime(lua_State* L);
    int GetElapsedTime(lua_State* L);
    int GetCtrlValue(lua_State* L);
    int ValueChanged(lua_State* L);
    int GetSceneByName(lua_State* L);
    int SendMessage(lua_State* L);

    lua_State* GetLuaState() const { return m_pLuaState; }
    CLocalTimer& GetTimer() { return m_Timer; }

    static const char ClassName[];
    static const ScriptMethod<lua_Proxy> Methods[];

private:
    // A new lua_Scene instance through the global class, left on the stack;
    // null (nothing pushed) when the call failed.
    static lua_Scene* NewSceneBinding(lua_State* L, int& ref);
    void OnTuningChanged(size_t index);
    // The string argument of a tuning method; on a bad one or without a
    // tuning tree, the method's line and nil pushed.
    bool TakeTuningArgument(lua_State* L, const char* function, const char* badArgument, std::string& out);

    Scene* m_pScene = nullptr;
    std::string m_SceneName = "MainScene";
    bool m_bSceneCreated = false;
    std::vector<LuaCtrlValue*> m_CtrlValues;
    TuningControl* m_pTuningControl = nullptr;
    int m_LuaSceneRef = LUA_NOREF;  // the main scene binding's userdata
    lua_State* m_pLuaState;
    CLocalTimer m_Timer;
    int m_LastStackTop = INT_MAX;
    std::vector<std::string> m_ChangedValues;
    std::vector<SceneEntry*> m_Scenes;
    std::vector<LuaMessageListener*> m_MessageListeners;
    bool m_bRegistering = false;
    int m_RenderFunctionRef = LUA_NOREF;
};

// Runs Proxy.Init once in a coroutine; false (with "LUA: ..." logged and
// the error text left on the stack) when it could not run or failed.
bool RunProxyInit(lua_State* L);
