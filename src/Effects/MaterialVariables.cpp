// The values a material supplies to its technique by name: per-map variables
// (texture, channel, transform, addressing) and the standard variables
// (transforms, camera, fog, ambient, lights, time, clip plane, the
// normalization cube map). Names are looked up once per technique choice;
// before each pass only the bound variables are refreshed.
#include <cfloat>
#include <cstring>

#include "Effects/NormalizationCubeMap.h"
#include "Engine/Camera.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Graphics/StateManager.h"

namespace
{
// The index of each name is its standard-variable id, matched by the SV_ cases in
// UpdateStandardVariables. Entries must not be reordered, and null entries are skipped when
// binding.
const char* const s_StandardNames[] = {
    "WorldViewProjectionMatrix",       // 0
    "ViewProjectionMatrix",            // 1
    "WorldViewMatrix",                 // 2
    "WorldMatrix",                     // 3
    "InverseWorldMatrix",              // 4
    "EyePosition",                     // 5
    "TextureFactor",                   // 6
    "InverseTransposeWorldMatrix",     // 7
    "NormalizationCubeMap",            // 8
    "LightPosition",                   // 9
    "LightRangeValues",                // 10
    "LightMaterialAmbient",            // 11
    "LightMaterialDiffuse",            // 12
    "LightMaterialSpecular",           // 13
    "MaterialDiffuse",                 // 14
    "EnvironmentType",                 // 15
    "InverseTransposeWorldViewMatrix", // 16
    "SpecularType",                    // 17
    "InverseTransposeViewMatrix",      // 18
    nullptr,                           // 19: not used
    "FogColor",                        // 20
    "FogDensity",                      // 21
    "FogLinearParameters",             // 22
    "Ambient",                         // 23
    "AmbientColor",                    // 24
    "LightRange",                      // 25
    "LightDirection",                  // 26
    "ShaderLightParameters",           // 27
    "Time",                            // 28
    "ProjectionMatrix",                // 29
    "ViewMatrix",                      // 30
    "DepthBias",                       // 31
    "ClipPlane",                       // 32
};
// Derived from the array, so it counts the null entry too, giving 33 ids from 0 to 32.
const int StandardNameCount = sizeof(s_StandardNames) / sizeof(s_StandardNames[0]);

// Scratch vectors of the array forms.
enum LightArray
{
    // Each value indexes m_LightArrays. Those buffers are members, so their storage survives
    // between calls, and SetVectorArray reads straight from them.
    ARRAY_RANGE,
    ARRAY_DIRECTION,
    ARRAY_SHADER_PARAMETERS,
    ARRAY_POSITION,
    ARRAY_MATERIAL_DIFFUSE,
    ARRAY_MATERIAL_SPECULAR,
    ARRAY_MATERIAL_AMBIENT,
    ARRAY_RANGE_VALUES
};

// Render states such as fog density and depth bias hold float bits in a DWORD. memcpy reinterprets
// them; for example, 0x3F800000 gives 1.0f.
float FloatOf(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Reorders an ARGB DWORD into an RGBA vector in 0..1. For example, 0xFF808080 gives about (0.502,
// 0.502, 0.502, 1).
D3DXVECTOR4 ColorOf(DWORD argb)
{
    return D3DXVECTOR4(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                       ((argb >> 24) & 0xFF) / 255.0f);
}

// Every plain matrix variable is sent through this. The inverse-transpose cases instead send the
// untransposed inverse, which in the same convention is the inverse transposed.
D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    D3DXMatrixTranspose(&result, &matrix);
    return result;
}

// False for a singular matrix: the caller then sends nothing.
bool Inverse(const D3DXMATRIX& matrix, D3DXMATRIX& result)
{
    return D3DXMatrixInverse(&result, nullptr, &matrix) != nullptr;
}

// Uses the same layout as the omni pass range values: the attenuations, then 0.04 / Attenuation1
// in w.
D3DXVECTOR4 RangeValues(const D3DLIGHT9& light)
{
    return D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2,
                       static_cast<float>(0.04 / static_cast<double>(light.Attenuation1)));
}

// With r = 10 and s = 5 this gives (-0.1, -0.2, 3, 1/3), since r / s + 1 = 3.
D3DXVECTOR4 ShaderLightParameters(const Light& light)
{
    const float r = light.GetShaderRange();
    const float s = light.GetShaderAttenuationSmooth();
    return D3DXVECTOR4(-1.0f / r, -1.0f / s, r / s + 1.0f, 1.0f / (r / s + 1.0f));
}

D3DXVECTOR4 Product(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return D3DXVECTOR4(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}
}  // namespace

// ---------------------------------------------------------------------------
// Per-map variables

const char* const MapVariableBinding::s_Suffixes[NameCount] = {"",               "TexCoordIndex", "TransformMatrix",
                                                               "TransformFlags", "AddressU",      "AddressV"};

// For slot "Bump" it tests "Bump", "BumpTexCoordIndex", "BumpTransformMatrix" and so on. Bit
// `which` marks a used name, and a name the technique lacks clears its bit and pointer.
void MapVariableBinding::Bind(Technique& technique, const std::string& slotName)
{
    for (int which = 0; which < NameCount; ++which)
    {
        const std::string name = slotName + s_Suffixes[which];
        if (technique.IsVariableUsed(name))
        {
            m_Bits |= 1u << which;
            m_pVariables[which] = technique.GetVariable(name).get();
        }
        else
        {
            m_Bits &= ~(1u << which);
            m_pVariables[which] = nullptr;
        }
    }
}

void MapVariableBinding::Clear()
{
    m_Bits = 0;
    for (EffectVariable*& pVariable : m_pVariables)
        pVariable = nullptr;
}

void MapVariableBinding::Apply(Map& map, bool force)
{
    // ConsumeChanged is called before force is tested, so it runs on every call, forced or not.
    if (!map.ConsumeChanged() && !force)
        return;
    // Indices 0 to 5 follow the order of s_Suffixes: texture, texcoord index, transform, transform
    // flags, address U, address V.
    if (IsBound(0))
        m_pVariables[0]->SetTexture(map.GetCurrentTexture());
    if (IsBound(1))
        m_pVariables[1]->SetDWORD(map.GetTexCoordIndex());
    if (IsBound(2))
        m_pVariables[2]->SetMatrix(map.GetTransformMatrix());
    if (IsBound(3))
        m_pVariables[3]->SetDWORD(map.GetTextureTransformFlags());
    if (IsBound(4))
        m_pVariables[4]->SetDWORD(map.GetAddressU());
    if (IsBound(5))
        m_pVariables[5]->SetDWORD(map.GetAddressV());
}

void MaterialEffect::BindMapVariables()
{
    // Every slot gets a binding even when its map is absent. Only present maps get their transform
    // updated and their values forced out once.
    m_MapBindings.resize(SlotCount);
    for (int slot = 0; slot < SlotCount; ++slot)
    {
        m_MapBindings[slot].Bind(*m_pTechnique, m_Slots[slot].m_Name);
        if (m_Slots[slot].m_bPresent)
        {
            m_Slots[slot].m_pMap->UpdateTransform();
            m_MapBindings[slot].Apply(*m_Slots[slot].m_pMap, true);
        }
    }
}

void MaterialEffect::UpdateMapVariables(int32_t lightIndex)
{
    // Both sizes bound the loop, so before BindMapVariables has sized m_MapBindings no map values
    // are sent. Only maps that report a change are written.
    for (size_t slot = 0; slot < m_Slots.size() && slot < m_MapBindings.size(); ++slot)
    {
        if (!m_Slots[slot].m_bPresent)
            continue;
        m_Slots[slot].m_pMap->UpdateTransform();
        m_MapBindings[slot].Apply(*m_Slots[slot].m_pMap, false);
    }
    UpdateStandardVariables(lightIndex);
}

// ---------------------------------------------------------------------------
// Standard variables

void MaterialEffect::BindStandardVariables(Technique& technique, std::vector<std::pair<EffectVariablePtr, int>>& list)
{
    // The id lookup is rebuilt on each call. Inserting the same name again keeps its id.
    for (int id = 0; id < StandardNameCount; ++id)
        if (s_StandardNames[id])
            m_StandardNames[s_StandardNames[id]] = id;
    // Each used name is appended with its id. Nothing is removed from the list here.
    for (const auto& entry : m_StandardNames)
        if (technique.IsVariableUsed(entry.first))
            list.emplace_back(technique.GetVariable(entry.first), entry.second);
}

const std::vector<Light*>* MaterialEffect::GetActiveLights() const
{
    // Without a light manager the result is null. UpdateLightVariable then skips the array forms
    // and the per-light single forms.
    const CLightManager* pManager = static_cast<const CLightManager*>(m_pStateManager->GetActiveLightList());
    return pManager ? &pManager->GetActiveLights() : nullptr;
}

void MaterialEffect::UpdateStandardVariables(int32_t lightIndex)
{
    if (m_StandardVariables.empty())
        return;
    CStateManager* pCache = m_pStateManager;
    // The three transforms are copied once per call and shared by every matrix case below.
    const D3DXMATRIX world(*pCache->GetTransform(D3DTS_WORLD));
    const D3DXMATRIX view(*pCache->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*pCache->GetTransform(D3DTS_PROJECTION));

    for (auto& entry : m_StandardVariables)
    {
        EffectVariable& variable = *entry.first;
        D3DXMATRIX matrix;
        switch (entry.second)
        {
        case SV_WORLD_VIEW_PROJECTION_MATRIX:
            // D3DX multiplies row vectors, so world comes first and projection last.
            variable.SetMatrix(Transposed(world * view * projection));
            break;
        case SV_VIEW_PROJECTION_MATRIX:
            variable.SetMatrix(Transposed(view * projection));
            break;
        case SV_WORLD_VIEW_MATRIX:
            variable.SetMatrix(Transposed(world * view));
            break;
        case SV_WORLD_MATRIX:
            variable.SetMatrix(Transposed(world));
            break;
        case SV_INVERSE_WORLD_MATRIX:
            // A singular world matrix sends nothing, so the variable keeps its previous value.
            if (Inverse(world, matrix))
                variable.SetMatrix(Transposed(matrix));
            break;
        case SV_EYE_POSITION:
        {
            // A zero eye position is sent when no camera is active.
            D3DXVECTOR4 eye(0.0f, 0.0f, 0.0f, 0.0f);
            // The camera applied to the device last.
            if (const Camera* pCamera = Camera::GetActive())
            {
                const D3DXVECTOR3* pPosition = pCamera->GetWorldPosition();
                eye = D3DXVECTOR4(pPosition->x, pPosition->y, pPosition->z, 0.0f);
            }
            variable.SetVector(eye);
            break;
        }
        case SV_TEXTURE_FACTOR:
        {
            // The diffuse map takes priority, then the projection map, then diffuse-alpha. Only
            // the factor alpha is sent, in the top byte: alpha 128 gives 0x80000000.
            const DiffuseMap* pFactorMap = &m_DiffuseAlpha;
            if (m_Slots[SLOT_DIFFUSE].m_bPresent)
                pFactorMap = &m_Diffuse;
            else if (m_Slots[SLOT_PROJECTION].m_bPresent)
                pFactorMap = &m_Projection;
            variable.SetDWORD(static_cast<DWORD>(pFactorMap->GetFactorAlpha()) << 24);
            break;
        }
        case SV_INVERSE_TRANSPOSE_WORLD_MATRIX:
            if (Inverse(world, matrix))
                variable.SetMatrix(matrix);
            break;
        case SV_NORMALIZATION_CUBE_MAP:
            // After a failed creation the cube map is not retried until
            // ReleaseNormalizationCubeMap resets the flag. Otherwise it is created on first use.
            if (IsNormalizationCubeMapFailed())
                break;
            if (!GetNormalizationCubeMap())
                CreateNormalizationCubeMap();
            if (!IsNormalizationCubeMapFailed())
                variable.SetTexture(GetNormalizationCubeMap());
            break;
        case SV_LIGHT_POSITION:
        case SV_LIGHT_RANGE_VALUES:
        case SV_LIGHT_MATERIAL_AMBIENT:
        case SV_LIGHT_MATERIAL_DIFFUSE:
        case SV_LIGHT_MATERIAL_SPECULAR:
        case SV_LIGHT_RANGE:
        case SV_LIGHT_DIRECTION:
        case SV_SHADER_LIGHT_PARAMETERS:
            UpdateLightVariable(variable, entry.second, lightIndex);
            break;
        case SV_MATERIAL_DIFFUSE:
        {
            // A zeroed material is sent when there is no device.
            D3DMATERIAL9 material = {};
            if (m_pDevice)
                m_pDevice->GetMaterial(&material);
            variable.SetVector(D3DXVECTOR4(material.Diffuse.r, material.Diffuse.g, material.Diffuse.b,
                                           material.Diffuse.a));
            break;
        }
        case SV_ENVIRONMENT_TYPE:
            // Sends 3 when the environment map has a cube texture, else 2. SpecularType below
            // follows the same rule.
            variable.SetDWORD(m_Environment.GetCubeTexture() ? 3 : 2);
            break;
        case SV_INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX:
            if (Inverse(world * view, matrix))
                variable.SetMatrix(matrix);
            break;
        case SV_SPECULAR_TYPE:
            variable.SetDWORD(m_Specular.GetCubeTexture() ? 3 : 2);
            break;
        case SV_INVERSE_TRANSPOSE_VIEW_MATRIX:
            if (Inverse(view, matrix))
                variable.SetMatrix(matrix);
            break;
        case SV_FOG_COLOR:
            variable.SetVector(ColorOf(pCache->GetRenderState(D3DRS_FOGCOLOR)));
            break;
        case SV_FOG_DENSITY:
        {
            const float density = FloatOf(pCache->GetRenderState(D3DRS_FOGDENSITY));
            variable.SetVector(D3DXVECTOR4(density, density, density, density));
            break;
        }
        case SV_FOG_LINEAR_PARAMETERS:
        {
            const float start = FloatOf(pCache->GetRenderState(D3DRS_FOGSTART));
            const float end = FloatOf(pCache->GetRenderState(D3DRS_FOGEND));
            // With start 10 and end 110 this sends (0.01, 110, 0, 0).
            variable.SetVector(D3DXVECTOR4(1.0f / (end - start), end, 0.0f, 0.0f));
            break;
        }
        case SV_AMBIENT:
            // The same state as AmbientColor, sent as the raw ARGB DWORD instead of a vector.
            variable.SetDWORD(pCache->GetRenderState(D3DRS_AMBIENT));
            break;
        case SV_AMBIENT_COLOR:
            variable.SetVector(ColorOf(pCache->GetRenderState(D3DRS_AMBIENT)));
            break;
        case SV_TIME:
        {
            const float time = static_cast<float>(m_Timer.GetTime());
            variable.SetVector(D3DXVECTOR4(time, time, time, time));
            break;
        }
        case SV_PROJECTION_MATRIX:
            variable.SetMatrix(Transposed(projection));
            break;
        case SV_VIEW_MATRIX:
            variable.SetMatrix(Transposed(view));
            break;
        case SV_DEPTH_BIAS:
            // Reads back the depth bias that BeginOmniPass sets for the current pass.
            variable.SetVector(D3DXVECTOR4(FloatOf(pCache->GetRenderState(D3DRS_DEPTHBIAS)), 0.0f, 0.0f, 0.0f));
            break;
        case SV_CLIP_PLANE:
        {
            // Only plane 0 is checked. When it is disabled or cannot be read, (0, 0, 0, 1) is
            // sent.
            float plane[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            if ((pCache->GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) && pCache->GetDevice())
            {
                float device[4];
                if (SUCCEEDED(pCache->GetDevice()->GetClipPlane(0, device)))
                    std::memcpy(plane, device, sizeof(plane));
            }
            variable.SetVector(D3DXVECTOR4(plane));
            break;
        }
        default:
            break;
        }
    }
}

void MaterialEffect::UpdateLightVariable(EffectVariable& variable, int id, int32_t lightIndex)
{
    const std::vector<Light*>* pLights = GetActiveLights();
    const bool bArray = variable.GetType() == TVVectorArray;
    // Every array form and the three list-based single forms need the active-light list, so they
    // return without it.
    if (!pLights && (bArray || id == SV_LIGHT_RANGE || id == SV_LIGHT_DIRECTION || id == SV_SHADER_LIGHT_PARAMETERS))
        return;

    // Stays zero without a device, which makes every material product below zero.
    D3DMATERIAL9 material = {};
    if (m_pDevice)
        m_pDevice->GetMaterial(&material);

    if (bArray)
    {
        const std::vector<Light*>& lights = *pLights;
        const size_t count = lights.size();
        const size_t capacity = variable.GetCapacity();
        // Only the first min(count, capacity) lights are written. For example, 5 lights and
        // capacity 4 write lights 0 to 3.
        const size_t lesser = count < capacity ? count : capacity;
        const D3DXVECTOR4 zero(0.0f, 0.0f, 0.0f, 0.0f);
        std::vector<D3DXVECTOR4>* pArray = nullptr;
        switch (id)
        {
        case SV_LIGHT_POSITION:
            pArray = &m_LightArrays[ARRAY_POSITION];
            // Entries past the last light hold FLT_MAX coordinates. Each light's entry is the
            // translation row of its world matrix, w included.
            pArray->assign(capacity, D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f));
            for (size_t i = 0; i < lesser; ++i)
            {
                const D3DXMATRIX& world = lights[i]->GetWorldMatrix();
                (*pArray)[i] = D3DXVECTOR4(world._41, world._42, world._43, world._44);
            }
            break;
        case SV_LIGHT_RANGE_VALUES:
            // No lights sends nothing. This array is sized to the light count, not the variable's
            // capacity.
            if (count == 0)
                return;
            pArray = &m_LightArrays[ARRAY_RANGE_VALUES];
            pArray->resize(count);
            for (size_t i = 0; i < count; ++i)
                (*pArray)[i] = RangeValues(lights[i]->GetD3DLight());
            break;
        case SV_LIGHT_MATERIAL_AMBIENT:
        {
            // Each entry is the material ambient times the light ambient plus the scene ambient,
            // with w 0.
            const D3DXVECTOR4 ambient = ColorOf(m_pStateManager->GetRenderState(D3DRS_AMBIENT));
            pArray = &m_LightArrays[ARRAY_MATERIAL_AMBIENT];
            pArray->resize(count);
            for (size_t i = 0; i < count; ++i)
            {
                const D3DCOLORVALUE& la = lights[i]->GetD3DLight().Ambient;
                (*pArray)[i] = D3DXVECTOR4(material.Ambient.r * (la.r + ambient.x),
                                           material.Ambient.g * (la.g + ambient.y),
                                           material.Ambient.b * (la.b + ambient.z), 0.0f);
            }
            break;
        }
        case SV_LIGHT_MATERIAL_DIFFUSE:
            pArray = &m_LightArrays[ARRAY_MATERIAL_DIFFUSE];
            // Zero-padded up to capacity. Real lights get w 1.
            pArray->assign(capacity, zero);
            for (size_t i = 0; i < lesser; ++i)
            {
                const D3DCOLORVALUE& ld = lights[i]->GetD3DLight().Diffuse;
                (*pArray)[i] =
                    D3DXVECTOR4(material.Diffuse.r * ld.r, material.Diffuse.g * ld.g, material.Diffuse.b * ld.b, 1.0f);
            }
            break;
        case SV_LIGHT_MATERIAL_SPECULAR:
            pArray = &m_LightArrays[ARRAY_MATERIAL_SPECULAR];
            // Sized to the lights written, with no padding, as the shader-parameter array is.
            pArray->resize(lesser);
            for (size_t i = 0; i < lesser; ++i)
                (*pArray)[i] = Product(material.Specular, lights[i]->GetD3DLight().Specular);
            break;
        case SV_LIGHT_RANGE:
            pArray = &m_LightArrays[ARRAY_RANGE];
            // Range and direction are zero-padded to capacity. Range fills x, y and z with w 0.
            pArray->assign(capacity, zero);
            for (size_t i = 0; i < lesser; ++i)
            {
                const float r = lights[i]->GetShaderRange();
                (*pArray)[i] = D3DXVECTOR4(r, r, r, 0.0f);
            }
            break;
        case SV_LIGHT_DIRECTION:
            pArray = &m_LightArrays[ARRAY_DIRECTION];
            pArray->assign(capacity, zero);
            for (size_t i = 0; i < lesser; ++i)
            {
                const D3DVECTOR& direction = lights[i]->GetD3DLight().Direction;
                (*pArray)[i] = D3DXVECTOR4(direction.x, direction.y, direction.z, 0.0f);
            }
            break;
        case SV_SHADER_LIGHT_PARAMETERS:
            pArray = &m_LightArrays[ARRAY_SHADER_PARAMETERS];
            pArray->resize(lesser);
            for (size_t i = 0; i < lesser; ++i)
                (*pArray)[i] = ShaderLightParameters(*lights[i]);
            break;
        default:
            return;
        }
        // An empty array is sent as a null pointer with count 0.
        variable.SetVectorArray(pArray->empty() ? nullptr : pArray->data(), static_cast<unsigned>(pArray->size()));
        return;
    }

    // Single forms. The omni passes write ids 9 to 13 themselves.
    if (m_bOmniMode && id >= SV_LIGHT_POSITION && id <= SV_LIGHT_MATERIAL_SPECULAR)
        return;
    if (id == SV_LIGHT_RANGE || id == SV_LIGHT_DIRECTION || id == SV_SHADER_LIGHT_PARAMETERS)
    {
        // An index past the list writes nothing, as a negative one does.
        if (lightIndex < 0 || static_cast<size_t>(lightIndex) >= pLights->size())
            return;
        const Light& light = *(*pLights)[lightIndex];
        if (id == SV_LIGHT_RANGE)
        {
            const float r = light.GetShaderRange();
            // The single form repeats the range in all four lanes, unlike the array form's w of 0.
            variable.SetVector(D3DXVECTOR4(r, r, r, r));
        }
        else if (id == SV_LIGHT_DIRECTION)
        {
            // This form reads Light::GetDirection, whereas the array form reads the D3D light's
            // Direction.
            const D3DVECTOR& direction = light.GetDirection();
            variable.SetVector(D3DXVECTOR4(direction.x, direction.y, direction.z, 0.0f));
        }
        else
            variable.SetVector(ShaderLightParameters(light));
        return;
    }

    // The first enabled slot's light; a zeroed light without one.
    D3DLIGHT9 light = {};
    bool bEnabled = false;
    // The loop stops at the first enabled slot.
    for (DWORD slot = 0; slot < CStateManager::LightCount && !bEnabled; ++slot)
    {
        if (m_pStateManager->GetLightEnable(slot))
        {
            m_pStateManager->GetLight(slot, &light);
            bEnabled = true;
        }
    }
    switch (id)
    {
    case SV_LIGHT_POSITION:
        // Position and range values are written only with an enabled light. The colour cases below
        // are always written, from the zeroed light when none is enabled.
        if (bEnabled)
            variable.SetVector(D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0.0f));
        break;
    case SV_LIGHT_RANGE_VALUES:
        if (bEnabled)
            variable.SetVector(RangeValues(light));
        break;
    case SV_LIGHT_MATERIAL_AMBIENT:
    {
        const D3DXVECTOR4 ambient = ColorOf(m_pStateManager->GetRenderState(D3DRS_AMBIENT));
        variable.SetVector(D3DXVECTOR4(material.Ambient.r * (light.Ambient.r + ambient.x),
                                       material.Ambient.g * (light.Ambient.g + ambient.y),
                                       material.Ambient.b * (light.Ambient.b + ambient.z), 0.0f));
        break;
    }
    case SV_LIGHT_MATERIAL_DIFFUSE:
        // Without an enabled light this sends (0, 0, 0, 1).
        variable.SetVector(D3DXVECTOR4(material.Diffuse.r * light.Diffuse.r, material.Diffuse.g * light.Diffuse.g,
                                       material.Diffuse.b * light.Diffuse.b, 1.0f));
        break;
    case SV_LIGHT_MATERIAL_SPECULAR:
        // Unlike the omni and array forms, this product is scaled by 3.3.
        variable.SetVector(Product(material.Specular, light.Specular) * 3.3f);
        break;
    default:
        break;
    }
}
