// The woodland's random call families.
#include "RandomSoundGroup.h"

#include "Engine/Object.h"
#include "Sound/SoundObject.h"
#include "Utils/Random.h"

CRandomSoundGroup::CRandomSoundGroup()
    : m_fMinDelay(0.0f), m_fMaxDelay(0.0f), m_nRepeatMin(1), m_nRepeatMax(1), m_nTimers(0)
{
}

// Takes effect at each chain's next rearm; SetNumSimultaneous reads the minimum, so the range has
// to be set before it.
void CRandomSoundGroup::SetDelayRange(float minSeconds, float maxSeconds)
{
    m_fMinDelay = minSeconds;
    m_fMaxDelay = maxSeconds;
}

void CRandomSoundGroup::SetMaxRepeat(int n)
{
    m_nRepeatMin = 1;
    m_nRepeatMax = n;
}

void CRandomSoundGroup::SetNumSimultaneous(int n)
{
    // A negative count from the tuning panel would ask for an impossible size.
    if (n < 0)
        n = 0;
    m_nTimers = n;
    m_Timers.resize(static_cast<size_t>(n), CLocalTimer(1.0f, 0.0f, GetGlobalTimer()));
    // Each timer starts between minus the shortest delay and 0, so every chain fires within that
    // delay, e.g. within 3 s for a range of 3 to 10 s.
    for (CLocalTimer& timer : m_Timers)
        timer.SetTime(-(RandomNext() / static_cast<float>(RandomMax) * m_fMinDelay));
}

void CRandomSoundGroup::AddPosition(Object* pObject)
{
    m_Positions.Add(pObject);
}

void CRandomSoundGroup::AddSound(SoundObject* pSound)
{
    m_Sounds.Add(pSound);
}

void CRandomSoundGroup::Update()
{
    if (m_Positions.GetCount() == 0 || m_Sounds.GetCount() == 0)
        return;

    for (CLocalTimer& timer : m_Timers)
    {
        // A chain fires once its time climbs above 0, and is then set back by a uniform draw
        // between the delays: a half-way draw on 3 to 10 s gives −6.5 s.
        if (timer.GetTime() <= 0.0)
            continue;
        timer.SetTime(-(RandomNext() / static_cast<float>(RandomMax) * (m_fMaxDelay - m_fMinDelay) + m_fMinDelay));
        SoundObject* pSound = m_Sounds.Select();
        Object* pPosition = m_Positions.Select();
        if (!pSound || !pPosition)
            continue;
        m_Active.emplace_back(pSound, pPosition);
        pSound->SetPosition(*pPosition->GetWorldPosition());
        // An empty range (a maximum below the minimum) plays once rather
        // than dividing by zero or by a negative count.
        int plays = m_nRepeatMin;
        if (m_nRepeatMax >= m_nRepeatMin)
            plays += RandomNext() % (m_nRepeatMax - m_nRepeatMin + 1);
        pSound->PlayBuffer(plays);
    }

    // Compacts in place, keeping the order: a pair stays while its sound has a buffer and is
    // playing, and its sound is moved to the object's current position.
    size_t kept = 0;
    for (size_t i = 0; i < m_Active.size(); ++i)
    {
        SoundObject* pSound = m_Active[i].first;
        if (!pSound->GetBuffer() || !pSound->IsPlaying())
            continue;
        pSound->SetPosition(*m_Active[i].second->GetWorldPosition());
        m_Active[kept++] = m_Active[i];
    }
    m_Active.resize(kept);
}
