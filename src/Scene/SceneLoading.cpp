// Reading a scene pack into a scene: the counting parse, then the build of
// images, materials, lights, geometry objects and cameras, linked by parent
// name and registered.
#include <windows.h>

#include <memory>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Scene/ScenePackData.h"
#include "Scene/ScenePackReader.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/TextLimits.h"

uint32_t Scene::ParseSceneFile(const std::string& fileName)
{
    Storage::CMetaStorage* pStorage = Storage::GetMainStorage();
    Storage::IStorageFile* pFile = pStorage->OpenFile(fileName.c_str());
    m_nItemCount = 0;
    if (!pFile)
        return 0;

    // A pack that does not parse logs its line and keeps what was read.
    std::unique_ptr<ScenePack::Scene> pPack(new ScenePack::Scene);
    ParseScenePack(pFile, fileName.c_str(), pPack.get());
    pStorage->CloseFile(pFile);

    m_nItemCount = static_cast<uint32_t>(pPack->textureimage_size() + pPack->material_size() +
                                         pPack->geomobject_size() + pPack->light_size() + pPack->camera_size());
    m_ParsedPacks[fileName] = std::move(pPack);
    return m_nItemCount;
}

void Scene::DiscardParsedPack(const std::string& fileName)
{
    m_ParsedPacks.erase(fileName);
}

namespace
{
// 1.0 and above give 255, 0.0 and below 0, the rest rounds to nearest.
DWORD ColorChannel(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<DWORD>(c * 255.0f + 0.5f);
}

// Opaque: the alpha of a pack's ambient is never used.
DWORD AmbientColor(float r, float g, float b)
{
    return 0xFF000000 | (ColorChannel(r) << 16) | (ColorChannel(g) << 8) | ColorChannel(b);
}

// False, with one line, for an item whose name no path or key could hold:
// such names must never reach the matchers of tuning keys and name patterns.
bool IsNameBounded(const char* kind, const std::string& name, const std::string& fileName)
{
    if (name.size() <= MaxItemNameLength)
        return true;
    CLog::Printf(&g_Log, "ERROR: %s \"%s\" of %s has a name of %u characters, more than %u; left out\n", kind,
                 ClipForLog(name).c_str(), fileName.c_str(), static_cast<unsigned>(name.size()),
                 static_cast<unsigned>(MaxItemNameLength));
    return false;
}

// A folder beside the pack that serves its textures during its load.
std::unique_ptr<Storage::CDiskStorage> OpenTexturesFolder(const std::string& fileName)
{
    const std::string stem = fileName.size() < 4 ? fileName : fileName.substr(0, fileName.size() - 4);
    const std::string folder = stem + ".textures";
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    std::unique_ptr<Storage::CDiskStorage> pFolder(new Storage::CDiskStorage);
    pFolder->SetFolder(folder.c_str());
    return pFolder;
}
}  // namespace

void Scene::Load(const std::string& fileName, CLoadingProgressHandler* pHandler)
{
    m_Name = fileName;
    if (m_FirstPackName.empty())
        m_FirstPackName = fileName;

    Storage::CMetaStorage* pMainStorage = Storage::GetMainStorage();
    std::unique_ptr<Storage::CDiskStorage> pTextures = OpenTexturesFolder(fileName);
    if (pTextures)
        pMainStorage->AddStorage(pTextures.get(), false);

    if (m_ParsedPacks.find(fileName) == m_ParsedPacks.end())
        ParseSceneFile(fileName);
    const auto entry = m_ParsedPacks.find(fileName);
    const ScenePack::Scene* pPack = entry != m_ParsedPacks.end() ? entry->second.get() : nullptr;
    if (!pPack)
    {
        CLog::Printf(&g_Log, "FAILED to load scene file: %s\n", fileName.c_str());
    }
    else
    {
        const ScenePack::Scene& pack = *pPack;
        const int total = static_cast<int>(m_nItemCount);
        int progress = 0;
        const auto Progress = [&]() {
            if (pHandler)
                pHandler->OnLoadingProgress(progress, total);
            ++progress;
        };

        // A pack cut short may end in a half item: only whole items are built,
        // but every item counts towards the progress.
        TextureImageTable images;
        for (const ScenePack::TextureImage& image : pack.textureimage())
        {
            if (image.IsInitialized() && IsNameBounded("texture image", image.name(), fileName))
                images[image.name()] = &image;
            Progress();
        }

        for (const ScenePack::Material& message : pack.material())
        {
            if (message.IsInitialized() && IsNameBounded("material", message.name(), fileName))
            {
                CallNameHooks(message.name(), true);
                std::shared_ptr<Material> pMaterial = std::make_shared<Material>(message, images, *this);
                m_Materials[message.name()] = pMaterial;
                CallNameHooks(message.name(), false);
            }
            Progress();
        }

        // A pack environment without an ambient colour gives black.
        bool hasEnvironment = pack.has_environment();
        bool hasAmbient = false;
        DWORD ambient = 0xFF000000;
        std::vector<std::string> ambientExcluded;
        if (hasEnvironment)
        {
            const ScenePack::Environment& environment = pack.environment();
            hasAmbient = environment.has_ambient() && environment.ambient().IsInitialized();
            if (hasAmbient)
                ambient = AmbientColor(environment.ambient().r(), environment.ambient().g(), environment.ambient().b());
            ambientExcluded.assign(environment.ambientexcludedobject().begin(),
                                   environment.ambientexcludedobject().end());
            m_dwAmbient = ambient;
        }

        std::multimap<std::string, Object*> pending;
        std::vector<Light*> lights;
        for (const ScenePack::Light& message : pack.light())
        {
            if (message.IsInitialized() && IsNameBounded("light", message.object().name(), fileName))
            {
                const std::string& name = message.object().name();
                CallNameHooks(name, true);
                Light* pLight = new Light(message);
                pending.emplace(pLight->GetName(), pLight);
                lights.push_back(pLight);
                CallNameHooks(name, false);
            }
            Progress();
        }

        for (const ScenePack::GeomObject& message : pack.geomobject())
        {
            if (message.IsInitialized() && IsNameBounded("object", message.object().name(), fileName))
            {
                const std::string& name = message.object().name();
                CallNameHooks(name, true);
                GeomObject* pObject = new GeomObject(message, this);
                CallNameHooks(name, false);
                if (hasEnvironment)
                {
                    bool excluded = false;
                    if (hasAmbient)
                        for (const std::string& other : ambientExcluded)
                            excluded = excluded || other == pObject->GetName();
                    if (!excluded)
                        pObject->SetAmbient(ambient);
                }
                for (Light* pLight : lights)
                    if (pLight->IsObjectExcluded(pObject->GetName()))
                        pObject->AddExcludedLight(pLight);
                pending.emplace(pObject->GetName(), pObject);
            }
            Progress();
        }

        for (const ScenePack::Camera& message : pack.camera())
        {
            if (message.IsInitialized() && IsNameBounded("camera", message.object().name(), fileName))
            {
                const std::string& name = message.object().name();
                CallNameHooks(name, true);
                Camera* pCamera = new Camera(message);
                pending.emplace(pCamera->GetName(), pCamera);
                CallNameHooks(name, false);
                Progress();
                if (!m_pActiveCamera)
                    m_pActiveCamera = pCamera;
            }
            else
            {
                Progress();
            }
        }

        DeepMoves deepMoves;
        LinkAndRegister(pending, deepMoves);
        LimitTreeDepth(fileName, deepMoves);
        m_ParsedPacks.erase(fileName);
        m_pRoot->Update();
    }

    if (pTextures)
        pMainStorage->RemoveStorage(pTextures.get());
}

