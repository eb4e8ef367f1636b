// The music player: an ordered list of tracks played one after another (or
// one looped), with optional fades, driven by a queue of small commands that
// Update works off once per frame. Each track plays through one back-end: a
// static SoundObject (WAVE), a streamed COggStream or a DirectShow graph;
// the BASS library is used instead when a usable bass.dll is present.
#pragma once

#include "Utils/Timer.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class SoundObject;
class COggStream;
class DirectShowObject;

enum MusicTrackSource
{
    MusicTrackWave = 0,
    MusicTrackOgg = 1,
    MusicTrackDirectShow = 2
};

enum MusicCommand
{
    StopTrack = 0,
    PlayOnce = 1,
    PlayLooped = 2,
    NoCommand = 3,
    SetStartVolume = 4,
    SetPlayerVolume = 5,
    FadeOut = 6,
    FadeIn = 7,
    AdvanceTrack = 8,
    WaitWhilePlaying = 9,
    WaitForFadeOutPoint = 10,
    Idle = 11
};

// The BASS entry points the player uses, looked up by name.
struct BassFunctions;

class CMusicTrack
{
public:
    CMusicTrack() = default;
    ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    void Play(bool bLooped);
    void Stop();
    bool IsPlaying();
    // Maps the percentage into the track's range and hands it on.
    void SetVolume(int nPercent);
    void ToggleMute();
    float GetPosition();
    float GetDuration();
    void Release();
    void SetVolumeRange(int nMinimum, int nMaximum)
    {
        m_nVolumeMin = nMinimum;
        m_nVolumeMax = nMaximum;
    }
    int GetVolume() const { return m_nVolume; }

    std::unique_ptr<SoundObject> m_pSound;
    std::unique_ptr<DirectShowObject> m_pDirectShow;
    std::unique_ptr<COggStream> m_pOggStream;
    DWORD m_dwBassStream = 0;
    int m_nSavedBassVolume = 0;
    bool m_bMuted = false;
    int m_nVolumeMin = 0;
    int m_nVolumeMax = 100;
    int m_nVolume = 100;
    const BassFunctions* m_pBass = nullptr;
};

class CMusicPlayer
{
public:
    // The fade timers follow pClock (the global timer by default).
    explicit CMusicPlayer(CTimer* pClock = nullptr);
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    bool AddTrack(const char* pName, WORD wResourceId, int nSource, int nVolumeMin, int nVolumeMax);
    bool AddTrack(const char* pName, int nSource, int nVolumeMin, int nVolumeMax)
    {
        return AddTrack(pName, 0, nSource, nVolumeMin, nVolumeMax);
    }
    // Every entry of a list file: ".ogg" entries streamed, the rest through
    // DirectShow.
    bool AddPlaylist(const char* pPath, int nVolumeMin, int nVolumeMax);
    void Play(bool bLooped, bool bFade);
    // Acts only while a track is being waited on.
    void Stop(bool bFade);
    void Update();
    void SetVolume(int nPercent);
    void ToggleMute();
    void NextTrack(bool bLooped, bool bFade);
    void StopNow();
    void SetFadeInTime(float fSeconds) { m_fFadeInTime = fSeconds; }
    void SetFadeOutTime(float fSeconds) { m_fFadeOutTime = fSeconds; }
    void SetCurrentTrack(int nTrack) { m_nCurrentTrack = nTrack; }
    int GetTrackCount() const { return static_cast<int>(m_Tracks.size()); }

    // The queue.
    void Push(int nCode, bool bUrgent);
    int Pop();

    // State, for the frame and the tests.
    int GetCurrentCommand() const { return m_nCurrentCommand; }
    int GetCurrentTrack() const { return m_nCurrentTrack; }
    int GetPlayingTrack() const { return m_nPlayingTrack; }
    int GetPlayerVolume() const { return m_nPlayerVolume; }
    bool IsUsingBass() const { return m_bUseBass; }
    CMusicTrack* GetTrack(int nIndex) { return nIndex >= 0 && nIndex < GetTrackCount() ? m_Tracks[nIndex].get() : nullptr; }
    struct QueueEntry
    {
        int code;
        int urgent;
    };
    const std::vector<QueueEntry>& GetQueue() const { return m_Queue; }
    bool IsUrgentAtHead() const { return m_bUrgentAtHead; }

private:
    void LoadBass();
    // The common start of Play and NextTrack: false (after an Update) when
    // there are no tracks; else the flags stored and the queue cut short.
    bool BeginSequence(bool bLooped, bool bFade);
    void Execute(int nCode);
    bool PlayingTrackPlays();
    // Update's loop, which tells whether it ran Play (and so must end).
    bool RunQueue();

    HMODULE m_hBass = nullptr;
    bool m_bUseBass = false;
    std::unique_ptr<BassFunctions> m_pBass;
    std::vector<QueueEntry> m_Queue;
    bool m_bUrgentAtHead = false;
    int m_nCurrentCommand = StopTrack;
    std::vector<std::unique_ptr<CMusicTrack>> m_Tracks;
    int m_nCurrentTrack = -1;
    int m_nPlayingTrack = -1;
    bool m_bLooped = false;
    bool m_bFade = false;
    CAdjustableLocalTimer m_FadeInTimer;
    CAdjustableLocalTimer m_FadeOutTimer;
    float m_fFadeInTime = 1.0f;
    float m_fFadeOutTime = 2.0f;
    int m_nPlayerVolume = 100;
    int m_nStartVolume = 0;
    // Set while AdvanceTrack has queued the sequence again through Play.
    bool m_bRestarted = false;
};
