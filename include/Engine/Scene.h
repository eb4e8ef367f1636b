// The container of one 3D scene. So far the part that the materials' texture
// maps use: the scene's device and its cache of textures, which keeps one
// texture per (texture path, map kind) for the life of the scene; and the
// part its meshes read: the materials by name and the name patterns.
//
// The texture maps sit below the scene model, so what they call stays inline
// here.
#pragma once

#include <d3d9.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

class Material;

class Scene
{
public:
    // Ordered by path, then by map kind (`MapKind`). Each entry holds the one
    // reference of its creation.
    typedef std::map<std::pair<std::string, int>, IDirect3DBaseTexture9*> TextureCache;

    // The device is not owned.
    explicit Scene(IDirect3DDevice9* pDevice) : m_pDevice(pDevice) {}
    ~Scene() { ReleaseTextures(); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    IDirect3DDevice9* GetDevice() const { return m_pDevice; }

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
            if (std::regex_match(name, pattern))
                return true;
        return false;
    }
    void AddNamePattern(const std::string& pattern) { m_NamePatterns.emplace_back(pattern); }
    TextureCache& GetTextureCache() { return m_TextureCache; }

private:
    void ReleaseTextures()
    {
        for (auto& entry : m_TextureCache)
            if (entry.second)
                entry.second->Release();
        m_TextureCache.clear();
    }

    // Shared pointers delete through the deleter made with the material, so
    // this header does without the material's definition.
    std::map<std::string, std::shared_ptr<Material>> m_Materials;
    std::vector<std::shared_ptr<Material>> m_UnlistedMaterials;
    std::vector<std::regex> m_NamePatterns;
    TextureCache m_TextureCache;
    IDirect3DDevice9* m_pDevice;
};
