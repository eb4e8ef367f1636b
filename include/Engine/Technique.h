// One named way of drawing an effect: its passes in file order and the table
// of the variables those passes name.
//
// Every material draws with its own copy of its effect, so a technique is a
// value: a copy makes its own named variables (each a copy of the source's)
// and re-points its passes at them, so that what one material writes never
// reaches another material's draws. Constants read from the effect file
// stay shared between the copies; nothing writes them after loading.
//
// The usage table says which passes name a variable; materials ask it before
// they bind a standard variable, so that no variable is made that no pass
// reads. Nothing depends on the order of either table.
//
// Window thread only, tuning callbacks included.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/EffectVariable.h"
#include "Engine/Pass.h"

class Material;
class TuningControl;

struct TechniqueVariableEntry
{
    EffectVariablePtr m_pVariable;
    // The tuning keys' last parts for the x, y, z and w components; empty
    // for a component that is not tuned.
    std::string m_TuningNames[4];
};

class Technique
{
public:
    // The passes that name a variable, ascending.
    typedef std::set<uint32_t> PassSet;
    typedef std::unordered_map<std::string, PassSet> UsageTable;
    // Called with the technique before every pass ApplyPass applies.
    typedef std::function<void(Technique&)> PrePassHook;

    Technique() = default;
    // Deep: see the file comment.
    Technique(const Technique& other);
    Technique& operator=(const Technique& other);
    Technique(Technique&&) noexcept = default;
    Technique& operator=(Technique&&) noexcept = default;

    // ------------------------------------------------------------------
    // Variables

    // A variable named by pass `pass` of the effect file: made (with its
    // tuning names) on the first declaration, entered in the usage table
    // for the pass on every one. Later tuning names are ignored.
    void DeclareVariable(const std::string& name, uint32_t pass, const std::string& tuneX = std::string(),
                         const std::string& tuneY = std::string(), const std::string& tuneZ = std::string(),
                         const std::string& tuneW = std::string());
    // The variable of that name, made (without tuning names, unused by any
    // pass) when the table lacks it. Never fails.
    EffectVariablePtr GetVariable(const std::string& name);
    bool IsVariableUsed(const std::string& name) const;
    bool IsVariableUsedInPass(const std::string& name, uint32_t pass) const;

    // Writers by name. They never make a variable: a missing name is logged
    // and changes nothing. Otherwise the variable's own rules apply.
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* pTexture);
    void SetDWORD(const std::string& name, DWORD value);
    void SetMatrix(const std::string& name, const D3DXMATRIX& value);
    void SetVector(const std::string& name, const D3DXVECTOR4& value);
    void SetMatrixArray(const std::string& name, const D3DXMATRIX* pMatrices, unsigned count);
    void SetVectorArray(const std::string& name, const D3DXVECTOR4* pVectors, unsigned count);

    const TechniqueVariableTable& GetVariables() const { return m_Variables; }
    const UsageTable& GetUsage() const { return m_Usage; }

    // ------------------------------------------------------------------
    // Passes

    // Appends a copy.
    void AddPass(const Pass& pass);
    uint32_t GetPassCount() const { return static_cast<uint32_t>(m_Passes.size()); }
    const Pass& GetPass(uint32_t index) const { return m_Passes[index]; }
    // Calls the pre-pass hook, then applies the pass when the index is one
    // of the technique's; any other index applies nothing.
    void ApplyPass(int32_t index);
    bool UsesTangents() const;

    // ------------------------------------------------------------------
    // Names and the rest

    void SetName(const std::string& name) { m_Name = name; }
    std::string GetName() const { return m_Name; }
    // Also renames every variable of the table.
    void SetEffectName(const std::string& effectName);
    const std::string& GetEffectName() const { return m_EffectName; }
    void SetPrePassHook(const PrePassHook& hook) { m_PrePassHook = hook; }
    // Empties the name, the passes and both tables; the effect name stays.
    void Clear();

    // Binds every tuned component of every variable to the tuning key
    // prefix + tuning name (the prefix brings its own "." when one is
    // wanted). Registering calls each callback at once, so the variable
    // takes the tuned value now; later changes reach it through the
    // material's current technique (EffectVariable::OnTuningChanged).
    void RegisterTuningVariables(Material* pMaterial, TuningControl& tuning, const std::string& prefix) const;

private:
    // The entry of that name, or null; logs the missing name.
    EffectVariable* FindForWrite(const std::string& name) const;

    std::vector<Pass> m_Passes;
    TechniqueVariableTable m_Variables;
    UsageTable m_Usage;
    std::string m_Name;
    std::string m_EffectName;
    PrePassHook m_PrePassHook;
};
