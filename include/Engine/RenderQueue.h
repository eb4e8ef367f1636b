// The render queue draws a frame's independently sortable pieces (parts) in
// the order the parts choose themselves each frame: every part recomputes its
// two sort keys, the queue sorts by the integer key and then the float key,
// and draws. A drawable thing offers its parts through RenderQueueObject.
// The queue holds pointers only: a part must be removed before it is
// destroyed. Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RenderQueueObjectPart
{
public:
    virtual void Render() = 0;
    // Recomputes both keys for the coming sort.
    virtual void UpdateSortKey() = 0;
    virtual ~RenderQueueObjectPart() = default;

    int32_t GetSortKey() const { return m_nSortKey; }
    float GetSortKeyFloat() const { return m_fSortKey; }

protected:
    int32_t m_nSortKey = 0;
    float m_fSortKey = 0.0f;
};

class RenderQueueObject
{
public:
    virtual int GetPartCount() = 0;
    virtual RenderQueueObjectPart* GetPart(int index) = 0;
    virtual ~RenderQueueObject() = default;
};

class RenderQueue
{
public:
    // Appends the object's parts (the count is asked again after each part);
    // returns how many were appended.
    int Add(RenderQueueObject* pObject);
    // Removes one queued copy of each of the object's parts, keeping the
    // order of the others; parts not queued are skipped.
    void Remove(RenderQueueObject* pObject);
    // Updates every key, sorts in place (the order stays for the next frame)
    // and draws every part. Allocates nothing.
    void Render();

    size_t GetPartCount() const { return m_Parts.size(); }
    RenderQueueObjectPart* GetPart(size_t index) const { return m_Parts[index]; }

private:
    std::vector<RenderQueueObjectPart*> m_Parts;
};
