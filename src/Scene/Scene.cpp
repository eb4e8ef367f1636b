// The scene: construction and destruction, the registry of objects by name,
// tuning of lights and materials, and the scene's share of every frame.
#include "Engine/Scene.h"

#include <regex>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Engine/OccluderManager.h"
#include "Engine/OctreeManager.h"
#include "Graphics/StateManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/TextLimits.h"
#include "Utils/TuningControl.h"

// The device pointer is only stored; the root, the light manager and the occluder and octree
// managers are freed in the destructor.
Scene::Scene(IDirect3DDevice9* pDevice) : m_pDevice(pDevice)
{
    m_pRoot = new GeomObject("SceneRoot");
    m_pLightManager = new CLightManager();
    m_pOccluders = new COccluderManager();
    m_pOctree = new COctreeManager(this);
}

Scene::~Scene()
{
    // Nodes detach themselves from parents and children as they go, so the
    // order among them does not matter.
    for (auto& entry : m_Registry)
        delete entry.second;
    m_Registry.clear();
    for (Object* pObject : m_Unregistered)
        delete pObject;
    m_Unregistered.clear();
    m_Materials.clear();
    m_UnlistedMaterials.clear();
    // Only non-null cached textures hold a reference to release.
    for (auto& entry : m_TextureCache)
        if (entry.second)
            entry.second->Release();
    m_TextureCache.clear();
    // A light manager the scene does not own is left alone.
    if (m_bOwnsLightManager)
    {
        // The cache must not keep pointing at a manager that is gone.
        if (CStateManager* pStates = CStateManager::ExistingInstance())
            if (pStates->GetActiveLightList() == m_pLightManager)
                pStates->SetActiveLightList(nullptr);
        delete m_pLightManager;
    }
    delete m_pRoot;
    delete m_pOccluders;
    delete m_pOctree;
}

