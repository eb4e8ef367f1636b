// Omni-light passes: a technique named "OmniPass" draws its passes once per
// enabled device light, added over the passes of an ambient effect chosen by
// a reduced list of the material's maps. Passes 0 .. A - 1 are ambient; pass
// N >= A draws technique pass (N - A) mod P lit by the ((N - A) / P)-th
// enabled light slot.
#include <cstring>

#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl.h"

namespace
{
// Depth bias for every omni pass after pass 0. BeginOmniPass copies this float's bits into the
// DWORD that D3DRS_DEPTHBIAS takes. Pass 0 always gets 0.
float g_fOmniDepthBias = 0.001f;

// Indexes m_AmbientBindings. BindAmbientVariables and BeginAmbientPass both use it, with the same
// map names that SelectAmbientEffect offers to FindEffect.
enum AmbientBinding
{
    AMBIENT_DIFFUSE,
    AMBIENT_LIGHT,
    AMBIENT_ENVIRONMENT,
    AMBIENT_BUMP,
    AMBIENT_ENVIRONMENT_ALPHA
};

// Indexes m_OmniLightVariables and follows the first six entries of s_OmniLightNames, so the two
// orders must stay in step.
enum OmniLightVariable
{
    OMNI_POSITION,
    OMNI_MATERIAL_DIFFUSE,
    OMNI_MATERIAL_AMBIENT,
    OMNI_MATERIAL_SPECULAR,
    OMNI_RANGE_VALUES,
    OMNI_ATTENUATIONS
};
}  // namespace

void SetOmniDepthBias(float bias)
{
    g_fOmniDepthBias = bias;
}

float GetOmniDepthBias()
{
    return g_fOmniDepthBias;
}

void RegisterOmniDepthBias(TuningControl& tuning)
{
    // The tuning value "MultipassDepthBias" writes g_fOmniDepthBias. Each later call to
    // BeginOmniPass reads that value, so a change applies to the next pass it begins.
    tuning.AddCallback("MultipassDepthBias", SetOmniDepthBias);
}

// The position in this list is the OmniLightVariable index used by SetOmniLightVariables.
// Reordering the names would send the light values to the wrong variables.
const char* const MaterialEffect::s_OmniLightNames[8] = {
    "LightPosition",    "LightMaterialDiffuse", "LightMaterialAmbient", "LightMaterialSpecular",
    "LightRangeValues", "LightAttenuations",    "LightRange",           "ShaderLightParameters"};

void MaterialEffect::BindLightVariables()
{
    // All eight names are looked up once for the current technique. SetOmniLightVariables tests
    // each entry before writing to it.
    for (int i = 0; i < 8; ++i)
        m_OmniLightVariables[i] = m_pTechnique->GetVariable(s_OmniLightNames[i]);
}

