/*
 * Starts, queries and tears down the process-wide DirectSound objects, and keeps local copies of
 * what later calls need. InitDirectSound runs the start-up once: it initialises COM, logs the
 * devices, creates the DirectSound 8 object, sets the priority level, then makes the primary
 * buffer, its 3D listener and its format. A retry after a failure first releases what the failed
 * start left. The listener record s_Listener is read from the device at start-up; the factor
 * setters and the per-frame update then change it field by field, and the per-frame update sends
 * it whole. Master mute works on the primary buffer's volume, which is saved at start-up and
 * restored on unmute and on release.
 */
#include "Sound/DirectSound.h"

#include "Graphics/DXError.h"
#include "Utils/Log.h"

IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener* g_pDSListener = nullptr;

namespace
{
// The size field is preset because DirectSound requires it; start-up overwrites the whole record.
DSCAPS s_Caps = {sizeof(DSCAPS)};
DS3DLISTENER s_Listener = {sizeof(DS3DLISTENER)};
D3DVECTOR s_ListenerPosition = {0.0f, 0.0f, 0.0f};
// Read from the primary buffer at the end of start-up; master unmute and ReleaseDirectSound put it
// back.
LONG s_lSavedPrimaryVolume = 0;
bool s_bMasterMuted = false;
// COM start-up and shut-down stay balanced however often a start is retried.
bool s_bComInitialised = false;
// Set only by a fully successful start and cleared by ReleaseDirectSound, so InitDirectSound can
// run the start-up again afterwards.
bool s_bStarted = false;

template <class T>
void ReleaseInterface(T*& p)
{
    if (p)
    {
        p->Release();
        p = nullptr;
    }
}

// Returning TRUE keeps the enumeration going, so every device is logged; null strings are logged
// as empty.
BOOL CALLBACK LogSoundDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID)
{
    CLog::Printf(&g_Log, " Sound device: %s\n", description ? description : "");
    CLog::Printf(&g_Log, " Device module: %s\n", module ? module : "");
    return TRUE;
}

void LogCaps()
{
    CLog::Printf(&g_Log, " Sound device parameters:\n");
    static const struct
    {
        DWORD dwFlag;
        const char* pText;
    } flags[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
        {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
    };
    // Only the flags the device sets produce a line.
    for (const auto& f : flags)
        if (s_Caps.dwFlags & f.dwFlag)
            CLog::Printf(&g_Log, "%s", f.pText);
    CLog::Printf(&g_Log, "  supports sample rates from %u Hz to %u Hz\n", static_cast<unsigned>(s_Caps.dwMinSecondarySampleRate),
                 static_cast<unsigned>(s_Caps.dwMaxSecondarySampleRate));
    CLog::Printf(&g_Log, "  number of unallocated static buffers %u\n",
                 static_cast<unsigned>(s_Caps.dwFreeHwMixingStaticBuffers));
    CLog::Printf(&g_Log, "  maximum number of static buffers %u\n", static_cast<unsigned>(s_Caps.dwMaxHwMixingStaticBuffers));
    CLog::Printf(&g_Log, "  number of unallocated 3-D buffers %u\n", static_cast<unsigned>(s_Caps.dwFreeHw3DStaticBuffers));
    CLog::Printf(&g_Log, "  maximum number of static 3-D buffers %u\n", static_cast<unsigned>(s_Caps.dwMaxHw3DStaticBuffers));
}

// Asks first for volume control together with 3D. If the device refuses, it retries with 3D only,
// so the start-up can still succeed on a device that lacks volume control on its primary.
HRESULT CreatePrimaryBuffer()
{
    DSBUFFERDESC desc = {};
    // The description's own size: the 64-bit record is larger than the 32-bit
    // one, and DirectSound refuses any other size.
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    HRESULT hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (SUCCEEDED(hr))
        return hr;
    CLog::Printf(&g_Log, "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
                 GetDXErrorName(hr));
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (FAILED(hr))
        CLog::Printf(&g_Log, "  InitDirectSound error: CreateSoundBuffer returned %s\n", GetDXErrorName(hr));
    return hr;
}

HRESULT StartDirectSound(HWND hWnd)
{
    // CoInitialize returns S_FALSE when COM is already initialised on this thread. That still
    // counts as success and needs its own CoUninitialize, which the flag records.
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "  InitDirectSound error: CoInitialize returned %s\n", GetDXErrorName(hr));
        return hr;
    }
    s_bComInitialised = true;

    // Only for the log, so the result is not checked.
    DirectSoundEnumerateA(LogSoundDevice, nullptr);

    // A null device GUID selects the default playback device.
    hr = DirectSoundCreate8(nullptr, &g_pDS, nullptr);
    if (FAILED(hr))
    {
        g_pDS = nullptr;
        CLog::Printf(&g_Log, "  InitDirectSound error: DirectSoundCreate8 returned %s\n", GetDXErrorName(hr));
        return hr;
    }

    // Read once here and kept for GetStartupSoundCaps.
    s_Caps = GetSoundDeviceBufferCaps();
    LogCaps();
    CLog::Printf(&g_Log, "%s\n", GetSoundDeviceSpeakerConfig().c_str());

    // The priority level is what allows SetFormat on the primary buffer further down.
    hr = g_pDS->SetCooperativeLevel(hWnd, DSSCL_PRIORITY);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "  InitDirectSound error: SetCooperativeLevel returned %s\n", GetDXErrorName(hr));
        return hr;
    }

    hr = CreatePrimaryBuffer();
    if (FAILED(hr))
        return hr;

    // The listener comes from the primary buffer created with DSBCAPS_CTRL3D.
    hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g_pDSListener));
    if (FAILED(hr))
    {
        g_pDSListener = nullptr;
        CLog::Printf(&g_Log, "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                     GetDXErrorName(hr));
        return hr;
    }

    s_Listener.dwSize = sizeof(DS3DLISTENER);
    // The record starts with the device's own values, so both factors keep the device defaults
    // until their setters are called.
    g_pDSListener->GetAllParameters(&s_Listener);
    s_ListenerPosition = {0.0f, 0.0f, 0.0f};

    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    // 44100 samples a second × 2 channels × 2 bytes gives 176400 bytes a second, and nBlockAlign
    // is 2 channels × 2 bytes, which is 4.
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    hr = g_pDSBPrimary->SetFormat(&format);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "  InitDirectSound error: SetFormat returned %s\n", GetDXErrorName(hr));
        return hr;
    }

    g_pDSBPrimary->GetVolume(&s_lSavedPrimaryVolume);
    return S_OK;
}

