// What the effect runtime and the meshes need of a material: its name, the
// technique it currently draws with, reached through GetTechnique, which
// first brings the material up to date when something marked it dirty, and
// the passes of that technique. The materials work keeps these operations
// and adds the effect choice, the maps and the rest of the drawing.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/Technique.h"
#include "Graphics/TexMap.h"

namespace ScenePack
{
class Material;
}
class Scene;

class Material
{
public:
    // Dirty, without a technique; default values under the name.
    Material();
    explicit Material(const std::string& name);
    // A pack material as the scene loads it: so far its name; the materials
    // work adds the colours, the maps built from the pack's images and the
    // effect choice.
    Material(const ScenePack::Material& message, const TextureImageTable& images, Scene* pScene);
    // A copy under a new name with a copy of the source's technique; dirty.
    Material(const Material& source, const std::string& name);
    ~Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Brings the material's effect up to date and clears the dirty flag.
    void UpdateEffect();
    bool IsDirty() const { return m_bDirty; }
    void MarkDirty() { m_bDirty = true; }

    // Brings the material up to date when it is dirty; then the technique it
    // draws with, or null when it has none.
    Technique* GetTechnique();
    // The material draws with its own copy of `technique` from now on; the
    // material is dirty afterwards.
    void SetTechnique(const Technique& technique);

    const std::string& GetName() const { return m_Name; }

    // Passes of the current technique (0 without one).
    uint32_t GetPassCount();
    // Applies pass `pass` of the current technique; false without one.
    bool BeginPass(IDirect3DDevice9* pDevice, uint32_t pass);
    // A pass of the current technique declares the tangent vertex usage.
    bool NeedsTangents();

    // The map of a kind (`MapKind`), or null; the material owns its maps.
    Map* GetMap(int kind) const;
    void SetMap(int kind, std::unique_ptr<Map> pMap);
    // An Alpha or a DiffuseAlpha map: the material draws blended.
    bool HasAlphaMap() const { return GetMap(MAP_ALPHA) || GetMap(MAP_DIFFUSEALPHA); }
    // Draws one pass per light: geometry objects may then switch off the
    // lights whose range misses them.
    bool IsOmniMode() const { return m_bOmniMode; }
    void SetOmniMode(bool omniMode) { m_bOmniMode = omniMode; }
    // A mesh with one texture set: its Light map reads set 0.
    void UseFirstSetForLightMap();
    // The texture-coordinate index of the Bump map; 0 without one.
    DWORD GetBumpTexCoordIndex() const;

private:
    std::string m_Name;
    std::unique_ptr<Map> m_pMaps[MAP_UNKNOWN];
    std::unique_ptr<Technique> m_pTechnique;
    bool m_bDirty = true;
    bool m_bOmniMode = false;
};
