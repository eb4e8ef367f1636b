/*
 * Wraps each music track in one playback back-end and plays the track list through a queue of
 * small commands. CMusicTrack sends every call to the first back-end it holds, in the order
 * SoundObject, DirectShow, Ogg stream, BASS stream. CMusicPlayer loads bass.dll at construction
 * and, when it is usable, tries BASS first for each added track. Play, Stop and NextTrack push
 * command sequences and call Update, which pops and runs commands until one has to wait, such as a
 * fade or a wait on the track. Update is then called again each frame to ramp fade volumes and
 * clear finished waits.
 */
#include "Sound/MusicPlayer.h"

#include "Sound/DirectShowObject.h"
#include "Sound/OggStream.h"
#include "Sound/Playlist.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

// 64-bit type for the byte positions and lengths BASS takes and returns.
typedef unsigned long long QWORD;

// Entry points filled in by LoadBass; an entry stays null when bass.dll does not export that name.
struct BassFunctions
{
    BOOL(WINAPI* Init)(int, DWORD, DWORD, HWND, const GUID*) = nullptr;
    BOOL(WINAPI* Free)() = nullptr;
    BOOL(WINAPI* SetConfig)(DWORD, DWORD) = nullptr;
    DWORD(WINAPI* GetConfig)(DWORD) = nullptr;
    DWORD(WINAPI* GetVersion)() = nullptr;
    DWORD(WINAPI* StreamCreateFile)(BOOL, const void*, QWORD, QWORD, DWORD) = nullptr;
    BOOL(WINAPI* StreamFree)(DWORD) = nullptr;
    BOOL(WINAPI* ChannelPlay)(DWORD, BOOL) = nullptr;
    BOOL(WINAPI* ChannelStop)(DWORD) = nullptr;
    int(WINAPI* ErrorGetCode)() = nullptr;
    DWORD(WINAPI* ChannelIsActive)(DWORD) = nullptr;
    DWORD(WINAPI* ChannelFlags)(DWORD, DWORD, DWORD) = nullptr;
    DWORD(WINAPI* PluginLoad)(const char*, DWORD) = nullptr;
    QWORD(WINAPI* ChannelGetPosition)(DWORD, DWORD) = nullptr;
    double(WINAPI* ChannelBytes2Seconds)(DWORD, QWORD) = nullptr;
    QWORD(WINAPI* ChannelGetLength)(DWORD, DWORD) = nullptr;
};

namespace {

// Setting id passed to SetConfig and GetConfig for the stream volume.
const DWORD BassConfigStreamVolume = 5;
// Passed to ChannelFlags as both the flag and the mask, so a call can set or clear looping without
// touching any other flag.
const DWORD BassSampleLoop = 4;

template <class F>
void Find(HMODULE h, const char* pName, F& f)
{
    // GetProcAddress yields null for a missing export, so f is left null and LoadBass can test for
    // it.
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(h, pName)));
}

// Turns a BASS byte count into seconds, or 0 for the all-ones error value and for any result that
// is not positive.
float BassSeconds(const BassFunctions* b, DWORD h, QWORD bytes)
{
    if (bytes == static_cast<QWORD>(-1))
        return 0.0f;
    double s = b->ChannelBytes2Seconds(h, bytes);
    return s > 0 ? static_cast<float>(s) : 0.0f;
}

} // namespace

// ---------------------------------------------------------------- track ---

CMusicTrack::~CMusicTrack() { Release(); }

void CMusicTrack::Play(bool bLooped)
{
    if (m_pSound)
        m_pSound->PlayBuffer(bLooped);
    else if (m_pDirectShow) {
        if (m_pDirectShow->HasMediaControl())
            m_pDirectShow->Play(bLooped);
    } else if (m_pOggStream)
        m_pOggStream->Play(bLooped);
    else if (m_dwBassStream && m_pBass) {
        // Sets or clears looping on the stream before each start, so one stream can be played
        // looped and later played once.
        m_pBass->ChannelFlags(m_dwBassStream, bLooped ? BassSampleLoop : 0, BassSampleLoop);
        // TRUE asks BASS to restart the stream from its beginning instead of resuming.
        m_pBass->ChannelPlay(m_dwBassStream, TRUE);
    }
}

void CMusicTrack::Stop()
{
    if (m_pSound)
        m_pSound->Stop();
    else if (m_pDirectShow)
        m_pDirectShow->Stop();
    else if (m_pOggStream)
        m_pOggStream->Stop();
    else if (m_dwBassStream && m_pBass)
        m_pBass->ChannelStop(m_dwBassStream);
}

