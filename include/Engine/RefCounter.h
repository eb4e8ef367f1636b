// Intrusive reference count of objects shared by several holders (meshes,
// managed textures). Holders keep such objects in boost::intrusive_ptr; the
// holder that gives back the last reference deletes the object through its
// virtual destructor. Not atomic: every holder runs on the window thread.
#pragma once

#include <cstdint>

class RefCounter
{
public:
    RefCounter() = default;
    virtual ~RefCounter() = default;

    // A copy is a new object with holders of its own.
    RefCounter(const RefCounter&) : m_nRefCount(0) {}
    RefCounter& operator=(const RefCounter&) { return *this; }

    int32_t GetRefCount() const { return m_nRefCount; }

    friend void intrusive_ptr_add_ref(RefCounter* pObject) { ++pObject->m_nRefCount; }
    friend void intrusive_ptr_release(RefCounter* pObject)
    {
        if (--pObject->m_nRefCount == 0)
            delete pObject;
    }

private:
    int32_t m_nRefCount = 0;
};
