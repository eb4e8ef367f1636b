#include "LuaMetaText.h"

#include <lua.hpp>

#include "Utils/Log.h"

namespace
{
// Every "\n" not preceded by "\r" becomes "\r\n".
std::string ToCrLf(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            result += '\r';
        result += text[i];
    }
    return result;
}
}  // namespace

void CLuaMetaText::SetText(const char* text, size_t length)
{
    m_SourceText.assign(text ? text : "", text ? length : 0);
    m_bEvaluated = false;
}

void CLuaMetaText::ClearOutputText()
{
    m_OutputText.clear();
    m_bEvaluated = false;
}

// The shortest text between an open tag and the next close tag, line breaks
// included. Searched with find rather than a regular expression: libstdc++
// matches lazily by recursion, a frame per character, which a long block
// would take beyond the stack.
void CLuaMetaText::Split()
{
    m_PlainParts.clear();
    m_LuaBlocks.clear();
    m_PartOrder.clear();

    size_t position = 0;
    for (;;)
    {
        const size_t open = m_SourceText.find(m_OpenTag, position);
        if (open == std::string::npos)
            break;
        const size_t codeStart = open + m_OpenTag.size();
        const size_t close = m_SourceText.find(m_CloseTag, codeStart);
        if (close == std::string::npos)
            break;
        if (open > position)
        {
            m_PlainParts.push_back(m_SourceText.substr(position, open - position));
            m_PartOrder.push_back({false, m_PlainParts.size() - 1});
        }
        m_LuaBlocks.emplace_back(m_SourceText.substr(codeStart, close - codeStart), std::string());
        m_PartOrder.push_back({true, m_LuaBlocks.size() - 1});
        position = close + m_CloseTag.size();
    }
    if (position < m_SourceText.size())
    {
        m_PlainParts.push_back(m_SourceText.substr(position));
        m_PartOrder.push_back({false, m_PlainParts.size() - 1});
    }
}

LuaVariableNames CLuaMetaText::Update(const LuaVariableMap& variables)
{
    if (!m_LuaBlocks.empty() && m_pLuaState)
        m_pLuaState->Reset();
    LuaMetaGlobals::BeginExpansion(variables);

    lua_State* L = m_pLuaState ? m_pLuaState->GetState() : nullptr;
    for (size_t i = 0; i < m_LuaBlocks.size(); ++i)
    {
        LuaBlock& block = m_LuaBlocks[i];
        LuaMetaGlobals::BeginBlock(static_cast<int32_t>(i));
        const bool bRan = L && luaL_loadstring(L, block.first.c_str()) == 0 && lua_pcall(L, 0, LUA_MULTRET, 0) == 0;
        if (!bRan)
        {
            // error({}) and error(nil) leave no text on the stack.
            const char* message = L ? lua_tostring(L, -1) : "no Lua state";
            CLog::Printf(&g_Log, "Error CLuaMetaText::Update in block:\n");
            g_Log.Write(block.first.c_str());
            g_Log.Write("\n");
            CLog::Printf(&g_Log, "Error message: %s\n", message ? message : "(error object is not a string)");
        }
        block.second = ToCrLf(LuaMetaGlobals::GetPrintBuffer());
        // Results and error values of the block are of no use; the stack
        // would otherwise grow with every block of a long text.
        if (L)
            lua_settop(L, 0);
    }

    m_OutputText.clear();
    for (const PartEntry& entry : m_PartOrder)
        m_OutputText += entry.m_bLuaBlock ? m_LuaBlocks[entry.m_Index].second : m_PlainParts[entry.m_Index];
    m_bEvaluated = true;
    return LuaMetaGlobals::GetMissingVariables();
}
