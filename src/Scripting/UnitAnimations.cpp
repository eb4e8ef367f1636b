// What the unit adds to its animation controller: registration for its own
// objects, starts that remember the last one (to resume it after a
// collision block), the collision animation, animations whose speed follows
// the unit's, and the animation set that drives the unit's speed.
#include <cmath>
#include <cstdint>

#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Graphics/DebugInfo.h"
#include "Scripting/Unit.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

namespace
{
// RGBA colour used for every text line this file adds to the debug overlay.
const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The columns of the units' texts on the overlay, process-wide.
int s_nNextDebugColumn = 10;
}  // namespace

int32_t CUnit::CyclesToLoopMode(float cycles)
{
    // Truncated toward zero; what no int32 holds saturates (NaN: 0).
    if (!(cycles == cycles))
        return 0;
    // 2147483647.0f rounds to 2^31 as a float, so this also catches values the cast below could
    // not hold.
    if (cycles >= 2147483647.0f)
        return INT32_MAX;
    // -2147483648.0f is exactly INT32_MIN, so anything at or below it returns that limit instead
    // of reaching the cast.
    if (cycles <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(cycles);
}

// Registers a skeletal animation on the unit's controller, with both bounds passed through
// CyclesToLoopMode and bound to the unit's scene, the named bone object and the named mesh.
void CUnit::AddSkeletalAnimation(const std::string& name, const std::string& boneObjectName,
                                 const std::string& meshName, float start, float end)
{
    m_pAnimationController->AddSkeletalAnimation(name, CyclesToLoopMode(start), CyclesToLoopMode(end), m_pScene,
                                                 boneObjectName, meshName);
}

// The same conversion, bound to the unit's own mesh.
void CUnit::AddMeshAnimation(const std::string& name, float start, float end)
{
    m_pAnimationController->AddMeshAnimation(name, m_pMesh, CyclesToLoopMode(start), CyclesToLoopMode(end));
}

// Bound to m_pRootDummy through the controller's generic AddAnimation.
void CUnit::AddMatrixAnimation(const std::string& name, float start, float end)
{
    m_pAnimationController->AddAnimation(name, m_pRootDummy, CyclesToLoopMode(start), CyclesToLoopMode(end));
}

// Starts with no blending and, only on success, records the parameters in m_LastUnblockedAnimation
// so UpdateCollisionAnimation can restart it after a block. A failure logs and leaves the earlier
// record in place.
bool CUnit::StartUnblockedAnimation(const std::string& name, float cycles, bool startChild, bool resetOnEnd)
{
    const int32_t loopMode = CyclesToLoopMode(cycles);
    if (!m_pAnimationController->Start(name, loopMode, startChild, resetOnEnd, 0.0f))
    {
        CLog::Printf(&g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_Name.c_str());
        return false;
    }
    m_LastUnblockedAnimation = AnimationStartParams(name, loopMode, startChild, resetOnEnd, 0.0f);
    return true;
}

// Blended start: StartBlended takes the blend time first and the 0.0f offset before the flags,
// unlike Start. The stored record keeps blendTime, so a later resume blends the same way.
bool CUnit::StartUnblockedAnimationBlending(const std::string& name, float cycles, float blendTime, bool startChild,
                                            bool resetOnEnd)
{
    const int32_t loopMode = CyclesToLoopMode(cycles);
    if (!m_pAnimationController->StartBlended(blendTime, name, loopMode, 0.0f, startChild, resetOnEnd))
    {
        CLog::Printf(&g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_Name.c_str());
        return false;
    }
    m_LastUnblockedAnimation = AnimationStartParams(name, loopMode, startChild, resetOnEnd, blendTime);
    return true;
}

// Only stores the parameters and enables the feature. Nothing plays until UpdateCollisionAnimation
// sees a block, and SetUseAnimationSet(true) disables it again.
void CUnit::SetCollisionAnimation(const std::string& name, float cycles, float blendTime, bool startChild,
                                  bool resetOnEnd)
{
    m_CollisionAnimation = AnimationStartParams(name, CyclesToLoopMode(cycles), startChild, resetOnEnd, blendTime);
    m_bCollisionAnimationEnabled = true;
}

// Does nothing unless the collision animation is enabled and the unit is either blocked or owes a
// restore.
void CUnit::UpdateCollisionAnimation()
{
    if (!(m_bBlockedByCollision || m_bRestoreUnblockedAnimation) || !m_bCollisionAnimationEnabled)
        return;
    // A pending restore wins. It restarts the last unblocked animation once and clears the flag,
    // so even a still-blocked unit gets no collision animation in this call. Otherwise the
    // collision animation is started only if it is not already running, so it is not restarted
    // every update.
    if (m_bRestoreUnblockedAnimation)
    {
        m_pAnimationController->StartWithParams(m_LastUnblockedAnimation);
        m_bRestoreUnblockedAnimation = false;
    }
    else if (!m_pAnimationController->IsAnimationStarted(m_CollisionAnimation.name))
        m_pAnimationController->StartWithParams(m_CollisionAnimation);
}

// Ties a registered animation's playback speed to the unit's speed. baseSpeed is the unit speed at
// which the animation plays at speed 1.
void CUnit::AddSpeedDependentAnimation(float baseSpeed, const std::string& name)
{
    // Written as a negated comparison so NaN is rejected along with zero and negatives.
    if (!(baseSpeed > 0.0f))
    {
        CLog::Printf(&g_Log, "Failed to add speed dependent animation, unit speed must be > 0.\n");
        return;
    }
    // Keeps the later division away from tiny divisors, so 0.0004 becomes 0.001.
    if (baseSpeed <= 0.001f)
        baseSpeed = 0.001f;
    AnimationEntry* pEntry = m_pAnimationController->FindAnimation(name);
    if (!pEntry)
    {
        CLog::Printf(&g_Log, "Failed to add speed dependent animation, no animation with name %s at unit %s.\n",
                     name.c_str(), m_Name.c_str());
        return;
    }
    // Adding an already linked animation again only updates its base speed, so each entry appears
    // at most once.
    for (SpeedDependentAnimation& entry : m_SpeedDependentAnimations)
        if (entry.animation == pEntry)
        {
            entry.baseSpeed = baseSpeed;
            return;
        }
    m_SpeedDependentAnimations.push_back({pEntry, baseSpeed});
}

// Example: m_fSpeed 3, baseSpeed 1.5 and m_fScale 2 give 3 / 1.5 / 2 = 1.0.
void CUnit::UpdateSpeedDependentAnimations()
{
    for (SpeedDependentAnimation& entry : m_SpeedDependentAnimations)
    {
        float s = m_fSpeed / entry.baseSpeed;
        // A non-positive scale is ignored rather than divided by.
        if (m_fScale > 0.0f)
            s /= m_fScale;
        // The running animation takes it at once.
        m_pAnimationController->SetEntrySpeed(entry.animation, s);
    }
}

// Turning the set on switches the collision animation off, and turning it off does not re-enable
// it.
void CUnit::SetUseAnimationSet(bool use)
{
    m_bUseAnimationSet = use;
    if (use)
        m_bCollisionAnimationEnabled = false;
}

// Only names the controller already holds are appended. Duplicates are allowed, and every append
// rewinds the position to the first entry.
void CUnit::AddAnimationToSet(const std::string& name)
{
    if (!m_pAnimationController->FindAnimation(name))
    {
        CLog::Printf(&g_Log, "Error at CUnit::AddAnimationToSet failed to add animation %s to set,\n", name.c_str());
        CLog::Printf(&g_Log, " animation with given name was not added to controller\n");
        return;
    }
    m_AnimationSet.push_back(name);
    m_nSetPosition = 0;
}

void CUnit::ClearAnimationSet()
{
    m_AnimationSet.clear();
    m_nSetPosition = 0;
}

// Switching the mode also rewinds to the first entry.
void CUnit::SetAnimationSetLoop(bool loop)
{
    m_bAnimationSetLoop = loop;
    m_nSetPosition = 0;
}

// Stores or overwrites the range that UpdateAnimationSet interpolates over the animation's
// progress.
void CUnit::AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed)
{
    m_SetSpeedRanges[name] = {startSpeed, endSpeed};
}

