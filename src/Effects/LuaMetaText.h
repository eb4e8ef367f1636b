// Effect text with "<lua>" ... "</lua>" blocks: split into plain parts and
// blocks, and expanded by running every block in a fresh Lua state and putting
// what it printed in its place.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "LuaState.h"

class CLuaMetaText
{
public:
    struct PartEntry
    {
        bool m_bLuaBlock;
        size_t m_Index;  // into the plain parts or the Lua blocks
    };
    typedef std::pair<std::string, std::string> LuaBlock;  // code, output

    CLuaMetaText() = default;

    void SetLuaState(CLuaState* pState) { m_pLuaState = pState; }
    CLuaState* GetLuaState() const { return m_pLuaState; }

    void SetText(const char* text, size_t length);
    void Split();
    // Runs the blocks with `variables` and builds the output text; returns the
    // names the blocks read that `variables` does not hold.
    LuaVariableNames Update(const LuaVariableMap& variables);

    const std::string& GetText() const { return m_SourceText; }
    const std::string& GetOutputText() const { return m_OutputText; }
    bool IsEvaluated() const { return m_bEvaluated; }
    bool HasLuaBlocks() const { return !m_LuaBlocks.empty(); }
    void ClearOutputText();

    const std::vector<std::string>& GetPlainParts() const { return m_PlainParts; }
    const std::vector<LuaBlock>& GetLuaBlocks() const { return m_LuaBlocks; }
    const std::list<PartEntry>& GetPartOrder() const { return m_PartOrder; }

private:
    bool m_bEvaluated = false;
    CLuaState* m_pLuaState = nullptr;
    std::string m_OpenTag = "<lua>";
    std::string m_CloseTag = "</lua>";
    std::string m_SourceText;
    std::string m_OutputText;
    std::vector<std::string> m_PlainParts;
    std::vector<LuaBlock> m_LuaBlocks;
    std::list<PartEntry> m_PartOrder;
};
