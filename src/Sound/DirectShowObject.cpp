/*
 * Plays a user-chosen media file through a DirectShow filter graph and watches for its end on a
 * worker thread. Init builds the graph and queries its control, event, position and audio
 * interfaces; any of these may stay null, and each method checks its own before use. Open renders
 * the file into the graph, and Play runs the graph and wakes the worker. The worker's Run waits on
 * its stop event and on the graph's event handle. On completion it rewinds, then either lets a
 * looped graph run on or stops it, writing the same atomic state that the caller's methods write.
 * Destruction stops playback, joins the worker and releases the interfaces in the reverse of the
 * order they were acquired.
 */
#include "Sound/DirectShowObject.h"

#include "Sound/SoundObject.h"
#include "Utils/Log.h"

namespace {

// The graph's class and interface ids, defined here: the import library that
// carries them also defines DirectDraw's, which clash with dxguid's in the
// sanitizer build.
const GUID kFilterGraph = {0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID kGraphBuilder = {0x56a868a9, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID kMediaControl = {0x56a868b1, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID kMediaPosition = {0x56a868b2, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID kBasicAudio = {0x56a868b3, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID kVideoWindow = {0x56a868b4, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID kMediaEvent = {0x56a868b6, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};

// Releases the interface and nulls the caller's pointer through the reference, so a second call on
// the same member does nothing; ReleaseInterfaces can therefore run after an Init that got only
// some interfaces.
template <class T>
void ReleaseInterface(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// One of the graph's interfaces, or null after its log line.
template <class T>
void QueryGraphInterface(IGraphBuilder* pGraph, const GUID& iid, const char* pName, T** pp)
{
    // A failed query only logs and leaves the pointer null, so Init still succeeds and later
    // methods fall back through their null checks.
    HRESULT hr = pGraph->QueryInterface(iid, reinterpret_cast<void**>(pp));
    if (FAILED(hr)) {
        *pp = nullptr;
        CLog::Printf(&g_Log, "m_pGraphBuilder->QueryInterface(%s) FAILED: %x\n", pName, static_cast<unsigned>(hr));
    }
}

} // namespace

DirectShowObject::DirectShowObject() = default;

// Stops first so the graph is no longer running while its interfaces are released;
// ReleaseInterfaces also joins the worker before releasing anything.
DirectShowObject::~DirectShowObject()
{
    if (m_nState == StatePlaying)
        Stop();
    ReleaseInterfaces();
}

bool DirectShowObject::Init()
{
    // A second Init keeps the existing graph and reports success; a new graph is built only after
    // ReleaseInterfaces has set StateNone.
    if (m_nState != StateNone)
        return true;
    HRESULT hr = CoCreateInstance(kFilterGraph, nullptr, CLSCTX_INPROC_SERVER, kGraphBuilder,
                                  reinterpret_cast<void**>(&m_pGraphBuilder));
    if (FAILED(hr)) {
        // Left null so that Open refuses and every graph method returns its failure value.
        m_pGraphBuilder = nullptr;
        CLog::Printf(&g_Log, "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // Without IBasicAudio, for example, SetVolume returns false and GetVolume returns 0, while
    // playback still works.
    QueryGraphInterface(m_pGraphBuilder, kMediaControl, "IID_IMediaControl", &m_pMediaControl);
    QueryGraphInterface(m_pGraphBuilder, kMediaEvent, "IID_IMediaEvent", &m_pMediaEvent);
    QueryGraphInterface(m_pGraphBuilder, kMediaPosition, "IID_IMediaPosition", &m_pMediaPosition);
    QueryGraphInterface(m_pGraphBuilder, kBasicAudio, "IID_IBasicAudio", &m_pBasicAudio);
    m_nState = StateStopped;
    return true;
}

bool DirectShowObject::Open(const char* pPath)
{
    if (!m_pGraphBuilder || !pPath)
        return false;
    WCHAR wide[MaxPath];
    // Converts in the ANSI code page with the terminator included (length -1). A path of 260
    // characters fills all 261 elements, while one of 261 characters does not fit and gives 0.
    int n = MultiByteToWideChar(CP_ACP, 0, pPath, -1, wide, MaxPath);
    if (n <= 0) {
        // Too long for the buffer (or not text): refused, never rendered
        // from an unterminated buffer.
        CLog::Printf(&g_Log, "DirectShowObject::Open: the path is longer than %d characters: %.64s...\n", MaxPath - 1,
                     pPath);
        return false;
    }
    // Builds the chain of filters for the file into the existing graph.
    HRESULT hr = m_pGraphBuilder->RenderFile(wide, nullptr);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pGraphBuilder->RenderFile FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    IVideoWindow* pVideo = nullptr;
    // Hides any video window a video stream would open, so only the audio is heard.
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(kVideoWindow, reinterpret_cast<void**>(&pVideo))) && pVideo) {
        pVideo->put_AutoShow(OAFALSE);
        pVideo->Release();
    }
    return true;
}

bool DirectShowObject::Play(bool bLooped)
{
    if (!m_pMediaControl)
        return false;
    // Without the worker nothing would handle the end of the media, so the graph is not started.
    if (!HasThread()) {
        CLog::Printf(&g_Log, "DirectShowObject::Play: no worker thread\n");
        return false;
    }
    // A Play while already playing restarts from the beginning, because Stop rewinds to 0 before
    // Run.
    if (m_nState == StatePlaying)
        Stop();
    HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pMediaControl->Run FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // The loop flag is set before the worker is woken, since the worker reads it at each
    // completion.
    m_bLooped = bLooped;
    m_nState = StatePlaying;
    // Qualified so that the thread base's Resume runs; an unqualified call would reach this
    // class's own Resume, which restarts the graph instead of the worker.
    CThreadT<1>::Resume();
    return true;
}

bool DirectShowObject::Stop()
{
    if (!m_pMediaControl)
        return false;
    // Only StateStopped returns early; StateNone and StatePaused still send Stop to the graph.
    if (m_nState == StateStopped)
        return true;
    HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // The rewind makes the next Play start from 0; a failed seek is only logged.
    Rewind();
    m_nState = StateStopped;
    return true;
}

bool DirectShowObject::Rewind()
{
    if (!m_pMediaPosition)
        return false;
    HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
    if (FAILED(hr))
        CLog::Printf(&g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
    return true;
}

float DirectShowObject::ReadSeconds(HRESULT (STDMETHODCALLTYPE IMediaPosition::*read)(REFTIME*), const char* pCall)
{
    if (!m_pMediaPosition)
        return 0.0f;
    REFTIME t = 0;
    // Calls the chosen getter through the member pointer, so both getters share the null check,
    // the log line and the narrowing from REFTIME's double to float.
    HRESULT hr = (m_pMediaPosition->*read)(&t);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pMediaPosition->%s FAILED: %x\n", pCall, static_cast<unsigned>(hr));
        return 0.0f;
    }
    return static_cast<float>(t);
}

float DirectShowObject::GetDuration() { return ReadSeconds(&IMediaPosition::get_Duration, "get_Duration"); }

float DirectShowObject::GetPosition()
{
    return ReadSeconds(&IMediaPosition::get_CurrentPosition, "get_CurrentPosition");
}

bool DirectShowObject::SetVolume(int nPercent)
{
    if (!m_pBasicAudio)
        return false;
    // While muted, the new level goes into m_nSavedVolume, so the next ToggleMute restores this
    // level rather than the one in force before muting.
    if (m_bMuted) {
        m_nSavedVolume = nPercent;
        return true;
    }
    HRESULT hr = m_pBasicAudio->put_Volume(PercentToMillibels(nPercent));
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

int DirectShowObject::GetVolume()
{
    if (!m_pBasicAudio)
        return 0;
    LONG v = 0;
    HRESULT hr = m_pBasicAudio->get_Volume(&v);
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pBasicAudio->get_Volume FAILED: %x\n", static_cast<unsigned>(hr));
        v = 0;
    }
    return MillibelsToPercent(v);
}

void DirectShowObject::ToggleMute()
{
    if (m_bMuted) {
        m_bMuted = false;
        if (m_pBasicAudio) {
            HRESULT hr = m_pBasicAudio->put_Volume(PercentToMillibels(m_nSavedVolume));
            if (FAILED(hr))
                CLog::Printf(&g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
        }
        return;
    }
    // The current level is read before silencing, so the unmute can put it back.
    m_nSavedVolume = m_pBasicAudio ? GetVolume() : 0;
    if (m_pBasicAudio) {
        // IBasicAudio's volume is in hundredths of a decibel, and -10000 is its bottom, silence.
        HRESULT hr = m_pBasicAudio->put_Volume(-10000);
        if (FAILED(hr))
            CLog::Printf(&g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
    }
    m_bMuted = true;
}

bool DirectShowObject::Pause()
{
    if (!m_pMediaControl)
        return false;
    HRESULT hr = m_pMediaControl->Pause();
    if (FAILED(hr)) {
        CLog::Printf(&g_Log, "m_pMediaControl->Pause FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_nState = StatePaused;
    return true;
}

bool DirectShowObject::Resume()
{
    if (!m_pMediaControl)
        return false;
    HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr))
        CLog::Printf(&g_Log, "m_pMediaControl->Run FAILED: %x\n", static_cast<unsigned>(hr));
    m_nState = StatePlaying;
    return true;
}

void DirectShowObject::ReleaseInterfaces()
{
    // The worker reads the event, position and control pointers, so it must have ended before any
    // of them is released.
    Join();
    ReleaseInterface(m_pBasicAudio);
    ReleaseInterface(m_pMediaPosition);
    ReleaseInterface(m_pMediaEvent);
    ReleaseInterface(m_pMediaControl);
    ReleaseInterface(m_pGraphBuilder);
    m_nState = StateNone;
}

DWORD DirectShowObject::Run()
{
    if (!m_pMediaEvent)
        return 1;
    OAEVENT event = 0;
    // Without the graph's event handle the worker has nothing to wait on and ends with 1.
    if (FAILED(m_pMediaEvent->GetEventHandle(&event)) || !event)
        return 1;
    // The stop event comes first, so WAIT_OBJECT_0 means stop and WAIT_OBJECT_0 + 1 means the
    // graph has events queued.
    HANDLE handles[2] = {GetStopEvent(), reinterpret_cast<HANDLE>(event)};
    for (;;) {
        // Waits while stopped too: a Play in between changes nothing here,
        // so no Play can be lost to a race with the stop at the end.
        DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        // A stop, a failed wait or a pending stop request ends the worker, even when the graph has
        // signalled.
        if (result != WAIT_OBJECT_0 + 1 || IsStopping())
            return 0;
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The timeout of 0 drains every queued event without blocking, and the first failure (an
        // empty queue) returns to the wait.
        while (SUCCEEDED(m_pMediaEvent->GetEvent(&code, &p1, &p2, 0))) {
            m_pMediaEvent->FreeEventParams(code, p1, p2);
            // The graph reports that the playback was aborted, so the worker ends.
            if (code == EC_USERABORT || code == EC_ERRORABORT)
                return 0;
            if (code != EC_COMPLETE)
                continue;
            if (m_pMediaPosition) {
                // Seeking to 0 while the graph is still running is what makes a looped track start
                // over.
                HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
                if (FAILED(hr))
                    CLog::Printf(&g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
            }
            if (m_bLooped)
                continue;
            // Does the same steps as Stop; the state check skips a graph the caller has already
            // stopped, and a failed Stop leaves the state as it is while the loop keeps draining.
            if (m_pMediaControl && m_nState != StateStopped) {
                HRESULT hr = m_pMediaControl->Stop();
                if (FAILED(hr)) {
                    CLog::Printf(&g_Log, "m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(hr));
                    continue;
                }
                Rewind();
                m_nState = StateStopped;
            }
        }
    }
}
