// Material: construction, the lazy effect update, drawing a pass, material
// variables and the meta effects they feed.
#include "Engine/Material.h"

#include <cstring>

#include "Effects/LuaState.h"
#include "Graphics/StateManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/JsonLimits.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Storage.h"

namespace
{
D3DCOLORVALUE ColorOf(const ScenePack::Color& color)
{
    return {color.r(), color.g(), color.b(), color.a()};
}

void SetDefaultColors(D3DMATERIAL9& colors)
{
    std::memset(&colors, 0, sizeof(colors));
    colors.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    colors.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
}

EffectManager* Manager()
{
    return EffectManager::GetInstance(Storage::GetMainStorage());
}
}  // namespace

// ---------------------------------------------------------------------------
// Construction

Material::Material() : m_Effect(this)
{
    // The effect member is handed this material's address in the initializer, so its log lines can
    // name the material. Colours start from SetDefaultColors: opaque white diffuse and ambient,
    // with every other field zero.
    SetDefaultColors(m_Colors);
}

Material::Material(const std::string& name) : Material()
{
    m_Name = name;
}

Material::Material(const ScenePack::Material& message, const TextureImageTable& images, Scene& scene)
    : m_Effect(this)
{
    std::memset(&m_Colors, 0, sizeof(m_Colors));
    m_Name = message.name();
    m_Colors.Ambient = ColorOf(message.ambient());
    m_Colors.Diffuse = ColorOf(message.diffuse());
    m_Colors.Specular = ColorOf(message.specular());
    m_Colors.Emissive = ColorOf(message.emissive());
    m_Colors.Power = message.power();
    if (message.has_metadata())
    {
        // Text that is not JSON, or nests deeper than any property could,
        // must not end the scene load or a later frame: the material is
        // built without properties.
        std::string problem;
        // CheckJsonLimits runs before the parser, so text beyond the limits never reaches it. On
        // failure, `problem` holds the reason that gets logged.
        if (!CheckJsonLimits(message.metadata(), &problem))
        {
            CLog::Printf(&g_Log, "Error: material %s: metadata is %s, ignored.\n", m_Name.c_str(), problem.c_str());
        }
        else
        {
            // With a null callback and exceptions off, bad text gives a discarded value rather
            // than a throw. That value is replaced by null, so the is_object test in
            // ApplyDiffuseMixMode fails and the properties are skipped.
            m_Properties = nlohmann::json::parse(message.metadata(), nullptr, false);
            if (m_Properties.is_discarded())
            {
                CLog::Printf(&g_Log, "Error: material %s: metadata is not JSON, ignored.\n", m_Name.c_str());
                m_Properties = nullptr;
            }
        }
    }
    // An absent alpha reference gives 0. An absent two-sided flag gives false, so BeginPass culls
    // counter-clockwise faces.
    m_AlphaRef = message.has_alpharef() ? message.alpharef() : 0;
    m_bTwoSided = message.has_twosided() ? message.twosided() : false;
    // BuildMaps only marks which slots are present. Setting the dirty flag makes the first
    // GetTechnique, GetPassCount or BeginPass run UpdateEffect, which picks the effect from those
    // slots.
    BuildMaps(message, images, scene);
    m_bDirty = true;
}

