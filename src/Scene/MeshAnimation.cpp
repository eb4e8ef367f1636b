// The morph-frame animation of geometry objects: its clock, its events and
// the blend of two key frames into the meshes.
#include <cmath>

#include "Engine/GeomObject.h"

// Finds the pair of key times that the clock is between and how far it is from the first to the
// second. The index is 0 and the blend is 0 before the start, when the time lies outside the keys,
// and when fewer than two keys exist. pBlend and pTime are optional; when the animation has not
// started, neither is written.
void MeshAnimation::GetFrame(int& index, float* pBlend, float* pTime)
{
    index = 0;
    if (!m_bStarted)
        return;

    const float T = static_cast<float>(m_Timer.GetTime());
    float local;
    // A loop count of -1 repeats the range without end.
    if (m_nLoopCount == -1)
    {
        local = std::fmod(T, m_fDuration);
    }
    else
    {
        // n counts the passes already finished. For example, a duration of 2, a clock of 5.5 and a
        // loop count of 3 give n = 2, so local is 1.5; with a loop count of 2 the passes are used
        // up.
        const float n = std::floor(T / m_fDuration);
        if (n < static_cast<float>(m_nLoopCount))
        {
            local = std::fmod(T, m_fDuration);
        }
        else
        {
            // The call that finds the loops used up stops the animation, but this frame still
            // reports the range's start or its end. Later calls return index 0 and write nothing.
            m_bStarted = false;
            local = m_bRewindWhenDone ? 0.0f : m_fDuration;
        }
    }
    // Key times include the range start. For example, a start of 1.0 and a local time of 0.5 give
    // t = 1.5.
    const float t = local + m_fStart;
    if (pTime)
        *pTime = t;

    float blend = 0.0f;
    const std::vector<float>& k = m_KeyTimes;
    const int N = static_cast<int>(k.size());
    if (N >= 2)
    {
        // A guess proportional to the time's place between the first and last
        // keys finds evenly spaced keys at once; keys that all share one time
        // give no place, and the search starts at the first.
        const float span = k[N - 1] - k[0];
        // With keys 0, 1, 2 and 3 (N = 4) and t = 1.5, the span is 3 and the guess is 1.5*3/3 =
        // 1.5. The search starts at i = 1, where 1 <= 1.5 <= 2 gives index 1 and blend 0.5.
        const double guess = span != 0.0f ? static_cast<double>(t - k[0]) * (N - 1) / span : 0.0;
        // This test also catches a NaN guess: a time before the first key, past the keys, or
        // undefined reports index 0 and blend 0.
        if (!(guess >= 0.0) || guess >= N)
        {
            index = 0;
        }
        else
        {
            int i = static_cast<int>(guess);
            // A guess in [N-1, N) puts t at or just past the last key, which reports the last
            // interval fully blended.
            if (i == N - 1)
            {
                index = N - 2;
                blend = 1.0f;
            }
            else
            {
                // The guess may land on either side of t, so the scan moves up from i or down from
                // i-1. If it finds no interval, index stays 0 and blend stays 0.
                const bool up = t >= k[i];
                if (!up)
                    --i;
                while (up ? i < N - 1 : i >= 0)
                {
                    if (k[i] <= t && t <= k[i + 1])
                    {
                        index = i;
                        const float interval = k[i + 1] - k[i];
                        // Keys that share a time make an interval of zero length, which blends 0
                        // rather than dividing by zero.
                        blend = interval != 0.0f ? (t - k[i]) / interval : 0.0f;
                        break;
                    }
                    i += up ? 1 : -1;
                }
            }
        }
    }
    if (pBlend)
        *pBlend = blend;
}

