/*
 * Streams one Ogg item through a COggSoundRead into a DirectSoundStream ring, with Run as the
 * worker that keeps the ring topped up in ChunkSize pieces. Callers go Init (chunk buffer), then
 * Open (source and ring), then Play once the worker exists; Stop, Pause and Resume only change
 * m_nState and the ring. The worker reads m_nState on each pass to decide whether to wait, poll a
 * draining ring or decode. m_Lock guards the source, ring and chunk wherever both threads can
 * reach them.
 */
#include "Sound/OggStream.h"

#include "Sound/DirectSound.h"
#include "Utils/Log.h"

COggStream::COggStream()
{
    // Ready from the start, so that the destructor and a Play without Init
    // never meet an uninitialised lock.
    InitializeCriticalSection(&m_Lock);
    m_bLockReady = true;
}

// Release enters m_Lock, so the lock is deleted only after it.
COggStream::~COggStream()
{
    Release();
    DeleteCriticalSection(&m_Lock);
}

// m_bReleased makes a second call do nothing, such as the destructor's after an explicit Release.
// The source, ring and chunk are freed only after Join, because FillChunk on the worker uses all
// three.
void COggStream::Release()
{
    if (m_bReleased)
        return;
    m_bReleased = true;
    Lock();
    m_nState = StateNone;
    if (m_pStream)
        m_pStream->Stop();
    if (m_pSource)
        Rewind();
    m_nState = StateStopped;
    Unlock();
    // The worker ends here, between two chunks: it holds no lock then.
    Join();
    if (m_pSource) {
        m_pSource->Close();
        m_pSource.reset();
    }
    m_pStream.reset();
    if (m_hChunk) {
        LocalUnlock(m_hChunk);
        LocalFree(m_hChunk);
        m_hChunk = nullptr;
        m_pChunk = nullptr;
    }
}

// One fixed block of ChunkSize bytes serves every FillChunk, and Play refuses while it is missing.
// StateStopped leaves the worker waiting until Play.
bool COggStream::Init()
{
    m_hChunk = LocalAlloc(LMEM_FIXED, ChunkSize);
    if (!m_hChunk) {
        CLog::Printf(&g_Log, "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
        return false;
    }
    m_pChunk = static_cast<BYTE*>(LocalLock(m_hChunk));
    if (!m_pChunk) {
        CLog::Printf(&g_Log, "m_pOggStream->Init FAILED, LocalLock returned NULL\n");
        LocalFree(m_hChunk);
        m_hChunk = nullptr;
        return false;
    }
    m_nState = StateStopped;
    return true;
}

// The source and the ring are both built before either is installed, so a failed open leaves the
// current pair in place. The ring takes the source's format.
bool COggStream::Open(const char* pPath, WORD wResourceId)
{
    std::unique_ptr<COggSoundRead> source(new COggSoundRead());
    HRESULT hr = source->Open(wResourceId, pPath);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pOggStream->Open %u %s FAILED: %x\n", static_cast<unsigned>(wResourceId),
                     pPath ? pPath : "", static_cast<unsigned>(hr));
        return false;
    }
    std::unique_ptr<DirectSoundStream> stream(new DirectSoundStream());
    if (!g_pDS)
        return false;
    if (!stream->Create(g_pDS, source->GetFormat()))
        return false;
    Lock();
    m_pSource = std::move(source);
    m_pStream = std::move(stream);
    Unlock();
    return true;
}

