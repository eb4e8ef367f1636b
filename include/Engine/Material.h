// The drawing state of one pack material: the fixed-function colours, the
// culling and alpha-reference settings, the free-form JSON properties, named
// integer variables for meta effects, and its MaterialEffect, which picks
// the effect whose condition is exactly the material's present texture maps
// and drives its passes.
//
// Drawing: for pass = 0 .. GetPassCount() - 1, BeginPass(device, pass) and
// draw. A material re-chooses its effect lazily: everything that needs the
// effect runs UpdateEffect first when the material is dirty. A material
// whose maps match no effect draws nothing (BeginPass gives E_FAIL and sets
// nothing) until something marks it dirty again.
//
// Every material is an EffectUpdateObserver for its whole life. Window
// thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Effect.h"
#include "Engine/EffectManager.h"
#include "Engine/Technique.h"
#include "Graphics/TexMap.h"
#include "Utils/Timer.h"

class CStateManager;
class Light;
class Material;
class Scene;
class TuningControl;
namespace ScenePack
{
class Material;
}

// "diffuseMixMode" values of a material's metadata.
enum ColorMixMode
{
    COLOR_MIX_MULTIPLY = 1,
    COLOR_MIX_OVERLAY = 2,
    COLOR_MIX_ADD = 3,
    COLOR_MIX_COLOR = 4,
    COLOR_MIX_SCREEN = 5
};
// The mode of a name ("MULTIPLY" ... "SCREEN", exact); 0 for any other.
int GetColorMixMode(const std::string& name);

// Values the engine supplies to effects by name (see the name table in
// MaterialVariables.cpp). Id 19 is not used.
enum StandardVariable
{
    SV_WORLD_VIEW_PROJECTION_MATRIX = 0,
    SV_VIEW_PROJECTION_MATRIX = 1,
    SV_WORLD_VIEW_MATRIX = 2,
    SV_WORLD_MATRIX = 3,
    SV_INVERSE_WORLD_MATRIX = 4,
    SV_EYE_POSITION = 5,
    SV_TEXTURE_FACTOR = 6,
    SV_INVERSE_TRANSPOSE_WORLD_MATRIX = 7,
    SV_NORMALIZATION_CUBE_MAP = 8,
    SV_LIGHT_POSITION = 9,
    SV_LIGHT_RANGE_VALUES = 10,
    SV_LIGHT_MATERIAL_AMBIENT = 11,
    SV_LIGHT_MATERIAL_DIFFUSE = 12,
    SV_LIGHT_MATERIAL_SPECULAR = 13,
    SV_MATERIAL_DIFFUSE = 14,
    SV_ENVIRONMENT_TYPE = 15,
    SV_INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX = 16,
    SV_SPECULAR_TYPE = 17,
    SV_INVERSE_TRANSPOSE_VIEW_MATRIX = 18,
    SV_FOG_COLOR = 20,
    SV_FOG_DENSITY = 21,
    SV_FOG_LINEAR_PARAMETERS = 22,
    SV_AMBIENT = 23,
    SV_AMBIENT_COLOR = 24,
    SV_LIGHT_RANGE = 25,
    SV_LIGHT_DIRECTION = 26,
    SV_SHADER_LIGHT_PARAMETERS = 27,
    SV_TIME = 28,
    SV_PROJECTION_MATRIX = 29,
    SV_VIEW_MATRIX = 30,
    SV_DEPTH_BIAS = 31,
    SV_CLIP_PLANE = 32
};

// One of the eleven map places of a material, in the fixed order of
// MaterialEffect::SlotIndex.
struct MapSlot
{
    std::string m_Name;
    Map* m_pMap = nullptr;
    bool m_bPresent = false;
};

// The per-map variables of one slot in one technique: the texture (named by
// the slot), then "<slot>TexCoordIndex", "TransformMatrix", "TransformFlags",
// "AddressU" and "AddressV". Only names the technique's passes use are bound;
// the pointers stay valid while the technique lives.
class MapVariableBinding
{
public:
    static const int NameCount = 6;
    static const char* const s_Suffixes[NameCount];