Material::Material(const Material& source, const std::string& name)
    : EffectUpdateObserver(source),
      m_Colors(source.m_Colors),
      m_Name(source.m_Name),
      m_bTwoSided(source.m_bTwoSided),
      m_Effect(this),
      m_AlphaRef(source.m_AlphaRef),
      m_MaterialVariables(source.m_MaterialVariables),
      m_bDirty(source.m_bDirty),
      m_Properties(source.m_Properties)
{
    // CopyFrom copies the maps and slots and points the slots at this copy's own maps. The copied
    // technique is marked not ready.
    m_Effect.CopyFrom(source.m_Effect);
    // The copy fetches its variables from its own technique.
    for (auto& entry : m_MaterialVariables)
        entry.second.m_pVariable.reset();
    // Lua entries point at the copy's own integers.
    for (const auto& entry : source.m_LuaVariables)
    {
        // Each Lua entry is redirected to the copy. It may point at the source's same-named
        // material value, or at one of the source's tex-coord watch integers. For example, an
        // entry at source.m_TexCoordWatch[0] becomes &m_Effect.m_TexCoordWatch[0]. Anything else,
        // null included, stays null.
        int32_t* pValue = nullptr;
        if (entry.second)
        {
            auto variable = source.m_MaterialVariables.find(entry.first);
            if (variable != source.m_MaterialVariables.end() && entry.second == &variable->second.m_Value)
                pValue = &m_MaterialVariables[entry.first].m_Value;
            for (const auto& watch : source.m_Effect.m_TexCoordWatch)
                if (entry.second == &watch.second)
                    pValue = &m_Effect.m_TexCoordWatch[watch.first];
        }
        m_LuaVariables[entry.first] = pValue;
    }
    // The effect is chosen again from the copied slots and pattern. A failure line logged by
    // SelectByMaps here still carries the source's name, because m_Name is only replaced
    // afterwards.
    m_Effect.EnsureDevice();
    m_Effect.SelectByMaps();
    m_Name = name;
    m_bDirty = true;
}

Material::~Material() = default;

Material* CreateDefaultMaterial()
{
    // The caller owns the returned object.
    Material* pMaterial = new Material();
    // This clears the white diffuse and ambient set by the default constructor, so the result has
    // all-zero colours.
    std::memset(&pMaterial->GetColors(), 0, sizeof(D3DMATERIAL9));
    return pMaterial;
}

// ---------------------------------------------------------------------------
// Effect update and drawing

void Material::UpdateEffect()
{
    // Order matters. First the effect is picked by maps. ApplyDiffuseMixMode may then switch the
    // pattern and pick again. BuildMetaEffect may then replace the effect with a compiled one.
    // Only after that is a technique chosen. The dirty flag is cleared last.
    m_Effect.EnsureDevice();
    m_Effect.SelectByMaps();
    ApplyDiffuseMixMode();
    BuildMetaEffect();
    if (!m_Effect.m_bTechniqueReady)
        m_Effect.SelectTechnique();
    m_bDirty = false;
}

Technique* Material::GetTechnique()
{
    if (m_bDirty)
        UpdateEffect();
    // Null while no technique is ready, e.g. no effect was found or the effect has no techniques.
    return m_Effect.m_bTechniqueReady ? m_Effect.m_pTechnique : nullptr;
}

uint32_t Material::GetPassCount()
{
    if (m_bDirty)
        UpdateEffect();
    // Zero passes while no technique is ready, so a draw loop over passes does nothing.
    return m_Effect.m_bTechniqueReady ? m_Effect.GetPassCount() : 0;
}

bool Material::NeedsTangents() const
{
    // No update is run here: the answer reflects whichever technique was last selected, and no
    // technique gives false.
    return m_Effect.m_pTechnique && m_Effect.m_pTechnique->UsesTangents();
}

bool Material::HasAlphaMap() const
{
    // Alpha can come from either the combined diffuse-alpha slot or the separate alpha slot.
    return m_Effect.IsSlotPresent(MaterialEffect::SLOT_DIFFUSE_ALPHA) ||
           m_Effect.IsSlotPresent(MaterialEffect::SLOT_ALPHA);
}

DWORD Material::GetBumpTexCoordIndex() const
{
    return m_Effect.m_Bump.GetTexCoordIndex();
}

