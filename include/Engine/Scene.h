// The container of one 3D scene. So far the part that the materials' texture
// maps use: the scene's device and its cache of textures, which keeps one
// texture per (texture path, map kind) for the life of the scene.
//
// The texture maps sit below the scene model, so what they call stays inline
// here.
#pragma once

#include <d3d9.h>

#include <map>
#include <string>
#include <utility>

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
    TextureCache& GetTextureCache() { return m_TextureCache; }

private:
    void ReleaseTextures()
    {
        for (auto& entry : m_TextureCache)
            if (entry.second)
                entry.second->Release();
        m_TextureCache.clear();
    }

    TextureCache m_TextureCache;
    IDirect3DDevice9* m_pDevice;
};
