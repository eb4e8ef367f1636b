/*
 * Holds one pass of an effect as lists of records (render, texture-stage and sampler states,
 * textures, transforms, shader constants) plus lists of shader variants; the Add methods fill them
 * and Apply plays them onto the device. Each record points at an effect variable: a named one
 * shared through the technique's table, or an anonymous one of its own that holds a literal from
 * the effect file. Apply reads each variable's current value every time, so one write to a shared
 * variable reaches every pass using it at its next Apply. RebindVariables points the named records
 * at another table's variables, as a copied technique needs.
 */
#include "Engine/Pass.h"

#include <cstring>

#include "Engine/Technique.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"

namespace
{
// Null-tolerant reference counting for the COM pointers the variants hold.
template <class T>
void AddRef(T* pObject)
{
    if (pObject)
        pObject->AddRef();
}

template <class T>
void Release(T*& pObject)
{
    if (pObject)
        pObject->Release();
    // Nulling the caller's pointer keeps a destructor run after an assignment from releasing the
    // same object twice.
    pObject = nullptr;
}

// The record's own variable for a constant of the effect file.
EffectVariablePtr MakeAnonymous(const char* recordName)
{
    // Only the record name is given; the second argument is the empty string.
    return std::make_shared<EffectVariable>(recordName, std::string());
}

// Stores a literal state value so Apply can read it through the same GetDWORD call as a named
// variable.
EffectVariablePtr MakeAnonymousDWORD(const char* recordName, DWORD value)
{
    EffectVariablePtr pVariable = MakeAnonymous(recordName);
    pVariable->SetDWORD(value);
    return pVariable;
}

// A record with no variable given gets an anonymous one named after the record kind and is
// flagged, so RebindRecords leaves it alone.
template <class TConstant>
TConstant MakeConstant(int32_t firstRegister, ShaderConstantType type, uint32_t count,
                       const EffectVariablePtr& pVariable, const char* recordName)
{
    TConstant constant;
    constant.m_Register = firstRegister;
    constant.m_Type = type;
    constant.m_pVariable = pVariable ? pVariable : MakeAnonymous(recordName);
    constant.m_Count = count;
    constant.m_bAnonymous = !pVariable;
    return constant;
}

// A literal of the effect file: the record's own variable takes a copy of the
// parsed value, its (empty) name included.
template <class TConstant>
TConstant MakeLiteralConstant(int32_t firstRegister, ShaderConstantType type, const EffectVariable& value,
                              const char* recordName)
{
    // The count is 0 here because SendConstants takes array lengths from the variable's own data,
    // not from the record.
    TConstant constant = MakeConstant<TConstant>(firstRegister, type, 0, nullptr, recordName);
    *constant.m_pVariable = value;
    return constant;
}

// Repoints each named record at the table's variable of the same name; a name the table lacks
// keeps its current variable.
template <class TRecord>
void RebindRecords(std::vector<TRecord>& records, const TechniqueVariableTable& variables)
{
    for (TRecord& record : records)
    {
        // An anonymous variable may carry any name, also one the table holds
        // (a literal constant takes the empty name of its parsed value): it
        // stays with its record all the same.
        if (record.m_bAnonymous)
            continue;
        const auto it = variables.find(record.m_pVariable->GetName());
        if (it != variables.end())
            record.m_pVariable = it->second.m_pVariable;
    }
}

// A variant with no match variable is left as it is; the others are looked up by name, as in
// RebindRecords.
template <class TVariant>
void RebindVariants(std::vector<TVariant>& variants, const TechniqueVariableTable& variables)
{
    for (TVariant& variant : variants)
    {
        if (!variant.m_pMatchVariable)
            continue;
        const auto it = variables.find(variant.m_pMatchVariable->GetName());
        if (it != variables.end())
            variant.m_pMatchVariable = it->second.m_pVariable;
    }
}

// Returns the first variant, in the order added, whose Matches() holds, or null when none does, so
// the order of the Add calls decides ties.
template <class TVariant>
const TVariant* ChooseVariant(const std::vector<TVariant>& variants)
{
    for (const TVariant& variant : variants)
        if (variant.Matches())
            return &variant;
    return nullptr;
}

// Sends each constant by its declared type alone, whatever the variable's
// own type. Empty arrays send nothing.
template <class TConstant, class TSend>
void SendConstants(const std::vector<TConstant>& constants, TSend send)
{
    // Each element is read through its shader-constant base. One register holds four floats: a
    // Float4 takes 1, a matrix 4, and an array of 3 matrices 12.
    for (const LocalShaderConstant& constant : constants)
    {
        const EffectVariable& variable = *constant.m_pVariable;
        const UINT first = static_cast<UINT>(constant.m_Register);
        switch (constant.m_Type)
        {
        case ShaderConstantType::Float4:
            send(first, &variable.GetVector().x, 1);
            break;
        case ShaderConstantType::Matrix:
            send(first, &variable.GetMatrix()._11, 4);
            break;
        case ShaderConstantType::MatrixArray:
            // A missing or empty array is skipped rather than sending zero registers from a null
            // pointer.
            if (variable.GetMatrixCount() > 0 && variable.GetMatrixArray())
                send(first, &variable.GetMatrixArray()->_11, 4 * variable.GetMatrixCount());
            break;
        case ShaderConstantType::MatrixArray4x3:
        case ShaderConstantType::Float4Array:
            if (variable.GetVectorCount() > 0 && variable.GetVectorArray())
                send(first, &variable.GetVectorArray()->x, variable.GetVectorCount());
            break;
        default:
            break;
        }
    }
}

// Indexed by usage number; SetDeclarationUsage compares each name exactly, case included, with
// these.
const char* const s_UsageNames[DeclarationUsageCount] = {"Position", "Normal", "TexCoord", "Tangent", "Binormal"};
}  // namespace