bool CMusicTrack::IsPlaying()
{
    if (m_pSound)
        return m_pSound->IsPlaying();
    if (m_pDirectShow)
        return m_pDirectShow->IsPlaying();
    if (m_pOggStream)
        return m_pOggStream->IsPlaying();
    if (m_dwBassStream && m_pBass)
        return m_pBass->ChannelIsActive(m_dwBassStream) == 1;
    return false;
}

void CMusicTrack::SetVolume(int nPercent)
{
    // With the default 0..100 range the percentage passes through unchanged. Otherwise it is
    // mapped linearly: range 20..80 at 50% gives 60 * 0.5 + 20 = 50, and 100% gives 80.
    if (m_nVolumeMin != 0 || m_nVolumeMax != 100)
        nPercent = static_cast<int>(static_cast<float>(m_nVolumeMax - m_nVolumeMin) *
                                        (static_cast<float>(nPercent) * 0.01f) +
                                    static_cast<float>(m_nVolumeMin));
    // Keeps the mapped value, not the caller's percentage.
    m_nVolume = nPercent;
    if (m_pSound)
        m_pSound->SetVolume(nPercent);
    else if (m_pDirectShow)
        m_pDirectShow->SetVolume(nPercent);
    else if (m_pOggStream)
        m_pOggStream->SetVolume(nPercent);
    else if (m_dwBassStream && m_pBass) {
        // BASS stream volume runs 100 times finer than a percentage. The setting takes no stream
        // handle, so it applies to the whole library. While muted the value is only saved, so
        // unmuting restores it.
        if (m_bMuted)
            m_nSavedBassVolume = nPercent * 100;
        else
            m_pBass->SetConfig(BassConfigStreamVolume, static_cast<DWORD>(nPercent * 100));
    }
}

void CMusicTrack::ToggleMute()
{
    if (m_pSound)
        m_pSound->ToggleMute();
    else if (m_pDirectShow)
        m_pDirectShow->ToggleMute();
    else if (m_pOggStream)
        m_pOggStream->ToggleMute();
    else if (m_dwBassStream && m_pBass) {
        // Mute reads the current library volume back before zeroing it, so unmute restores exactly
        // that value.
        if (!m_bMuted) {
            m_nSavedBassVolume = static_cast<int>(m_pBass->GetConfig(BassConfigStreamVolume));
            m_pBass->SetConfig(BassConfigStreamVolume, 0);
        } else {
            m_pBass->SetConfig(BassConfigStreamVolume, static_cast<DWORD>(m_nSavedBassVolume));
        }
        // m_bMuted is kept only on the BASS path; the other back-ends keep their own mute state.
        m_bMuted = !m_bMuted;
    }
}

float CMusicTrack::GetPosition()
{
    // A static SoundObject reports no position.
    if (m_pSound)
        return 0.0f;
    if (m_pDirectShow)
        return m_pDirectShow->GetPosition();
    if (m_pOggStream)
        return m_pOggStream->GetPosition();
    if (m_dwBassStream && m_pBass)
        return BassSeconds(m_pBass, m_dwBassStream, m_pBass->ChannelGetPosition(m_dwBassStream, 0));
    return 0.0f;
}

float CMusicTrack::GetDuration()
{
    if (m_pSound)
        return m_pSound->GetDuration();
    if (m_pDirectShow)
        return m_pDirectShow->GetDuration();
    if (m_pOggStream)
        return m_pOggStream->GetDuration();
    if (m_dwBassStream && m_pBass)
        return BassSeconds(m_pBass, m_dwBassStream, m_pBass->ChannelGetLength(m_dwBassStream, 0));
    return 0.0f;
}

void CMusicTrack::Release()
{
    // Stops first so no back-end is dropped while it is sounding.
    Stop();
    m_pSound.reset();
    m_pDirectShow.reset();
    m_pOggStream.reset();
    if (m_dwBassStream && m_pBass)
        m_pBass->StreamFree(m_dwBassStream);
    // Zeroing the handle makes a second Release, such as the destructor's after the player's, free
    // nothing more.
    m_dwBassStream = 0;
}

// --------------------------------------------------------------- player ---

CMusicPlayer::CMusicPlayer(CTimer* pClock)
    : m_FadeInTimer(pClock ? pClock : GetGlobalTimer()), m_FadeOutTimer(pClock ? pClock : GetGlobalTimer())
{
    // BASS is loaded once per player. Only tracks added after this call can use it.
    LoadBass();
}

