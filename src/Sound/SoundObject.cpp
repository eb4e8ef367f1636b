/*
 * Plays short sounds from a wave or Ogg item decoded whole into one static DirectSound buffer,
 * optionally with a 3D interface and frequency control. Every object registers in s_Objects, so
 * UpdateAll, ToggleMuteAll, UpdatePositionsAll and FindByObject reach all live sounds. Create
 * builds the reader and buffer, fills the buffer, then closes the reader; RestoreBuffers reopens
 * it to refill a lost buffer. Update follows an attached object, repeats counted plays and applies
 * a gain curve, which stops a sound that cannot be heard and later restarts it where it would have
 * been.
 */
#include "Sound/SoundObject.h"

#include "Engine/Object.h"
#include "Graphics/DXError.h"
#include "Sound/OggSoundRead.h"
#include "Sound/WaveSoundRead.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

SoundObject::CLoadingProgressHandler* g_pLoadingProgressHandler = nullptr;

namespace
{
// Every live object: the constructor adds it and the destructor removes it.
std::vector<SoundObject*> s_Objects;
// Handed to each 3D sound as it is created, so a later SetModuleGainCurve leaves existing sounds
// as they are.
SoundObject::CGainCurve* s_pModuleGainCurve = nullptr;
// Set by UpdatePositionsAll and returned by GetPositionScale.
float s_fPositionScale = 1.0f;

// A whole sound is read in steps of this size, with a progress call after each.
const DWORD FillChunk = 100000;

// Without a name the id identifies the sound, so id 12 gives "Sound id 12". The result becomes
// m_Name and appears in log lines.
std::string DisplayName(WORD wResourceId, const char* pName)
{
    if (pName && *pName)
        return pName;
    char text[32];
    snprintf(text, sizeof text, "Sound id %u", static_cast<unsigned>(wResourceId));
    return text;
}
}  // namespace

// The result is 5000 × log10 of the fraction, rounded to the nearest millibel. For 50 %, 5000 ×
// log10(0.5) ≈ −1505.15, and floor(−1504.65) = −1505. For 1 % the result is −10000, which is
// DSBVOLUME_MIN.
LONG PercentToMillibels(int nPercent)
{
    // Settings and tuning can ask for any percentage; outside 0..100 the
    // curve has no value (below) or DirectSound refuses it (above).
    nPercent = std::max(0, std::min(100, nPercent));
    if (nPercent == 0)
        return DSBVOLUME_MIN;
    float fMillibels = std::floor(5000.0f * std::log10(static_cast<float>(nPercent) * 0.01f) + 0.5f);
    return std::max(static_cast<LONG>(DSBVOLUME_MIN), static_cast<LONG>(fMillibels));
}

// The inverse of PercentToMillibels: −1505 gives 100 × 10^−0.301 ≈ 50.003, which rounds to 50.
int MillibelsToPercent(LONG lMillibels)
{
    if (lMillibels <= DSBVOLUME_MIN)
        return 0;
    return static_cast<int>(std::floor(100.0f * std::pow(10.0f, static_cast<float>(lMillibels) * 0.0002f) + 0.5f));
}

SoundObject::SoundObject()
{
    m_3DParameters.dwSize = sizeof(DS3DBUFFER);
    s_Objects.push_back(this);
}

// The reader is released first, then the 3D interface before the buffer it was queried from.
SoundObject::~SoundObject()
{
    // Out of the list first: UpdateAll must never reach a destroyed object.
    s_Objects.erase(std::remove(s_Objects.begin(), s_Objects.end(), this), s_Objects.end());
    m_pReader.reset();
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->Release();
    if (m_pDSBuffer)
        m_pDSBuffer->Release();
}

const std::vector<SoundObject*>& SoundObject::GetAll()
{
    return s_Objects;
}

void SoundObject::SetModuleGainCurve(CGainCurve* pCurve)
{
    s_pModuleGainCurve = pCurve;
}

float SoundObject::GetPositionScale()
{
    return s_fPositionScale;
}

// ------------------------------------------------------------- creation ---

