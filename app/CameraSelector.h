// The camera tour: the pack's cameras sorted into numbered groups, visited
// group after group (1, 2, ..., back to 1); inside a group a least-used camera
// other than the group's previous one. Each camera stays on screen for the
// seconds its name gives while its own keyframed path plays; the picture
// fades in from black after a switch and out to black before the next one.
//
// Tour cameras are named "Camera<group>_<seconds>", optionally followed by
// "c<loop seconds>" (the path slowed down to that loop, entered at a random
// point and resumed where it left), then anything:
//     "Camera02_30_07"      group 2, 30 s on screen, the whole path in 30 s
//     "Camera01_30c600_01"  group 1, 30 s on screen, a 600 s loop
//
// Each frame: Update (switches when the show time has run out, answers the
// camera to make current), then GetFade. The timers follow the global timer,
// so pausing the program pauses the tour. Cameras are never owned.
// Window thread only (the selectors share one candidate list per type).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RandomSelector.h"
#include "Utils/Timer.h"

class Camera;

// One camera of the tour, copied by value. Built with no arguments it is the
// default entry: no camera, speed 1, 10 s, group 1, never used, no random start.
struct TCameraInfo
{
    Camera* m_pCamera = nullptr;
    // Animation seconds per real second.
    float m_fSpeed = 1.0f;
    // Seconds on screen.
    float m_fShowTime = 10.0f;
    // 1-based.
    int32_t m_iGroup = 1;
    // Statistics only.
    int32_t m_iUseCount = 0;
    // Enter the path at a random point, keep the position between appearances.
    bool m_bRandomStart = false;
};

class CCameraSelector
{
public:
    // Group numbers above this are refused: a pack cannot make the tour
    // allocate a run of empty groups.
    static const int32_t MaxGroup = 1000;

    // The start group is drawn from the system's generator (before the frame
    // seeds it); the first Update switches at once.
    CCameraSelector();

    // The entry for a scene camera named by the tour's rule, from its name
    // and its animation range. False, with one log line, for a name that does
    // not match or whose numbers the tour cannot use (beyond 32 bits, a group
    // above MaxGroup, or 0 seconds to divide by).
    static bool MakeCameraInfo(Camera* pCamera, TCameraInfo* pInfo);
    // Files the entry under its group (groups in between are made empty);
    // group 0 or one above MaxGroup is dropped with "Bad camera".
    void AddCamera(const TCameraInfo& info);
    // A 1-based group (truncated) that the next switch goes to; 0, negative,
    // NaN or beyond the groups leaves the order as it is.
    void SetInitialGroup(float group);

    // Once per frame, before GetFade. When the show time has run out: the
    // leaving camera is all but frozen where it stands, the next group with
    // cameras chooses one, and its path starts (or resumes). The camera on
    // screen; null while none was ever chosen (no tour camera at all).
    Camera* Update();
    // 0 black .. 1 fully visible: a cosine ease over the first and the last
    // m_fBlackTime seconds of the show time; 1 when the black time is not
    // positive.
    float GetFade();
    // The number of switches and every camera's use count, into the log.
    // Nothing in the program calls it.
    void PrintStatistics();

    // ---- Fields, in this order --------------------------------------------

    int32_t m_iNumChanges;
    // 0-based index of the group shown last.
    int32_t m_iCurrentGroup;
    // Index = group number - 1.
    std::vector<std::shared_ptr<CRandomSelector<TCameraInfo>>> m_Groups;
    // A copy of the entry on screen.
    TCameraInfo m_Current;
    // Time since the last switch.
    CLocalTimer m_ShowTimer;
    float m_fShowTime;
    // Fade length in seconds, set from "CameraSelector.BlackTime" every frame.
    float m_fBlackTime;

private:
    // Advances m_iCurrentGroup to the next group with cameras; false (nothing
    // changed) when there is none.
    bool AdvanceGroup();
};
