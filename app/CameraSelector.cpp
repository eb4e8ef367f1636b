/*
 * Runs a camera tour. MakeCameraInfo turns a scene camera's name and animation range into an
 * entry, and AddCamera files entries into per-group random selectors. Each Update checks the show
 * timer, steps to the next group that has cameras, and starts or resumes the chosen camera's path.
 * GetFade reads the same timer and show time to ease the picture between black and full.
 */
#include "CameraSelector.h"

#include <cmath>
#include <regex>

#include "Engine/Camera.h"
#include "Utils/Log.h"
#include "Utils/Random.h"
#include "Utils/TuningUtils.h"

namespace
{
// The leaving camera keeps this speed: all but frozen, not stopped, so its
// path resumes from there.
const float FrozenSpeed = 0.0001f;
const double Pi = 3.14159265358979323846;

const char* NameOf(const Camera* pCamera)
{
    return pCamera ? pCamera->GetName().c_str() : "";
}

// A run of decimal digits as a non-negative 32-bit int; false beyond it.
bool ParseNumber(const std::string& digits, int32_t* pValue)
{
    // Checked after each digit, so "2147483647" passes and "2147483648" returns false with *pValue
    // untouched.
    int64_t value = 0;
    for (char c : digits)
    {
        value = value * 10 + (c - '0');
        if (value > 2147483647)
            return false;
    }
    *pValue = static_cast<int32_t>(value);
    return true;
}
}  // namespace

// m_fShowTime starts at 0, so the first Update switches at once. The start group may lie beyond
// the existing groups; AdvanceGroup's modulo folds it back in.
CCameraSelector::CCameraSelector()
    : m_iNumChanges(0),
      m_iCurrentGroup(RandomNext() % 10),
      m_ShowTimer(1.0f, 0.0f, GetGlobalTimer()),
      m_fShowTime(0.0f),
      m_fBlackTime(1.0f)
{
}

bool CCameraSelector::MakeCameraInfo(Camera* pCamera, TCameraInfo* pInfo)
{
    // regex_match must cover the whole name. Group 3 is the optional "c<digits>" part, group 4 its
    // digits, and anything after goes to the trailing ".*".
    static const std::regex Pattern("Camera(\\d+)_(\\d+)(c(\\d+))?.*", std::regex::ECMAScript);
    const std::string& name = pCamera->GetName();
    std::smatch match;
    if (!std::regex_match(name, match, Pattern))
    {
        CLog::Printf(&g_Log, "FAILED to match camera name: %s\n", name.c_str());
        return false;
    }
    const bool randomStart = match[3].matched;
    int32_t group = 0, seconds = 0, loopSeconds = 0;
    if (!ParseNumber(match[1].str(), &group) || !ParseNumber(match[2].str(), &seconds) ||
        (randomStart && !ParseNumber(match[4].str(), &loopSeconds)) || group > MaxGroup)
    {
        CLog::Printf(&g_Log, "Bad camera %s.\n", name.c_str());
        return false;
    }
    // The path plays in the seconds on screen, or in the loop's seconds.
    const int32_t divisor = randomStart ? loopSeconds : seconds;
    if (divisor == 0)
    {
        CLog::Printf(&g_Log, "Bad camera %s.\n", name.c_str());
        return false;
    }
    const float start = static_cast<float>(pCamera->GetAnimationStartMs());
    const float end = static_cast<float>(pCamera->GetAnimationEndMs());
    TCameraInfo info;
    info.m_pCamera = pCamera;
    // Milliseconds of range over real seconds, times 0.001, gives animation seconds per real
    // second. For a 0 to 60000 ms path, "Camera02_30" plays at 60000 / 30 * 0.001 = 2 and
    // "Camera01_30c600" at 60000 / 600 * 0.001 = 0.1.
    info.m_fSpeed = (end - start) / static_cast<float>(divisor) * 0.001f;
    info.m_fShowTime = static_cast<float>(seconds);
    info.m_iGroup = group;
    info.m_iUseCount = 0;
    info.m_bRandomStart = randomStart;
    *pInfo = info;
    return true;
}

void CCameraSelector::AddCamera(const TCameraInfo& info)
{
    const int32_t index = info.m_iGroup - 1;
    if (index < 0 || info.m_iGroup > MaxGroup)
    {
        CLog::Printf(&g_Log, "Bad camera %s.\n", NameOf(info.m_pCamera));
        return;
    }
    // Filing group 3 into an empty list adds three selectors, leaving groups 1 and 2 empty.
    while (m_Groups.size() <= static_cast<size_t>(index))
        m_Groups.push_back(std::make_shared<CRandomSelector<TCameraInfo>>());
    m_Groups[index]->Add(info);
}

void CCameraSelector::SetInitialGroup(float group)
{
    const int g = TuningTruncToInt(group);
    // The next switch advances first: group g - 2 + 1 is group g.
    if (g > 0 && static_cast<size_t>(g) <= m_Groups.size())
        m_iCurrentGroup = g - 2;
}