HRESULT SoundObject::Create(WORD wResourceId, const char* pName, int nFormat, bool b3D, bool bFrequencyControl)
{
    if (!g_pDS)
    {
        CLog::Printf(&g_Log, "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    HRESULT hr = CreateStaticBuffer(wResourceId, pName, nFormat, b3D, bFrequencyControl);
    if (FAILED(hr))
        return hr;
    m_Name = DisplayName(wResourceId, pName);
    FillBuffer();
    GetCaps();
    // CreateStaticBuffer left the reader open so FillBuffer could decode without reopening it.
    // Marking it closed makes later fills reopen it from the stored id and name.
    m_pReader->Close();
    m_bReaderOpen = false;
    return S_OK;
}

HRESULT SoundObject::CreateStaticBuffer(WORD wResourceId, const char* pName, int nFormat, bool b3D,
                                        bool bFrequencyControl)
{
    if (!g_pDS || !g_pDSListener)
    {
        CLog::Printf(&g_Log, "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    // Any earlier reader and buffers are released first, so the object can be created again with
    // another item.
    const std::string name = DisplayName(wResourceId, pName);
    m_pReader.reset();
    m_bReaderOpen = false;
    if (m_pDS3DBuffer)
    {
        m_pDS3DBuffer->Release();
        m_pDS3DBuffer = nullptr;
    }
    if (m_pDSBuffer)
    {
        m_pDSBuffer->Release();
        m_pDSBuffer = nullptr;
    }

    if (nFormat == FormatWave)
        m_pReader.reset(new CWaveSoundRead);
    else if (nFormat == FormatOgg)
        m_pReader.reset(new COggSoundRead);
    else
    {
        CLog::Printf(&g_Log, "  SoundObject::CreateStaticBuffer error: unknown format %i for %s\n", nFormat,
                     name.c_str());
        return E_FAIL;
    }
    HRESULT hr = m_pReader->Open(wResourceId, pName ? pName : "");
    if (FAILED(hr))
        return hr;
    m_bReaderOpen = true;
    m_wSourceId = wResourceId;
    m_SourceName = pName ? pName : "";

    WAVEFORMATEX format = m_pReader->GetFormat();
    DSBUFFERDESC desc = {};
    // The description's own size (the 32-bit record is smaller and refused).
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    if (b3D)
        desc.dwFlags |= DSBCAPS_CTRL3D;
    if (bFrequencyControl)
        desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
    // The buffer holds the item's whole PCM as the reader reports it.
    desc.dwBufferBytes = m_pReader->GetSize();
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = GUID_NULL;
    hr = g_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
    if (FAILED(hr))
    {
        m_pDSBuffer = nullptr;
        CLog::Printf(&g_Log, "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                     name.c_str(), GetDXErrorName(hr));
        return hr;
    }
    m_dwBufferSize = desc.dwBufferBytes;
    // For example, 176400 bytes at 88200 bytes per second gives 2 s. A format with no byte rate
    // gives 0, and SetPlayTime then refuses every time.
    m_fDuration = format.nAvgBytesPerSec ? static_cast<float>(m_dwBufferSize) / static_cast<float>(format.nAvgBytesPerSec)
                                         : 0.0f;
    m_pDSBuffer->GetFrequency(&m_dwInitialFrequency);

    if (b3D)
    {
        // DS_NO_VIRTUALIZATION is a success code, so it got past FAILED and only earns a warning.
        if (hr == DS_NO_VIRTUALIZATION)
            CLog::Printf(&g_Log,
                         "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
        HRESULT hrQuery =
            m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_pDS3DBuffer));
        if (FAILED(hrQuery))
        {
            m_pDS3DBuffer = nullptr;
            CLog::Printf(&g_Log, "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n",
                         name.c_str(), GetDXErrorName(hrQuery));
            return hrQuery;
        }
        m_3DParameters.dwSize = sizeof(DS3DBUFFER);
        HRESULT hr3D = m_pDS3DBuffer->GetAllParameters(&m_3DParameters);
        if (FAILED(hr3D))
            CLog::Printf(&g_Log, "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                         name.c_str(), GetDXErrorName(hr3D));
        // Even parameters that could not be read are written back, with the normal 3D mode.
        m_3DParameters.dwMode = DS3DMODE_NORMAL;
        hr3D = m_pDS3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
        if (FAILED(hr3D))
            CLog::Printf(&g_Log, "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                         name.c_str(), GetDXErrorName(hr3D));
        // Only 3D sounds take the module's gain curve.
        m_pGainCurve = s_pModuleGainCurve;
    }
    return S_OK;
}

// Returns E_FAIL before creation. A reader still open from creation is used as it is; otherwise
// the reader is opened for this fill only and closed afterwards.
HRESULT SoundObject::FillBuffer()
{
    if (!m_pReader || !m_pDSBuffer)
        return E_FAIL;
    if (m_bReaderOpen)
        return FillFromReader();
    HRESULT hr = m_pReader->Open(m_wSourceId, m_SourceName.c_str());
    if (FAILED(hr))
        return hr;
    hr = FillFromReader();
    m_pReader->Close();
    return hr;
}

HRESULT SoundObject::FillFromReader()
{
    // The buffer is as large as the item was when it was made; an item that
    // changed since fills no more than that, and what it lacks stays silent.
    const DWORD dwSize = m_dwBufferSize;
    // 8-bit PCM is unsigned, so its silence is 0x80; 16-bit silence is 0.
    const BYTE silence = m_pReader->GetFormat().wBitsPerSample == 8 ? 0x80 : 0x00;
    // Decoded straight into the buffer: a copy in between costs as much
    // fresh memory again as the sound itself.
    void* pPart1 = nullptr;
    void* pPart2 = nullptr;
    DWORD dwPart1 = 0, dwPart2 = 0;
    HRESULT hr = m_pDSBuffer->Lock(0, dwSize, &pPart1, &dwPart1, &pPart2, &dwPart2, 0);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n", m_Name.c_str(),
                     GetDXErrorName(hr));
        return hr;
    }
    // A lock from the start never wraps, so the second part stays empty; the
    // first is never taken for larger than the buffer.
    BYTE* pData = static_cast<BYTE*>(pPart1);
    const DWORD dwWritable = std::min(dwPart1, dwSize);
    if (pPart2)
        std::memset(pPart2, silence, dwPart2);
    DWORD dwDone = 0;
    while (dwDone < dwWritable)
    {
        DWORD dwRead = 0;
        hr = m_pReader->Read(std::min(FillChunk, dwWritable - dwDone), pData + dwDone, &dwRead);
        if (FAILED(hr))
        {
            // Nothing of a sound that did not decode is heard.
            dwDone = 0;
            break;
        }
        if (g_pLoadingProgressHandler)
            g_pLoadingProgressHandler->OnLoadingProgress(0, 0);
        if (dwRead == 0)
        {
            CLog::Printf(&g_Log, "  SoundObject::FillBuffer warning: %s ended after %u of %u bytes\n", m_Name.c_str(),
                         static_cast<unsigned>(dwDone), static_cast<unsigned>(dwSize));
            break;
        }
        // Never counts more than was asked for, so dwDone cannot pass dwWritable even if the
        // reader reports more.
        dwDone += std::min(dwRead, dwWritable - dwDone);
    }
    // Whatever the reader did not deliver becomes silence: the whole buffer after a failure
    // (dwDone is 0), only the tail after an early end.
    std::memset(pData + dwDone, silence, dwWritable - dwDone);
    m_pDSBuffer->Unlock(pPart1, dwPart1, pPart2, dwPart2);
    if (FAILED(hr))
        return hr;
    // Rewound so the next fill from a reader that is still open starts at the beginning.
    m_pReader->Reset();
    return S_OK;
}

// Only a lost buffer is restored and refilled. A buffer that is fine, or no buffer at all, returns
// S_OK at once.
HRESULT SoundObject::RestoreBuffers()
{
    if (!m_pDSBuffer)
        return S_OK;
    DWORD dwStatus = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&dwStatus);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
                     m_Name.c_str(), GetDXErrorName(hr));
        return hr;
    }
    if (!(dwStatus & DSBSTATUS_BUFFERLOST))
        return S_OK;
    // The buffer comes back once the application has the focus again; any
    // other answer will not change by waiting.
    while ((hr = m_pDSBuffer->Restore()) == DSERR_BUFFERLOST)
        Sleep(10);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for %s returned %s\n",
                     m_Name.c_str(), GetDXErrorName(hr));
        return hr;
    }
    return FillBuffer();
}

