// The effect manager: which effect a material draws with. Materials name no
// effect; they list the texture maps they have and a pattern for effect names,
// and the manager answers with the first effect file of the storage whose name
// matches and whose condition is exactly those maps, loading it on first
// choice. It also owns the one Lua state of the meta effects, the cache of
// meta effects compiled for particular variable values, and the registry of
// the objects told when an effect changes.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Effects/LuaState.h"
#include "Engine/Effect.h"

namespace Storage
{
class IStorage;
}

// Told when an effect it may use has changed. Registers with the manager for
// its whole life.
class EffectUpdateObserver
{
public:
    EffectUpdateObserver();
    virtual ~EffectUpdateObserver();
    EffectUpdateObserver(const EffectUpdateObserver&);
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }

    virtual void OnEffectUpdated(std::shared_ptr<Effect> pEffect) = 0;
};

class EffectUpdateManager
{
public:
    virtual ~EffectUpdateManager() = default;

    // Appends; an observer registered twice is listed twice.
    virtual void Register(EffectUpdateObserver* pObserver);
    // Removes every entry of the observer.
    virtual void Unregister(EffectUpdateObserver* pObserver);
    // Calls every listed observer in list order.
    virtual void NotifyObservers(std::shared_ptr<Effect> pEffect);

    const std::list<EffectUpdateObserver*>& GetObservers() const { return m_Observers; }

private:
    std::list<EffectUpdateObserver*> m_Observers;
};

// The key of a compiled meta-effect variant: the effect's file name and the
// values its Lua blocks read. Ordered by file name, then by the pairs.
struct CompiledEffectKey
{
    std::string m_FileName;
    std::map<std::string, int32_t> m_Values;

    bool operator<(const CompiledEffectKey& other) const
    {
        if (m_FileName != other.m_FileName)
            return m_FileName < other.m_FileName;
        return m_Values < other.m_Values;
    }
};

// One entry of the index: an effect file's declared name and condition, read
// without building the effect, and the effect once it has been chosen. The
// entry keeps its own copy of the file's text, so that the file can be closed
// at once (a file of a storage that is later taken out of the main storage
// stays usable).
class EffectFile
{
public:
    EffectFile(Storage::IStorage* pStorage, const std::string& fileName, CLuaState* pLuaState);

    // Reads the file again: its text, its "Name" and its "Condition" textures.
    // Parse errors are not reported: whatever was read before them is used.
    // False when the file cannot be opened or read, or when its name is
    // longer than any item's (one log line; the entry is refused and never
    // chosen).
    bool ReadIndexEntry();
    // The effect, built from the text on the first call and kept.
    std::shared_ptr<Effect> GetEffect();

    const std::string& GetFileName() const { return m_FileName; }
    const std::string& GetName() const { return m_Name; }
    const std::vector<std::string>& GetConditions() const { return m_Conditions; }
    bool IsLoaded() const { return m_pEffect != nullptr; }
    bool IsRefused() const { return m_bRefused; }
    // Seconds since 1970 of the file's last change; 0 for resource items.
    int64_t GetModificationTime() const { return m_ModificationTime; }

private:
    Storage::IStorage* m_pStorage;
    CLuaState* m_pLuaState;
    std::string m_FileName;
    std::string m_Name;
    std::vector<std::string> m_Conditions;
    std::shared_ptr<Effect> m_pEffect;
    std::string m_Text;
    int64_t m_ModificationTime = 0;
    bool m_bRefused = false;
};

class EffectManager : public EffectUpdateManager
{
public:
    // The one manager, made on first use over the given storage (callers pass
    // the main storage).
    static EffectManager* GetInstance(Storage::IStorage* pStorage);
    // The manager if it exists, without making it.
    static EffectManager* PeekInstance();
    // Shutdown: deletes the manager with every effect, compiled variant and
    // shader it holds, and releases the materials' normalization cube map.
    // Runs after the scene and its materials are gone and before the device
    // is released.
    static void DestroyInstance();

    explicit EffectManager(Storage::IStorage* pStorage);
    ~EffectManager() override;
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    // The first indexed effect whose whole name matches `pattern` (ECMAScript)
    // and whose condition holds exactly the names of `maps`, in any order;
    // null when none does or the pattern does not compile. The index is built
    // on the first call.
    Effect* FindEffect(const std::vector<std::string>& maps, const char* pattern);
    // Indexes every ".xml" file of the storage, in listing order, the first
    // time it is called.
    void LoadEffectFiles();

    Effect* FindCompiledMetaEffect(const CompiledEffectKey& key);
    // Stores a copy of `effect`; the caller adds only keys it did not find.
    void AddCompiledMetaEffect(const std::string& fileName, const std::map<std::string, int32_t>& values,
                               const Effect& effect);

    CLuaState& GetLuaState() { return m_LuaState; }
    const std::vector<std::unique_ptr<EffectFile>>& GetIndex() const { return m_Index; }
    bool IsIndexed() const { return m_bIndexed; }
    size_t GetCompiledMetaEffectCount() const { return m_Compiled.size(); }

private:
    std::vector<std::unique_ptr<EffectFile>> m_Index;
    bool m_bIndexed = false;
    Storage::IStorage* m_pStorage;
    CLuaState m_LuaState;
    std::map<CompiledEffectKey, std::unique_ptr<Effect>> m_Compiled;
};
