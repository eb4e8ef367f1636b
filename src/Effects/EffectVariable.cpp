/*
 * Holds one effect variable's value for the passes, fixed to the first kind it is given: setters
 * of another kind are then ignored. The array setters are the exception. They force their kind and
 * keep a pointer to the caller's data, with the count clamped to the capacity. OnTuningChanged
 * writes one component of a material's vector variable.
 */
#include "Engine/EffectVariable.h"

#include "Engine/Material.h"
#include "Engine/Technique.h"
#include "Utils/Log.h"

EffectVariable::EffectVariable(const std::string& name, const std::string& effectName)
    : m_Vector(0.0f, 0.0f, 0.0f, 0.0f), m_Name(name), m_EffectName(effectName)
{
    D3DXMatrixIdentity(&m_Matrix);
}

bool EffectVariable::TakeType(EffectVariableType type)
{
    // The first setter fixes the kind; after that a mismatch returns false and the value is
    // dropped. Example: SetDWORD then SetVector leaves m_Vector as it was.
    if (m_Type == TVUndefined)
        m_Type = type;
    return m_Type == type;
}

void EffectVariable::SetDWORD(DWORD value)
{
    if (TakeType(TVDWORD))
        m_dwValue = value;
}

void EffectVariable::SetVector(const D3DXVECTOR4& value)
{
    if (TakeType(TVVector))
        m_Vector = value;
}

void EffectVariable::SetMatrix(const D3DXMATRIX& value)
{
    if (TakeType(TVMatrix))
        m_Matrix = value;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* pTexture)
{
    if (TakeType(TVTexture))
        m_pTexture = pTexture;
}

// The pointer is taken even when the count is too big: the passes then send
// the first `capacity` elements, which is all the shader has registers for.
void EffectVariable::SetMatrixArray(const D3DXMATRIX* pMatrices, unsigned count)
{
    if (count > m_nCapacity)
        CLog::Printf(&g_Log, "Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n", count,
                     m_nCapacity, m_EffectName.c_str(), m_Name.c_str());
    m_pMatrixArray = pMatrices;
    // Set without TakeType, so an array setter overrides any earlier kind.
    m_Type = TVMatrixArray;
    // Example: capacity 4 and count 6 logs the error and keeps 4; the loader's null pointer with
    // count 0 keeps 0.
    m_nMatrixCount = count < m_nCapacity ? count : m_nCapacity;
}

void EffectVariable::SetVectorArray(const D3DXVECTOR4* pVectors, unsigned count)
{
    if (count > m_nCapacity)
        CLog::Printf(&g_Log, "Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count, m_nCapacity,
                     m_EffectName.c_str(), m_Name.c_str());
    m_pVectorArray = pVectors;
    m_Type = TVVectorArray;
    m_nVectorCount = count < m_nCapacity ? count : m_nCapacity;
}

void EffectVariable::OnTuningChanged(Material* pMaterial, const std::string& name, int component, float value)
{
    // Components 0 to 3 are x, y, z and w, indexed from x in the vector's layout.
    if (!pMaterial || component < 0 || component > 3)
        return;
    // GetTechnique brings a dirty material up to date first.
    Technique* pTechnique = pMaterial->GetTechnique();
    if (!pTechnique || !pTechnique->IsVariableUsed(name))
        return;
    const EffectVariablePtr pVariable = pTechnique->GetVariable(name);
    // Read, change one component, write back, so the other three components keep their values;
    // SetVector does nothing unless the variable is of vector kind.
    D3DXVECTOR4 vector = pVariable->GetVector();
    (&vector.x)[component] = value;
    pVariable->SetVector(vector);
}