// -------------------------------------------------------------- playing ---

HRESULT SoundObject::StartBuffer(DWORD dwFlags)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD dwStatus = 0;
    hr = m_pDSBuffer->GetStatus(&dwStatus);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                     m_Name.c_str(), GetDXErrorName(hr));
        return hr;
    }
    // A sound paused by distance has its buffer stopped but still counts as playing, so it is not
    // started again here; it is only rewound.
    if (m_bDistancePaused || (dwStatus & DSBSTATUS_PLAYING))
    {
        // Rewinding needs the 3D buffer: a playing plain sound plays on.
        SetPlayTime(0.0f);
        return S_OK;
    }
    hr = m_pDSBuffer->Play(0, 0, dwFlags);
    if (FAILED(hr))
        CLog::Printf(&g_Log, "  SoundObject::PlayBuffer error: m_pDSBuffer->Play for %s returned %s\n", m_Name.c_str(),
                     GetDXErrorName(hr));
    return hr;
}

HRESULT SoundObject::PlayBuffer(bool bLooped)
{
    HRESULT hr = StartBuffer(bLooped ? DSBPLAY_LOOPING : 0);
    if (FAILED(hr))
        return hr;
    // A single play: when it ends, Update brings the count to 0 and nothing restarts. A looping
    // buffer never stops, so its count never drops.
    m_nPlaysLeft = 1;
    m_bLooped = bLooped;
    m_bPlaying = true;
    return S_OK;
}

