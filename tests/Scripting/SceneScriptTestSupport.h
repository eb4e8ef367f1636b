// A host for scene scripts on top of the units' script host: the small
// scene extended with trees, materials, a plain object the host registers,
// an object named "Proxy", a "Deer" hierarchy under "Deer_Root", and the
// proxy with a tuning tree and a listener. Entry points are run as a host
// runs them: RunProxyInit once, Render every frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Engine/Light.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Scripting/LuaGeomObject.h"
#include "Scripting/LuaProxy.h"
#include "Scripting/LuaScene.h"
#include "Utils/TuningControl.h"
#include "UnitScriptTestSupport.h"

namespace SceneScriptTest
{
class RecordingListener : public LuaMessageListener
{
public:
    void OnMessage(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

class SceneScriptFixture : public UnitScriptTest::UnitScriptFixture
{
protected:
    void SetUp() override
    {
        UnitScriptFixture::SetUp();
        if (HasFatalFailure())
            return;
        Scene& scene = *m_pScene;
        for (const char* name : {"Tree", "Tree01", "Tree02"})
            GroundTest::AddBox(scene, name, D3DXVECTOR3(-0.5f, -0.5f, 0), D3DXVECTOR3(0.5f, 0.5f, 3));
        scene.AddMaterial("Bark", std::make_shared<Material>("Bark"));
        scene.AddMaterial("Leaf", std::make_shared<Material>("Leaf"));
        ScenePack::Light lamp;
        lamp.mutable_object()->set_name("Lamp");
        lamp.set_type(ScenePack::Light::POINT);
        scene.AddObject(new Light(lamp));
        m_pPlain = new Object("Plain");
        scene.AddObject(m_pPlain);
        scene.AddObject(new Object("Proxy"));
        // "Deer" under the unit's dummy, its bone below it.
        GeomObject* pDeer = GroundTest::AddBox(scene, "Deer", D3DXVECTOR3(-0.2f, -0.2f, 0), D3DXVECTOR3(0.2f, 0.2f, 1));
        GeomObject* pBone =
            GroundTest::AddBox(scene, "Deer_Bip01", D3DXVECTOR3(-0.1f, -0.1f, 0), D3DXVECTOR3(0.1f, 0.1f, 0.5f));
        scene.FindObject("Deer_Root")->AddChild(pDeer);
        pDeer->AddChild(pBone);
        scene.GetRoot()->Update();

        lua_getglobal(L, "Proxy");
        m_pProxy = ScriptClass<lua_Proxy>::Check(L, -1);
        lua_pop(L, 1);
        m_pProxy->SetScene(m_pScene.get());
        m_pProxy->SetTuningControl(&m_Tuning);
        m_pProxy->AddMessageListener(&m_Listener);
    }

    // A host's frame: the script's Render, the units, then the scene.
    void RenderFrame()
    {
        GetGlobalTimer()->Update();
        m_pProxy->Render(L);
        m_pManager->Update(L);
        m_pScene->GetRoot()->Update();
    }

    std::string GlobalString(const char* name)
    {
        lua_getglobal(L, name);
        const char* pText = lua_tostring(L, -1);
        const std::string text = pText ? pText : "<none>";
        lua_pop(L, 1);
        return text;
    }
    bool GlobalBool(const char* name)
    {
        lua_getglobal(L, name);
        const bool value = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return value;
    }

    TuningControl m_Tuning;
    RecordingListener m_Listener;
    lua_Proxy* m_pProxy = nullptr;
    Object* m_pPlain = nullptr;
};
}  // namespace SceneScriptTest
