/*
 * Keeps a process-wide index of the effect XML files in one storage and hands out effects by name
 * pattern and condition textures. LoadEffectFiles builds the index once. Each EffectFile reads
 * only its name and condition textures at first, and GetEffect builds the full Effect on first
 * request: it tries the meta-text loader first and falls back to the XML loader only when that
 * fails. GetInstance creates the one manager lazily and DestroyInstance removes it. Observers
 * register with it when constructed and unregister on destruction only while a manager still
 * exists. Compiled meta effects are stored under a key of file name and value map.
 */
#include "Engine/EffectManager.h"

#include <pugixml.hpp>

#include <algorithm>
#include <regex>

#include "Effects/EffectXmlLoader.h"
#include "Effects/NormalizationCubeMap.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Storage.h"
#include "Utils/TextLimits.h"

namespace
{
// The one manager; null before the first GetInstance and again after DestroyInstance or the
// manager's destruction.
EffectManager* g_pEffectManager = nullptr;

// The value of the node's first text or CDATA child, "" without one.
std::string NodeText(const pugi::xml_node& node)
{
    // Only the first text or CDATA child is returned; text after an intervening comment or element
    // is not joined to it.
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return child.value();
    }
    return std::string();
}

// Equal as multisets: every map name answers one condition.
bool SameNames(std::vector<std::string> maps, std::vector<std::string> conditions)
{
    // Differing counts fail before any sorting. Example: maps {"a","b"} against {"b","a"} sort
    // equal, but {"a","a"} against {"a","b"} do not. Both vectors are taken by value, so the
    // callers' order is untouched.
    if (maps.size() != conditions.size())
        return false;
    std::sort(maps.begin(), maps.end());
    std::sort(conditions.begin(), conditions.end());
    return maps == conditions;
}
}  // namespace

EffectUpdateObserver::EffectUpdateObserver()
{
    // Every observer joins the manager's list, and the manager is created here with the main
    // storage if none exists yet.
    EffectManager::GetInstance(Storage::GetMainStorage())->Register(this);
}

// A copy registers its own address rather than sharing the source's entry, so each object's
// destructor removes exactly itself.
EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver&)
{
    EffectManager::GetInstance(Storage::GetMainStorage())->Register(this);
}

EffectUpdateObserver::~EffectUpdateObserver()
{
    // After shutdown there is no manager to leave, and none is made for it.
    if (EffectManager* pManager = EffectManager::PeekInstance())
        pManager->Unregister(this);
}

void EffectUpdateManager::Register(EffectUpdateObserver* pObserver)
{
    // Duplicates are not checked; list::remove in Unregister removes every equal pointer at once.
    m_Observers.push_back(pObserver);
}

void EffectUpdateManager::Unregister(EffectUpdateObserver* pObserver)
{
    m_Observers.remove(pObserver);
}

void EffectUpdateManager::NotifyObservers(std::shared_ptr<Effect> pEffect)
{
    // Observers are called in registration order.
    for (EffectUpdateObserver* pObserver : m_Observers)
        pObserver->OnEffectUpdated(pEffect);
}

EffectFile::EffectFile(Storage::IStorage* pStorage, const std::string& fileName, CLuaState* pLuaState)
    : m_pStorage(pStorage), m_pLuaState(pLuaState), m_FileName(fileName)
{
}

bool EffectFile::ReadIndexEntry()
{
    // Everything from an earlier read is reset, including the built effect, so the next GetEffect
    // rebuilds from the new text.
    m_Text.clear();
    m_Name.clear();
    m_Conditions.clear();
    m_pEffect.reset();
    m_bRefused = false;
    m_ModificationTime = m_pStorage->GetModificationTime(m_FileName.c_str());

    Storage::IStorageFile* pFile = m_pStorage->OpenFile(m_FileName.c_str());
    if (!pFile)
    {
        CLog::Printf(&g_Log, "EffectManager: can't open effect file %s\n", m_FileName.c_str());
        return false;
    }
    const int size = pFile->GetSize();
    // An empty file is not an error: it yields empty text, and so an empty name and no conditions.
    const void* pData = size > 0 ? pFile->GetData(size) : nullptr;
    if (pData)
        m_Text.assign(static_cast<const char*>(pData), static_cast<size_t>(size));
    // ReleaseData is called even when GetData returned null.
    pFile->ReleaseData();
    m_pStorage->CloseFile(pFile);
    // Only a non-empty file whose data could not be had is a read failure.
    if (size > 0 && !pData)
    {
        CLog::Printf(&g_Log, "EffectManager: can't read effect file %s\n", m_FileName.c_str());
        return false;
    }

    // Only the name and the condition are read; a document that breaks off
    // later (Lua blocks are not XML) still gives them.
    pugi::xml_document document;
    document.load_buffer(m_Text.data(), m_Text.size(), pugi::parse_default, pugi::encoding_auto);
    const pugi::xml_node root = document.first_child();
    m_Name = NodeText(root.child("Name"));
    if (m_Name.size() > MaxItemNameLength)
    {
        // No effect is named so; such a name must never reach the matcher.
        CLog::Printf(&g_Log, "EffectManager: effect file %s names its effect with %u characters, more than %u; "
                             "the effect is left out\n",
                     m_FileName.c_str(), static_cast<unsigned>(m_Name.size()), static_cast<unsigned>(MaxItemNameLength));
        m_Name.clear();
        // Only refused entries are skipped by FindEffect; a file that failed to open or read stays
        // in the index with an empty name and no conditions.
        m_bRefused = true;
        return false;
    }
    // Conditions keep document order and may repeat; an empty Texture element adds an empty name.
    for (pugi::xml_node texture : root.child("Condition").children("Texture"))
        m_Conditions.push_back(NodeText(texture));
    return true;
}

