// The user's own music files (any format the system's DirectShow filters
// render) through a filter graph. The worker waits for the end of the media
// on the graph's event handle together with its own stop event; at the end
// it rewinds and either lets the graph play on (looped) or stops it.
#pragma once

#include "Sound/Thread.h"

#include <windows.h>
#include <dshow.h>

#include <atomic>

class DirectShowObject : public CThreadImpl<DirectShowObject, CThreadT<1>>
{
public:
    enum
    {
        StateNone = 0,
        StateStopped = 1,
        StatePlaying = 2,
        StatePaused = 3
    };
    // The longest path the graph is given, with its terminator.
    static const int MaxPath = 261;

    DirectShowObject();
    ~DirectShowObject() override;

    bool Init();
    bool Open(const char* pPath);
    bool Play(bool bLooped);
    bool Stop();
    bool Rewind();
    bool IsPlaying() const { return m_nState == StatePlaying; }
    float GetDuration();
    float GetPosition();
    bool SetVolume(int nPercent);
    int GetVolume();
    void ToggleMute();
    // Nothing in the program calls these.
    bool Pause();
    bool Resume();
    void ReleaseInterfaces();

    int GetState() const { return m_nState; }
    bool HasMediaControl() const { return m_pMediaControl != nullptr; }

    // The end-of-media waiter.
    DWORD Run();

private:
    // The duration or the position in seconds; 0 (with the call's line) when
    // it cannot be read.
    float ReadSeconds(HRESULT (STDMETHODCALLTYPE IMediaPosition::*read)(REFTIME*), const char* pCall);

    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    int m_nSavedVolume = 0;
    bool m_bMuted = false;
    std::atomic<bool> m_bLooped{false};
    std::atomic<int> m_nState{StateNone};
};