// Counts the run of equal names starting at the current position. With set [walk, walk, run] at
// position 0, "walk" gives 2 and "run" gives 0.
int CUnit::GetNumAnimationsInSetName(const std::string& name) const
{
    int count = 0;
    for (size_t i = m_nSetPosition; i < m_AnimationSet.size() && m_AnimationSet[i] == name; ++i)
        ++count;
    return count;
}

// Returns an empty string when the set is empty or the position is past its end.
std::string CUnit::GetCurrentSetAnimation() const
{
    return m_nSetPosition < m_AnimationSet.size() ? m_AnimationSet[m_nSetPosition] : std::string();
}

// A looping set advances and wraps to 0 after its last entry. A non-looping set consumes its front
// entry, so the current entry is always the first. Returns the new current name, which is empty
// once everything is consumed.
std::string CUnit::NextSetAnimation()
{
    if (m_bAnimationSetLoop)
    {
        if (m_nSetPosition + 1 >= m_AnimationSet.size())
            m_nSetPosition = 0;
        else
            ++m_nSetPosition;
    }
    else if (!m_AnimationSet.empty())
    {
        m_AnimationSet.erase(m_AnimationSet.begin());
        m_nSetPosition = 0;
    }
    return GetCurrentSetAnimation();
}

// Each frame this keeps the current set entry playing. When that entry ends, it hands over to the
// next entry with the leftover time, then sets m_fSpeed from the entry's range.
void CUnit::UpdateAnimationSet()
{
    if (!m_bUseAnimationSet || m_AnimationSet.empty())
        return;
    AnimationController& controller = *m_pAnimationController;
    std::string name = GetCurrentSetAnimation();
    // An entry taken off the controller stalls the set here.
    AnimationEntry* pEntry = controller.FindAnimation(name);
    if (!pEntry)
        return;
    const float dt = FrameTime();
    // While the entry runs, the remaining time is length × (1 − progress). For example, length 2
    // at progress 0.9 leaves 0.2, so a 0.25 frame starts the next entry 0.05 in, scaled by that
    // entry's speed.
    if (controller.GetCurrent() && controller.IsEntryStarted(pEntry, false))
    {
        const float length = controller.GetAnimationLength(name);
        const float progress = controller.GetAnimationProgress(name);
        const float remaining = length - progress * length;
        if (dt > remaining)
        {
            // It ends within this frame: the next one takes the rest of it.
            m_bSetAnimationStarted = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
            const AnimationEntry* pNext = controller.FindAnimation(name);
            m_CurrentSetAnimation = AnimationStartParams(name, (dt - remaining) * (pNext ? pNext->speed : 1.0f));
            controller.StartWithParams(m_CurrentSetAnimation);
            m_bSetAnimationStarted = true;
        }
    }
    else
    {
        // The entry is not running, so either this is its first start, at offset 0, or the
        // previous entry finished between frames.
        float offset = 0.0f;
        if (m_bSetAnimationStarted)
        {
            // The previous one ended unseen: carry what ran past its end.
            const float elapsed = controller.GetTime() - m_CurrentSetAnimation.startedAt;
            // The offset is the time run past the finished entry's length plus this frame, both
            // scaled by the finished entry's speed.
            offset = (elapsed - controller.GetAnimationLength(name)) * pEntry->speed + dt * pEntry->speed;
            m_bSetAnimationStarted = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
        }
        m_CurrentSetAnimation = AnimationStartParams(name, offset);
        controller.StartWithParams(m_CurrentSetAnimation);
        m_bSetAnimationStarted = true;
    }

    // The set drives the unit's speed; without a range the unit stands.
    const float progress = controller.GetAnimationProgress(name);
    // operator[] inserts a default range for a name that never got one.
    const SetAnimationSpeedRange& range = m_SetSpeedRanges[name];
    // Linear blend: a range of 1 to 3 at progress 0.25 gives 1.5.
    const float speed = (1.0f - progress) * range.startSpeed + progress * range.endSpeed;
    m_fSpeed = speed > 0.0f ? speed : 0.0f;

    if (!m_bOutputDebugInfo)
        return;
    CDebugInfo* pOverlay = CDebugInfo::GetInstance();
    // The column is assigned on first use and then fixed for this unit.
    const unsigned x = static_cast<unsigned>(GetDebugColumn());
    pOverlay->AddText(x, 90, m_Name, White, false);
    // The C runtime's own printf, which the attribute assumes, lacks %zd;
    // the formatting in use has it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    pOverlay->AddText(x, 100, FormatString("Num animations in set: %zd", m_AnimationSet.size()), White, false);
#pragma GCC diagnostic pop
    std::string bar = "[[[";
    // Because of the <= comparison, progress 0.5 fills 51 of the 100 cells.
    const int filled = static_cast<int>(progress * 100.0f);
    for (int i = 0; i < 100; ++i)
        bar += i <= filled ? '|' : ' ';
    bar += "]]]";
    pOverlay->AddText(x, 110, FormatString("%s, progress: %s", name.c_str(), bar.c_str()), White, false);
    for (size_t i = 0; i < m_AnimationSet.size(); ++i)
    {
        const AnimationEntry* pSetEntry = controller.FindAnimation(m_AnimationSet[i]);
        // Each set entry gets its own row, starting at 130 and 10 units apart. Entries the
        // controller lacks show speed 0.
        pOverlay->AddText(x, static_cast<unsigned>(130 + 10 * i),
                          FormatString("%s (%f)", m_AnimationSet[i].c_str(), pSetEntry ? pSetEntry->speed : 0.0),
                          White, false);
    }
}

// The first unit to ask gets 310, the next 640 and so on, because the shared counter advances by
// 330.
int CUnit::GetDebugColumn()
{
    if (m_nDebugColumn < 0)
    {
        m_nDebugColumn = s_nNextDebugColumn + 300;
        s_nNextDebugColumn += 330;
    }
    return m_nDebugColumn;
}