void Scene::LinkAndRegister(std::multimap<std::string, Object*>& pending, DeepMoves& deepMoves)
{
    for (const auto& entry : pending)
    {
        Object* pObject = entry.second;
        const std::string& parentName = pObject->GetParentName();

        Object* pParent = nullptr;
        const auto found = pending.lower_bound(parentName);
        if (found != pending.end() && found->first == parentName)
            pParent = found->second;
        if (!pParent)
        {
            const auto registered = m_Registry.find(parentName);
            if (registered != m_Registry.end())
                pParent = registered->second;
        }
        // A parent that is the object itself or hangs below it would close a
        // loop that the tree update follows for ever. The walk up stops where
        // the object would already lie deeper than the tree may be (it goes
        // under the root, as LimitTreeDepth would hang it): a long chain
        // linked from its top would otherwise be walked once per link.
        int ancestors = 0;
        for (Object* pAncestor = pParent; pAncestor && pAncestor != m_pRoot; pAncestor = pAncestor->GetParent())
        {
            if (pAncestor == pObject)
            {
                CLog::Printf(&g_Log, "ERROR: object \"%s\" would be its own ancestor through \"%s\", linked under %s\n",
                             pObject->GetName().c_str(), parentName.c_str(), m_pRoot->GetName().c_str());
                pParent = nullptr;
                break;
            }
            if (++ancestors >= Object::MaxTreeDepth)
            {
                if (deepMoves.count++ == 0)
                    deepMoves.first = pObject->GetName();
                pParent = nullptr;
                break;
            }
        }
        if (!pParent)
            pParent = m_pRoot;

        // AddChild takes the object from its old parent and copies the name.
        pParent->AddChild(pObject);
        if (!AddObject(pObject))
            m_Unregistered.push_back(pObject);
    }
}

void Scene::LimitTreeDepth(const std::string& fileName, DeepMoves& deepMoves)
{
    // Walked with a stack of its own: the tree may be as deep as a hostile
    // pack made it.
    std::vector<std::pair<Object*, int>> pending;
    for (int i = m_pRoot->GetChildCount() - 1; i >= 0; --i)
        pending.emplace_back(m_pRoot->GetChild(i), 1);
    while (!pending.empty())
    {
        Object* pObject = pending.back().first;
        int depth = pending.back().second;
        pending.pop_back();
        if (depth > Object::MaxTreeDepth)
        {
            if (deepMoves.count++ == 0)
                deepMoves.first = pObject->GetName();
            // AddChild takes it from its parent; its children come along.
            m_pRoot->AddChild(pObject);
            depth = 1;
        }
        for (int i = pObject->GetChildCount() - 1; i >= 0; --i)
            pending.emplace_back(pObject->GetChild(i), depth + 1);
    }
    if (deepMoves.count > 0)
        CLog::Printf(&g_Log, "ERROR: %u objects of %s lay deeper than %d levels below %s (the first \"%s\"); they "
                             "hang under %s\n",
                     deepMoves.count, fileName.c_str(), Object::MaxTreeDepth, m_pRoot->GetName().c_str(),
                     deepMoves.first.c_str(), m_pRoot->GetName().c_str());
}