// ----------------------------------------------------------------------
// Shader variants

PixelShaderVariant::PixelShaderVariant(IDirect3DPixelShader9* pShader, DWORD matchValue,
                                       const EffectVariablePtr& pMatchVariable)
    : m_MatchValue(matchValue), m_pMatchVariable(pMatchVariable), m_pShader(pShader)
{
    // The variant owns its own reference, separate from the caller's.
    AddRef(m_pShader);
}

PixelShaderVariant::PixelShaderVariant(const PixelShaderVariant& other)
    : m_MatchValue(other.m_MatchValue), m_pMatchVariable(other.m_pMatchVariable), m_pShader(other.m_pShader)
{
    AddRef(m_pShader);
}

PixelShaderVariant& PixelShaderVariant::operator=(const PixelShaderVariant& other)
{
    // Adding the new reference before dropping the old one keeps the shader alive when both sides
    // hold the same shader, including self-assignment.
    AddRef(other.m_pShader);
    Release(m_pShader);
    m_MatchValue = other.m_MatchValue;
    m_pMatchVariable = other.m_pMatchVariable;
    m_pShader = other.m_pShader;
    return *this;
}

PixelShaderVariant::~PixelShaderVariant()
{
    Release(m_pShader);
}

VertexShaderVariant::VertexShaderVariant(IDirect3DVertexShader9* pShader, IDirect3DVertexDeclaration9* pDeclaration,
                                         DWORD matchValue, const EffectVariablePtr& pMatchVariable)
    : m_MatchValue(matchValue), m_pMatchVariable(pMatchVariable), m_pShader(pShader), m_pDeclaration(pDeclaration)
{
    // Shader and declaration are counted separately, and either may be null.
    AddRef(m_pShader);
    AddRef(m_pDeclaration);
}

VertexShaderVariant::VertexShaderVariant(const VertexShaderVariant& other)
    : m_MatchValue(other.m_MatchValue),
      m_pMatchVariable(other.m_pMatchVariable),
      m_pShader(other.m_pShader),
      m_pDeclaration(other.m_pDeclaration)
{
    AddRef(m_pShader);
    AddRef(m_pDeclaration);
}

VertexShaderVariant& VertexShaderVariant::operator=(const VertexShaderVariant& other)
{
    // Same order as the pixel variant: both new references are taken before either old one is
    // released.
    AddRef(other.m_pShader);
    AddRef(other.m_pDeclaration);
    Release(m_pShader);
    Release(m_pDeclaration);
    m_MatchValue = other.m_MatchValue;
    m_pMatchVariable = other.m_pMatchVariable;
    m_pShader = other.m_pShader;
    m_pDeclaration = other.m_pDeclaration;
    return *this;
}

VertexShaderVariant::~VertexShaderVariant()
{
    Release(m_pShader);
    Release(m_pDeclaration);
}

// ----------------------------------------------------------------------
// Filling

Pass::Pass()
{
    // All usage flags start false; only SetDeclarationUsage sets them.
    memset(m_bDeclarationUsage, 0, sizeof(m_bDeclarationUsage));
}

// The cache keeps one slot per stage (or sampler) and state type; a record
// outside those would have it write past its tables at every apply.
bool Pass::AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value,
                                const EffectVariablePtr& pVariable)
{
    // The check runs before anything is stored, so a rejected state leaves the pass unchanged.
    if (stage >= CStateManager::TextureStageCount ||
        static_cast<DWORD>(type) >= CStateManager::TextureStageStateCount)
    {
        CLog::Printf(&g_Log, "Error: texture-stage state %u of stage %u is out of range, left out\n",
                     static_cast<unsigned>(type), static_cast<unsigned>(stage));
        return false;
    }
    // A given variable is shared and can be rebound; otherwise the literal value goes into an
    // anonymous variable that stays with this record.
    if (pVariable)
        m_TextureStageStates.push_back({stage, type, pVariable, false});
    else
        m_TextureStageStates.push_back({stage, type, MakeAnonymousDWORD("LocalTextureStageState", value), true});
    return true;
}