// Update restarts the sound while plays remain. PlayBuffer(3) plays, then Update calls
// PlayBuffer(2), then PlayBuffer(1), and the count then falls to 0: three plays in all.
HRESULT SoundObject::PlayBuffer(int nCount)
{
    HRESULT hr = StartBuffer(0);
    if (FAILED(hr))
        return hr;
    // No count plays for ever: below 1 the sound plays once.
    m_nPlaysLeft = std::max(1, nCount);
    m_bLooped = false;
    m_bPlaying = true;
    return S_OK;
}

HRESULT SoundObject::Stop()
{
    if (!m_pDSBuffer)
        return E_FAIL;
    // A buffer paused by distance is already stopped.
    if (!m_bDistancePaused)
    {
        HRESULT hr = m_pDSBuffer->Stop();
        if (FAILED(hr))
            return hr;
    }
    m_bPlaying = false;
    m_bDistancePaused = false;
    // The rest of a counted play goes too: the next frame must not restart it.
    m_nPlaysLeft = 0;
    return m_pDSBuffer->SetCurrentPosition(0);
}

bool SoundObject::IsPlaying()
{
    if (!m_pDSBuffer)
        return false;
    DWORD dwStatus = 0;
    m_pDSBuffer->GetStatus(&dwStatus);
    return (dwStatus & DSBSTATUS_PLAYING) || (m_bPlaying && m_bDistancePaused);
}

HRESULT SoundObject::SetPlayTime(float fSeconds)
{
    // Nothing moves without a 3D buffer, or when the time falls outside 0 up to, but not
    // including, the duration. For example, 0.5 s of a 2 s, 176400-byte buffer gives byte 44100.
    // While paused by distance, the new time and the current time are recorded so the restart
    // resumes from there.
    if (!m_pDS3DBuffer || !(fSeconds < m_fDuration) || fSeconds < 0.0f)
        return E_FAIL;
    HRESULT hr = m_pDSBuffer->SetCurrentPosition(static_cast<DWORD>(fSeconds / m_fDuration * m_dwBufferSize));
    if (m_bDistancePaused)
    {
        m_fPausedPosition = fSeconds;
        m_dwPausedTime = timeGetTime();
    }
    return hr;
}