void MaterialEffect::SelectAmbientEffect()
{
    // This is the reduced map list given to FindEffect. Bump and EnvironmentAlpha are offered only
    // when an environment map is present, so a bump map alone adds nothing.
    std::vector<std::string> names;
    // A material with only a diffuse-alpha map still asks for "Diffuse", the same binding
    // BeginAmbientPass feeds from either map.
    if (m_Slots[SLOT_DIFFUSE].m_bPresent || m_Slots[SLOT_DIFFUSE_ALPHA].m_bPresent)
        names.push_back("Diffuse");
    if (m_Slots[SLOT_LIGHT].m_bPresent)
        names.push_back("Light");
    if (m_Slots[SLOT_ENVIRONMENT].m_bPresent)
    {
        names.push_back("Environment");
        if (m_Slots[SLOT_BUMP].m_bPresent)
            names.push_back("Bump");
        if (m_Slots[SLOT_ENVIRONMENT_ALPHA].m_bPresent)
            names.push_back("EnvironmentAlpha");
    }

    EffectManager* pManager = EffectManager::GetInstance(Storage::GetMainStorage());
    Effect* pFound = pManager->FindEffect(names, m_AmbientPattern.c_str());
    // On failure the function returns before m_pAmbientEffect, m_AmbientTechnique or the bindings
    // are touched, so the previous choice stays in force.
    if (!pFound)
    {
        CLog::Printf(&g_Log, "%s: FAILED to find suitable ambient effect \"%s\" with maps:",
                     m_pMaterial->GetName().c_str(), m_AmbientPattern.c_str());
        for (const std::string& name : names)
            CLog::Printf(&g_Log, " %s", name.c_str());
        CLog::Printf(&g_Log, "\n");
        return;
    }

    if (pFound->IsMetaEffect())
    {
        // The indexed effect stays as loaded: the variant for these channels
        // is compiled once into the manager's cache and shared from there.
        CompiledEffectKey key;
        // The cache key is the effect file plus three texcoord indices. Materials that share all
        // four reuse one compiled variant.
        key.m_FileName = pFound->GetFileName();
        key.m_Values["BumpTexCoordIndex"] = static_cast<int32_t>(m_Bump.GetTexCoordIndex());
        key.m_Values["LightTexCoordIndex"] = static_cast<int32_t>(m_Light.GetTexCoordIndex());
        key.m_Values["EnvironmentAlphaTexCoordIndex"] = static_cast<int32_t>(m_EnvAlpha.GetTexCoordIndex());
        Effect* pCompiled = pManager->FindCompiledMetaEffect(key);
        if (!pCompiled)
        {
            Effect variant(*pFound);
            variant.GetMetaText().Split();
            LuaVariableMap variables;
            // The variable map stores pointers into this local copy. std::map nodes do not move,
            // so the pointers stay valid through Update.
            std::map<std::string, int32_t> values = key.m_Values;
            for (auto& entry : values)
                variables[entry.first] = &entry.second;
            variant.GetMetaText().Update(variables);
            variant.CompileMetaText();
            // The variant is local and dies at the end of this block. Looking it up again leaves
            // pCompiled pointing at the copy the manager keeps.
            pManager->AddCompiledMetaEffect(key.m_FileName, key.m_Values, variant);
            pCompiled = pManager->FindCompiledMetaEffect(key);
        }
        pFound = pCompiled;
    }
    m_pAmbientEffect = pFound;

    // pFound can be null here if the lookup after AddCompiledMetaEffect found nothing.
    if (!pFound || pFound->GetTechniqueCount() == 0)
    {
        // No ambient passes; the light passes still draw.
        CLog::Printf(&g_Log, "Can't find valid technique in selected effect %s\n%s",
                     pFound ? pFound->GetName().c_str() : "", "");
        // Clearing the technique, the bindings and the texture factor keeps BeginAmbientPass from
        // writing into variables of an earlier effect.
        m_AmbientTechnique.Clear();
        for (MapVariableBinding& binding : m_AmbientBindings)
            binding.Clear();
        m_pAmbientTextureFactor.reset();
        return;
    }
    // Only technique 0 of the chosen ambient effect is used.
    m_AmbientTechnique = pFound->GetTechnique(0);
    BindAmbientVariables();
}

void MaterialEffect::BindAmbientVariables()
{
    // Every binding is cleared first, so a map that is absent now keeps no variable from the
    // previous technique.
    for (MapVariableBinding& binding : m_AmbientBindings)
        binding.Clear();
    m_pAmbientTextureFactor.reset();

    if (m_Slots[SLOT_DIFFUSE_ALPHA].m_bPresent || m_Slots[SLOT_DIFFUSE].m_bPresent)
        m_AmbientBindings[AMBIENT_DIFFUSE].Bind(m_AmbientTechnique, "Diffuse");
    if (m_Slots[SLOT_LIGHT].m_bPresent)
        m_AmbientBindings[AMBIENT_LIGHT].Bind(m_AmbientTechnique, "Light");
    // TextureFactor is bound whenever the technique uses it, whatever maps are present.
    // BeginAmbientPass fills it with the ambient render state.
    if (m_AmbientTechnique.IsVariableUsed("TextureFactor"))
        m_pAmbientTextureFactor = m_AmbientTechnique.GetVariable("TextureFactor");
    if (m_Slots[SLOT_ENVIRONMENT].m_bPresent)
    {
        m_AmbientBindings[AMBIENT_ENVIRONMENT].Bind(m_AmbientTechnique, "Environment");
        if (m_Slots[SLOT_BUMP].m_bPresent)
            m_AmbientBindings[AMBIENT_BUMP].Bind(m_AmbientTechnique, "Bump");
        if (m_Slots[SLOT_ENVIRONMENT_ALPHA].m_bPresent)
            m_AmbientBindings[AMBIENT_ENVIRONMENT_ALPHA].Bind(m_AmbientTechnique, "EnvironmentAlpha");
    }
    // This appends the ambient technique's standard variables to m_StandardVariables, which
    // UpdateStandardVariables refreshes before passes.
    BindStandardVariables(m_AmbientTechnique, m_StandardVariables);
}