// Releases whatever exists, without a word: for a start that is retried.
void ReleaseQuietly()
{
    // The listener and the primary buffer go before the DirectSound object that created them.
    ReleaseInterface(g_pDSListener);
    ReleaseInterface(g_pDSBPrimary);
    ReleaseInterface(g_pDS);
    if (s_bComInitialised)
    {
        CoUninitialize();
        s_bComInitialised = false;
    }
}
}  // namespace

HRESULT InitDirectSound(HWND hWnd)
{
    if (s_bStarted)
        return S_OK;
    // Clears what a failed earlier start left, including its CoInitialize, so each CoInitialize
    // stays matched by one CoUninitialize.
    ReleaseQuietly();
    HRESULT hr = StartDirectSound(hWnd);
    s_bStarted = SUCCEEDED(hr);
    return hr;
}

HRESULT ReleaseDirectSound()
{
    // Puts the saved level back before the buffer goes. The flag is cleared in every case, so a
    // new start begins unmuted.
    if (s_bMasterMuted && g_pDSBPrimary)
        g_pDSBPrimary->SetVolume(s_lSavedPrimaryVolume);
    s_bMasterMuted = false;
    if (g_pDSBPrimary)
    {
        CLog::Printf(&g_Log, " Release g_pDSBPrimary\n");
        ReleaseInterface(g_pDSBPrimary);
    }
    if (g_pDSListener)
    {
        CLog::Printf(&g_Log, " Release g_pDSListener\n");
        ReleaseInterface(g_pDSListener);
    }
    if (g_pDS)
    {
        CLog::Printf(&g_Log, " Release g_pDS\n");
        ReleaseInterface(g_pDS);
    }
    if (s_bComInitialised)
    {
        CoUninitialize();
        s_bComInitialised = false;
    }
    s_bStarted = false;
    return S_OK;
}

namespace
{
// Sets one listener factor at once and keeps it in the record, which every
// later listener update sends whole.
HRESULT SetListenerFactor(HRESULT (STDMETHODCALLTYPE IDirectSound3DListener::*pSet)(D3DVALUE, DWORD), float fValue,
                          const char* pName, D3DVALUE* pRecorded)
{
    if (!g_pDSListener)
        return E_FAIL;
    // DS3D_IMMEDIATE applies the value at once rather than queueing it for a deferred commit.
    HRESULT hr = (g_pDSListener->*pSet)(fValue, DS3D_IMMEDIATE);
    if (FAILED(hr))
        CLog::Printf(&g_Log, "  %s error: %s returned %s\n", pName, pName, GetDXErrorName(hr));
    *pRecorded = fValue;
    return hr;
}
}  // namespace

HRESULT SetDistanceFactor(float fMetersPerUnit)
{
    return SetListenerFactor(&IDirectSound3DListener::SetDistanceFactor, fMetersPerUnit, "SetDistanceFactor",
                             &s_Listener.flDistanceFactor);
}

HRESULT SetRolloffFactor(float fRolloff)
{
    return SetListenerFactor(&IDirectSound3DListener::SetRolloffFactor, fRolloff, "SetRolloffFactor",
                             &s_Listener.flRolloffFactor);
}