float SoundObject::GetPlayTime()
{
    // −1 means no 3D buffer, an empty buffer or a failed read. Otherwise the play cursor's byte
    // offset is scaled back to seconds.
    if (!m_pDS3DBuffer || !m_dwBufferSize)
        return -1.0f;
    DWORD dwPlay = 0;
    if (FAILED(m_pDSBuffer->GetCurrentPosition(&dwPlay, nullptr)))
        return -1.0f;
    return static_cast<float>(dwPlay) / static_cast<float>(m_dwBufferSize) * m_fDuration;
}

void SoundObject::Update()
{
    if (m_pAttachedObject)
        UpdatePosition();
    if (m_nPlaysLeft != 0)
    {
        bool bPlaying = false;
        if (m_pDSBuffer)
        {
            DWORD dwStatus = 0;
            m_pDSBuffer->GetStatus(&dwStatus);
            bPlaying = (dwStatus & DSBSTATUS_PLAYING) || (m_bPlaying && m_bDistancePaused);
        }
        if (!bPlaying && --m_nPlaysLeft != 0)
            PlayBuffer(m_nPlaysLeft);
    }
    // The gain is recomputed every frame and the stored volume is applied again through it.
    if (m_pGainCurve)
    {
        ApplyGainCurve();
        SetVolume(m_nVolume);
    }
}

void SoundObject::UpdateAll()
{
    // By index: an update may create or destroy nothing, but stay safe if it did.
    for (size_t i = 0; i < s_Objects.size(); ++i)
        s_Objects[i]->Update();
}

// The gain comes from the straight-line distance to the listener. At or below FLT_MIN the buffer
// stops and its time and the clock are recorded. Above it, the sound resumes where it would be: a
// looped 2 s sound paused at 1.5 s and away for 2 s gives fmod(3.5, 2) = 1.5 s. A single play
// paused at 1.5 s and away for more than 0.5 s has ended and is parked at the last byte.
void SoundObject::ApplyGainCurve()
{
    const D3DVECTOR& listener = GetListenerPosition();
    float dx = m_Position.x - listener.x, dy = m_Position.y - listener.y, dz = m_Position.z - listener.z;
    float fDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
    m_fGain = m_pGainCurve->Gain(fDistance, m_fMinDistance, m_fMaxDistance);
    if (!m_pDSBuffer)
        return;
    if (m_fGain > FLT_MIN)
    {
        if (!m_bDistancePaused)
            return;
        m_bDistancePaused = false;
        float fElapsed = static_cast<float>(timeGetTime() - m_dwPausedTime) * 0.001f;
        float fTime;
        if (m_bLooped)
            fTime = m_fDuration > 0.0f ? std::fmod(m_fPausedPosition + fElapsed, m_fDuration) : 0.0f;
        else if (fElapsed > m_fDuration - m_fPausedPosition)
        {
            m_bPlaying = false;
            m_pDSBuffer->SetCurrentPosition(m_dwBufferSize ? m_dwBufferSize - 1 : 0);
            return;
        }
        else
            fTime = m_fPausedPosition + fElapsed;
        SetPlayTime(fTime);
        // Restarts at DSBVOLUME_MIN; the SetVolume that Update makes right after this call sets
        // the real level.
        m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
        m_pDSBuffer->Play(0, 0, m_bLooped ? DSBPLAY_LOOPING : 0);
    }
    else if (!m_bDistancePaused && m_bPlaying)
    {
        m_bDistancePaused = true;
        m_fPausedPosition = GetPlayTime();
        m_dwPausedTime = timeGetTime();
        m_pDSBuffer->Stop();
    }
}

// --------------------------------------------------------------- volume ---

HRESULT SoundObject::SetVolume(int nPercent)
{
    // m_nVolume is stored even when nothing can be set, so a later unmute or SetMaxVolume applies
    // it again.
    m_nVolume = nPercent;
    if (!m_pDSBuffer)
        return E_FAIL;
    int nValue = nPercent;
    // Maps into the range: with 20..80, 50 % gives 50 and 100 % gives 80. A gain of 0.5 then
    // halves 50 to 25.
    if (m_nVolumeMin != 0 || m_nVolumeMax != 100)
        nValue = static_cast<int>(static_cast<float>(nPercent) * 0.01f * static_cast<float>(m_nVolumeMax - m_nVolumeMin) +
                                  static_cast<float>(m_nVolumeMin));
    if (m_pGainCurve)
        nValue = static_cast<int>(static_cast<float>(nValue) * m_fGain);
    // While muted, the level is only remembered; ToggleMute applies it when unmuting.
    if (m_bMuted)
        return E_FAIL;
    HRESULT hr = m_pDSBuffer->SetVolume(PercentToMillibels(nValue));
    if (FAILED(hr))
        CLog::Printf(&g_Log, "  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_Name.c_str(),
                     GetDXErrorName(hr));
    return hr;
}