CMusicPlayer::~CMusicPlayer()
{
    // Stop(false) acts only while a track is being waited on; otherwise nothing is queued.
    Stop(false);
    // Tracks are released before BASS is freed and the library unloaded, so no stream call reaches
    // an unloaded library.
    for (auto& track : m_Tracks)
        track->Release();
    m_Tracks.clear();
    // Free is called only if Init succeeded, which is what m_bUseBass records.
    if (m_bUseBass && m_pBass && m_pBass->Free)
        m_pBass->Free();
    if (m_hBass)
        FreeLibrary(m_hBass);
}

void CMusicPlayer::LoadBass()
{
    m_hBass = LoadLibraryA("bass.dll");
    if (!m_hBass) {
        CLog::Printf(&g_Log, "Loading bass library FAILED!\n");
        return;
    }
    m_pBass.reset(new BassFunctions());
    BassFunctions& b = *m_pBass;
    Find(m_hBass, "BASS_Init", b.Init);
    Find(m_hBass, "BASS_Free", b.Free);
    Find(m_hBass, "BASS_SetConfig", b.SetConfig);
    Find(m_hBass, "BASS_GetConfig", b.GetConfig);
    Find(m_hBass, "BASS_GetVersion", b.GetVersion);
    Find(m_hBass, "BASS_StreamCreateFile", b.StreamCreateFile);
    Find(m_hBass, "BASS_StreamFree", b.StreamFree);
    Find(m_hBass, "BASS_ChannelPlay", b.ChannelPlay);
    Find(m_hBass, "BASS_ChannelStop", b.ChannelStop);
    Find(m_hBass, "BASS_ErrorGetCode", b.ErrorGetCode);
    Find(m_hBass, "BASS_ChannelIsActive", b.ChannelIsActive);
    Find(m_hBass, "BASS_ChannelFlags", b.ChannelFlags);
    Find(m_hBass, "BASS_PluginLoad", b.PluginLoad);
    Find(m_hBass, "BASS_ChannelGetPosition", b.ChannelGetPosition);
    Find(m_hBass, "BASS_ChannelBytes2Seconds", b.ChannelBytes2Seconds);
    Find(m_hBass, "BASS_ChannelGetLength", b.ChannelGetLength);
    // PluginLoad is left out of this check. A library without it is still used, just without
    // plugins.
    bool complete = b.Init && b.Free && b.SetConfig && b.GetConfig && b.GetVersion && b.StreamCreateFile &&
                    b.StreamFree && b.ChannelPlay && b.ChannelStop && b.ErrorGetCode && b.ChannelIsActive &&
                    b.ChannelFlags && b.ChannelGetPosition && b.ChannelBytes2Seconds && b.ChannelGetLength;
    if (!complete) {
        if (b.GetVersion)
            CLog::Printf(&g_Log, "Can't use bass library %x\n", static_cast<unsigned>(b.GetVersion()));
        return;
    }
    CLog::Printf(&g_Log, "Using bass library %x\n", static_cast<unsigned>(b.GetVersion()));
    // Opens the default device (-1) at 44100 Hz. On failure m_bUseBass stays false, and every
    // track falls back to the other back-ends.
    if (!b.Init(-1, 44100, 0, nullptr, nullptr)) {
        CLog::Printf(&g_Log, "Bass init FAILED with error: %d!\n", b.ErrorGetCode());
        return;
    }
    m_bUseBass = true;
    if (b.PluginLoad) {
        // Each plugin is optional: a failed load is logged and the rest are still tried.
        for (const char* plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"})
            if (!b.PluginLoad(plugin, 0))
                CLog::Printf(&g_Log, "Bass: FAILED to load %s with error: %d!\n", plugin, b.ErrorGetCode());
    } else {
        CLog::Printf(&g_Log, "Bass: no BASS_PluginLoad function found!\n");
    }
}

bool CMusicPlayer::AddTrack(const char* pName, WORD wResourceId, int nSource, int nVolumeMin, int nVolumeMax)
{
    std::unique_ptr<CMusicTrack> track(new CMusicTrack());
    if (m_bUseBass) {
        const BassFunctions& b = *m_pBass;
        // Looks for a raw-data resource (type 10), by id when one is given, else by name.
        HRSRC hInfo = wResourceId ? FindResourceA(nullptr, MAKEINTRESOURCEA(wResourceId), MAKEINTRESOURCEA(10))
                                  : (pName ? FindResourceA(nullptr, pName, MAKEINTRESOURCEA(10)) : nullptr);
        if (hInfo) {
            HGLOBAL hData = LoadResource(nullptr, hInfo);
            const void* pData = hData ? LockResource(hData) : nullptr;
            // A found resource that cannot be locked fails the whole add, without trying pName as
            // a file.
            if (!pData) {
                CLog::Printf(&g_Log, "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
                return false;
            }
            // Streams straight from the locked resource bytes, whose length comes from
            // SizeofResource.
            track->m_dwBassStream = b.StreamCreateFile(TRUE, pData, 0, SizeofResource(nullptr, hInfo), 0);
            FreeResource(hData);
        }
        // If there was no resource, or BASS could not open it, pName is tried as a file path.
        if (!track->m_dwBassStream && pName)
            track->m_dwBassStream = b.StreamCreateFile(FALSE, pName, 0, 0, 0);
        // Only a track with a BASS stream gets the function table, which is what enables the BASS
        // branches in CMusicTrack.
        if (track->m_dwBassStream)
            track->m_pBass = m_pBass.get();
        else
            CLog::Printf(&g_Log, "BASS_StreamCreateFile FAILED with error: %d!\n", b.ErrorGetCode());
    }
    // Without a BASS stream, nSource picks the back-end, and a failure there discards the track.
    // Any source value other than Ogg or DirectShow means a static wave SoundObject.
    if (!track->m_dwBassStream) {
        if (nSource == MusicTrackDirectShow) {
            std::unique_ptr<DirectShowObject> p(new DirectShowObject());
            if (!p->Init() || !p->Open(pName))
                return false;
            track->m_pDirectShow = std::move(p);
        } else if (nSource == MusicTrackOgg) {
            std::unique_ptr<COggStream> p(new COggStream());
            if (!p->Init() || !p->Open(pName, wResourceId))
                return false;
            track->m_pOggStream = std::move(p);
        } else {
            std::unique_ptr<SoundObject> p(new SoundObject());
            if (FAILED(p->Create(wResourceId, pName, nSource, false, false)))
                return false;
            track->m_pSound = std::move(p);
        }
    }
    track->SetVolumeRange(nVolumeMin, nVolumeMax);
    // Every track starts at percentage 0, which the range maps to its minimum.
    track->SetVolume(0);
    m_Tracks.push_back(std::move(track));
    return true;
}

bool CMusicPlayer::AddPlaylist(const char* pPath, int nVolumeMin, int nVolumeMax)
{
    CPlaylist list;
    if (!list.Load(pPath))
        return false;
    for (size_t i = 0; i < list.GetCount(); ++i) {
        std::string entry = list.GetEntry(i);
        // Compares the last three characters with "ogg", case-sensitively; every other entry goes
        // to DirectShow.
        bool ogg = entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0;
        // A failed entry is skipped silently, so the result only tells whether the list file
        // loaded.
        AddTrack(entry.c_str(), 0, ogg ? MusicTrackOgg : MusicTrackDirectShow, nVolumeMin, nVolumeMax);
    }
    return true;
}

void CMusicPlayer::Push(int nCode, bool bUrgent)
{
    // urgent is stored as 1 or 0.
    m_Queue.push_back({nCode, bUrgent ? 1 : 0});
    if (bUrgent) {
        // An urgent push drops non-urgent entries from the front until an urgent one leads. For
        // example, [A, B] plus urgent U gives [A, B, U] and then [U]. If an urgent entry already
        // leads, nothing is dropped.
        while (!m_Queue.empty() && !m_Queue.front().urgent)
            m_Queue.erase(m_Queue.begin());
        m_bUrgentAtHead = true;
    }
}

int CMusicPlayer::Pop()
{
    if (m_Queue.empty())
        return Idle;
    // An empty queue yields Idle, which Execute treats as clearing the current command.
    int code = m_Queue.front().code;
    m_Queue.erase(m_Queue.begin());
    // The flag follows the new head. Popping U from [U, C] leaves C, which is not urgent, so the
    // flag becomes false.
    m_bUrgentAtHead = !m_Queue.empty() && m_Queue.front().urgent;
    return code;
}

bool CMusicPlayer::BeginSequence(bool bLooped, bool bFade)
{
    if (m_Tracks.empty()) {
        // Update returns at once unless a track was chosen earlier through SetCurrentTrack.
        Update();
        return false;
    }
    if (m_nCurrentTrack == -1)
        m_nCurrentTrack = 0;
    m_bLooped = bLooped;
    m_bFade = bFade;
    // The urgent Idle drops what is still queued. When RunQueue takes it ahead of everything, it
    // also cancels the command in progress.
    Push(Idle, true);
    return true;
}

void CMusicPlayer::Play(bool bLooped, bool bFade)
{
    if (!BeginSequence(bLooped, bFade))
        return;
    // Each sequence sets the start volume, starts the track and then applies the player volume,
    // either directly or after a fade in. The looped ones end there or at the fade-out wait, so
    // the loop plays on. The once sequences stop the track and end with AdvanceTrack, which queues
    // the next track.
    static const int fadeLooped[] = {SetStartVolume, PlayLooped, FadeIn, SetPlayerVolume, WaitForFadeOutPoint};
    static const int fadeOnce[] = {SetStartVolume, PlayOnce,      FadeIn,        SetPlayerVolume, WaitForFadeOutPoint,
                                   FadeOut,        SetStartVolume, StopTrack, AdvanceTrack};
    static const int looped[] = {SetStartVolume, PlayLooped, SetPlayerVolume};
    static const int once[] = {SetStartVolume, PlayOnce, SetPlayerVolume, WaitWhilePlaying, StopTrack, AdvanceTrack};
    if (bFade && bLooped)
        for (int c : fadeLooped)
            Push(c, false);
    else if (bFade)
        for (int c : fadeOnce)
            Push(c, false);
    else if (bLooped)
        for (int c : looped)
            Push(c, false);
    else
        for (int c : once)
            Push(c, false);
    // Works the new queue at once, so the track starts in this call and not on the next frame.
    Update();
}

void CMusicPlayer::Stop(bool bFade)
{
    // Only WaitWhilePlaying and WaitForFadeOutPoint count; in any other state the call does
    // nothing.
    if (m_nCurrentCommand != WaitWhilePlaying && m_nCurrentCommand != WaitForFadeOutPoint)
        return;
    // Cancels the wait and any pending AdvanceTrack, so the sequence ends with this track stopped.
    Push(Idle, true);
    if (bFade) {
        Push(FadeOut, false);
        // Puts the volume back to the start volume after the fade, so the next start begins quiet.
        Push(SetStartVolume, false);
    }
    Push(StopTrack, false);
    Update();
}

bool CMusicPlayer::PlayingTrackPlays()
{
    CMusicTrack* p = GetTrack(m_nPlayingTrack);
    return p && p->IsPlaying();
}

void CMusicPlayer::Execute(int nCode)
{
    // Recorded first. Commands that finish at once reset it to Idle, while FadeIn, FadeOut and
    // both waits stay current and block the queue until Update or RunQueue clears them.
    m_nCurrentCommand = nCode;
    // Looked up before the switch, so SetStartVolume and SetPlayerVolume reach the track started
    // by an earlier PlayOnce or PlayLooped.
    CMusicTrack* playing = GetTrack(m_nPlayingTrack);
    switch (nCode) {
    case StopTrack:
        if (playing)
            playing->Stop();
        // No track is playing now, so later volume commands and fades find no track until the next
        // start.
        m_nPlayingTrack = -1;
        m_nCurrentCommand = Idle;
        break;
    case PlayOnce:
    case PlayLooped:
        m_nPlayingTrack = m_nCurrentTrack;
        if (CMusicTrack* p = GetTrack(m_nPlayingTrack))
            p->Play(nCode == PlayLooped);
        m_nCurrentCommand = Idle;
        break;
    case SetStartVolume:
    case SetPlayerVolume:
        if (playing)
            playing->SetVolume(nCode == SetStartVolume ? m_nStartVolume : m_nPlayerVolume);
        m_nCurrentCommand = Idle;
        break;
    case FadeOut:
        // Restarting the timer makes Update's ramp begin at elapsed 0.
        m_FadeOutTimer.SetTime(0.0f);
        break;
    case FadeIn:
        m_FadeInTimer.SetTime(0.0f);
        break;
    case AdvanceTrack:
        // Wraps to the first track: with 3 tracks, index 2 advances to 0.
        m_nCurrentTrack = m_nCurrentTrack + 1 >= GetTrackCount() ? 0 : m_nCurrentTrack + 1;
        if (m_Queue.empty()) {
            Play(m_bLooped, m_bFade);
            // The sequence is queued again and its inner Update has worked
            // it; the outer loop must not take it up again, or tracks that
            // cannot start would keep it turning for ever.
            m_bRestarted = true;
        } else {
            // Something else is queued, for example by NextTrack, so no restart happens and the
            // queue goes on.
            m_nCurrentCommand = Idle;
        }
        break;
    default:
        break;
    }
}

bool CMusicPlayer::RunQueue()
{
    for (;;) {
        // An urgent head runs even while a command is current, which is how Stop cancels a wait or
        // fade.
        if (m_bUrgentAtHead) {
            Execute(Pop());
        } else if (m_nCurrentCommand != Idle) {
            // Clearing the wait here still returns, so the next commands run on the following
            // Update.
            if (m_nCurrentCommand == WaitWhilePlaying && !PlayingTrackPlays())
                m_nCurrentCommand = Idle;
            return false;
        } else {
            if (m_Queue.empty())
                return false;
            Execute(Pop());
        }
        // Ends after a restart; m_bRestarted is reset so the next Update starts fresh.
        if (m_bRestarted) {
            m_bRestarted = false;
            return true;
        }
    }
}

void CMusicPlayer::Update()
{
    if (m_nCurrentTrack == -1)
        return;
    // Its result is not needed here. After it, whatever command is still current gets its
    // per-frame step below.
    RunQueue();
    CMusicTrack* playing = GetTrack(m_nPlayingTrack);
    if (m_nCurrentCommand == WaitForFadeOutPoint) {
        // Clears once the track has stopped, or once it is within the fade-out time of its end.
        // Duration 180 s with a 2 s fade-out clears after 178 s.
        if (!playing || !playing->IsPlaying() || playing->GetPosition() > playing->GetDuration() - m_fFadeOutTime)
            m_nCurrentCommand = Idle;
    } else if (m_nCurrentCommand == FadeIn && playing) {
        // k goes from 0 to 1 over the fade-in time. With start 0, player 100 and a 1 s fade, 0.25
        // s gives 25. After the time is up the command clears, and the queued SetPlayerVolume sets
        // the exact end value.
        float k = static_cast<float>(m_FadeInTimer.GetTime()) / m_fFadeInTime;
        if (m_FadeInTimer.GetTime() < m_fFadeInTime)
            playing->SetVolume(static_cast<int>((1.0f - k) * m_nStartVolume + m_nPlayerVolume * k));
        else
            m_nCurrentCommand = Idle;
    } else if (m_nCurrentCommand == FadeOut && playing) {
        // k goes from 1 to 0, so the volume moves from the player volume to the start volume. With
        // a 2 s fade, start 0 and player 100, 1.5 s gives k = 0.25 and volume 25.
        float k = 1.0f - static_cast<float>(m_FadeOutTimer.GetTime()) / m_fFadeOutTime;
        if (m_FadeOutTimer.GetTime() < m_fFadeOutTime)
            playing->SetVolume(static_cast<int>(m_nStartVolume * (1.0f - k) + m_nPlayerVolume * k));
        else
            m_nCurrentCommand = Idle;
    }
}

void CMusicPlayer::SetVolume(int nPercent)
{
    // Stored for later SetPlayerVolume commands and fades, and applied at once to the playing
    // track; a running fade overrides it on its next step.
    m_nPlayerVolume = nPercent;
    if (CMusicTrack* p = GetTrack(m_nPlayingTrack))
        p->SetVolume(nPercent);
}

void CMusicPlayer::ToggleMute()
{
    // Toggles every track, playing or not.
    for (auto& track : m_Tracks)
        track->ToggleMute();
}

void CMusicPlayer::NextTrack(bool bLooped, bool bFade)
{
    if (!BeginSequence(bLooped, bFade))
        return;
    // Stop acts only while the current track is waited on; its fade and stop then run ahead of the
    // AdvanceTrack queued below.
    if (CMusicTrack* p = GetTrack(m_nCurrentTrack))
        if (p->IsPlaying())
            Stop(bFade);
    // Once it runs with an empty queue, AdvanceTrack restarts the stored sequence through Play on
    // the next track.
    Push(AdvanceTrack, false);
    Update();
}

void CMusicPlayer::StopNow()
{
    // The same cancel as Stop without a fade, so the track stops without ramping down.
    if (m_nCurrentCommand == WaitWhilePlaying || m_nCurrentCommand == WaitForFadeOutPoint) {
        Push(Idle, true);
        Push(StopTrack, false);
        Update();
    }
    // The fade-in timer is restarted even when nothing was stopped.
    m_FadeInTimer.SetTime(0.0f);
}
