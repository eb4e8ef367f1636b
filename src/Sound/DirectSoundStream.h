// A ring of PCM data in a three-second DirectSound buffer, played looped
// while a producer (the OGG stream) writes behind the play cursor. Its
// watchdog thread checks every 50 ms whether everything written since Play
// has been heard (wall time since Play times the byte rate) and stops the
// ring then, so that a producer that runs dry leaves silence instead of the
// ring's old contents.
#pragma once

#include "Sound/Thread.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>

class DirectSoundStream : public CThreadImpl<DirectSoundStream, CThreadT<1>>
{
public:
    enum
    {
        StateNone = 0,
        StateStopped = 1,
        StatePlaying = 2
    };

    DirectSoundStream();
    ~DirectSoundStream() override;

    bool Create(IDirectSound8* pDirectSound, const WAVEFORMATEX& format);
    // Free bytes between the write cursor and the play cursor; equal cursors
    // count as an empty ring.
    DWORD GetAvailableSize();
    DWORD GetBufferSize() const { return m_Caps.dwBufferBytes; }
    bool AddSoundData(const BYTE* pData, DWORD dwSize);
    // A tenth of a second of silence.
    bool AddSilence();
    bool Play();
    bool Stop();
    bool IsPlaying() const { return m_pSoundBuffer && m_nState == StatePlaying; }
    bool IsFinished() const { return m_bEnded && !IsPlaying(); }
    bool SetVolume(int nPercent);
    int GetVolume();
    void ToggleMute();
    bool IsMuted() const { return m_bMuted; }
    WAVEFORMATEX GetFormat();
    int GetState() const { return m_nState; }
    DWORD GetWritten() const { return m_dwWritten; }
    DWORD GetWriteCursor() const { return m_dwWriteCursor; }
    IDirectSoundBuffer* GetBuffer() const { return m_pSoundBuffer; }

    // The watchdog.
    DWORD Run();

private:
    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_Caps = {};
    DSBUFFERDESC m_Description = {};
    WAVEFORMATEX m_Format = {};
    DWORD m_dwWriteCursor = 0;
    int m_nSavedVolume = 0;
    bool m_bMuted = false;
    std::atomic<bool> m_bEnded{false};
    std::atomic<DWORD> m_dwWritten{0};
    std::atomic<DWORD> m_dwPlayStart{0};
    std::atomic<int> m_nState{StateNone};
    // Keeps the watchdog's Stop (which rewinds the ring and zeroes the
    // counters) apart from a producer's add and the owner's Play and Stop.
    CRITICAL_SECTION m_Lock;
};
