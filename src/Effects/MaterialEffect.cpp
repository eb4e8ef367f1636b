// MaterialEffect: the choice of effect by the material's present maps, the
// choice of technique, and pass numbering.
#include "Engine/Material.h"

#include "Graphics/StateManager.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Storage.h"

namespace
{
EffectManager* Manager()
{
    return EffectManager::GetInstance(Storage::GetMainStorage());
}
}  // namespace

MaterialEffect::MaterialEffect(Material* pMaterial)
    : m_pStateManager(CStateManager::Instance()), m_pMaterial(pMaterial), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    // Slots must exist before BuildMaps marks any of them present.
    BuildMapSlots();
}

MaterialEffect::~MaterialEffect() = default;

void MaterialEffect::BuildMapSlots()
{
    // Both arrays are in slot order. The diffuse-alpha slot shares the name "Diffuse" with slot 0,
    // so effect lookup sees either as Diffuse.
    Map* const maps[SlotCount] = {&m_Diffuse, &m_Diffuse2,     &m_Diffuse3, &m_Bump,       &m_Environment, &m_Alpha,
                                  &m_Light,   &m_DiffuseAlpha, &m_EnvAlpha, &m_Projection, &m_Specular};
    static const char* const s_Names[SlotCount] = {"Diffuse", "Diffuse2", "Diffuse3",         "Bump",
                                                   "Environment", "Alpha", "Light",           "Diffuse",
                                                   "EnvironmentAlpha", "Projection", "Specular"};
    // Present flags are saved before the slots are reset. A rebuild, as in CopyFrom, keeps which
    // slots are present while pointing them at this object's own maps.
    std::vector<bool> present(SlotCount, false);
    for (size_t slot = 0; slot < m_Slots.size() && slot < SlotCount; ++slot)
        present[slot] = m_Slots[slot].m_bPresent;
    m_Slots.assign(SlotCount, MapSlot());
    for (int slot = 0; slot < SlotCount; ++slot)
        m_Slots[slot] = {s_Names[slot], maps[slot], present[slot]};
}

void MaterialEffect::CopyFrom(const MaterialEffect& source)
{
    m_Effect = source.m_Effect;
    m_bFound = source.m_bFound;
    m_bResetLuaBindings = source.m_bResetLuaBindings;
    m_Pattern = source.m_Pattern;
    m_pDevice = source.m_pDevice;
    m_Diffuse = source.m_Diffuse;
    m_Diffuse2 = source.m_Diffuse2;
    m_Diffuse3 = source.m_Diffuse3;
    m_Alpha = source.m_Alpha;
    m_Light = source.m_Light;
    m_Environment = source.m_Environment;
    m_DiffuseAlpha = source.m_DiffuseAlpha;
    m_EnvAlpha = source.m_EnvAlpha;
    m_Projection = source.m_Projection;
    m_Bump = source.m_Bump;
    m_Specular = source.m_Specular;
    m_Slots = source.m_Slots;
    // The slots point at the copy's own maps.
    BuildMapSlots();
    m_bOmniMode = source.m_bOmniMode;
    m_AmbientPattern = source.m_AmbientPattern;
    m_pAmbientEffect = source.m_pAmbientEffect;
    m_AmbientTechnique = source.m_AmbientTechnique;
    // The copy must select its own technique, because techniques point into each object's own
    // effect.
    m_bTechniqueReady = false;
    m_bMetaRebuildRequested = source.m_bMetaRebuildRequested;
    m_TexCoordWatch = source.m_TexCoordWatch;
}

void MaterialEffect::EnsureDevice()
{
    // The device is fetched once and kept afterwards.
    if (!m_pDevice)
        m_pDevice = CStateManager::Instance()->GetDevice();
}

Map* MaterialEffect::GetMapOfKind(int kind)
{
    switch (kind)
    {
    case MAP_DIFFUSE: return &m_Diffuse;
    case MAP_DIFFUSE2: return &m_Diffuse2;
    case MAP_DIFFUSE3: return &m_Diffuse3;
    case MAP_BUMP: return &m_Bump;
    case MAP_ENVIRONMENT: return &m_Environment;
    case MAP_ALPHA: return &m_Alpha;
    case MAP_LIGHT: return &m_Light;
    case MAP_DIFFUSEALPHA: return &m_DiffuseAlpha;
    case MAP_ENVALPHA: return &m_EnvAlpha;
    case MAP_PROJECTION: return &m_Projection;
    case MAP_SPECULAR: return &m_Specular;
    default: return nullptr;
    }
}

std::vector<std::string> MaterialEffect::GetPresentSlotNames() const
{
    // Names come in slot order and may repeat, e.g. "Diffuse" twice when slots 0 and 7 are both
    // present.
    std::vector<std::string> names;
    for (const MapSlot& slot : m_Slots)
        if (slot.m_bPresent)
            names.push_back(slot.m_Name);
    return names;
}

void MaterialEffect::DropTechnique()
{
    // Everything bound to the current technique goes with it.
    m_pTechnique = nullptr;
    m_MapBindings.clear();
    m_StandardVariables.clear();
    for (EffectVariablePtr& pVariable : m_OmniLightVariables)
        pVariable.reset();
}

// ---------------------------------------------------------------------------
// Effect and technique choice