bool Scene::AddObject(Object* pObject)
{
    if (!pObject)
        return false;
    const std::string& name = pObject->GetName();
    // Names are unique: a second object with a name already taken is logged and rejected, and none
    // of the steps below run for it.
    if (m_Registry.find(name) != m_Registry.end())
    {
        CLog::Printf(&g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        return false;
    }
    m_Registry.emplace(name, pObject);

    // The prefix "bb_" makes a billboard, and "bb2_" also sets billboard kind 0. Only the first
    // characters are compared, so names that are too short simply fail to match.
    if (name.compare(0, 3, "bb_") == 0)
        pObject->SetBillboard(true);
    if (name.compare(0, 4, "bb2_") == 0)
    {
        pObject->SetBillboard(true);
        pObject->SetBillboardKind(0);
    }

    // Objects with no parent hang under the scene root.
    if (!pObject->GetParent())
        m_pRoot->AddChild(pObject);

    if (pObject->GetType() == OBJECT_TYPE_GEOMETRY)
    {
        GeomObject* pGeom = static_cast<GeomObject*>(pObject);
        // Geometry without meshes stays out of the render queue and out of occlusion.
        if (pGeom->GetMeshCount() > 0)
        {
            m_RenderQueue.Add(pGeom);
            for (int i = 0; i < pGeom->GetMeshCount(); ++i)
                pGeom->GetMesh(i)->SetOccluders(m_pOccluders);
            // Any name containing "Occluder", such as "WallOccluder01", turns the object into an
            // occluder.
            if (name.find("Occluder") != std::string::npos)
            {
                // The quad only hides; it is never drawn, nor hidden itself.
                m_pOccluders->AddOccluder(pGeom);
                pGeom->SetVisible(false, false);
                pGeom->SetOccludable(false);
            }
        }
    }
    else if (pObject->GetType() == OBJECT_TYPE_LIGHT)
    {
        Light* pLight = static_cast<Light*>(pObject);
        // A light is enabled on entry, the manager renumbers its lights after each addition, and
        // m_Lights keeps the light for tuning registration.
        pLight->Enable();
        m_pLightManager->AddLight(pLight);
        m_pLightManager->RenumberLights();
        m_Lights.push_back(pLight);
    }
    return true;
}

void Scene::RemoveObject(Object* pObject)
{
    if (!pObject)
        return;
    // The search goes by pointer, not by name, so the entry is found even if the object's name
    // changed. Only the registry and the render queue are touched; the object is not deleted.
    for (auto it = m_Registry.begin(); it != m_Registry.end(); ++it)
    {
        if (it->second == pObject)
        {
            m_Registry.erase(it);
            break;
        }
    }
    if (pObject->GetType() == OBJECT_TYPE_GEOMETRY)
        m_RenderQueue.Remove(static_cast<GeomObject*>(pObject));
}

Object* Scene::FindObject(const std::string& name) const
{
    const auto it = m_Registry.find(name);
    return it != m_Registry.end() ? it->second : nullptr;
}

GeomObject* Scene::GetGeomObject(const std::string& name) const
{
    // Null for an unknown name or for an object that is not geometry.
    Object* pObject = FindObject(name);
    return pObject && pObject->GetType() == OBJECT_TYPE_GEOMETRY ? static_cast<GeomObject*>(pObject) : nullptr;
}

namespace
{
// A pattern that does not compile matches nothing, with one log line.
bool CompileRegex(const std::string& pattern, std::regex* pRegex, const char* method)
{
    try
    {
        *pRegex = std::regex(pattern);
        return true;
    }
    catch (const std::regex_error&)
    {
        CLog::Printf(&g_Log, "ERROR: %s: bad pattern \"%s\"\n", method, pattern.c_str());
        return false;
    }
}
}  // namespace

void Scene::ForEachObjectMatching(const std::string& pattern, ObjectCallback callback, void* pUser)
{
    // Held in a shared_ptr because the iterator is given the shared pointer. A null callback
    // returns before compiling, so a bad pattern then goes unlogged.
    auto pExpression = std::make_shared<std::regex>();
    if (!callback || !CompileRegex(pattern, pExpression.get(), "Scene::ForEachObjectMatching"))
        return;
    for (ObjectIterator<Object> it(m_Registry, pExpression); !it.IsEnd(); ++it)
        callback(*it, pUser);
}

void Scene::AddNameHook(const std::string& pattern, const std::function<void(bool)>& callback)
{
    // One hook per pattern string: adding the same pattern again replaces its callback.
    m_NameHooks[pattern] = callback;
}

void Scene::CallNameHooks(const std::string& name, bool before)
{
    for (const auto& hook : m_NameHooks)
    {
        // Each pattern is compiled again on every call, so a bad one logs an error each time a
        // name is checked; a hook fires only when MatchWhole accepts the name.
        std::regex expression;
        if (hook.second && CompileRegex(hook.first, &expression, "Scene::CallNameHooks") &&
            MatchWhole(name, expression))
            hook.second(before);
    }
}

// Spaces and dots become underscores so a name cannot add levels to the dotted tuning keys: "Lamp
// 1.001" becomes "Lamp_1_001".
std::string SanitizeTuningName(const std::string& name)
{
    std::string result(name);
    for (char& c : result)
        if (c == ' ' || c == '.')
            c = '_';
    return result;
}

void Scene::RegisterTuning(TuningControl* pTuning, const std::string& prefix)
{
    // A null control is ignored and the previous one stays in place.
    if (!pTuning)
        return;
    // Re-registering moves the scene to the end of the observers.
    if (EffectManager* pManager = EffectManager::PeekInstance())
    {
        pManager->Unregister(this);
        pManager->Register(this);
    }
    // Kept so OnEffectUpdated can fire the callbacks again and re-register the materials.
    m_pTuning = pTuning;
    RegisterLightTuning(prefix, *pTuning);
    RegisterMaterialTuning(prefix, *pTuning);
}

namespace
{
// Creates the key with its default when the tree lacks it; marks it used.
void Default(TuningControl& tuning, const std::string& key, float value)
{
    // Exists is read before GetValuePtr, because asking for the pointer makes the key exist; a
    // value already in the tree therefore wins over the default.
    const bool exists = tuning.Exists(key);
    float* pValue = tuning.GetValuePtr(key);
    if (!exists && pValue)
        *pValue = value;
}
}  // namespace

void Scene::RegisterLightTuning(const std::string& prefix, TuningControl& tuning)
{
    for (Light* pLight : m_Lights)
    {
        // Keys read like prefix + "Lamp_1.Range"; each light gets three attenuation terms, a
        // range, an enable flag and a colour.
        const std::string base = prefix + SanitizeTuningName(pLight->GetName()) + ".";
        const D3DLIGHT9& d3d = pLight->GetD3DLight();
        Default(tuning, base + "AttenuationConst", d3d.Attenuation0);
        Default(tuning, base + "AttenuationLinear", d3d.Attenuation1);
        Default(tuning, base + "AttenuationQuadratic", d3d.Attenuation2);
        Default(tuning, base + "Range", pLight->GetShaderRange());
        Default(tuning, base + "Enable", 1.0f);

        // The attenuation terms are applied together, since one callback receives all three
        // values.
        tuning.AddCallback3(base + "AttenuationConst", base + "AttenuationLinear", base + "AttenuationQuadratic",
                            [pLight](float constant, float linear, float quadratic) {
                                pLight->SetAttenuation(constant, linear, quadratic);
                            });
        tuning.AddCallback(base + "Range", [pLight](float range) { pLight->SetShaderRange(range); });
        tuning.AddCallback(base + "ShaderAttenuationSmooth",
                           [pLight](float smooth) { pLight->SetShaderAttenuationSmooth(smooth); });
        tuning.AddCallback(base + "Enable", [pLight](float enable) {
            // Values above 0.5 enable the light; 0.5 and below disable it.
            if (enable > 0.5f)
                pLight->Enable();
            else
                pLight->Disable();
        });

        Default(tuning, base + "Color.r", d3d.Diffuse.r);
        Default(tuning, base + "Color.g", d3d.Diffuse.g);
        Default(tuning, base + "Color.b", d3d.Diffuse.b);
        // One colour drives both the diffuse and the specular colour.
        tuning.AddCallback3(base + "Color.r", base + "Color.g", base + "Color.b", [pLight](float r, float g, float b) {
            pLight->SetDiffuse(r, g, b);
            pLight->SetSpecular(r, g, b);
        });
    }
}

void Scene::RegisterMaterialTuning(const std::string& prefix, TuningControl& tuning)
{
    for (const auto& entry : m_Materials)
    {
        Material* pMaterial = entry.second.get();
        if (!pMaterial)
            continue;
        const std::string base = prefix + "Materials." + SanitizeTuningName(entry.first) + ".";
        // Dirty materials update their effect first, so the technique read next is current.
        if (pMaterial->IsDirty())
            pMaterial->UpdateEffect();
        // Materials without a technique register no variables.
        if (Technique* pTechnique = pMaterial->GetTechnique())
            pTechnique->RegisterTuningVariables(pMaterial, tuning, base);
    }
    // Bump materials of one group word share one set of values.
    tuning.AddRedirect(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::OnEffectUpdated(std::shared_ptr<Effect> /*pEffect*/)
{
    if (!m_pTuning)
        return;
    // Fires every callback again so stored values reach the updated effect, then re-registers
    // materials with the fixed prefix "Scene.", whatever prefix RegisterTuning received; lights
    // are not re-registered here.
    m_pTuning->FireAllCallbacks();
    RegisterMaterialTuning("Scene.", *m_pTuning);
}

void Scene::Update()
{
    // Without an active camera, g_pCurrentCamera keeps its previous value.
    if (m_pActiveCamera)
        g_pCurrentCamera = m_pActiveCamera;

    // The tree updates before the camera is applied and before culling runs; occluders, device
    // lights and drawing follow in that order.
    m_pRoot->Update();

    if (m_pActiveCamera)
        m_pActiveCamera->Apply(m_pDevice);

    m_pOctree->UpdateVisibility();

    // Passes a null camera when none is active, and the occluder manager then keeps its previous
    // eye position.
    m_pOccluders->Update(m_pActiveCamera);
    m_pLightManager->UpdateDeviceLights();
    m_RenderQueue.Render();
}
