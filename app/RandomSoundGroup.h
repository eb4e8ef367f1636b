// One family of short woodland calls (woodpecker, cuckoo, birds, crickets):
// its sounds, the scene objects they may call from, and independent trigger
// chains. When a chain's timer runs out, the group picks one of its least-used
// sounds and one of its least-used positions, moves the sound there and plays
// it a random number of times; a playing sound follows its position object.
//
// Neither the sounds (the frame's) nor the objects (the scene's) are owned.
// Every draw comes from the system's generator. Window thread only.
#pragma once

#include <utility>
#include <vector>

#include "RandomSelector.h"
#include "Utils/Timer.h"

class Object;
class SoundObject;

class CRandomSoundGroup
{
public:
    CRandomSoundGroup();

    void SetDelayRange(float minSeconds, float maxSeconds);
    // Plays 1 to n times per trigger; below 1 every trigger plays once.
    void SetMaxRepeat(int n);
    // n chains (below 0 counts as 0), each restarted to fire within the
    // shortest delay.
    void SetNumSimultaneous(int n);
    void AddPosition(Object* pObject);
    void AddSound(SoundObject* pSound);
    int GetSoundCount() const { return static_cast<int>(m_Sounds.GetCount()); }
    SoundObject* GetSound(int index) { return m_Sounds.GetItem(static_cast<size_t>(index)); }

    // Once per frame: fires the chains whose time has come, then keeps the
    // playing sounds on their objects and forgets the ones that ended.
    void Update();

    // In this order.
    float m_fMinDelay;
    float m_fMaxDelay;
    int m_nRepeatMin;
    int m_nRepeatMax;
    int m_nTimers;
    std::vector<CLocalTimer> m_Timers;
    std::vector<std::pair<SoundObject*, Object*>> m_Active;
    CRandomSelector<Object*> m_Positions;
    CRandomSelector<SoundObject*> m_Sounds;
};
