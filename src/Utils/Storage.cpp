/*
 * Compiles FindFiles name patterns and owns the process-wide main storage. A pattern that fails to
 * compile stays invalid and matches nothing, and matching goes through MatchWhole so overlong
 * names never reach the matcher. The main storage lives in one function-local unique_ptr that
 * GetMainStorage fills on demand, SetMainStorage replaces and PeekMainStorage only reads.
 */
#include "Utils/Storage.h"

#include <memory>

#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/TextLimits.h"

namespace Storage
{
CNamePattern::CNamePattern(const char* pattern)
{
    try
    {
        m_Regex.assign(pattern ? pattern : "", std::regex::ECMAScript | std::regex::icase);
        m_bValid = true;
    }
    catch (const std::regex_error&)
    {
        CLog::Printf(&g_Log, "Storage: bad file name pattern \"%s\"\n", pattern ? pattern : "");
    }
}

bool CNamePattern::Matches(const std::string& name) const
{
    return m_bValid && MatchWhole(name, m_Regex);
}

namespace
{
std::unique_ptr<CMetaStorage>& MainStorageOwner()
{
    static std::unique_ptr<CMetaStorage> s_pMain;
    return s_pMain;
}
}  // namespace

CMetaStorage* GetMainStorage()
{
    std::unique_ptr<CMetaStorage>& owner = MainStorageOwner();
    if (!owner)
        owner.reset(new CMainStorage);
    return owner.get();
}

void SetMainStorage(CMetaStorage* pStorage)
{
    // Destroys the previous storage; after a null, the next GetMainStorage makes a fresh
    // CMainStorage.
    MainStorageOwner().reset(pStorage);
}

CMetaStorage* PeekMainStorage()
{
    return MainStorageOwner().get();
}
}  // namespace Storage