    void Bind(Technique& technique, const std::string& slotName);
    // Writes the bound values of the map when it reports a change or when
    // forced; the map's changed flag is consumed either way.
    void Apply(Map& map, bool force);
    void Clear();
    bool IsBound(int which) const { return (m_Bits >> which & 1) != 0; }
    unsigned GetBits() const { return m_Bits; }

private:
    unsigned m_Bits = 0;
    EffectVariable* m_pVariables[NameCount] = {};
};

// The effect choice and pass state of a material.
class MaterialEffect
{
public:
    enum SlotIndex
    {
        SLOT_DIFFUSE = 0,
        SLOT_DIFFUSE2 = 1,
        SLOT_DIFFUSE3 = 2,
        SLOT_BUMP = 3,
        SLOT_ENVIRONMENT = 4,
        SLOT_ALPHA = 5,
        SLOT_LIGHT = 6,
        SLOT_DIFFUSE_ALPHA = 7,  // named "Diffuse": it stands for the diffuse texture
        SLOT_ENVIRONMENT_ALPHA = 8,
        SLOT_PROJECTION = 9,
        SLOT_SPECULAR = 10,
        SlotCount = 11
    };
    static const char* const s_OmniLightNames[8];

    explicit MaterialEffect(Material* pMaterial);
    ~MaterialEffect();
    MaterialEffect(const MaterialEffect&) = delete;
    MaterialEffect& operator=(const MaterialEffect&) = delete;
    // Takes the source's effect, patterns, maps, present flags, flags and
    // watch; nothing that points into the source's techniques (technique,
    // bindings, variable lists): those are bound again at the next choice.
    void CopyFrom(const MaterialEffect& source);

    // ---- Effect choice --------------------------------------------------
    void SelectByMaps();
    void SelectTechnique();
    void BeginPass(uint32_t pass);
    // Only meaningful while a technique is ready.
    uint32_t GetPassCount() const;
    // The technique pass a pass number draws; -1 for none.
    int32_t MapPassIndex(uint32_t pass) const;
    // The device light slot a pass number is lit by; -1 for none.
    int32_t GetOmniLightSlot(uint32_t pass) const;

    // ---- Variables ----------------------------------------------------
    void BindMapVariables();
    void BindStandardVariables(Technique& technique, std::vector<std::pair<EffectVariablePtr, int>>& list);
    void UpdateMapVariables(int32_t lightIndex);
    void UpdateStandardVariables(int32_t lightIndex);

    // ---- Omni-light passes --------------------------------------------
    void BindLightVariables();
    void SelectAmbientEffect();
    void BindAmbientVariables();
    void BeginOmniPass(uint32_t pass);
    void BeginAmbientPass(uint32_t pass);
    void SetOmniLightVariables(int32_t slot);

