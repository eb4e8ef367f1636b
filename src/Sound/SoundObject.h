// One sound held whole in a static DirectSound buffer: decoded once at
// creation from a WAVE or Ogg Vorbis item, optionally positioned in 3D, with
// a volume in percent, a mute state and a replay counter. Every sound object
// is in one module-wide list, through which the frame updates and mutes all
// sounds at once.
#pragma once

#include "Sound/DirectSound.h"
#include "Sound/SoundRead.h"

#include <memory>
#include <string>
#include <vector>

class Object;

// The program's volume curve: percent 0..100 against hundredths of a
// decibel, 5000 × log10(p / 100) rounded (50 % is -1505, 10 % is -5000), 0 %
// silence (-10000). Single precision, as the buffers are set with it.
LONG PercentToMillibels(int nPercent);
int MillibelsToPercent(LONG lMillibels);

class SoundObject
{
public:
    // Told after every chunk a sound reads while it loads, so that a long load
    // can keep the loading screen alive.
    class CLoadingProgressHandler
    {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual void OnLoadingProgress(int nCurrent, int nTotal) = 0;
    };

    // A distance gain curve: when one is installed for the module, sounds
    // created afterwards take it and leave all attenuation to it (stopping
    // while it gives no gain).
    class CGainCurve
    {
    public:
        virtual ~CGainCurve() = default;
        virtual float Gain(float fDistance, float fMinDistance, float fMaxDistance) = 0;
    };

    enum
    {
        FormatWave = 0,
        FormatOgg = 1
    };

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // Decodes the item (a resource, else a file) into a new static buffer.
    // An empty name is kept as "Sound id <id>".
    HRESULT Create(WORD wResourceId, const char* pName, int nFormat, bool b3D, bool bFrequencyControl);
    HRESULT CreateStaticBuffer(WORD wResourceId, const char* pName, int nFormat, bool b3D, bool bFrequencyControl);
    // Reads the whole sound into the buffer; creation closes the item once
    // it is in, so a later refill opens it again for the time it reads.
    HRESULT FillBuffer();
    // Restores and refills a lost buffer.
    HRESULT RestoreBuffers();

    // Starts the sound (looped or once), or rewinds a 3D sound that plays.
    HRESULT PlayBuffer(bool bLooped);
    // Plays the sound nCount times in a row (restarted by Update; below 1
    // plays once).
    HRESULT PlayBuffer(int nCount);
    HRESULT Stop();
    bool IsPlaying();
    // 3D sounds only.
    HRESULT SetPlayTime(float fSeconds);
    float GetPlayTime();

    // The per-frame step: attached object, replay counter and distance gain.
    void Update();
    static void UpdateAll();

    // 0..100, mapped into the volume range and muted as the object is.
    HRESULT SetVolume(int nPercent);
    int GetVolume();
    void SetVolumeRange(int nMinimum, int nMaximum);
    void SetMaxVolume(int nMaximum);
    void ToggleMute();
    static void ToggleMuteAll();
    bool IsMuted() const { return m_bMuted; }

    // Scene coordinates.
    void SetPosition(const D3DVECTOR& position);
    HRESULT SetObjectProperties(float fMinDistance, float fMaxDistance);
    HRESULT SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float fMinDistance,
                                float fMaxDistance);
    // An attached scene object drags the sound along: its world position is
    // taken at once and on every Update.
    void AttachToObject(Object* pObject);
    void DetachObject() { m_pAttachedObject = nullptr; }
    Object* GetAttachedObject() const { return m_pAttachedObject; }
    // The first sound of the module list attached to the object, or null.
    static SoundObject* FindByObject(const Object* pObject);
    // Applies the position again, from the attached object when there is one.
    void UpdatePosition();
    static void UpdatePositionsAll(float fScale);
    void SetVelocity(const D3DVECTOR& velocity);
    D3DVECTOR GetVelocity();
    D3DVECTOR GetPosition();
    void SetConeAngles(DWORD dwInside, DWORD dwOutside);
    void GetDistances(float* pfMinimum, float* pfMaximum) const;
    HRESULT Get3DParameters(DS3DBUFFER* pParameters);

    const std::string& GetName() const { return m_Name; }
    float GetDuration() const { return m_fDuration; }
    bool Is3D() const { return m_pDS3DBuffer != nullptr; }
    DSBCAPS GetCaps();
    DWORD GetFrequency();
    DWORD GetInitialFrequency() const { return m_dwInitialFrequency; }
    HRESULT SetFrequency(DWORD dwHz);
    bool IsSoftwareBuffer();
    int GetPlaysLeft() const { return m_nPlaysLeft; }
    IDirectSoundBuffer* GetBuffer() const { return m_pDSBuffer; }
    IDirectSound3DBuffer* Get3DBuffer() const { return m_pDS3DBuffer; }

    // The module-wide list, in creation order.
    static const std::vector<SoundObject*>& GetAll();
    // The curve that sounds created from now on take; none by default.
    static void SetModuleGainCurve(CGainCurve* pCurve);
    static float GetPositionScale();

private:
    // Plays (or rewinds) without touching the counters.
    HRESULT StartBuffer(DWORD dwFlags);
    // FillBuffer's reading and copying, from the reader as it stands.
    HRESULT FillFromReader();
    void ApplyGainCurve();
    // Writes position and velocity (DirectSound axes) and the distances into
    // the 3D record and hands it to the 3D buffer.
    HRESULT ApplyDistances(const D3DVECTOR& dsPosition, const D3DVECTOR& dsVelocity, float fMinDistance,
                           float fMaxDistance);

    IDirectSoundBuffer* m_pDSBuffer = nullptr;
    IDirectSound3DBuffer* m_pDS3DBuffer = nullptr;
    DS3DBUFFER m_3DParameters = {};
    DWORD m_dwBufferSize = 0;
    float m_fDuration = 0.0f;
    std::unique_ptr<CSoundRead> m_pReader;
    // What the reader was opened with, and whether it is open now.
    WORD m_wSourceId = 0;
    std::string m_SourceName;
    bool m_bReaderOpen = false;
    bool m_bPlaying = false;
    std::string m_Name;
    int m_nVolumeMin = 0;
    int m_nVolumeMax = 100;
    int m_nVolume = 100;
    bool m_bMuted = false;
    int m_nPlaysLeft = 0;
    D3DVECTOR m_Position = {0.0f, 0.0f, 0.0f};
    Object* m_pAttachedObject = nullptr;
    DWORD m_dwInitialFrequency = 0;
    bool m_bLooped = false;
    CGainCurve* m_pGainCurve = nullptr;
    float m_fGain = 1.0f;
    float m_fMinDistance = 0.0f;
    float m_fMaxDistance = 0.0f;
    bool m_bDistancePaused = false;
    float m_fPausedPosition = 0.0f;
    DWORD m_dwPausedTime = 0;
};

// The frame's handler for the loading screen; none by default.
extern SoundObject::CLoadingProgressHandler* g_pLoadingProgressHandler;