void COggStream::Rewind()
{
    HRESULT hr = m_pSource->Reset();
    if (FAILED(hr))
        CLog::Printf(&g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
}

// A critical section may be entered again by the thread that holds it, so the FillChunk calls
// inside do not block. Two chunks pre-fill 81920 bytes, which is exactly RefillThreshold. A stream
// that is already playing is stopped and rewound first, and Resume wakes a worker waiting in Run.
bool COggStream::Play(bool bLooped)
{
    Lock();
    if (!m_pSource || !m_pStream || !m_pChunk) {
        Unlock();
        return false;
    }
    // A worker that gave up (or never started) would leave the ring playing
    // its pre-fill and the stream "playing" for ever.
    if (m_bGivenUp || !HasThread() || IsStopping()) {
        Unlock();
        CLog::Printf(&g_Log, "COggStream::Play: the stream's worker has ended\n");
        return false;
    }
    int state = m_nState;
    if (state == StatePlayingOnce || state == StateDraining || state == StatePlayingLooped) {
        m_pStream->Stop();
        Rewind();
        m_nState = StateStopped;
    }
    Rewind();
    // The state decides whether the end rewinds, so it is set before the
    // pre-fill.
    m_nState = bLooped ? StatePlayingLooped : StatePlayingOnce;
    FillChunk();
    FillChunk();
    if (m_nState == StateDraining && !bLooped) {
        // An item shorter than the pre-fill: already draining.
    }
    m_pStream->Play();
    CThreadT<1>::Resume();
    Unlock();
    return true;
}

// StateNone stays as it is, so a stream that was never initialised does not become stopped.
bool COggStream::Stop()
{
    Lock();
    if (m_pStream)
        m_pStream->Stop();
    if (m_pSource)
        Rewind();
    if (m_nState != StateNone)
        m_nState = StateStopped;
    Unlock();
    return true;
}

bool COggStream::IsPlaying() const
{
    int s = m_nState;
    return s == StatePlayingOnce || s == StateDraining || s == StatePlayingLooped;
}

bool COggStream::SetVolume(int nPercent) { return m_pStream ? m_pStream->SetVolume(nPercent) : false; }

int COggStream::GetVolume() { return m_pStream ? m_pStream->GetVolume() : 0; }

void COggStream::ToggleMute()
{
    if (m_pStream)
        m_pStream->ToggleMute();
}

// Taken under the lock because the worker may be decoding from the same source.
float COggStream::GetDuration()
{
    Lock();
    float t = m_pSource ? static_cast<float>(m_pSource->GetTimeTotal()) : 0.0f;
    Unlock();
    return t;
}

float COggStream::GetPosition()
{
    Lock();
    float t = m_pSource ? static_cast<float>(m_pSource->GetTimeTell()) : 0.0f;
    Unlock();
    return t;
}

// Every state other than StatePlayingLooped becomes StatePausedOnce.
bool COggStream::Pause()
{
    if (!m_pStream)
        return false;
    Lock();
    m_pStream->Stop();
    m_nState = m_nState == StatePlayingLooped ? StatePausedLooped : StatePausedOnce;
    Unlock();
    return true;
}

// The worker is woken before the ring starts. Every state other than StatePausedLooped becomes
// StatePlayingOnce.
bool COggStream::Resume()
{
    if (!m_pStream)
        return false;
    Lock();
    CThreadT<1>::Resume();
    m_pStream->Play();
    m_nState = m_nState == StatePausedLooped ? StatePlayingLooped : StatePlayingOnce;
    Unlock();
    return true;
}

bool COggStream::ResetSource()
{
    if (!m_pSource)
        return false;
    Rewind();
    return true;
}

// Nothing is read unless the ring has room for a whole chunk, and a false result counts as a
// failure in Run. At the end of the source, a single play queues silence and switches to draining,
// while a looped play rewinds and reads on. The last read may deliver fewer than ChunkSize bytes,
// and only those are queued.
bool COggStream::FillChunk()
{
    Lock();
    if (!m_pStream || !m_pSource || m_pStream->GetAvailableSize() < ChunkSize) {
        Unlock();
        return false;
    }
    if (m_pSource->GetRemainingSize() == 0) {
        if (m_nState != StatePlayingLooped) {
            m_pStream->AddSilence();
            m_nState = StateDraining;
            Unlock();
            return true;
        }
        Rewind();
    }
    DWORD read = 0;
    HRESULT hr = m_pSource->Read(ChunkSize, m_pChunk, &read);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pOggStream->Read FAILED: %x\n", static_cast<unsigned>(hr));
        Unlock();
        return false;
    }
    bool ok = m_pStream->AddSoundData(m_pChunk, read);
    Unlock();
    return ok;
}

// Without a source and a ring the worker returns 1 at once. The fail count covers the whole run
// and a successful chunk never lowers it.
DWORD COggStream::Run()
{
    if (!m_pSource || !m_pStream)
        return 1;
    int fails = 0;
    while (fails < MaxFails && !IsStopping()) {
        int state = m_nState;
        if (state == StateStopped || state == StatePausedOnce || state == StatePausedLooped || state == StateNone) {
            if (!WaitForWake())
                return 0;
            continue;
        }
        if (state == StateDraining) {
            if (!CThreadT<1>::Pause(10))
                return 0;
        } else if (m_pStream->GetAvailableSize() > RefillThreshold) {
            // The inner loop leaves as soon as another thread stops or pauses the stream, or when
            // the end of a single play switches it to draining.
            while (fails < MaxFails && !IsStopping() && m_pStream->GetAvailableSize() > RefillThreshold) {
                int before = m_nState;
                if (before != StatePlayingOnce && before != StatePlayingLooped)
                    break;
                if (!FillChunk())
                    ++fails;
                if (m_nState == StateDraining)
                    break;
            }
            // An underrun: the watchdog stopped the ring before the decoder
            // caught up; start it again once enough is queued.
            Lock();
            if (m_pStream->IsFinished() && IsPlaying() &&
                m_pStream->GetBufferSize() - m_pStream->GetAvailableSize() > RefillThreshold) {
                m_pStream->Play();
                ++m_nUnderrunRestarts;
            }
            Unlock();
        } else if (!CThreadT<1>::Pause(10)) {
            return 0;
        }
        // A ring that stopped while the source still has data and the ring reports finished is an
        // underrun, which the restart above handles, not an end. m_nState is compared with the
        // value read earlier, so a Play or Stop made by another thread in between is never
        // overwritten.
        state = m_nState;
        if ((state == StatePlayingOnce || state == StateDraining || state == StatePlayingLooped) &&
            !m_pStream->IsPlaying()) {
            Lock();
            bool underrun = m_pSource->GetRemainingSize() > 0 && m_pStream->IsFinished();
            if (!underrun && m_nState == state && !m_pStream->IsPlaying())
                m_nState = StateStopped;
            Unlock();
        }
    }
    if (IsStopping())
        return 0;
    CLog::Printf(&g_Log, "OggStream::Run NumFails >= 10\n");
    Lock();
    m_bGivenUp = true;
    m_pStream->Stop();
    Rewind();
    m_nState = StateStopped;
    Unlock();
    return 0;
}