bool Pass::AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value, const EffectVariablePtr& pVariable)
{
    if (sampler >= CStateManager::SamplerCount || static_cast<DWORD>(type) >= CStateManager::SamplerStateCount)
    {
        CLog::Printf(&g_Log, "Error: sampler state %u of sampler %u is out of range, left out\n",
                     static_cast<unsigned>(type), static_cast<unsigned>(sampler));
        return false;
    }
    // Same pattern as the texture-stage states, against the sampler limits.
    if (pVariable)
        m_SamplerStates.push_back({sampler, type, pVariable, false});
    else
        m_SamplerStates.push_back({sampler, type, MakeAnonymousDWORD("LocalSamplerState", value), true});
    return true;
}

bool Pass::AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& pVariable)
{
    // Render states have no stage, so only the state number is checked.
    if (static_cast<DWORD>(state) >= CStateManager::RenderStateCount)
    {
        CLog::Printf(&g_Log, "Error: render state %u is out of range, left out\n", static_cast<unsigned>(state));
        return false;
    }
    if (pVariable)
        m_RenderStates.push_back({state, pVariable, false});
    else
        m_RenderStates.push_back({state, MakeAnonymousDWORD("LocalRenderState", value), true});
    return true;
}

void Pass::AddTexture(DWORD stage, const EffectVariablePtr& pVariable)
{
    if (pVariable)
    {
        m_Textures.push_back({stage, pVariable, false});
        return;
    }
    // A texture slot with no variable holds null, so Apply unbinds that stage.
    EffectVariablePtr pAnonymous = MakeAnonymous("LocalTexture");
    pAnonymous->SetTexture(nullptr);
    m_Textures.push_back({stage, pAnonymous, true});
}

void Pass::AddTransform(D3DTRANSFORMSTATETYPE type, const EffectVariablePtr& pVariable)
{
    if (pVariable)
        m_Transforms.push_back({type, pVariable, false});
    else
        m_Transforms.push_back({type, MakeAnonymous("LocalTransformationVariable"), true});
}

void Pass::AddPixelShader(IDirect3DPixelShader9* pShader, DWORD matchValue, const EffectVariablePtr& pMatchVariable)
{
    // Variants are kept in the order added, which ChooseVariant's first-match rule depends on.
    m_PixelShaders.emplace_back(pShader, matchValue, pMatchVariable);
}

void Pass::AddVertexShader(IDirect3DVertexShader9* pShader, IDirect3DVertexDeclaration9* pDeclaration,
                           DWORD matchValue, const EffectVariablePtr& pMatchVariable)
{
    m_VertexShaders.emplace_back(pShader, pDeclaration, matchValue, pMatchVariable);
}

void Pass::AddPixelShaderConstant(int32_t firstRegister, ShaderConstantType type, uint32_t count,
                                  const EffectVariablePtr& pVariable)
{
    // Named form: the variable stays shared with the technique and can be rebound.
    m_PixelShaderConstants.push_back(
        MakeConstant<LocalPixelShaderConstant>(firstRegister, type, count, pVariable, "LocalPixelShaderConstant"));
}

void Pass::AddVertexShaderConstant(int32_t firstRegister, ShaderConstantType type, uint32_t count,
                                   const EffectVariablePtr& pVariable)
{
    m_VertexShaderConstants.push_back(
        MakeConstant<LocalVertexShaderConstant>(firstRegister, type, count, pVariable, "LocalVertexShaderConstant"));
}

void Pass::AddLocalPixelShaderConstant(int32_t firstRegister, ShaderConstantType type, const EffectVariable& value)
{
    // Literal form: the value is copied in now, and later writes to the source variable do not
    // reach it.
    m_PixelShaderConstants.push_back(
        MakeLiteralConstant<LocalPixelShaderConstant>(firstRegister, type, value, "LocalPixelShaderConstant"));
}

void Pass::AddLocalVertexShaderConstant(int32_t firstRegister, ShaderConstantType type, const EffectVariable& value)
{
    m_VertexShaderConstants.push_back(
        MakeLiteralConstant<LocalVertexShaderConstant>(firstRegister, type, value, "LocalVertexShaderConstant"));
}

void Pass::SetDeclarationUsage(const std::vector<std::string>& names)
{
    // Unknown names are ignored and duplicates are harmless; flags are only ever set here, never
    // cleared.
    for (const std::string& name : names)
        for (int usage = 0; usage < DeclarationUsageCount; ++usage)
            if (name == s_UsageNames[usage])
                m_bDeclarationUsage[usage] = true;
}