void MaterialEffect::BeginOmniPass(uint32_t pass)
{
    const uint32_t ambient = AmbientPassCount();
    if (pass < ambient)
        BeginAmbientPass(pass);
    else
    {
        // With a negative slot the failure is only logged. The technique pass is still applied,
        // drawing with whatever light values were last written.
        const int32_t slot = GetOmniLightSlot(pass);
        if (slot < 0)
            CLog::Printf(&g_Log,
                         "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                         m_pMaterial->GetName().c_str());
        else
            SetOmniLightVariables(slot);
        ApplyTechniquePass(MapPassIndex(pass));
    }

    // Pass 0 writes depth with no bias. Later passes draw the same geometry without writing depth
    // and with the tuned bias, so they are tested against pass 0's depth.
    DWORD bias = 0;
    if (pass != 0)
        std::memcpy(&bias, &g_fOmniDepthBias, sizeof(bias));
    m_pStateManager->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    m_pStateManager->SetRenderState(D3DRS_DEPTHBIAS, bias);
}

void MaterialEffect::BeginAmbientPass(uint32_t pass)
{
    // Deciding by the texture lists, diffuse-alpha wins over diffuse when both have textures. If
    // neither has any, the diffuse binding is not applied.
    if (!m_DiffuseAlpha.GetTextures().empty())
        m_AmbientBindings[AMBIENT_DIFFUSE].Apply(m_DiffuseAlpha, true);
    else if (!m_Diffuse.GetTextures().empty())
        m_AmbientBindings[AMBIENT_DIFFUSE].Apply(m_Diffuse, true);
    if (m_Slots[SLOT_LIGHT].m_bPresent)
        m_AmbientBindings[AMBIENT_LIGHT].Apply(m_Light, true);
    if (m_Slots[SLOT_ENVIRONMENT].m_bPresent)
    {
        m_AmbientBindings[AMBIENT_ENVIRONMENT].Apply(m_Environment, true);
        if (m_Slots[SLOT_BUMP].m_bPresent)
            m_AmbientBindings[AMBIENT_BUMP].Apply(m_Bump, true);
        if (m_Slots[SLOT_ENVIRONMENT_ALPHA].m_bPresent)
            m_AmbientBindings[AMBIENT_ENVIRONMENT_ALPHA].Apply(m_EnvAlpha, true);
    }
    // The technique's TextureFactor receives the device ambient colour as a raw ARGB DWORD.
    if (m_pAmbientTextureFactor)
        m_pAmbientTextureFactor->SetDWORD(m_pStateManager->GetRenderState(D3DRS_AMBIENT));
    // A pass index past the technique's passes applies nothing, but the state changes below still
    // run.
    if (pass < m_AmbientTechnique.GetPassCount())
        m_AmbientTechnique.ApplyPass(static_cast<int32_t>(pass));
    // These two states are set after ApplyPass, so they hold whatever the pass itself set for
    // stage 0 colour arg 2 and lighting.
    m_pStateManager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    m_pStateManager->SetRenderState(D3DRS_LIGHTING, FALSE);
}

void MaterialEffect::SetOmniLightVariables(int32_t slot)
{
    // Slots outside the state manager's light count are ignored, leaving the previous light values
    // in the variables.
    if (slot < 0 || slot >= static_cast<int32_t>(CStateManager::LightCount))
        return;
    // Both structures start zeroed. Without a device the material stays all zero, so every product
    // below is zero.
    D3DLIGHT9 light = {};
    m_pStateManager->GetLight(static_cast<DWORD>(slot), &light);
    D3DMATERIAL9 material = {};
    if (m_pDevice)
        m_pDevice->GetMaterial(&material);

    // Multiplies colours component by component, alpha included, as D3D combines material and
    // light colours.
    auto product = [](const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) {
        return D3DXVECTOR4(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
    };
    if (m_OmniLightVariables[OMNI_POSITION])
        m_OmniLightVariables[OMNI_POSITION]->SetVector(
            D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0.0f));
    if (m_OmniLightVariables[OMNI_MATERIAL_AMBIENT])
        m_OmniLightVariables[OMNI_MATERIAL_AMBIENT]->SetVector(product(material.Ambient, light.Ambient));
    if (m_OmniLightVariables[OMNI_MATERIAL_DIFFUSE])
        m_OmniLightVariables[OMNI_MATERIAL_DIFFUSE]->SetVector(product(material.Diffuse, light.Diffuse));
    if (m_OmniLightVariables[OMNI_MATERIAL_SPECULAR])
        m_OmniLightVariables[OMNI_MATERIAL_SPECULAR]->SetVector(product(material.Specular, light.Specular));
    // Holds the three attenuation coefficients, plus 0.04 / Attenuation1 in w. For example,
    // Attenuation1 = 0.02 gives w = 2.
    if (m_OmniLightVariables[OMNI_RANGE_VALUES])
        m_OmniLightVariables[OMNI_RANGE_VALUES]->SetVector(
            D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2,
                        static_cast<float>(0.04 / static_cast<double>(light.Attenuation1))));
    if (m_OmniLightVariables[OMNI_ATTENUATIONS])
        m_OmniLightVariables[OMNI_ATTENUATIONS]->SetVector(
            D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f));
}