float GetDistanceFactor()
{
    if (!g_pDSListener)
        return 0.0f;
    D3DVALUE fFactor = 0.0f;
    // Read from the device, not from the record; on failure the 0 it was given comes back.
    HRESULT hr = g_pDSListener->GetDistanceFactor(&fFactor);
    if (FAILED(hr))
        CLog::Printf(&g_Log, "  GetDistanceFactor error: GetDistanceFactor returned %s\n", GetDXErrorName(hr));
    return fFactor;
}

HRESULT SetListenerProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                              const D3DVECTOR& top, float fDopplerFactor)
{
    // The position is kept in scene axes while the record gets DirectSound axes; a scene position
    // of (1, 2, 3) is sent as (1, 3, 2).
    s_ListenerPosition = position;
    s_Listener.vPosition = ExchangeYZ(position);
    s_Listener.vVelocity = ExchangeYZ(velocity);
    s_Listener.vOrientFront = ExchangeYZ(front);
    s_Listener.vOrientTop = ExchangeYZ(top);
    s_Listener.flDopplerFactor = fDopplerFactor;
    // The record is updated even without a listener, so it is complete once a listener exists.
    if (!g_pDSListener)
        return E_FAIL;
    return g_pDSListener->SetAllParameters(&s_Listener, DS3D_IMMEDIATE);
}

std::string SpeakerConfigText(DWORD dwSpeakerConfig)
{
    // The configuration sits in the low byte. For stereo, DSSPEAKER_GEOMETRY reads the arc from
    // bits 16 to 23, and an arc not listed here leaves only the first sentence and its newline.
    switch (DSSPEAKER_CONFIG(dwSpeakerConfig))
    {
    case DSSPEAKER_DIRECTOUT:
        return "The audio is passed through directly, without being configured for speakers.";
    case DSSPEAKER_HEADPHONE:
        return "The audio is played through headphones.";
    case DSSPEAKER_MONO:
        return "The audio is played through a single speaker.";
    case DSSPEAKER_QUAD:
        return "The audio is played through quadraphonic speakers.";
    case DSSPEAKER_STEREO:
    {
        std::string text = "The audio is played through stereo speakers.\n";
        switch (DSSPEAKER_GEOMETRY(dwSpeakerConfig))
        {
        case DSSPEAKER_GEOMETRY_MIN:
            text += "The speakers are directed over an arc of 5 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_NARROW:
            text += "The speakers are directed over an arc of 10 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_WIDE:
            text += "The speakers are directed over an arc of 20 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_MAX:
            text += "The speakers are directed over an arc of 180 degrees.";
            break;
        }
        return text;
    }
    case DSSPEAKER_SURROUND:
        return "The audio is played through surround speakers.";
    case DSSPEAKER_5POINT1:
        return "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.";
    case DSSPEAKER_7POINT1:
        return "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.";
    }
    // Any configuration value not handled above.
    return "unknown speaker config";
}

std::string GetSoundDeviceSpeakerConfig()
{
    if (!g_pDS)
        return "unknown speaker config";
    DWORD dwConfig = 0;
    HRESULT hr = g_pDS->GetSpeakerConfig(&dwConfig);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n", GetDXErrorName(hr));
        return "unknown speaker config";
    }
    return SpeakerConfigText(dwConfig);
}

DSCAPS GetSoundDeviceBufferCaps()
{
    DSCAPS caps = {};
    // GetCaps requires the size field, and on failure or without a device the record comes back
    // zeroed apart from the size.
    caps.dwSize = sizeof(DSCAPS);
    if (g_pDS)
    {
        HRESULT hr = g_pDS->GetCaps(&caps);
        if (FAILED(hr))
            CLog::Printf(&g_Log, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", GetDXErrorName(hr));
    }
    return caps;
}

const DSCAPS& GetStartupSoundCaps()
{
    return s_Caps;
}

void ToggleMasterMute()
{
    // Without a primary buffer the flag stays as it is.
    if (!g_pDSBPrimary)
        return;
    if (s_bMasterMuted)
    {
        g_pDSBPrimary->SetVolume(s_lSavedPrimaryVolume);
        s_bMasterMuted = false;
    }
    else
    {
        // DSBVOLUME_MIN is DirectSound's silence, -10000 hundredths of a decibel.
        g_pDSBPrimary->SetVolume(DSBVOLUME_MIN);
        s_bMasterMuted = true;
    }
}

bool IsMasterMuted()
{
    return s_bMasterMuted;
}

const DS3DLISTENER& GetListenerRecord()
{
    return s_Listener;
}

const D3DVECTOR& GetListenerPosition()
{
    return s_ListenerPosition;
}

LONG GetSavedPrimaryVolume()
{
    return s_lSavedPrimaryVolume;
}