    // ---- Access -------------------------------------------------------
    Effect& GetEffect() { return m_Effect; }
    const Effect& GetEffect() const { return m_Effect; }
    bool IsFound() const { return m_bFound; }
    bool IsTechniqueReady() const { return m_bTechniqueReady; }
    void SetTechniqueReady(bool ready) { m_bTechniqueReady = ready; }
    Technique* GetCurrentTechnique() const { return m_pTechnique; }
    bool IsOmniMode() const { return m_bOmniMode; }
    const Technique& GetAmbientTechnique() const { return m_AmbientTechnique; }
    Effect* GetAmbientEffect() const { return m_pAmbientEffect; }
    const std::string& GetPattern() const { return m_Pattern; }
    void SetPattern(const std::string& pattern) { m_Pattern = pattern; }
    const std::string& GetAmbientPattern() const { return m_AmbientPattern; }
    void SetAmbientPattern(const std::string& pattern) { m_AmbientPattern = pattern; }
    const MapSlot& GetSlot(int slot) const { return m_Slots[slot]; }
    void SetSlotPresent(int slot, bool present) { m_Slots[slot].m_bPresent = present; }
    bool IsSlotPresent(int slot) const { return m_Slots[slot].m_bPresent; }
    // The names of the present slots, in slot order.
    std::vector<std::string> GetPresentSlotNames() const;
    const std::vector<MapVariableBinding>& GetMapBindings() const { return m_MapBindings; }
    const std::vector<std::pair<EffectVariablePtr, int>>& GetStandardVariables() const { return m_StandardVariables; }
    CLocalTimer& GetTimer() { return m_Timer; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    void EnsureDevice();

    DiffuseMap& GetDiffuseMap() { return m_Diffuse; }
    DiffuseAlphaMap& GetDiffuseAlphaMap() { return m_DiffuseAlpha; }
    Map* GetMapOfKind(int kind);

private:
    friend class Material;

    void BuildMapSlots();
    // Forgets the current technique and everything bound to it.
    void DropTechnique();
    // Applies a technique pass through the current technique when in range.
    void ApplyTechniquePass(int32_t index);
    // The light list of the cache's light manager, or null.
    const std::vector<Light*>* GetActiveLights() const;
    // A technique pass count that cannot divide by zero.
    uint32_t TechniquePassCount() const { return m_pTechnique ? m_pTechnique->GetPassCount() : 0; }
    uint32_t AmbientPassCount() const { return m_bOmniMode ? m_AmbientTechnique.GetPassCount() : 0; }
    void UpdateLightVariable(EffectVariable& variable, int id, int32_t lightIndex);

    Effect m_Effect;
    bool m_bFound = false;
    bool m_bResetLuaBindings = false;
    std::string m_Pattern = "Basic.*";
    Technique* m_pTechnique = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    CStateManager* m_pStateManager;
    Material* m_pMaterial;
    CLocalTimer m_Timer;
    std::vector<MapSlot> m_Slots;

    DiffuseMap m_Diffuse;
    DiffuseMap m_Diffuse2;
    DiffuseMap m_Diffuse3;
    AlphaMap m_Alpha;
    LightMap m_Light;
    EnvironmentMap m_Environment;
    DiffuseAlphaMap m_DiffuseAlpha;
    AlphaMap m_EnvAlpha;
    ProjectionMap m_Projection;
    DiffuseMap m_Bump;
    EnvironmentMap m_Specular;

    std::vector<MapVariableBinding> m_MapBindings;
    std::vector<std::pair<EffectVariablePtr, int>> m_StandardVariables;
    std::map<std::string, int> m_StandardNames;

    bool m_bOmniMode = false;
    std::string m_AmbientPattern = "Basic.*";
    Effect* m_pAmbientEffect = nullptr;
    Technique m_AmbientTechnique;
    EffectVariablePtr m_OmniLightVariables[8];
    // Diffuse, Light, Environment, Bump, EnvironmentAlpha.
    MapVariableBinding m_AmbientBindings[5];
    EffectVariablePtr m_pAmbientTextureFactor;

    // What the array forms last handed over; they must outlive the pass.
    std::vector<D3DXVECTOR4> m_LightArrays[8];

    bool m_bTechniqueReady = false;
    bool m_bMetaRebuildRequested = false;
    std::map<int, int32_t> m_TexCoordWatch;
};

// A named integer of a material that meta text reads and a technique may take.
struct MaterialVariable
{
    EffectVariablePtr m_pVariable;
    bool m_bUsed = false;
    int32_t m_Value = 0;
};

class Material : public EffectUpdateObserver
{
public:
    typedef std::map<std::string, MaterialVariable> MaterialVariableMap;

