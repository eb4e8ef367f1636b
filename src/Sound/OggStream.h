// An Ogg Vorbis item (a resource or a file) of any length played without
// being decoded whole: the worker decodes it in chunks of 40960 bytes into a
// three-second DirectSoundStream ring whenever more than 81920 bytes of it
// are free. Plays once (then 0.1 s of silence, and the ring plays out) or
// looped (the source rewinds at its end).
#pragma once

#include "Sound/DirectSoundStream.h"
#include "Sound/OggSoundRead.h"
#include "Sound/Thread.h"

#include <atomic>
#include <memory>

class COggStream : public CThreadImpl<COggStream, CThreadT<1>>
{
public:
    enum
    {
        StateNone = 0,
        StateStopped = 1,
        StatePlayingOnce = 2,
        StateDraining = 3,
        StatePlayingLooped = 4,
        StatePausedOnce = 5,
        StatePausedLooped = 6
    };
    static const DWORD ChunkSize = 40960;
    static const DWORD RefillThreshold = 81920;
    static const int MaxFails = 10;

    COggStream();
    ~COggStream() override;

    bool Init();
    bool Open(const char* pPath, WORD wResourceId);
    bool Play(bool bLooped);
    bool Stop();
    bool IsPlaying() const;
    bool SetVolume(int nPercent);
    int GetVolume();
    void ToggleMute();
    float GetDuration();
    float GetPosition();
    // Nothing in the program calls these.
    bool Pause();
    bool Resume();
    bool ResetSource();
    void Release();

    int GetState() const { return m_nState; }
    DirectSoundStream* GetStream() const { return m_pStream.get(); }
    // True once the worker gave up after MaxFails failed chunks.
    bool HasGivenUp() const { return m_bGivenUp; }
    // Times the worker restarted the ring after an underrun.
    int GetUnderrunRestarts() const { return m_nUnderrunRestarts; }

    // The decoder.
    DWORD Run();

private:
    bool FillChunk();
    // Rewinds the source, logging a failure.
    void Rewind();
    void Lock() { EnterCriticalSection(&m_Lock); }
    void Unlock() { LeaveCriticalSection(&m_Lock); }

    std::unique_ptr<COggSoundRead> m_pSource;
    std::unique_ptr<DirectSoundStream> m_pStream;
    BYTE* m_pChunk = nullptr;
    HLOCAL m_hChunk = nullptr;
    CRITICAL_SECTION m_Lock;
    bool m_bLockReady = false;
    std::atomic<int> m_nState{StateNone};
    std::atomic<bool> m_bGivenUp{false};
    std::atomic<int> m_nUnderrunRestarts{0};
    bool m_bReleased = false;
};