void Pass::Clear()
{
    // Clearing the variant lists runs their destructors, which release the shader and declaration
    // references.
    m_TextureStageStates.clear();
    m_SamplerStates.clear();
    m_RenderStates.clear();
    m_Textures.clear();
    m_Transforms.clear();
    m_PixelShaders.clear();
    m_VertexShaders.clear();
    m_PixelShaderConstants.clear();
    m_VertexShaderConstants.clear();
    // The usage flags go back to false along with the records.
    memset(m_bDeclarationUsage, 0, sizeof(m_bDeclarationUsage));
}

// ----------------------------------------------------------------------
// Use

void Pass::Apply() const
{
    // Nothing is applied without a device; any caller that checks the device state must do so
    // before calling.
    CStateManager* pCache = CStateManager::Instance();
    IDirect3DDevice9* pDevice = pCache->GetDevice();
    if (!pDevice)
        return;

    // Render states go through the state cache, which may skip values already set.
    for (const LocalRenderState& record : m_RenderStates)
        pCache->SetRenderState(record.m_State, record.m_pVariable->GetDWORD());

    // The highest stage the pass names; the one after it ends the cascade.
    int64_t highestStage = -1;
    for (const LocalTextureStageState& record : m_TextureStageStates)
    {
        pCache->SetTextureStageState(record.m_Stage, record.m_Type, record.m_pVariable->GetDWORD());
        if (record.m_Stage > highestStage)
            highestStage = record.m_Stage;
    }
    for (const LocalSamplerState& record : m_SamplerStates)
    {
        pCache->SetSamplerState(record.m_Sampler, record.m_Type, record.m_pVariable->GetDWORD());
        if (record.m_Sampler > highestStage)
            highestStage = record.m_Sampler;
    }
    for (const LocalTexture& record : m_Textures)
    {
        pDevice->SetTexture(record.m_Stage, record.m_pVariable->GetTexture());
        if (record.m_Stage > highestStage)
            highestStage = record.m_Stage;
    }
    // Example: textures on stages 0 and 1 give highestStage 1, so stage 2 has its colour and alpha
    // ops disabled and its texture cleared, ending the cascade there. At 7 there is no later stage
    // to disable.
    if (highestStage < 7)
    {
        const DWORD next = static_cast<DWORD>(highestStage + 1);
        pCache->SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pCache->SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        pDevice->SetTexture(next, nullptr);
    }

    // Transforms take the matrix by address from the variable, read at this call.
    for (const LocalTransformationVariable& record : m_Transforms)
        pCache->SetTransform(record.m_Type, &record.m_pVariable->GetMatrix());

    // Constants are sent only when a variant matches; with none, the pixel stage falls back to
    // fixed function through the null shader.
    if (const PixelShaderVariant* pVariant = ChooseVariant(m_PixelShaders))
    {
        SendConstants(m_PixelShaderConstants, [pDevice](UINT first, const float* pData, UINT registers) {
            pDevice->SetPixelShaderConstantF(first, pData, registers);
        });
        pDevice->SetPixelShader(pVariant->m_pShader);
    }
    else
    {
        pDevice->SetPixelShader(nullptr);
    }

    // Without a vertex variant the vertex stage is the caller's: a mesh of a
    // fixed-function format has set it up before applying the pass.
    const VertexShaderVariant* pVertexVariant = ChooseVariant(m_VertexShaders);
    if (!pVertexVariant)
        return;
    // Vertex constants are sent before the shader is bound, matching the pixel path.
    SendConstants(m_VertexShaderConstants, [pDevice](UINT first, const float* pData, UINT registers) {
        pDevice->SetVertexShaderConstantF(first, pData, registers);
    });
    // A vertex shader writes the texture coordinates itself: each stage reads
    // its own set, untransformed.
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        // These run after the pass's own texture-stage states, so they override any
        // texture-coordinate index or transform flag the pass set itself.
        pCache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        pCache->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    pDevice->SetVertexShader(pVertexVariant->m_pShader);
    pDevice->SetVertexDeclaration(pVertexVariant->m_pDeclaration);
}

// Each list is rebound; anonymous records and variants with no match variable keep their own.
void Pass::RebindVariables(const TechniqueVariableTable& variables)
{
    RebindRecords(m_TextureStageStates, variables);
    RebindRecords(m_SamplerStates, variables);
    RebindRecords(m_RenderStates, variables);
    RebindRecords(m_Textures, variables);
    RebindRecords(m_Transforms, variables);
    RebindVariants(m_PixelShaders, variables);
    RebindVariants(m_VertexShaders, variables);
    RebindRecords(m_PixelShaderConstants, variables);
    RebindRecords(m_VertexShaderConstants, variables);
}
