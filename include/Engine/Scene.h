// The container of one 3D scene: it owns every object built from the scene
// packs loaded into it, the materials, a cache of Direct3D textures, the
// lights' device-slot manager, the occluders and the octree, and the render
// queue through which its geometry is drawn.
//
//     Scene scene(pDevice);
//     scene.ParseSceneFile("tarnholm.SSS");          // item count, for progress
//     scene.Load("tarnholm.SSS", pProgressHandler);  // reuses the parsed pack
//     scene.RegisterTuning(&tuning, "Scene.");
//     every frame: scene.Update();                    // camera, tree, lights, queue
//
// The texture maps sit below the scene model and call only the inline
// members (device, texture cache). Window thread only.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Engine/EffectManager.h"
#include "Engine/RenderQueue.h"
#include "Utils/TextLimits.h"

namespace ScenePack
{
class Scene;
}
class Camera;
class CLightManager;
class COccluderManager;
class COctreeManager;
class GeomObject;
class Light;
class Material;
class Object;
class TuningControl;

class Scene : public EffectUpdateObserver
{
public:
    // Ordered by path, then by map kind (`MapKind`). Each entry holds the one
    // reference of its creation.
    typedef std::map<std::pair<std::string, int>, IDirect3DBaseTexture9*> TextureCache;
    typedef std::multimap<std::string, Object*> Registry;
    typedef void (*ObjectCallback)(Object* pObject, void* pUser);
    // Registered objects by whole-name pattern (SceneObjectIterator.h).
    template <class TObject>
    class ObjectIterator;

    // Told after each item a load builds.
    class CLoadingProgressHandler
    {
    public:
        virtual void OnLoadingProgress(int current, int total) = 0;
        virtual ~CLoadingProgressHandler() = default;
    };

    // The device is not owned.
    explicit Scene(IDirect3DDevice9* pDevice);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // --- Loading -------------------------------------------------------------------
    // Parses the pack (through the main storage) and keeps the message for
    // Load; returns its item count: images, materials, geometry objects,
    // lights and cameras. 0, silently, when the pack is missing.
    uint32_t ParseSceneFile(const std::string& fileName);
    // Builds the pack's images, materials, lights, geometry objects and
    // cameras, links them by parent name and registers them. A folder named
    // as the pack without its extension plus ".textures" serves textures
    // during the load only. Items whose required fields a cut pack lost are
    // skipped; the handler may be null.
    void Load(const std::string& fileName, CLoadingProgressHandler* pHandler);
    // Lets go of a pack parsed for its count alone (nothing happens for a
    // pack not parsed or already loaded).
    void DiscardParsedPack(const std::string& fileName);

    // Called with true before and false after every named item whose name
    // the pattern (a regular expression) matches whole.
    void AddNameHook(const std::string& pattern, const std::function<void(bool)>& callback);
    void CallNameHooks(const std::string& name, bool before);

    // --- Registry ------------------------------------------------------------------
    // Registers the object once by name and sorts it into the render queue,
    // the occluders and the lights; a name already registered is refused
    // with a log line and the object stays the caller's. True when registered.
    bool AddObject(Object* pObject);
    // Unregisters (by pointer) and unqueues; neither deletes nor detaches.
    void RemoveObject(Object* pObject);
    // An object taken out of the registry that the scene still deletes with
    // itself (a part drawn by someone else keeps its place in the tree).
    void KeepUnregistered(Object* pObject)
    {
        if (pObject)
            m_Unregistered.push_back(pObject);
    }
    // The registered geometry object of the name, else null.
    GeomObject* GetGeomObject(const std::string& name) const;
    Object* FindObject(const std::string& name) const;
    // Every registered object whose name the pattern matches whole, in name order.
    void ForEachObjectMatching(const std::string& pattern, ObjectCallback callback, void* pUser);
    const Registry& GetRegistry() const { return m_Registry; }
    GeomObject* GetRoot() const { return m_pRoot; }

    // --- Tuning and frame ----------------------------------------------------------
    // Binds every light's and material's tuning keys below the prefix.
    void RegisterTuning(TuningControl* pTuning, const std::string& prefix);
    void OnEffectUpdated(std::shared_ptr<Effect> pEffect) override;
    // Publishes the active camera, updates the tree, applies the camera,
    // culls, gives the lights their slots and draws the render queue.
    void Update();