// Reads the buffer's actual level, so the result reflects range, gain and mute: a muted sound
// gives 0, not m_nVolume.
int SoundObject::GetVolume()
{
    if (!m_pDSBuffer)
        return 0;
    LONG lVolume = 0;
    HRESULT hr = m_pDSBuffer->GetVolume(&lVolume);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_Name.c_str(),
                     GetDXErrorName(hr));
        return 0;
    }
    return MillibelsToPercent(lVolume);
}

void SoundObject::SetVolumeRange(int nMinimum, int nMaximum)
{
    m_nVolumeMin = nMinimum;
    m_nVolumeMax = nMaximum;
}

void SoundObject::SetMaxVolume(int nMaximum)
{
    SetVolumeRange(0, nMaximum);
    SetVolume(m_nVolume);
}

void SoundObject::ToggleMute()
{
    if (m_bMuted)
    {
        m_bMuted = false;
        SetVolume(m_nVolume);
        return;
    }
    if (m_pDSBuffer)
        m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    m_bMuted = true;
}

void SoundObject::ToggleMuteAll()
{
    // Each object flips its own state, so a mix of muted and unmuted sounds stays mixed, only
    // inverted.
    for (SoundObject* p : s_Objects)
        p->ToggleMute();
}

// ------------------------------------------------------------------- 3D ---

void SoundObject::SetPosition(const D3DVECTOR& position)
{
    m_Position = position;
    // DirectSound's y and z take this code's z and y.
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetPosition(position.x, position.z, position.y, DS3D_IMMEDIATE);
}

HRESULT SoundObject::SetObjectProperties(float fMinDistance, float fMaxDistance)
{
    // Position and velocity are read back from the 3D buffer so that only the distances change.
    // Without a 3D buffer the stored parameters are used and ApplyDistances returns E_FAIL.
    if (m_pDS3DBuffer)
    {
        m_pDS3DBuffer->GetPosition(&m_3DParameters.vPosition);
        m_pDS3DBuffer->GetVelocity(&m_3DParameters.vVelocity);
    }
    return ApplyDistances(m_3DParameters.vPosition, m_3DParameters.vVelocity, fMinDistance, fMaxDistance);
}

HRESULT SoundObject::SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float fMinDistance,
                                         float fMaxDistance)
{
    m_Position = position;
    return ApplyDistances(ExchangeYZ(position), ExchangeYZ(velocity), fMinDistance, fMaxDistance);
}

