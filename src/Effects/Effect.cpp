/*
 * Keeps an effect's name, techniques and texture conditions, and fills them from meta text in two
 * steps. LoadMetaText stores and splits the text and, only when it holds Lua blocks, clears the
 * effect and reads the one-line Name and Condition XML blocks straight from that text.
 * CompileMetaText then parses the meta text's output text with EffectXmlLoader, which adds
 * techniques and conditions back into this effect. Each technique is handed the effect name when
 * it is added, so the name has to be in place before techniques arrive.
 */
#include "Engine/Effect.h"

#include <tinyxml.h>

#include "EffectXmlLoader.h"
#include "Utils/Log.h"
#include "Utils/XmlLimits.h"

Effect::Effect(const Effect& other)
    : m_Techniques(other.m_Techniques),
      m_Name(other.m_Name),
      m_Conditions(other.m_Conditions),
      m_MetaText(other.m_MetaText),
      m_bMeta(other.m_bMeta),
      m_bCompiled(other.m_bCompiled),
      m_FileName(other.m_FileName)
{
}

Effect& Effect::operator=(const Effect& other)
{
    if (this == &other)
        return *this;
    // Technique copies give each copy its own named variables.
    m_Techniques = other.m_Techniques;
    m_Name = other.m_Name;
    m_Conditions = other.m_Conditions;
    m_MetaText = other.m_MetaText;
    m_bMeta = other.m_bMeta;
    m_bCompiled = other.m_bCompiled;
    m_FileName = other.m_FileName;
    return *this;
}

void Effect::AddTechnique(const Technique& technique)
{
    m_Techniques.push_back(technique);
    // The name goes to the stored element, not to the caller's technique, and is whatever m_Name
    // holds at this moment.
    m_Techniques.back().SetEffectName(m_Name);
}

void Effect::AddTechnique(Technique&& technique)
{
    m_Techniques.push_back(std::move(technique));
    m_Techniques.back().SetEffectName(m_Name);
}

void Effect::AddCondition(const std::string& textureName, const char* type)
{
    // A null type becomes an empty string, since building a std::string from a null pointer is
    // undefined.
    m_Conditions.push_back({textureName, type ? std::string(type) : std::string()});
}

bool Effect::LoadMetaText(const char* text, size_t length)
{
    m_MetaText.SetText(text, length);
    m_MetaText.Split();
    // Without Lua blocks the new text stays in m_MetaText, but the name, techniques and conditions
    // are left as they were.
    if (!m_MetaText.HasLuaBlocks())
        return false;
    m_Name.clear();
    m_Techniques.clear();
    m_Conditions.clear();
    m_bMeta = true;
    ParseMetaBlock("Name");
    ParseMetaBlock("Condition");
    return true;
}

namespace
{
// The first "<N>...</N>" from `start` that lies on one line (the wildcard of
// the block pattern does not cross a line break), as [begin, end). Searched
// with find: the library's lazy matcher recurses once per character.
bool FindOneLineBlock(const std::string& text, const std::string& name, size_t start, size_t& begin, size_t& end)
{
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    for (size_t position = text.find(open, start); position != std::string::npos;
         position = text.find(open, position + 1))
    {
        const size_t inner = position + open.size();
        const size_t closing = text.find(close, inner);
        // If no closing tag follows this opening, none can follow any later opening either, so the
        // search ends here.
        if (closing == std::string::npos)
            return false;
        const size_t lineBreak = text.find_first_of("\r\n", inner);
        // For example, in "<Name>a\n</Name><Name>b</Name>" the first opening is skipped and
        // "<Name>b</Name>" is returned.
        if (lineBreak != std::string::npos && lineBreak < closing)
            continue;
        begin = position;
        end = closing + close.size();
        return true;
    }
    return false;
}
}  // namespace

void Effect::ParseMetaBlock(const std::string& blockName)
{
    const std::string& source = m_MetaText.GetText();
    size_t begin = 0, end = 0;
    // With no such block, the member it would fill is left untouched.
    if (!FindOneLineBlock(source, blockName, 0, begin, end))
        return;
    const std::string blockText = source.substr(begin, end - begin);
    std::string problem;
    TiXmlDocument document;
    // When the block breaks the XML limits it is never parsed, so pElement below is taken from an
    // empty document.
    if (CheckXmlLimits(blockText, &problem))
        document.Parse(blockText.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    else
        CLog::Printf(&g_Log, "Error: %s block of meta effect not read: %s\n", blockName.c_str(), problem.c_str());
    const TiXmlElement* pElement = document.FirstChildElement();
    if (blockName == "Name")
        m_Name = GetElementText(pElement);
    else if (blockName == "Condition")
    {
        EffectXmlLoader loader;
        loader.SetEffect(this);
        loader.ParseConditionTextures(pElement);
    }
    else
        CLog::Printf(&g_Log, "Error: unknown block name '%s' in meta effect \n", blockName.c_str());

    size_t secondBegin = 0, secondEnd = 0;
    // Only the Condition block reports a duplicate, searched from the end of the first block; a
    // second Name block is ignored.
    if (blockName == "Condition" && FindOneLineBlock(source, blockName, end, secondBegin, secondEnd))
        CLog::Printf(&g_Log, "Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::CompileMetaText()
{
    // Clearing first makes the loader's techniques and conditions replace whatever the effect
    // already holds.
    m_Conditions.clear();
    m_Techniques.clear();
    EffectXmlLoader loader;
    const std::string& output = m_MetaText.GetOutputText();
    loader.ParseEffectText(output.data(), output.size(), this);
    if (!loader.m_Messages.empty())
    {
        CLog::Printf(&g_Log, "Messages on load meta effect %s:\n", m_Name.c_str());
        for (const std::string& message : loader.m_Messages)
            CLog::Printf(&g_Log, "%s\n", message.c_str());
    }
    // Set even when the loader reported messages; those are only logged.
    m_bCompiled = true;
}
