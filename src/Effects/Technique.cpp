/*
 * Keeps one technique of an effect: its passes, a table of named variables that the passes'
 * records share, and for each variable the set of passes that declared it and up to four tuning
 * names. Loading calls DeclareVariable or GetVariable and AddPass. At run time the Set methods
 * write into the shared variables and ApplyPass plays a pass that reads them. Copying makes fresh
 * variables and rebinds the copied passes to them, so a copy's values are independent of the
 * source's.
 */
#include "Engine/Technique.h"

#include "Engine/Material.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

// Members are default-built first, then filled by the assignment below.
Technique::Technique(const Technique& other)
{
    *this = other;
}

Technique& Technique::operator=(const Technique& other)
{
    if (this == &other)
        return *this;
    // The copied passes still share the source's variables until they are
    // rebound below; their shaders gain a reference each.
    m_Passes = other.m_Passes;
    m_Name = other.m_Name;
    m_EffectName = other.m_EffectName;
    m_PrePassHook = other.m_PrePassHook;
    m_Usage = other.m_Usage;

    // Each variable gets a new object holding a copy of the source's value, so writes to the copy
    // never reach the source technique.
    m_Variables.clear();
    m_Variables.reserve(other.m_Variables.size());
    for (const auto& source : other.m_Variables)
    {
        TechniqueVariableEntry& entry = m_Variables[source.first];
        entry.m_pVariable = std::make_shared<EffectVariable>(*source.second.m_pVariable);
        for (int i = 0; i < 4; ++i)
            entry.m_TuningNames[i] = source.second.m_TuningNames[i];
    }
    // Rebinding must come after the table is rebuilt; until then the copied passes' named records
    // still point at the source's variables.
    for (Pass& pass : m_Passes)
        pass.RebindVariables(m_Variables);
    return *this;
}

// ----------------------------------------------------------------------
// Variables

void Technique::DeclareVariable(const std::string& name, uint32_t pass, const std::string& tuneX,
                                const std::string& tuneY, const std::string& tuneZ, const std::string& tuneW)
{
    // A second declaration of the same name keeps the first one's variable and tuning names; it
    // only adds the pass to the usage set.
    const auto inserted = m_Variables.emplace(name, TechniqueVariableEntry());
    if (inserted.second)
    {
        TechniqueVariableEntry& entry = inserted.first->second;
        entry.m_pVariable = std::make_shared<EffectVariable>(name, m_EffectName);
        entry.m_TuningNames[0] = tuneX;
        entry.m_TuningNames[1] = tuneY;
        entry.m_TuningNames[2] = tuneZ;
        entry.m_TuningNames[3] = tuneW;
    }
    m_Usage[name].insert(pass);
}

EffectVariablePtr Technique::GetVariable(const std::string& name)
{
    // Creates the variable on first request but records no usage, so IsVariableUsed stays false
    // for a variable that was only fetched.
    const auto inserted = m_Variables.emplace(name, TechniqueVariableEntry());
    if (inserted.second)
        inserted.first->second.m_pVariable = std::make_shared<EffectVariable>(name, m_EffectName);
    return inserted.first->second.m_pVariable;
}

bool Technique::IsVariableUsed(const std::string& name) const
{
    return m_Usage.find(name) != m_Usage.end();
}

bool Technique::IsVariableUsedInPass(const std::string& name, uint32_t pass) const
{
    const auto it = m_Usage.find(name);
    return it != m_Usage.end() && it->second.count(pass) != 0;
}

// Unlike GetVariable this never creates a variable: an unknown name logs one error and the write
// is dropped.
EffectVariable* Technique::FindForWrite(const std::string& name) const
{
    const auto it = m_Variables.find(name);
    if (it != m_Variables.end())
        return it->second.m_pVariable.get();
    CLog::Printf(&g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(), m_EffectName.c_str());
    return nullptr;
}

void Technique::SetTexture(const std::string& name, IDirect3DBaseTexture9* pTexture)
{
    // Each Set method writes the shared variable, so every pass record bound to that name sees the
    // value at its next Apply.
    if (EffectVariable* pVariable = FindForWrite(name))
        pVariable->SetTexture(pTexture);
}

void Technique::SetDWORD(const std::string& name, DWORD value)
{
    if (EffectVariable* pVariable = FindForWrite(name))
        pVariable->SetDWORD(value);
}

void Technique::SetMatrix(const std::string& name, const D3DXMATRIX& value)
{
    if (EffectVariable* pVariable = FindForWrite(name))
        pVariable->SetMatrix(value);
}

void Technique::SetVector(const std::string& name, const D3DXVECTOR4& value)
{
    if (EffectVariable* pVariable = FindForWrite(name))
        pVariable->SetVector(value);
}

void Technique::SetMatrixArray(const std::string& name, const D3DXMATRIX* pMatrices, unsigned count)
{
    if (EffectVariable* pVariable = FindForWrite(name))
        pVariable->SetMatrixArray(pMatrices, count);
}

void Technique::SetVectorArray(const std::string& name, const D3DXVECTOR4* pVectors, unsigned count)
{
    if (EffectVariable* pVariable = FindForWrite(name))
        pVariable->SetVectorArray(pVectors, count);
}

// ----------------------------------------------------------------------
// Passes

void Technique::AddPass(const Pass& pass)
{
    m_Passes.push_back(pass);
}

void Technique::ApplyPass(int32_t index)
{
    // The hook runs on every call, even when the index is out of range and no pass is applied.
    if (m_PrePassHook)
        m_PrePassHook(*this);
    if (index >= 0 && static_cast<uint32_t>(index) < m_Passes.size())
        m_Passes[index].Apply();
}

bool Technique::UsesTangents() const
{
    // True when any one pass reports tangents.
    for (const Pass& pass : m_Passes)
        if (pass.UsesTangents())
            return true;
    return false;
}

// ----------------------------------------------------------------------
// Names and the rest

void Technique::SetEffectName(const std::string& effectName)
{
    // Every existing variable takes the new effect name too; variables created later get it from
    // m_EffectName.
    m_EffectName = effectName;
    for (auto& entry : m_Variables)
        entry.second.m_pVariable->SetEffectName(effectName);
}

void Technique::Clear()
{
    // The effect name and the pre-pass hook are kept.
    m_Name.clear();
    m_Passes.clear();
    m_Variables.clear();
    m_Usage.clear();
}

// Registers one callback for each non-empty tuning name of each component (x, y, z, w as 0 to 3),
// named prefix plus the tuning name.
void Technique::RegisterTuningVariables(Material* pMaterial, TuningControl& tuning, const std::string& prefix) const
{
    for (const auto& entry : m_Variables)
    {
        for (int component = 0; component < 4; ++component)
        {
            const std::string& tuningName = entry.second.m_TuningNames[component];
            if (tuningName.empty())
                continue;
            const std::string name = entry.first;
            // The callback keeps pMaterial and a copy of the variable's name, not the variable, so
            // it works by name after any copy or rebind.
            tuning.AddCallback(prefix + tuningName, [pMaterial, name, component](float value) {
                EffectVariable::OnTuningChanged(pMaterial, name, component, value);
            });
        }
    }
}