bool CCameraSelector::AdvanceGroup()
{
    const uint32_t count = static_cast<uint32_t>(m_Groups.size());
    // On unsigned values: -1 (group 1 next) wraps to 0.
    uint32_t group = static_cast<uint32_t>(m_iCurrentGroup);
    // At most one round: empty groups (gaps in the numbering) are skipped.
    for (uint32_t step = 0; step < count; ++step)
    {
        // With three groups and m_iCurrentGroup 2, the first step gives (2 + 1) % 3 = 0, back to
        // group 1. With no groups the loop never runs.
        group = (group + 1u) % count;
        if (m_Groups[group]->GetCount() > 0)
        {
            m_iCurrentGroup = static_cast<int32_t>(group);
            return true;
        }
    }
    return false;
}

Camera* CCameraSelector::Update()
{
    if (m_ShowTimer.GetTime() < m_fShowTime)
        return m_Current.m_pCamera;
    // No tour camera at all: nothing to switch to.
    if (!AdvanceGroup())
        return m_Current.m_pCamera;

    Camera* pLeaving = m_Current.m_pCamera;
    // The camera is slowed rather than stopped, so a random-start camera still reports its
    // animation as started at its next appearance and resumes from the frozen point, even if it is
    // chosen again in this same call.
    if (pLeaving && pLeaving->IsAnimationStarted(true))
        pLeaving->SetAnimationSpeed(FrozenSpeed);
    m_ShowTimer.SetTime(0.0f);
    ++m_iNumChanges;

    // Select returns a reference into the group, so the count stays with the stored entry that
    // PrintStatistics reads; m_Current then takes a copy.
    TCameraInfo& chosen = m_Groups[m_iCurrentGroup]->Select();
    ++chosen.m_iUseCount;
    m_Current = chosen;
    m_fShowTime = chosen.m_fShowTime;

    Camera* pCamera = m_Current.m_pCamera;
    if (!pCamera)
        return nullptr;
    const float start = static_cast<float>(pCamera->GetAnimationStartMs());
    const float end = static_cast<float>(pCamera->GetAnimationEndMs());
    const int32_t startMs = TuningTruncToInt(start);
    const int32_t endMs = TuningTruncToInt(end);
    if (!m_Current.m_bRandomStart)
    {
        // Every appearance replays the path from its beginning.
        pCamera->StartAnimation(startMs, endMs, m_Current.m_fSpeed, -1, true, false, 0);
    }
    else if (pCamera->IsAnimationStarted(true))
    {
        // Resumes where its last appearance froze it.
        pCamera->SetAnimationSpeed(m_Current.m_fSpeed);
    }
    else
    {
        // A random-start camera seen for the first time enters its path at a point drawn between
        // the range's start and end, passed where the replaying branch passes 0.
        const float position = RandomFloat(start, end);
        pCamera->StartAnimation(startMs, endMs, m_Current.m_fSpeed, -1, true, false, TuningTruncToInt(position));
    }
    return pCamera;
}

float CCameraSelector::GetFade()
{
    const float t = static_cast<float>(m_ShowTimer.GetTime());
    const float black = m_fBlackTime;
    const float show = m_fShowTime;
    // No fade length (or none that is a number): no fade.
    if (!(black > 0.0f))
        return 1.0f;
    float a = 1.0f;
    // With black 1 s and show 30 s, t = 0.5 gives a = 0.5 fading in, and t = 29.5 gives (30 -
    // 29.5) / 1 = 0.5 fading out. Any t between 1 and 29 keeps a = 1.
    if (t <= black)
        a = t / black;
    else if (t > show - black)
        a = (show - t) / black;
    // The negated test also sends NaN to 0, and t past the show time gives a negative a held at 0.
    if (!(a > 0.0f))
        a = 0.0f;
    else if (a > 1.0f)
        a = 1.0f;
    // Maps a onto an S-curve with flat ends: a = 0 gives (sin(-pi/2) + 1) / 2 = 0, a = 0.5 gives
    // 0.5, and a = 1 gives 1.
    return static_cast<float>((std::sin(Pi * a - Pi / 2.0) + 1.0) / 2.0);
}

void CCameraSelector::PrintStatistics()
{
    CLog::Printf(&g_Log, "============== Camera statistics ==============\n");
    CLog::Printf(&g_Log, "Num camera changes %d.\n", m_iNumChanges);
    CLog::Printf(&g_Log, "============== Other cameras     ==============\n");
    for (const auto& pGroup : m_Groups)
        for (size_t i = 0; i < pGroup->GetCount(); ++i)
        {
            const TCameraInfo& info = pGroup->GetItem(i);
            CLog::Printf(&g_Log, "%s, (%d)\n", NameOf(info.m_pCamera), info.m_iUseCount);
        }
    CLog::Printf(&g_Log, "===============================================\n");
}
