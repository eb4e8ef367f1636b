// The process-wide DirectSound state: the DirectSound 8 object, the primary
// buffer and its 3D listener, started once by the frame with its window.
// Every sound object and stream creates its buffers on g_pDS.
//
// DirectSound's axes have Y and Z exchanged against the scene's: every vector
// handed over here is sent as (x, z, y), and read back the same way.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <string>

extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;

// Starts DirectSound on the default device with a 44.1 kHz 16-bit stereo
// primary buffer and its listener, logging the devices and the capabilities.
// S_OK, or the failing call's result after its log line. A call after a
// success does nothing; a call after a failure first releases what the
// failed one left.
HRESULT InitDirectSound(HWND hWnd);
// Releases the primary buffer, the listener and the DirectSound object
// (restoring the primary volume when master-muted). Safe at any time.
HRESULT ReleaseDirectSound();

// Listener factors; both stay in the listener record and so in force across
// later listener updates. E_FAIL without a listener.
HRESULT SetDistanceFactor(float fMetersPerUnit);
HRESULT SetRolloffFactor(float fRolloff);
float GetDistanceFactor();

// The per-frame listener update, every vector in scene coordinates. The
// position is remembered as given (the distance gain of sound objects
// measures from it).
HRESULT SetListenerProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                              const D3DVECTOR& top, float fDopplerFactor);

// One English sentence (two for stereo with a known arc) on the speakers.
std::string GetSoundDeviceSpeakerConfig();
// The sentence for a speaker configuration as DirectSound reports it.
std::string SpeakerConfigText(DWORD dwSpeakerConfig);

// The device's capabilities, read afresh when DirectSound exists.
DSCAPS GetSoundDeviceBufferCaps();
// The capabilities read at start-up (secondary rates bound frequency changes).
const DSCAPS& GetStartupSoundCaps();

// Silences or restores everything through the primary buffer's volume.
void ToggleMasterMute();
bool IsMasterMuted();

// The listener as last told (DirectSound axes) and its position in scene
// coordinates.
const DS3DLISTENER& GetListenerRecord();
const D3DVECTOR& GetListenerPosition();
// The primary volume read at the end of the start-up.
LONG GetSavedPrimaryVolume();

// Y and Z exchanged.
inline D3DVECTOR ExchangeYZ(const D3DVECTOR& v)
{
    D3DVECTOR r;
    r.x = v.x;
    r.y = v.z;
    r.z = v.y;
    return r;
}