void MaterialEffect::SelectByMaps()
{
    m_bOmniMode = false;
    const std::vector<std::string> names = GetPresentSlotNames();
    // On failure, m_Effect and m_bFound keep their earlier values, so a material that found an
    // effect before keeps it. In both cases the technique is marked not ready.
    if (Effect* pFound = Manager()->FindEffect(names, m_Pattern.c_str()))
    {
        m_bFound = true;
        m_bResetLuaBindings = true;
        DropTechnique();
        m_Effect = *pFound;
        // Meta text is split here so BuildMetaEffect can evaluate its blocks.
        if (m_Effect.IsMetaEffect())
            m_Effect.GetMetaText().Split();
    }
    else
    {
        CLog::Printf(&g_Log, "%s: FAILED to find suitable effect \"%s\" with maps:", m_pMaterial->GetName().c_str(),
                     m_Pattern.c_str());
        for (const std::string& name : names)
            CLog::Printf(&g_Log, " %s", name.c_str());
        CLog::Printf(&g_Log, "\n");
    }
    m_bTechniqueReady = false;
}

void MaterialEffect::SelectTechnique()
{
    m_pStateManager = CStateManager::Instance();
    if (!m_bFound)
        return;
    // States pushed here are popped on both exits, so applying passes during selection leaves the
    // device states as they were.
    m_pStateManager->PushStates();
    DropTechnique();
    if (m_Effect.GetTechniqueCount() == 0)
    {
        CLog::Printf(&g_Log, "Can't find valid technique in selected effect %s\n%s", m_Effect.GetName().c_str(), "");
        m_bTechniqueReady = false;
        m_pStateManager->PopStates();
        return;
    }
    m_pTechnique = &m_Effect.GetTechnique(0);

    BindMapVariables();
    m_StandardVariables.clear();
    BindStandardVariables(*m_pTechnique, m_StandardVariables);

    // A technique named OmniPass switches to per-light drawing with a separate ambient effect.
    if (m_pTechnique->GetName() == "OmniPass")
    {
        m_bOmniMode = true;
        BindLightVariables();
        SelectAmbientEffect();
        const std::vector<Light*>* pLights = GetActiveLights();
        if (pLights && !pLights->empty())
            SetOmniLightVariables(0);
    }
    else
    {
        m_bOmniMode = false;
        m_AmbientTechnique = Technique();
        m_AmbientTechnique.Clear();
    }

    UpdateStandardVariables(0);
    const uint32_t count = GetPassCount();
    UpdateMapVariables(0);
    const uint32_t passes = TechniquePassCount();
    // Each pass within the technique's own count is applied once. In omni mode `count` can exceed
    // `passes`, and those extra numbers are skipped.
    for (uint32_t pass = 0; pass < count; ++pass)
        if (pass < passes)
            m_pTechnique->ApplyPass(static_cast<int32_t>(pass));

    m_bTechniqueReady = true;
    m_pStateManager->PopStates();
}

uint32_t MaterialEffect::GetPassCount() const
{
    const uint32_t passes = TechniquePassCount();
    if (!m_bOmniMode)
        return passes;
    // Example: 2 technique passes, 3 enabled lights and 1 ambient pass give 2*3+1 = 7.
    return passes * static_cast<uint32_t>(m_pStateManager->GetEnabledLightCount()) + AmbientPassCount();
}

int32_t MaterialEffect::MapPassIndex(uint32_t pass) const
{
    const uint32_t ambient = AmbientPassCount();
    // Ambient passes come first and keep their number. Later ones cycle through the technique
    // passes: with 1 ambient and 2 passes, pass 4 gives (4-1)%2 = 1.
    if (!m_bOmniMode || pass < ambient)
        return static_cast<int32_t>(pass);
    const uint32_t passes = TechniquePassCount();
    // A technique without passes has no pass to draw, and nothing to divide by.
    if (passes == 0)
        return -1;
    return static_cast<int32_t>((pass - ambient) % passes);
}

int32_t MaterialEffect::GetOmniLightSlot(uint32_t pass) const
{
    const int64_t passes = TechniquePassCount();
    // A technique without passes lights nothing, and nothing is divided by 0.
    if (passes == 0)
        return -1;
    // Signed and truncated toward zero: an ambient pass counts as lit by the
    // first enabled slot, as the passes just after it are.
    int64_t n = (static_cast<int64_t>(pass) - static_cast<int64_t>(AmbientPassCount())) / passes;
    if (n < 0)
        return -1;
    // Example: 1 ambient pass, 2 technique passes, and lights enabled in slots 0 and 3. Passes 0
    // to 2 give slot 0, passes 3 and 4 give slot 3, and pass 5 gives -1.
    for (DWORD slot = 0; slot < CStateManager::LightCount; ++slot)
    {
        if (!m_pStateManager->GetLightEnable(slot))
            continue;
        if (n == 0)
            return static_cast<int32_t>(slot);
        --n;
    }
    return -1;
}

void MaterialEffect::ApplyTechniquePass(int32_t index)
{
    // Out-of-range indexes, including -1 from MapPassIndex, apply nothing.
    if (m_pTechnique && index >= 0 && static_cast<uint32_t>(index) < m_pTechnique->GetPassCount())
        m_pTechnique->ApplyPass(index);
}

void MaterialEffect::BeginPass(uint32_t pass)
{
    const int32_t index = MapPassIndex(pass);

    // A changed index raises the rebuild flag that Material::BeginPass reads after this call
    // returns. The watch then stores the new value.
    for (auto& watch : m_TexCoordWatch)
    {
        const int32_t current = static_cast<int32_t>(m_Slots[watch.first].m_pMap->GetTexCoordIndex());
        if (current != watch.second)
            m_bMetaRebuildRequested = true;
        watch.second = current;
    }

    UpdateMapVariables(GetOmniLightSlot(pass));
    // In omni mode the whole pass is handed to BeginOmniPass, and the mapped index is not used.
    if (m_bOmniMode)
    {
        BeginOmniPass(pass);
        return;
    }
    ApplyTechniquePass(index);
}
