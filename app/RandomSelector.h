// Picks among its items at random without favourites: every item keeps a use
// count, a pick is uniform among the items used least often, and the previous
// pick is left out unless it is the only item. Over time every item is used
// equally often, and consecutive picks differ.
//
//     CRandomSelector<SoundObject*> sounds;       // value-initialised
//     sounds.Add(pBird1); sounds.Add(pBird2);    // all items while loading
//     SoundObject* pNext = sounds.Select();      // every time one is wanted
//
// Items are copied in (pointers are not owned) and never removed. The
// candidate list is one static per item type, and the draws come from the
// system's generator (RandomNext): window thread only. A pick allocates
// nothing once the vectors have reached their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Utils/Random.h"

template <class T>
class CRandomSelector
{
public:
    // Appends the item with a use count 0 and forgets the previous pick.
    // Makes room for a pick's work too: picks never allocate.
    void Add(const T& item)
    {
        m_Items.push_back(item);
        m_UseCounts.push_back(0);
        m_iLastIndex = -1;
        m_Excluded.reserve(1);
        Candidates().reserve(m_Items.size());
    }

    // Chooses, counts the use and remembers the pick. Without items nothing
    // is counted and the type's default item comes back (a value-initialised
    // T: a null pointer, or what T's own constructor gives).
    T& Select()
    {
        const int32_t i = ChooseIndex();
        if (i >= 0 && static_cast<size_t>(i) < m_UseCounts.size())
            ++m_UseCounts[i];
        if (i >= 0 && static_cast<size_t>(i) < m_Items.size())
            return m_Items[i];
        return DefaultItem();
    }

    // Select without the answer.
    void SelectNext() { Select(); }

    // Chooses as Select and remembers the pick, without counting it; the
    // previous pick unchanged when there are no items.
    int32_t ChooseIndex()
    {
        if (!m_Items.empty())
        {
            const std::vector<int32_t>& candidates = GetLeastUsedIndices();
            const uint32_t draw = static_cast<uint32_t>(RandomNext());
            if (!candidates.empty())
                m_iLastIndex = candidates[draw % static_cast<uint32_t>(candidates.size())];
            else
                m_iLastIndex = static_cast<int32_t>(draw % static_cast<uint32_t>(m_Items.size()));
        }
        return m_iLastIndex;
    }

    // The indices, ascending, of the items used least often apart from the
    // previous pick (whose own count plays no part), or the previous pick
    // alone when nothing else is left. Valid until the next call for any
    // selector of the same T.
    std::vector<int32_t>& GetLeastUsedIndices()
    {
        std::vector<int32_t>& candidates = Candidates();
        // Pushed and popped rather than a list built per call: no allocation.
        m_Excluded.push_back(m_iLastIndex);
        candidates.clear();
        int32_t minimum = 2147483647;
        for (size_t i = 0; i < m_UseCounts.size(); ++i)
        {
            if (IsExcluded(static_cast<int32_t>(i)))
                continue;
            const int32_t count = m_UseCounts[i];
            if (count < minimum)
            {
                minimum = count;
                candidates.clear();
                candidates.push_back(static_cast<int32_t>(i));
            }
            else if (count == minimum)
            {
                candidates.push_back(static_cast<int32_t>(i));
            }
        }
        if (candidates.empty() && m_iLastIndex >= 0)
            candidates.push_back(m_iLastIndex);
        m_Excluded.pop_back();
        return candidates;
    }

    size_t GetCount() const { return m_Items.size(); }
    T& GetItem(size_t index) { return m_Items[index]; }
    const T& GetItem(size_t index) const { return m_Items[index]; }
    int32_t GetUseCount(size_t index) const { return m_UseCounts[index]; }
    int32_t GetLastIndex() const { return m_iLastIndex; }

    // What a selector without a valid pick answers, shared by every selector
    // of the type.
    static T& DefaultItem()
    {
        static T item{};
        return item;
    }

    // In this order; all empty or zero as constructed.
    std::vector<T> m_Items;
    std::vector<int32_t> m_UseCounts;
    // The previous pick: -1 after every Add, 0 before the first.
    int32_t m_iLastIndex = 0;
    // The previous pick while the candidates are built, else empty.
    std::vector<int32_t> m_Excluded;

private:
    bool IsExcluded(int32_t index) const
    {
        for (int32_t excluded : m_Excluded)
            if (excluded == index)
                return true;
        return false;
    }

    // One list per T, made on first use and kept for the program's life, so
    // its capacity is reused.
    static std::vector<int32_t>& Candidates()
    {
        static std::vector<int32_t> list;
        return list;
    }
};
