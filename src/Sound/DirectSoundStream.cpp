/*
 * Streams PCM data that the caller pushes into a DirectSound secondary buffer holding three
 * seconds of sound, played in a loop. A worker stops the buffer once the playing time has covered
 * every byte written. AddSoundData copies at its own write cursor when the room between that
 * cursor and the play cursor is large enough. Play starts the looping buffer, notes the start time
 * and wakes the worker, and Stop rewinds and clears the byte counts. The critical section m_Lock
 * serialises these calls with the worker's end check, and the destructor joins the worker before
 * it releases the buffer.
 */
#include "Sound/DirectSoundStream.h"

#include "Sound/SoundObject.h"
#include "Utils/Log.h"

#include <cstdlib>
#include <cstring>


namespace {

// Enters the critical section on construction and leaves it on every exit from the scope.
class CLockHolder
{
public:
    explicit CLockHolder(CRITICAL_SECTION* p) : m_p(p) { EnterCriticalSection(m_p); }
    ~CLockHolder() { LeaveCriticalSection(m_p); }

private:
    CRITICAL_SECTION* m_p;
};

} // namespace

DirectSoundStream::DirectSoundStream()
{
    InitializeCriticalSection(&m_Lock);
}

DirectSoundStream::~DirectSoundStream()
{
    Join();
    if (m_pSoundBuffer) {
        m_pSoundBuffer->Stop();
        m_pSoundBuffer->Release();
        m_pSoundBuffer = nullptr;
    }
    DeleteCriticalSection(&m_Lock);
}