    // Two-sided, Diffuse and Ambient white, everything else zero.
    Material();
    // The default material under a name.
    explicit Material(const std::string& name);
    // From a pack material: colours, power, alpha reference, two-sidedness
    // (one-sided unless the pack says otherwise), metadata as JSON and the
    // texture maps, loaded through the scene's texture cache.
    Material(const ScenePack::Material& message, const TextureImageTable& images, Scene& scene);
    // An independent copy under a new name.
    Material(const Material& source, const std::string& name);
    ~Material() override;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Draws nothing and sets nothing (E_FAIL) while no technique is ready.
    HRESULT BeginPass(IDirect3DDevice9* pDevice, uint32_t pass);
    void UpdateEffect();
    bool IsDirty() const { return m_bDirty; }
    void MarkDirty() { m_bDirty = true; }
    Technique* GetTechnique();
    uint32_t GetPassCount();
    bool NeedsTangents() const;
    void SetVariable(const std::string& name, int32_t value);
    void OnEffectUpdated(std::shared_ptr<Effect> pEffect) override;
    bool HasAlphaMap() const;
    bool IsOmniMode() const { return m_Effect.IsOmniMode(); }

    void BuildMaps(const ScenePack::Material& message, const TextureImageTable& images, Scene& scene);
    void ApplyDiffuseMixMode();
    // Runs the meta text until it asks for no new variable, at most
    // MaxMetaEffectRounds times (each round adds the names the last one asked
    // for, so a text settles within as many rounds as its reads depend on
    // each other; one that never does logs a line and goes on with its last
    // output), then compiles the variant or takes it from the cache.
    void BuildMetaEffect();
    static constexpr int MaxMetaEffectRounds = 32;
    void ApplyMaterialVariables();

    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    D3DMATERIAL9& GetColors() { return m_Colors; }
    const D3DMATERIAL9& GetColors() const { return m_Colors; }
    bool IsTwoSided() const { return m_bTwoSided; }
    void SetTwoSided(bool twoSided) { m_bTwoSided = twoSided; }
    const nlohmann::json& GetProperties() const { return m_Properties; }
    int32_t GetAlphaRef() const { return m_AlphaRef; }
    void SetAlphaRef(int32_t alphaRef) { m_AlphaRef = alphaRef; }
    MaterialEffect& GetMaterialEffect() { return m_Effect; }
    const MaterialEffect& GetMaterialEffect() const { return m_Effect; }
    const MaterialVariableMap& GetMaterialVariables() const { return m_MaterialVariables; }
    const LuaVariableMap& GetLuaVariables() const { return m_LuaVariables; }

    // The map of a kind (`MapKind`), or null for a kind outside the table.
    Map* GetMap(int kind) { return m_Effect.GetMapOfKind(kind); }
    // Whether the pack gave the material a map of this kind; every kind has
    // a Map object, present or not.
    bool HasMap(int kind) const
    {
        return kind >= 0 && kind < MaterialEffect::SlotCount && m_Effect.IsSlotPresent(kind);
    }
    // The texture-coordinate index of the Bump map.
    DWORD GetBumpTexCoordIndex() const;

    // A process-wide switch read when a pack material builds its maps: once
    // bump maps are disabled, later materials get no Bump map and choose
    // their effect without one. Materials built earlier keep theirs.
    static void DisableBumpMaps();
    static bool AreBumpMapsEnabled();
    // Back to the state at start, for a process that builds from scratch
    // again (the tests).
    static void EnableBumpMaps();

private:
    // Marks a variable as read by meta text, creating it with 0.
    MaterialVariable& UseVariable(const std::string& name);

    D3DMATERIAL9 m_Colors;
    std::string m_Name;
    bool m_bTwoSided = true;
    MaterialEffect m_Effect;
    int32_t m_AlphaRef = 0;
    MaterialVariableMap m_MaterialVariables;
    LuaVariableMap m_LuaVariables;
    bool m_bDirty = true;
    nlohmann::json m_Properties;
};

// A default material with all of its D3DMATERIAL9 block zero.
Material* CreateDefaultMaterial();

// The omni-light passes' depth bias (0.001 until set); the frame registers
// it as the callback of the tuning value "MultipassDepthBias".
void SetOmniDepthBias(float bias);
float GetOmniDepthBias();
// Makes SetOmniDepthBias the callback of "MultipassDepthBias" and calls it
// at once with the current value. The application frame calls it when it
// builds its device objects.
void RegisterOmniDepthBias(TuningControl& tuning);
