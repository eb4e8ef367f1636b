/*
 * Decodes Ogg Vorbis from an embedded resource or a file into 16-bit PCM through vorbisfile, using
 * callback sets over a memory span or a CWin32File. Open always calls Close first, then tries
 * FindSoundResource and falls back to a file path. ReadFormat then builds the PCM format and
 * checks the claimed length against the source size. Read fills buffers in whole frames, Reset
 * rewinds both the source and the decoder, and Close releases the decoder, the resource and the
 * file in that order. The decoder's close callback does nothing, because this object owns the
 * sources.
 */
#include "Sound/OggSoundRead.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Works like fread: returns whole items and advances past a partial one. With size 4, count 10 and
// 6 bytes left, it copies 6 bytes and returns 1.
size_t MemoryRead(void* ptr, size_t size, size_t count, void* pSource)
{
    auto* m = static_cast<COggSoundRead::CMemorySource*>(pSource);
    if (size == 0 || m->position >= m->size)
        return 0;
    size_t n = std::min(size * count, m->size - m->position);
    std::memcpy(ptr, m->pData + m->position, n);
    m->position += n;
    return n / size;
}

int MemorySeek(void* pSource, ogg_int64_t offset, int origin)
{
    auto* m = static_cast<COggSoundRead::CMemorySource*>(pSource);
    // The base is picked before the origin is validated. An unknown origin is still rejected
    // below, before the base is used.
    ogg_int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<ogg_int64_t>(m->position)
                                                                   : static_cast<ogg_int64_t>(m->size);
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)
        return -1;
    ogg_int64_t target = base + offset;
    // Targets from 0 up to the size itself are allowed, so a seek to the end succeeds. Anything
    // outside fails and leaves the position unchanged.
    if (target < 0 || target > static_cast<ogg_int64_t>(m->size))
        return -1;
    m->position = static_cast<size_t>(target);
    return 0;
}

// The source is released by Close, never by the decoder.
int NoClose(void*)
{
    return 0;
}

long MemoryTell(void* pSource)
{
    return static_cast<long>(static_cast<COggSoundRead::CMemorySource*>(pSource)->position);
}

size_t FileRead(void* ptr, size_t size, size_t count, void* pSource)
{
    if (size == 0)
        return 0;
    // Caps one request at 0x7FFFFFFF bytes so it fits the 32-bit count; the result is in whole
    // items, as in MemoryRead.
    size_t want = std::min<size_t>(size * count, 0x7FFFFFFF);
    return static_cast<CWin32File*>(pSource)->Read(ptr, static_cast<uint32_t>(want)) / size;
}

int FileSeek(void* pSource, ogg_int64_t offset, int origin)
{
    auto* pFile = static_cast<CWin32File*>(pSource);
    int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? pFile->Tell() : pFile->GetSize();
    // A negative base means Tell or GetSize failed, so the seek fails instead of using it.
    if ((origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) || base < 0)
        return -1;
    int64_t target = base + offset;
    if (target < 0 || target > pFile->GetSize())
        return -1;
    return pFile->Seek(target) ? 0 : -1;
}

long FileTell(void* pSource)
{
    return static_cast<long>(static_cast<CWin32File*>(pSource)->Tell());
}
}  // namespace

const ov_callbacks COggSoundRead::s_MemoryCallbacks = {MemoryRead, MemorySeek, NoClose, MemoryTell};
const ov_callbacks COggSoundRead::s_FileCallbacks = {FileRead, FileSeek, NoClose, FileTell};

COggSoundRead::COggSoundRead() = default;

COggSoundRead::~COggSoundRead()
{
    Close();
}