bool DirectSoundStream::Create(IDirectSound8* pDirectSound, const WAVEFORMATEX& format)
{
    if (!pDirectSound)
        return false;
    m_Format = format;
    // PCM carries no extra format bytes.
    m_Format.cbSize = 0;
    m_Description = {};
    m_Description.dwSize = sizeof(DSBUFFERDESC);
    m_Description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC;
    // Three seconds of sound; at 176400 bytes a second this is 529200 bytes.
    m_Description.dwBufferBytes = 3 * format.nAvgBytesPerSec;
    m_Description.lpwfxFormat = &m_Format;
    m_Description.guid3DAlgorithm = GUID_NULL;
    HRESULT hr = pDirectSound->CreateSoundBuffer(&m_Description, &m_pSoundBuffer, nullptr);
    if (FAILED(hr)) {
        m_pSoundBuffer = nullptr;
        CLog::Printf(&g_Log, "pDirectSound->CreateSoundBuffer FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_Caps = {};
    m_Caps.dwSize = 20;
    // The caps give the buffer's actual size, which the free-room calculation and the cursor wrap
    // use.
    hr = m_pSoundBuffer->GetCaps(&m_Caps);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pSoundBuffer->GetCaps FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_nState = StateStopped;
    return true;
}

DWORD DirectSoundStream::GetAvailableSize()
{
    if (!m_pSoundBuffer)
        return 0;
    DWORD play = 0, write = 0;
    HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&play, &write);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    // Room from the write cursor forward to the play cursor, wrapping at the end. With n = 529200,
    // w = 500000 and play = 100000 the room is 29200 + 100000 = 129200; equal cursors count as the
    // whole buffer free.
    DWORD n = m_Caps.dwBufferBytes, w = m_dwWriteCursor;
    if (play < w)
        return n - w + play;
    if (w < play)
        return play - w;
    return n;
}

bool DirectSoundStream::AddSoundData(const BYTE* pData, DWORD dwSize)
{
    if (!m_pSoundBuffer || !pData || dwSize == 0)
        return false;
    CLockHolder lock(&m_Lock);
    // The room is checked under the lock, so no other add can move the write cursor between this
    // check and the copy.
    if (GetAvailableSize() < dwSize) {
        CLog::Printf(&g_Log, "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    HRESULT hr = m_pSoundBuffer->Lock(m_dwWriteCursor, dwSize, &p1, &n1, &p2, &n2, 0);
    // A lost buffer is restored and the lock is tried once more.
    if (hr == DSERR_BUFFERLOST) {
        m_pSoundBuffer->Restore();
        hr = m_pSoundBuffer->Lock(m_dwWriteCursor, dwSize, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pSoundBuffer->Lock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // A region that crosses the buffer's end comes back in two parts, and each copy is clamped to
    // the bytes still left to copy.
    DWORD first = n1 < dwSize ? n1 : dwSize;
    std::memcpy(p1, pData, first);
    if (p2 && dwSize > first)
        std::memcpy(p2, pData + first, n2 < dwSize - first ? n2 : dwSize - first);
    hr = m_pSoundBuffer->Unlock(p1, n1, p2, n2);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pSoundBuffer->Unlock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // m_dwWritten counts every byte since the last Stop without wrapping, for the worker's end
    // check. The cursor wraps, so 500000 + 100000 becomes 70800 in a buffer of 529200.
    m_dwWritten += dwSize;
    m_dwWriteCursor = (m_dwWriteCursor + dwSize) % m_Caps.dwBufferBytes;
    return true;
}

bool DirectSoundStream::AddSilence()
{
    // A tenth of a second, 17640 bytes at 176400 bytes a second. A 0 still allocates one byte, so
    // the free is valid and AddSoundData refuses the empty add.
    DWORD n = static_cast<DWORD>(static_cast<float>(m_Format.nAvgBytesPerSec) * 0.1f);
    BYTE* p = static_cast<BYTE*>(std::malloc(n ? n : 1));
    if (!p) {
        CLog::Printf(&g_Log, "AddSilence::malloc FAILED\n");
        return false;
    }
    // 8-bit PCM is silent at 128.
    std::memset(p, m_Format.wBitsPerSample == 8 ? 0x80 : 0, n);
    AddSoundData(p, n);
    std::free(p);
    return true;
}

bool DirectSoundStream::Play()
{
    if (!m_pSoundBuffer || !HasThread()) {
        CLog::Printf(&g_Log, "DirectSoundStream == Can't play!\n");
        return false;
    }
    CLockHolder lock(&m_Lock);
    // Looping play keeps the cursors circling the buffer while new data is written behind the play
    // cursor.
    HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pSoundBuffer->Play FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // The worker's end check measures from this time in milliseconds and acts only while m_bEnded
    // is false.
    m_bEnded = false;
    m_dwPlayStart = timeGetTime();
    m_nState = StatePlaying;
    Resume();
    return true;
}

bool DirectSoundStream::Stop()
{
    if (!m_pSoundBuffer)
        return false;
    CLockHolder lock(&m_Lock);
    // A stream that is not playing returns false and keeps its counts.
    if (m_nState != StatePlaying)
        return false;
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pSoundBuffer->Stop FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // The counts start again from 0, so the next Play's end check measures only the data added
    // after it.
    m_dwWriteCursor = 0;
    m_dwWritten = 0;
    m_nState = StateStopped;
    return true;
}

bool DirectSoundStream::SetVolume(int nPercent)
{
    if (!m_pSoundBuffer)
        return false;
    // While muted, the new level is only stored, and the next ToggleMute applies it.
    if (m_bMuted) {
        m_nSavedVolume = nPercent;
        return true;
    }
    HRESULT hr = m_pSoundBuffer->SetVolume(PercentToMillibels(nPercent));
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

int DirectSoundStream::GetVolume()
{
    if (!m_pSoundBuffer)
        return 0;
    LONG v = 0;
    HRESULT hr = m_pSoundBuffer->GetVolume(&v);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pSoundBuffer->GetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    return MillibelsToPercent(v);
}

void DirectSoundStream::ToggleMute()
{
    if (m_bMuted) {
        m_bMuted = false;
        if (m_pSoundBuffer) {
            HRESULT hr = m_pSoundBuffer->SetVolume(PercentToMillibels(m_nSavedVolume));
            if (FAILED(hr))
                CLog::Printf(&g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        }
        return;
    }
    // The current level is read before silencing, so the unmute returns to it.
    m_nSavedVolume = GetVolume();
    if (m_pSoundBuffer) {
        HRESULT hr = m_pSoundBuffer->SetVolume(DSBVOLUME_MIN);
        if (FAILED(hr))
            CLog::Printf(&g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
    }
    m_bMuted = true;
}

WAVEFORMATEX DirectSoundStream::GetFormat()
{
    WAVEFORMATEX format = {};
    if (!m_pSoundBuffer)
        return format;
    // At most sizeof(format) bytes are written, so any extra format bytes are left out.
    HRESULT hr = m_pSoundBuffer->GetFormat(&format, sizeof(format), nullptr);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pSoundBuffer->GetFormat FAILED: %x\n", static_cast<unsigned>(hr));
        format = {};
    }
    return format;
}

DWORD DirectSoundStream::Run()
{
    if (!m_pSoundBuffer)
        return 1;
    while (m_Description.lpwfxFormat && !IsStopping()) {
        if (m_pSoundBuffer && m_nState == StatePlaying) {
            // Seconds since Play multiplied by bytes per second estimate the bytes already heard.
            // After 2.5 s at 176400 bytes a second, that is 441000, which ends a stream of 441000
            // written bytes.
            float elapsed = static_cast<float>(timeGetTime() - m_dwPlayStart) * 0.001f;
            DWORD heard = static_cast<DWORD>(static_cast<float>(m_Format.nAvgBytesPerSec) * elapsed);
            if (!m_bEnded && heard >= m_dwWritten) {
                CLockHolder lock(&m_Lock);
                // Checked again under the lock: a Play or an add may have come
                // in between.
                float again = static_cast<float>(timeGetTime() - m_dwPlayStart) * 0.001f;
                heard = static_cast<DWORD>(static_cast<float>(m_Format.nAvgBytesPerSec) * again);
                if (m_nState == StatePlaying && heard >= m_dwWritten) {
                    m_bEnded = true;
                    // Stop enters m_Lock again, which does not block because a critical section
                    // can be re-entered by the thread that owns it; m_bEnded keeps the end from
                    // being handled twice.
                    Stop();
                }
            }
        } else if (!WaitForWake()) {
            break;
        }
        if (!Pause(50) || !m_pSoundBuffer)
            break;
    }
    return 0;
}