    // --- Members -------------------------------------------------------------------
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    Camera* GetActiveCamera() const { return m_pActiveCamera; }
    void SetActiveCamera(Camera* pCamera) { m_pActiveCamera = pCamera; }
    DWORD GetAmbient() const { return m_dwAmbient; }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetFirstPackName() const { return m_FirstPackName; }
    uint32_t GetItemCount() const { return m_nItemCount; }
    const std::vector<Light*>& GetLights() const { return m_Lights; }
    CLightManager* GetLightManager() const { return m_pLightManager; }
    COccluderManager* GetOccluders() const { return m_pOccluders; }
    COctreeManager* GetOctree() const { return m_pOctree; }
    RenderQueue& GetRenderQueue() { return m_RenderQueue; }
    TuningControl* GetTuning() const { return m_pTuning; }

    // The scene's materials by exact name; null for a name it lacks.
    Material* FindMaterial(const std::string& name) const
    {
        auto it = m_Materials.find(name);
        return it == m_Materials.end() ? nullptr : it->second.get();
    }
    // A later material of the same name replaces the earlier one.
    void AddMaterial(const std::string& name, std::shared_ptr<Material> pMaterial)
    {
        m_Materials[name] = std::move(pMaterial);
    }
    const std::map<std::string, std::shared_ptr<Material>>& GetMaterials() const { return m_Materials; }
    // Materials that meshes made for names the scene lacks: kept, and
    // deleted with the scene, but never found by name.
    Material* KeepUnlistedMaterial(std::shared_ptr<Material> pMaterial)
    {
        m_UnlistedMaterials.push_back(std::move(pMaterial));
        return m_UnlistedMaterials.back().get();
    }
    size_t GetUnlistedMaterialCount() const { return m_UnlistedMaterials.size(); }

    // True when one pattern (a regular expression) matches the whole name.
    bool MatchesNamePattern(const std::string& name) const
    {
        for (const std::regex& pattern : m_NamePatterns)
            if (MatchWhole(name, pattern))
                return true;
        return false;
    }
    void AddNamePattern(const std::string& pattern) { m_NamePatterns.emplace_back(pattern); }
    TextureCache& GetTextureCache() { return m_TextureCache; }

private:
    void RegisterLightTuning(const std::string& prefix, TuningControl& tuning);
    void RegisterMaterialTuning(const std::string& prefix, TuningControl& tuning);
    // The objects of one pack hung under the root for lying too deep.
    struct DeepMoves
    {
        unsigned count = 0;
        std::string first;
    };
    void LinkAndRegister(std::multimap<std::string, Object*>& pending, DeepMoves& deepMoves);
    // Hangs every object that lies deeper than Object::MaxTreeDepth below the
    // root under the root instead; one log line for the pack tells these and
    // the ones linking already hung there.
    void LimitTreeDepth(const std::string& fileName, DeepMoves& deepMoves);

    std::string m_Name;
    Registry m_Registry;
    GeomObject* m_pRoot = nullptr;
    // Shared pointers delete through the deleter made with the material, so
    // this header does without the material's definition.
    std::map<std::string, std::shared_ptr<Material>> m_Materials;
    std::vector<std::shared_ptr<Material>> m_UnlistedMaterials;
    std::vector<Light*> m_Lights;
    Camera* m_pActiveCamera = nullptr;
    TextureCache m_TextureCache;
    IDirect3DDevice9* m_pDevice;
    bool m_bOwnsLightManager = true;
    CLightManager* m_pLightManager = nullptr;
    DWORD m_dwAmbient = 0;
    std::map<std::string, std::function<void(bool)>> m_NameHooks;
    COccluderManager* m_pOccluders = nullptr;
    COctreeManager* m_pOctree = nullptr;
    RenderQueue m_RenderQueue;
    std::unordered_map<std::string, std::unique_ptr<ScenePack::Scene>> m_ParsedPacks;
    uint32_t m_nItemCount = 0;
    TuningControl* m_pTuning = nullptr;
    std::string m_FirstPackName;
    std::vector<std::regex> m_NamePatterns;
    // Objects a load built but could not register (their names were taken):
    // linked into the tree, drawn by nobody, deleted with the scene.
    std::vector<Object*> m_Unregistered;
};

// The name with every blank and full stop made an underscore, for tuning keys.
std::string SanitizeTuningName(const std::string& name);

#include "Engine/SceneObjectIterator.h"