HRESULT SoundObject::ApplyDistances(const D3DVECTOR& dsPosition, const D3DVECTOR& dsVelocity, float fMinDistance,
                                    float fMaxDistance)
{
    m_3DParameters.vPosition = dsPosition;
    m_3DParameters.vVelocity = dsVelocity;
    // The minimum is kept above zero. The stored distances also feed the gain curve.
    fMinDistance = std::max(fMinDistance, FLT_EPSILON);
    m_fMinDistance = fMinDistance;
    m_fMaxDistance = fMaxDistance;
    // With a gain curve the curve does all the attenuation.
    m_3DParameters.flMinDistance = m_pGainCurve ? FLT_MAX : fMinDistance;
    m_3DParameters.flMaxDistance = m_pGainCurve ? FLT_MAX : fMaxDistance;
    if (!m_pDS3DBuffer)
        return E_FAIL;
    HRESULT hr = m_pDS3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
    if (FAILED(hr))
        CLog::Printf(&g_Log, "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                     m_Name.c_str(), GetDXErrorName(hr));
    return hr;
}

void SoundObject::AttachToObject(Object* pObject)
{
    if (!pObject)
        return;
    // One full Update runs at once, counted plays included, so the position and gain take effect
    // before the next frame.
    m_pAttachedObject = pObject;
    Update();
}

SoundObject* SoundObject::FindByObject(const Object* pObject)
{
    if (!pObject)
        return nullptr;
    // The first object attached to pObject is returned.
    for (SoundObject* p : s_Objects)
        if (p->m_pAttachedObject == pObject)
            return p;
    return nullptr;
}

void SoundObject::UpdatePosition()
{
    if (m_pAttachedObject)
    {
        const D3DXVECTOR3* pWorld = m_pAttachedObject->GetWorldPosition();
        // m_Position is what the gain curve measures from.
        m_Position = {pWorld->x, pWorld->y, pWorld->z};
    }
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetPosition(m_Position.x, m_Position.z, m_Position.y, DS3D_IMMEDIATE);
}

void SoundObject::UpdatePositionsAll(float fScale)
{
    // The scale is only stored here.
    s_fPositionScale = fScale;
    for (SoundObject* p : s_Objects)
        p->UpdatePosition();
}

void SoundObject::SetVelocity(const D3DVECTOR& velocity)
{
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetVelocity(velocity.x, velocity.z, velocity.y, DS3D_IMMEDIATE);
}

D3DVECTOR SoundObject::GetVelocity()
{
    D3DVECTOR v = {0.0f, 0.0f, 0.0f};
    // A zero vector comes back when there is no 3D buffer or the read fails.
    if (m_pDS3DBuffer && SUCCEEDED(m_pDS3DBuffer->GetVelocity(&v)))
        return ExchangeYZ(v);
    return D3DVECTOR{0.0f, 0.0f, 0.0f};
}

D3DVECTOR SoundObject::GetPosition()
{
    D3DVECTOR v = {0.0f, 0.0f, 0.0f};
    if (m_pDS3DBuffer && SUCCEEDED(m_pDS3DBuffer->GetPosition(&v)))
        return ExchangeYZ(v);
    return D3DVECTOR{0.0f, 0.0f, 0.0f};
}

void SoundObject::SetConeAngles(DWORD dwInside, DWORD dwOutside)
{
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetConeAngles(dwInside, dwOutside, DS3D_IMMEDIATE);
}

void SoundObject::GetDistances(float* pfMinimum, float* pfMaximum) const
{
    *pfMinimum = m_fMinDistance;
    *pfMaximum = m_fMaxDistance;
}

HRESULT SoundObject::Get3DParameters(DS3DBUFFER* pParameters)
{
    if (!m_pDS3DBuffer)
        return E_FAIL;
    // DirectSound needs dwSize filled in before GetAllParameters.
    pParameters->dwSize = sizeof(DS3DBUFFER);
    return m_pDS3DBuffer->GetAllParameters(pParameters);
}

// ---------------------------------------------------------------- reads ---

DSBCAPS SoundObject::GetCaps()
{
    // The caps stay zeroed, apart from dwSize, when there is no buffer.
    DSBCAPS caps = {};
    caps.dwSize = sizeof(DSBCAPS);
    if (m_pDSBuffer)
        m_pDSBuffer->GetCaps(&caps);
    return caps;
}

DWORD SoundObject::GetFrequency()
{
    DWORD dwHz = 0;
    if (m_pDSBuffer)
        m_pDSBuffer->GetFrequency(&dwHz);
    return dwHz;
}

HRESULT SoundObject::SetFrequency(DWORD dwHz)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    const DSCAPS& caps = GetStartupSoundCaps();
    // Clamped to the device's secondary sample-rate range when the startup caps report one; a zero
    // maximum means no clamping.
    if (caps.dwMaxSecondarySampleRate)
        dwHz = std::max(caps.dwMinSecondarySampleRate, std::min(caps.dwMaxSecondarySampleRate, dwHz));
    return m_pDSBuffer->SetFrequency(dwHz);
}

bool SoundObject::IsSoftwareBuffer()
{
    if (!m_pDSBuffer)
        return false;
    // Any buffer not located in hardware counts as software.
    return !(GetCaps().dwFlags & DSBCAPS_LOCHARDWARE);
}