HRESULT COggSoundRead::Open(WORD wResourceId, const char* pName)
{
    Close();
    const BYTE* pData = nullptr;
    DWORD dwItemSize = 0;
    if (FindSoundResource(wResourceId, pName, &m_hResource, &pData, &dwItemSize))
    {
        // A found resource without data is freed by nobody here; the handle is just cleared so
        // Close will not free it.
        if (!m_hResource || !pData)
        {
            CLog::Printf(&g_Log, "  CCOggSoundRead::LockResource error: returned NULL\n");
            m_hResource = nullptr;
            return E_FAIL;
        }
        // The memory source must outlive the decoder, which is why it is a member that is reset
        // only in Close.
        m_Memory = {pData, dwItemSize, 0};
        int result = ov_open_callbacks(&m_Memory, &m_vf, nullptr, 0, s_MemoryCallbacks);
        if (result < 0)
        {
            CLog::Printf(&g_Log, "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
            Close();
            return E_FAIL;
        }
    }
    else
    {
        m_pFile.reset(new CWin32File);
        if (!pName || !*pName || !m_pFile->OpenRead(pName))
        {
            CLog::Printf(&g_Log, "  CCOggSoundRead::Open error: fopen call failed\n");
            m_pFile.reset();
            return E_FAIL;
        }
        int64_t fileSize = m_pFile->GetSize();
        // A negative size becomes 0, and sizes above 32 bits are clamped. The result serves only
        // as ReadFormat's bound.
        dwItemSize = fileSize < 0 ? 0 : static_cast<DWORD>(std::min<int64_t>(fileSize, 0xFFFFFFFF));
        int result = ov_open_callbacks(m_pFile.get(), &m_vf, nullptr, 0, s_FileCallbacks);
        if (result < 0)
        {
            CLog::Printf(&g_Log, "  CCOggSoundRead::Open error: ov_open returned %i\n", result);
            Close();
            return E_FAIL;
        }
    }
    // Set only after ov_open_callbacks succeeded, so Close never clears a decoder that never
    // opened.
    m_bDecoderOpen = true;
    if (!ReadFormat(dwItemSize))
    {
        Close();
        return E_FAIL;
    }
    return S_OK;
}

bool COggSoundRead::ReadFormat(DWORD dwItemSize)
{
    vorbis_info* pInfo = ov_info(&m_vf, -1);
    if (!pInfo || pInfo->channels <= 0 || pInfo->rate <= 0)
    {
        CLog::Printf(&g_Log, "  CCOggSoundRead::Open error: ov_info returned no format\n");
        return false;
    }
    m_Format = {};
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = static_cast<WORD>(pInfo->channels);
    m_Format.nSamplesPerSec = static_cast<DWORD>(pInfo->rate);
    m_Format.wBitsPerSample = 16;
    m_Format.nBlockAlign = static_cast<WORD>(m_Format.nChannels * 2);
    // Stereo at 44100 Hz gives a block of 4 bytes and 176400 bytes per second.
    m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_Format.nSamplesPerSec;
    m_Format.cbSize = 0;
    // The total comes from the last page's granule position, which a damaged
    // file can set to anything. Every audio packet has at least one byte and
    // decodes to at most half a long block, which bounds what the bytes hold;
    // a larger claim would only drive a huge allocation.
    ogg_int64_t frames = ov_pcm_total(&m_vf, -1);
    // A 1000-byte source with a long block of 2048 allows at most 1000 * 1024 = 1,024,000 frames.
    // max keeps the factor at least 1.
    ogg_int64_t limit = static_cast<ogg_int64_t>(dwItemSize) * std::max(1, vorbis_info_blocksize(pInfo, 1) / 2);
    if (frames < 0 || frames > limit)
    {
        CLog::Printf(&g_Log, "  CCOggSoundRead::Open error: ov_pcm_total returned %lld for %u bytes\n",
                     static_cast<long long>(frames), static_cast<unsigned>(dwItemSize));
        return false;
    }
    // The size in bytes is 32 bits wide: a longer stream would report the
    // remainder, a tiny size, and be read and played cut short.
    const ogg_int64_t bytes = frames * m_Format.nBlockAlign;
    if (bytes > static_cast<ogg_int64_t>(0xFFFFFFFFu))
    {
        CLog::Printf(&g_Log, "  CCOggSoundRead::Open error: %lld sample frames make %lld bytes, more than 4 GiB\n",
                     static_cast<long long>(frames), static_cast<long long>(bytes));
        return false;
    }
    // For example, 1,000,000 stereo frames give 4,000,000 bytes.
    m_dwSize = static_cast<DWORD>(bytes);
    return true;
}

HRESULT COggSoundRead::Read(DWORD dwSize, BYTE* pBuffer, DWORD* pdwRead)
{
    *pdwRead = 0;
    if (!m_bDecoderOpen)
        return E_FAIL;
    const DWORD dwBlock = std::max<DWORD>(1, m_Format.nBlockAlign);
    while (*pdwRead < dwSize)
    {
        // Whole frames only: vorbisfile refuses a request smaller than one,
        // and a request that is no whole number of them ends here.
        int section = 0;
        // With 4-byte frames and 10 bytes asked for, 8 are read. The 2 bytes left round down to 0
        // and end the loop, so the call reports 8.
        DWORD dwWant = std::min<DWORD>(dwSize - *pdwRead, 4096);
        dwWant -= dwWant % dwBlock;
        if (dwWant == 0)
            break;
        int want = static_cast<int>(dwWant);
        // Asks for little-endian, 16-bit signed samples to match the PCM format. A short result
        // just loops for more.
        long got = ov_read(&m_vf, reinterpret_cast<char*>(pBuffer + *pdwRead), want, 0, 2, 1, &section);
        // 0 means end of stream; the call still succeeds with what was read so far.
        if (got == 0)
            break;
        if (got < 0)
        {
            CLog::Printf(&g_Log, "  COggSoundRead::Read error: error in the stream\n");
            // *pdwRead keeps the bytes decoded before the error.
            return E_FAIL;
        }
        *pdwRead += static_cast<DWORD>(got);
    }
    return S_OK;
}

HRESULT COggSoundRead::Reset()
{
    m_Memory.position = 0;
    if (m_pFile)
        m_pFile->Seek(0);
    if (m_bDecoderOpen)
        ov_raw_seek(&m_vf, 0);
    return S_OK;
}

HRESULT COggSoundRead::Close()
{
    // Safe to call repeatedly: every release is guarded or reset, which Open relies on.
    if (m_bDecoderOpen)
    {
        ov_clear(&m_vf);
        m_bDecoderOpen = false;
    }
    if (m_hResource)
    {
        FreeResource(m_hResource);
        m_hResource = nullptr;
    }
    m_Memory = {};
    m_pFile.reset();
    return S_OK;
}

int COggSoundRead::GetRemainingSize()
{
    if (!m_bDecoderOpen)
        return 0;
    // Counts remaining sample frames, not bytes, truncated to int.
    return static_cast<int>(ov_pcm_total(&m_vf, -1) - ov_pcm_tell(&m_vf));
}

double COggSoundRead::GetTimeTotal()
{
    if (!m_bDecoderOpen)
        return 0;
    double t = ov_time_total(&m_vf, -1);
    // Negative error values from vorbisfile come back as 0.
    return t > 0 ? t : 0;
}

double COggSoundRead::GetTimeTell()
{
    if (!m_bDecoderOpen)
        return 0;
    double t = ov_time_tell(&m_vf);
    // Also clamps negative error values to 0.
    return t > 0 ? t : 0;
}