HRESULT Material::BeginPass(IDirect3DDevice9* pDevice, uint32_t pass)
{
    if (m_bDirty)
        UpdateEffect();
    if (!m_Effect.m_bTechniqueReady)
        return E_FAIL;

    // A null device skips only the fixed-function material. The render states still go through the
    // cached state manager.
    if (pDevice)
        pDevice->SetMaterial(&m_Colors);
    CStateManager* pCache = m_Effect.m_pStateManager;
    pCache->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(m_AlphaRef));
    // Two-sided materials turn culling off. Others cull counter-clockwise faces.
    pCache->SetRenderState(D3DRS_CULLMODE, m_bTwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    ApplyMaterialVariables();
    m_Effect.BeginPass(pass);

    // MaterialEffect::BeginPass raises this flag when a watched tex-coord index has changed. The
    // current pass is already drawn with the old technique. Clearing the meta output and setting
    // the dirty flag makes the next call run UpdateEffect with the new index.
    if (m_Effect.m_bMetaRebuildRequested)
    {
        m_Effect.m_Effect.GetMetaText().ClearOutputText();
        m_Effect.m_bMetaRebuildRequested = false;
        m_bDirty = true;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// Material variables

void Material::ApplyMaterialVariables()
{
    // A missing handle is fetched by name from the current technique, running UpdateEffect first
    // if dirty. Only untyped or DWORD variables receive the integer. Variables of other types are
    // left untouched.
    for (auto& entry : m_MaterialVariables)
    {
        MaterialVariable& variable = entry.second;
        if (!variable.m_pVariable)
        {
            if (m_bDirty)
                UpdateEffect();
            if (m_Effect.m_bTechniqueReady && m_Effect.m_pTechnique)
                variable.m_pVariable = m_Effect.m_pTechnique->GetVariable(entry.first);
        }
        if (variable.m_pVariable &&
            (variable.m_pVariable->GetType() == TVUndefined || variable.m_pVariable->GetType() == TVDWORD))
            variable.m_pVariable->SetDWORD(static_cast<DWORD>(variable.m_Value));
    }
}

void Material::SetVariable(const std::string& name, int32_t value)
{
    // The value is stored in every case. Only a variable marked by UseVariable whose value
    // actually changes marks the material dirty. Example: setting 5 twice returns early the second
    // time.
    MaterialVariable& variable = m_MaterialVariables[name];
    const int32_t oldValue = variable.m_Value;
    variable.m_Value = value;
    if (!variable.m_bUsed || oldValue == value)
        return;
    m_bDirty = true;
    if (!variable.m_pVariable)
        variable.m_pVariable = std::make_shared<EffectVariable>(std::string(), std::string());
}

MaterialVariable& Material::UseVariable(const std::string& name)
{
    // Creates the entry if it is absent. The used mark lets later SetVariable changes dirty the
    // material.
    MaterialVariable& variable = m_MaterialVariables[name];
    variable.m_bUsed = true;
    return variable;
}

void Material::OnEffectUpdated(std::shared_ptr<Effect> pEffect)
{
    if (!pEffect)
        return;
    const std::string name = pEffect->GetName();
    const std::string ambientName = m_Effect.m_pAmbientEffect ? m_Effect.m_pAmbientEffect->GetName() : std::string();
    // Only the material's own effect or its ambient effect count. With no ambient effect, the
    // second comparison is against an empty name.
    if (name != m_Effect.m_Effect.GetName() && name != ambientName)
        return;
    m_bDirty = true;
    // Handles belong to the old technique, so all are dropped and fetched again.
    for (auto& entry : m_MaterialVariables)
        entry.second.m_pVariable.reset();
}

// ---------------------------------------------------------------------------
// Maps and the diffuse mix mode

namespace
{
// Process-wide and read only in BuildMaps. Changing it affects materials built afterwards, not
// existing ones.
bool g_bBumpMapsEnabled = true;
}  // namespace

void Material::DisableBumpMaps()
{
    g_bBumpMapsEnabled = false;
}

void Material::EnableBumpMaps()
{
    g_bBumpMapsEnabled = true;
}

bool Material::AreBumpMapsEnabled()
{
    return g_bBumpMapsEnabled;
}

void Material::BuildMaps(const ScenePack::Material& message, const TextureImageTable& images, Scene& scene)
{
    MaterialEffect& effect = m_Effect;
    // Maps are handled in message order. An alpha map combines with the diffuse map only if the
    // diffuse map came earlier.
    for (const ScenePack::TextureMap& map : message.texturemap())
    {
        const int kind = GetMapKindFromName(map.typename_());
        if (kind == MAP_BUMP && !g_bBumpMapsEnabled)
            continue;
        switch (kind)
        {
        case MAP_DIFFUSE:
        case MAP_DIFFUSE2:
        case MAP_DIFFUSE3:
        case MAP_BUMP:
        case MAP_LIGHT:
        case MAP_ENVALPHA:
        {
            // Read by kind value, so each entry's position must match that kind's value in the
            // MAP_ enumeration. The -1 entries sit at kinds handled by other cases.
            static const int s_SlotOfKind[] = {MaterialEffect::SLOT_DIFFUSE, MaterialEffect::SLOT_DIFFUSE2,
                                               MaterialEffect::SLOT_DIFFUSE3, MaterialEffect::SLOT_BUMP,
                                               -1, -1, MaterialEffect::SLOT_LIGHT, -1,
                                               MaterialEffect::SLOT_ENVIRONMENT_ALPHA};
            Map* pMap = effect.GetMapOfKind(kind);
            pMap->LoadFromScenePack(map, images, scene, std::string());
            // A slot counts as present only when at least one texture loaded. An empty map leaves
            // it absent, so effect selection ignores it.
            if (!pMap->GetTextures().empty())
                effect.SetSlotPresent(s_SlotOfKind[kind], true);
            break;
        }
        case MAP_ENVIRONMENT:
            effect.m_Environment.LoadFromScenePack(map, images, scene, std::string());
            // The environment also counts as present with only a current texture and an empty
            // texture list.
            if (!effect.m_Environment.GetTextures().empty() || effect.m_Environment.GetCurrentTexture())
                effect.SetSlotPresent(MaterialEffect::SLOT_ENVIRONMENT, true);
            break;
        case MAP_ALPHA:
            // When the diffuse slot is present and its address modes have the tested bit, the
            // alpha map is loaded together with the diffuse map. The plain diffuse slot is then
            // cleared in favour of the diffuse-alpha slot.
            if (effect.IsSlotPresent(MaterialEffect::SLOT_DIFFUSE) && (effect.m_Diffuse.GetAddressModes() & 2))
            {
                effect.m_DiffuseAlpha.LoadWithDiffuse(map, images, scene, &effect.m_Diffuse);
                effect.SetSlotPresent(MaterialEffect::SLOT_DIFFUSE, false);
                if (!effect.m_DiffuseAlpha.GetTextures().empty())
                    effect.SetSlotPresent(MaterialEffect::SLOT_DIFFUSE_ALPHA, true);
            }
            else
            {
                effect.m_Alpha.LoadFromScenePack(map, images, scene, std::string());
                if (!effect.m_Alpha.GetTextures().empty())
                    effect.SetSlotPresent(MaterialEffect::SLOT_ALPHA, true);
            }
            break;
        case MAP_DIFFUSEALPHA:
            // A null diffuse map here loads the combined map without one.
            effect.m_DiffuseAlpha.LoadWithDiffuse(map, images, scene, nullptr);
            if (!effect.m_DiffuseAlpha.GetTextures().empty())
                effect.SetSlotPresent(MaterialEffect::SLOT_DIFFUSE_ALPHA, true);
            break;
        // Kinds without a case, MAP_PROJECTION and MAP_SPECULAR among them, are logged and
        // skipped.
        default:
            CLog::Printf(&g_Log, "ERROR: material %s, unknown map id %s\n", message.name().c_str(),
                         map.typename_().c_str());
            break;
        }
    }
}

int GetColorMixMode(const std::string& name)
{
    static const std::map<std::string, int> s_Modes = {
        {"MULTIPLY", COLOR_MIX_MULTIPLY}, {"OVERLAY", COLOR_MIX_OVERLAY}, {"ADD", COLOR_MIX_ADD},
        {"COLOR", COLOR_MIX_COLOR},       {"SCREEN", COLOR_MIX_SCREEN}};
    auto found = s_Modes.find(name);
    // The lookup is exact and case-sensitive: "multiply" gives 0. The caller treats 0 as unknown.
    return found == s_Modes.end() ? 0 : found->second;
}

void Material::ApplyDiffuseMixMode()
{
    if (!m_Properties.is_object() || !m_Properties.contains("diffuseMixMode"))
        return;

    const std::string effectName = m_Effect.m_Effect.GetName();
    // An effect such as "MatDiffMix_Bump" is kept. Any other effect makes the material pick again
    // under the MatDiffMix pattern.
    if (!(effectName.size() > 9 && effectName.find("MatDiffMix") != std::string::npos))
    {
        m_Effect.SetPattern("MatDiffMix.*");
        m_Effect.EnsureDevice();
        m_Effect.SelectByMaps();
    }
    // Both names are marked used before they are set, so SetVariable's change check can dirty the
    // material.
    UseVariable("MatDiffMixType");
    UseVariable("MatDiffMixIndex");

    // Values of the wrong type give the defaults with one line, never a
    // thrown type error.
    const nlohmann::json& modeValue = m_Properties["diffuseMixMode"];
    // A non-string is dumped: the number 3 becomes "3", which is unknown, so it is logged and
    // MULTIPLY is used.
    const std::string modeName = modeValue.is_string() ? modeValue.get<std::string>() : modeValue.dump();
    int mode = GetColorMixMode(modeName);
    if (mode == 0)
    {
        CLog::Printf(&g_Log, "Error: Unknown color mix mode: %s in material %s.\n", modeName.c_str(),
                     m_Name.c_str());
        mode = COLOR_MIX_MULTIPLY;
    }
    SetVariable("MatDiffMixType", mode);

    int32_t index = 0;
    if (m_Properties.contains("diffuseMixIndex"))
    {
        const nlohmann::json& indexValue = m_Properties["diffuseMixIndex"];
        if (indexValue.is_boolean())
            index = indexValue.get<bool>() ? 1 : 0;
        else if (indexValue.is_number())
        {
            // Truncated; a value outside the 32-bit range is clamped to it.
            const double value = indexValue.get<double>();
            // Examples: 3.9 gives 3, -3.9 gives -3, and 3e9 gives INT32_MAX with a log line.
            if (value >= 2147483648.0 || value < -2147483648.0)
            {
                index = value > 0 ? INT32_MAX : INT32_MIN;
                CLog::Printf(&g_Log, "Error: diffuseMixIndex %s in material %s is out of range, %d used.\n",
                             indexValue.dump().c_str(), m_Name.c_str(), index);
            }
            else
                index = static_cast<int32_t>(value);
        }
        else
            CLog::Printf(&g_Log, "Error: diffuseMixIndex %s in material %s is not a number, 0 used.\n",
                         indexValue.dump().c_str(), m_Name.c_str());
    }
    SetVariable("MatDiffMixIndex", index);
}

// ---------------------------------------------------------------------------
// Meta effects

void Material::BuildMetaEffect()
{
    Effect& effect = m_Effect.m_Effect;
    if (!effect.IsMetaEffect())
    {
        // This also drops the MatDiffMix variables that ApplyDiffuseMixMode has just set during
        // the same UpdateEffect.
        m_MaterialVariables.clear();
        m_LuaVariables.clear();
        return;
    }
    // After SelectByMaps picks an effect, the old bindings and used marks are dropped. Only names
    // asked for by the new blocks are bound again.
    if (m_Effect.m_bResetLuaBindings)
    {
        m_LuaVariables.clear();
        for (auto& entry : m_MaterialVariables)
            entry.second.m_bUsed = false;
        m_Effect.m_bResetLuaBindings = false;
    }

    CLuaMetaText& metaText = effect.GetMetaText();
    if (!metaText.IsEvaluated())
    {
        effect.ClearCompiled();
        // Each round runs the blocks with the current bindings and returns the names they asked
        // for that are not yet bound. Those names are bound and the blocks run again. Example:
        // round 1 asks for BumpTexCoordIndex, round 2 asks for nothing, so the loop stops.
        for (int round = 1;; ++round)
        {
            // Set on every round, so PrintToLog lines of this effect carry its file name.
            LuaMetaGlobals::SetLogPrefixName(effect.GetFileName());
            const LuaVariableNames missing = metaText.Update(m_LuaVariables);
            if (missing.empty())
                break;
            if (round >= MaxMetaEffectRounds)
            {
                // Blocks that ask for new names on every round never settle:
                // what the last round printed goes on, as a failed block's
                // output does.
                CLog::Printf(&g_Log, "Error: meta effect %s of material %s still asks for %u new variables after %d "
                                     "rounds; its last output is used\n",
                             effect.GetFileName().c_str(), m_Name.c_str(), static_cast<unsigned>(missing.size()),
                             round);
                break;
            }
            for (const std::string& name : missing)
            {
                MaterialVariable& variable = UseVariable(name);
                int32_t*& pEntry = m_LuaVariables[name];
                // The entry starts null. A name that is neither watched nor backed by a handle is
                // still bound, so it is no longer missing, but it holds no value and stays out of
                // the compiled key.
                pEntry = nullptr;
                bool bWatched = false;
                for (int slot = 0; slot < MaterialEffect::SlotCount; ++slot)
                {
                    const MapSlot& mapSlot = m_Effect.m_Slots[slot];
                    // Example: "BumpTexCoordIndex" with the bump slot present copies the map's
                    // current index into the watch and points the entry there. The diffuse-alpha
                    // slot is also named "Diffuse", so the first present of the two answers
                    // "DiffuseTexCoordIndex".
                    if (mapSlot.m_bPresent && name == mapSlot.m_Name + "TexCoordIndex")
                    {
                        int32_t& watch = m_Effect.m_TexCoordWatch[slot];
                        watch = static_cast<int32_t>(mapSlot.m_pMap->GetTexCoordIndex());
                        pEntry = &watch;
                        bWatched = true;
                        break;
                    }
                }
                // An untyped handle is first set as a DWORD before the entry points at the stored
                // value.
                if (!bWatched && variable.m_pVariable)
                {
                    if (variable.m_pVariable->GetType() == TVUndefined)
                        variable.m_pVariable->SetDWORD(3);
                    pEntry = &variable.m_Value;
                }
            }
        }
    }
    if (effect.IsCompiled())
        return;

    // The key is the file name plus each bound entry's current value. Materials with equal keys
    // share one compiled effect through the manager.
    CompiledEffectKey key;
    key.m_FileName = effect.GetFileName();
    for (const auto& entry : m_LuaVariables)
        if (entry.second)
            key.m_Values[entry.first] = *entry.second;

    EffectManager* pManager = Manager();
    // The technique points into the effect that is about to be overwritten, so it is dropped
    // first.
    m_Effect.DropTechnique();
    if (const Effect* pCached = pManager->FindCompiledMetaEffect(key))
        effect = *pCached;
    else
    {
        effect.CompileMetaText();
        pManager->AddCompiledMetaEffect(key.m_FileName, key.m_Values, effect);
    }
    // This forces UpdateEffect to select a technique from the newly compiled effect.
    m_Effect.m_bTechniqueReady = false;
}
