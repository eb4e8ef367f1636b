// The typed settings tree: named items, each a float, an int, a string or a
// branch holding a further Node, addressed by "/"-separated paths.
//
// Both programs keep the user's settings in it and store it in the registry
// under the product key: one key per Node, one REG_SZ value per item, written
// as the type number, a colon, a blank and the value ("1: 0.500000",
// "2: -3", "3: en"), and one sub-key per branch. Loading merges over what the
// tree already holds, which is how the built-in defaults survive values that
// were never stored.
//
//     Node settings;
//     settings.GetValue("GammaControl") = Node::Value(50);          // a default
//     settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, ProductKey);    // stored values win
//     int gamma = settings.GetValue("GammaControl").GetInt();
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>

class Node
{
public:
    // The number is also the type prefix of the stored text.
    enum ValueType
    {
        TypeBranch = 0,
        TypeFloat = 1,
        TypeInt = 2,
        TypeString = 3,
        TypeUndefined = 4,  // made by a lookup and never assigned
    };

    // Thrown by GetValue when a path runs through an item that is not a branch.
    class KeyNotFound : public std::exception
    {
    public:
        const char* what() const noexcept override { return "Node::KeyNotFound"; }
    };

    // One item. Only the field of its type is meaningful; the others stay zero
    // or empty, and every accessor of another type answers zero or empty (an
    // int item never reads as a float, nor a float as an int).
    //
    // A branch's child is shared by copies of the value: copying copies the
    // pointer, never the subtree. A value never deletes a node it was handed
    // as a plain pointer (one on the stack, or one its owner still holds);
    // a node handed over as a unique_ptr, and every branch the tree makes
    // itself, lives as long as any copy of the value.
    class Value
    {
    public:
        Value() = default;
        Value(int value) : m_nValue(value), m_Type(TypeInt) {}
        Value(float value) : m_fValue(value), m_Type(TypeFloat) {}
        Value(const std::string& value) : m_strValue(value), m_Type(TypeString) {}
        Value(const char* value) : m_strValue(value ? value : ""), m_Type(TypeString) {}
        // Refers to a node that its owner keeps alive as long as the value.
        Value(Node* pChild) : m_pChild(pChild, [](Node*) {}), m_Type(TypeBranch) {}
        // Takes the node over.
        Value(std::unique_ptr<Node> pChild) : m_pChild(std::move(pChild)), m_Type(TypeBranch) {}

        ValueType GetType() const { return m_Type; }
        int GetInt() const { return m_Type == TypeInt ? m_nValue : 0; }
        unsigned GetUInt() const { return static_cast<unsigned>(GetInt()); }
        long GetLong() const { return GetInt(); }
        bool GetBool() const { return GetInt() != 0; }
        float GetFloat() const { return m_Type == TypeFloat ? m_fValue : 0.0f; }
        std::string GetString() const { return m_Type == TypeString ? m_strValue : std::string(); }
        Node* GetNode() const { return m_Type == TypeBranch ? m_pChild.get() : nullptr; }

    private:
        std::shared_ptr<Node> m_pChild;
        float m_fValue = 0.0f;
        int m_nValue = 0;
        std::string m_strValue;
        ValueType m_Type = TypeUndefined;
    };

    typedef std::map<std::string, Value> ItemMap;

    Node();
    ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The item at the path, made when missing: a missing last name becomes an
    // undefined item, a missing name before it a new branch. Assign a Value to
    // the result to store a setting. Throws KeyNotFound when the path runs
    // through an item that is not a branch.
    Value& GetValue(const std::string& path);
    // The item at the path unless it is undefined, else the item at the
    // fallback path (the first path's item exists afterwards either way).
    Value& GetValueOr(const std::string& path, const std::string& fallbackPath);
    // True when the item at the path exists with that type; makes nothing and
    // throws nothing.
    bool HasValue(const std::string& path, ValueType type) const;

    const ItemMap& GetItems() const { return m_Items; }

    // The deepest an item lies below the tree it is loaded into from the
    // registry (an item of the tree itself lies at 1): reading a key and
    // taking a tree apart recurse per level, and a hostile key must not
    // exhaust the stack. (A file's lines of at most 199 characters bound
    // its paths.)
    static const int MaxDepth = 64;
    // A settings file is a few kilobytes; a larger one is refused whole.
    static const int64_t MaxFileSize = 4 << 20;

    // Writes the tree under the sub-key (created when needed); values and
    // sub-keys the tree does not hold stay untouched. False at the first
    // registry call that fails.
    bool SaveToRegistry(HKEY hParent, const std::string& subKey) const;
    // Merges what is stored under the sub-key into the tree. A value that is
    // not one of this store's typed texts is skipped, with one log line when
    // it looks meant for the store; the others still load. So is a sub-key
    // whose name the ANSI code page cannot hold, and whatever lies deeper
    // than MaxDepth. False when the key or one of its sub-keys cannot be
    // read; what merged so far stays.
    bool LoadFromRegistry(HKEY hParent, const std::string& subKey);

    // A text form: for every item that is not a branch, depth first in name
    // order, its full path, its type and its value on lines of their own.
    bool SaveToFile(const std::string& path) const;
    bool LoadFromFile(const std::string& path);

    // The stored text of a float: "%f" when that reads back to the same float,
    // else enough digits that it does (so small values do not come back as 0).
    static std::string FormatFloat(float value);

private:
    // The item's typed text for the registry; false for items that are not stored.
    static bool FormatStoredText(const Value& value, std::string* pText);
    // Parses one stored value; false with the reason when it is not one.
    static bool ParseStoredText(const std::string& text, Value* pValue, const char** pReason);

    void SaveItemsToFile(const std::string& prefix, std::string* pText) const;
    // Loads a key whose items lie at the given depth.
    bool LoadKey(HKEY hParent, const std::string& subKey, int depth);

    ItemMap m_Items;
    bool m_bWow64;
};