// Seconds are derived from the millisecond arguments. The call needs at least two key times and
// startMs < endMs; otherwise nothing changes, not even the buffer usage. The offset becomes the
// clock time, so an offset of 0 begins at the range start.
void GeomObject::StartMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t offsetMs, float speed, int loopCount,
                                    bool rewindWhenDone)
{
    if (m_MeshAnimation.m_KeyTimes.size() < 2 || startMs >= endMs)
        return;

    const float start = static_cast<float>(startMs) * 0.001f;
    const float end = static_cast<float>(endMs) * 0.001f;
    // Two different millisecond values can round to the same float. In that case the animation is
    // not started, but the object is still unfrozen and its buffers still become dynamic.
    if (start != end)
    {
        m_MeshAnimation.m_nLoopCount = loopCount;
        m_MeshAnimation.m_fStart = start;
        m_MeshAnimation.m_fDuration = end - start;
        m_MeshAnimation.m_Timer.SetSpeed(speed);
        m_MeshAnimation.m_bRewindWhenDone = rewindWhenDone;
        m_MeshAnimation.m_bStarted = true;
        m_MeshAnimation.m_Timer.SetTime(static_cast<float>(offsetMs) * 0.001f);
    }
    // UpdateAnimation does nothing for a static object, so the object must be unfrozen for the
    // morph to play.
    if (IsStatic())
        Unfreeze();
    // Morphing rewrites the vertex buffers every frame.
    for (const MeshPtr& pMesh : m_Meshes)
    {
        const std::shared_ptr<CManagedVertexBuffer>& pBuffer = pMesh->GetManagedVertexBuffer();
        // The buffer's existing usage flags are kept and the dynamic flag is added; a mesh without
        // a buffer gets the dynamic flag alone. SetVertexUsage also records this as the mesh's
        // usage override.
        const DWORD usage = pBuffer ? pBuffer->GetUsage() : 0;
        pMesh->SetVertexUsage(usage | D3DUSAGE_DYNAMIC);
    }
}

// Each call adds an event, so a duplicate fires once per copy. The time uses the frame's units,
// with the range start included. UpdateAnimation skips events outside the started range and events
// with an empty callback.
void GeomObject::AddMeshAnimationEvent(float time, const MeshAnimationCallback& callback, int userValue)
{
    m_Events.push_back(MeshAnimationEvent{time, callback, userValue});
}

void GeomObject::UpdateAnimation()
{
    if (IsStatic() || !m_MeshAnimation.IsStarted())
        return;

    int index = 0;
    float blend = 0.0f;
    float t = 0.0f;
    m_MeshAnimation.GetFrame(index, &blend, &t);

    // p is the time reported by the previous update.
    const float p = m_fLastEventTime;
    const float first = m_MeshAnimation.m_fStart;
    const float last = first + m_MeshAnimation.m_fDuration;
    // By index: a callback may add events.
    for (size_t i = 0; i < m_Events.size(); ++i)
    {
        const float e = m_Events[i].time;
        if (e < first || e > last || !m_Events[i].callback)
            continue;
        // An event fires when the clock moved forward past it (p < e <= t), or when the clock
        // wrapped back (t < p) and the event lies after p or at or before t; an event exactly at t
        // also fires. For example, with p = 1.8 and t = 0.3 after a wrap, events at 1.9 and 0.2
        // fire and one at 1.0 does not.
        const bool passed = (p < t && p < e && e <= t) || (t < p && (e > p || e <= t)) || e == t;
        if (passed)
        {
            // The event is copied before the call: a callback that adds events can reallocate
            // m_Events and leave a reference dangling.
            const MeshAnimationEvent event = m_Events[i];
            event.callback(event.userValue, this, t);
        }
    }
    m_fLastEventTime = t;

    // Blending needs morph frames at index and index+1; with fewer frames the blend is skipped,
    // but events still fire.
    if (index + 1 >= static_cast<int>(m_MorphFrames.size()))
        return;
    const MorphFrame& a = m_MorphFrames[index];
    const MorphFrame& b = m_MorphFrames[index + 1];
    // The frames and the object may hold different numbers of meshes; only the meshes common to
    // all three are blended.
    for (size_t i = 0; i < b.meshes.size() && i < a.meshes.size() && i < m_Meshes.size(); ++i)
        m_Meshes[i]->BlendMorphFrames(blend, *a.meshes[i], *b.meshes[i]);
}
