// The loaded form of one effect file: name, condition (the texture maps a
// material must have), techniques and the full text. A text with Lua blocks
// is a meta effect: only its name and condition are read when it is loaded,
// its techniques are built per material from the text its blocks print.
#pragma once

#include <string>
#include <vector>

#include "Effects/LuaMetaText.h"
#include "Engine/Technique.h"

struct EffectCondition
{
    std::string m_TextureName;
    std::string m_Type;  // the Type attribute, empty when absent
};

class Effect
{
public:
    Effect() = default;
    Effect(const Effect& other);
    Effect& operator=(const Effect& other);
    ~Effect() = default;

    std::string GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    std::string GetFileName() const { return m_FileName; }
    void SetFileName(const std::string& fileName) { m_FileName = fileName; }

    // Appends a copy that takes, with all its variables, this effect's name.
    void AddTechnique(const Technique& technique);
    // The same for a technique its owner no longer needs (the loader's
    // working technique), without copying its passes and variables.
    void AddTechnique(Technique&& technique);
    size_t GetTechniqueCount() const { return m_Techniques.size(); }
    Technique& GetTechnique(size_t index) { return m_Techniques[index]; }
    const Technique& GetTechnique(size_t index) const { return m_Techniques[index]; }

    void AddCondition(const std::string& textureName, const char* type);
    const std::vector<EffectCondition>& GetConditions() const { return m_Conditions; }

    bool IsMetaEffect() const { return m_bMeta; }
    bool IsCompiled() const { return m_bCompiled; }
    void ClearCompiled() { m_bCompiled = false; }
    CLuaMetaText& GetMetaText() { return m_MetaText; }
    const CLuaMetaText& GetMetaText() const { return m_MetaText; }

    // True when the text holds Lua blocks; name and condition then come from
    // its one-line "Name" and "Condition" blocks.
    bool LoadMetaText(const char* text, size_t length);
    void ParseMetaBlock(const std::string& blockName);
    // Builds the techniques from the meta text's output text.
    void CompileMetaText();

private:
    std::vector<Technique> m_Techniques;
    std::string m_Name;
    std::vector<EffectCondition> m_Conditions;
    CLuaMetaText m_MetaText;
    bool m_bMeta = false;
    bool m_bCompiled = false;
    std::string m_FileName;
};