std::shared_ptr<Effect> EffectFile::GetEffect()
{
    // Built once per index entry; later calls return the same effect, even one whose load went
    // wrong.
    if (!m_pEffect)
    {
        m_pEffect = std::make_shared<Effect>();
        m_pEffect->GetMetaText().SetLuaState(m_pLuaState);
        m_pEffect->SetFileName(m_FileName);
        if (!m_pEffect->LoadMetaText(m_Text.data(), m_Text.size()))
        {
            EffectXmlLoader loader;
            // The XML loader's result is not checked: whatever it read into the effect is kept.
            loader.ParseEffectText(m_Text.data(), m_Text.size(), m_pEffect.get());
            if (!loader.m_Messages.empty())
            {
                CLog::Printf(&g_Log, "Messages on load effect file %s:\n", m_FileName.c_str());
                for (const std::string& message : loader.m_Messages)
                    CLog::Printf(&g_Log, "%s\n", message.c_str());
            }
        }
    }
    return m_pEffect;
}

EffectManager* EffectManager::GetInstance(Storage::IStorage* pStorage)
{
    // The storage argument matters only on the first call.
    if (!g_pEffectManager)
        g_pEffectManager = new EffectManager(pStorage);
    return g_pEffectManager;
}

EffectManager* EffectManager::PeekInstance()
{
    return g_pEffectManager;
}

void EffectManager::DestroyInstance()
{
    EffectManager* pManager = g_pEffectManager;
    // Cleared before the delete, so observers destroyed during it find no manager through
    // PeekInstance.
    g_pEffectManager = nullptr;
    delete pManager;
    // The materials' shared cube goes with the effects, before the device.
    ReleaseNormalizationCubeMap();
}

EffectManager::EffectManager(Storage::IStorage* pStorage) : m_pStorage(pStorage)
{
    SetupEffectLuaState(m_LuaState, pStorage);
}

EffectManager::~EffectManager()
{
    // The global is cleared only if it still points here, so deleting another instance leaves the
    // one in use.
    if (g_pEffectManager == this)
        g_pEffectManager = nullptr;
}

void EffectManager::LoadEffectFiles()
{
    // Built once: effects handed out point into the index.
    if (m_bIndexed)
        return;
    m_bIndexed = true;
    std::vector<std::string> names;
    m_pStorage->FindFiles(".*\\.xml", &names);
    for (const std::string& name : names)
    {
        std::unique_ptr<EffectFile> pFile(new EffectFile(m_pStorage, name, &m_LuaState));
        // The result is ignored, so unreadable files still take an index entry.
        pFile->ReadIndexEntry();
        m_Index.push_back(std::move(pFile));
    }
}

Effect* EffectManager::FindEffect(const std::vector<std::string>& maps, const char* pattern)
{
    LoadEffectFiles();
    std::regex expression;
    try
    {
        // A null pattern becomes the empty expression.
        expression.assign(pattern ? pattern : "", std::regex::ECMAScript);
    }
    catch (const std::regex_error&)
    {
        CLog::Printf(&g_Log, "EffectManager::FindEffect(): bad effect name pattern \"%s\"\n", pattern);
        return nullptr;
    }
    // The first matching entry in index order wins, and that order is FindFiles' order.
    for (const std::unique_ptr<EffectFile>& pFile : m_Index)
    {
        if (pFile->IsRefused())
            continue;
        bool bMatch = false;
        try
        {
            bMatch = MatchWhole(pFile->GetName(), expression);
        }
        catch (const std::regex_error&)
        {
            // A pathological pattern can exhaust the matcher: no match.
        }
        // The name must match the pattern and the maps must equal the conditions as multisets;
        // their order does not matter but their counts do.
        if (bMatch && SameNames(maps, pFile->GetConditions()))
            return pFile->GetEffect().get();
    }
    return nullptr;
}

Effect* EffectManager::FindCompiledMetaEffect(const CompiledEffectKey& key)
{
    auto found = m_Compiled.find(key);
    return found == m_Compiled.end() ? nullptr : found->second.get();
}

void EffectManager::AddCompiledMetaEffect(const std::string& fileName, const std::map<std::string, int32_t>& values,
                                          const Effect& effect)
{
    CompiledEffectKey key{fileName, values};
    // Any compiled effect already stored under the same file name and values is replaced by a
    // fresh copy of `effect`.
    m_Compiled[key].reset(new Effect(effect));
}
