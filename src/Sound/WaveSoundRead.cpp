/*
 * Reads PCM from a RIFF/WAVE item. Open takes a program resource as an mmio memory file, or else
 * opens a file of that name. It records how many bytes the item holds, parses the header and
 * format chunk through ReadMMIO, then calls Reset to stand at the data chunk. Read copies bytes
 * from the mmio buffer and counts down the data chunk's size, which GetSize reports. Reset and
 * Read fail until an Open has succeeded.
 */
#include "Sound/WaveSoundRead.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cstring>

CWaveSoundRead::CWaveSoundRead() = default;

CWaveSoundRead::~CWaveSoundRead()
{
    Close();
}

HRESULT CWaveSoundRead::Open(WORD wResourceId, const char* pName)
{
    // Reopening drops any earlier handle and format, so after a failed Open, GetFormat returns a
    // zeroed record.
    Close();
    m_Format.clear();
    HGLOBAL hResource = nullptr;
    const BYTE* pData = nullptr;
    DWORD dwSize = 0;
    HMMIO hmmio = nullptr;
    // A resource that is found but yields no data falls through to the file path with the same
    // name.
    if (FindSoundResource(wResourceId, pName, &hResource, &pData, &dwSize) && pData)
    {
        MMIOINFO info = {};
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = reinterpret_cast<HPSTR>(const_cast<BYTE*>(pData));
        info.cchBuffer = static_cast<LONG>(dwSize);
        hmmio = mmioOpenA(nullptr, &info, MMIO_READWRITE);
        m_dwItemSize = dwSize;
    }
    else
    {
        hmmio = mmioOpenA(const_cast<LPSTR>(pName ? pName : ""), nullptr, MMIO_ALLOCBUF);
        if (hmmio)
        {
            // The size comes from seeking to the end, and a failed seek counts as an empty item.
            // The seek back to the start lets ReadMMIO begin at the RIFF header.
            LONG lEnd = mmioSeek(hmmio, 0, SEEK_END);
            m_dwItemSize = lEnd < 0 ? 0 : static_cast<DWORD>(lEnd);
            mmioSeek(hmmio, 0, SEEK_SET);
        }
    }
    if (!hmmio)
    {
        CLog::Printf(&g_Log, "  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    m_hmmio = hmmio;
    HRESULT hr = ReadMMIO();
    if (FAILED(hr))
    {
        Close();
        return hr;
    }
    // Open ends by locating the data chunk, so a successful Open is ready for Read.
    return Reset();
}

HRESULT CWaveSoundRead::ReadMMIO()
{
    // With no parent, the descent takes the chunk at the current position, which is the RIFF
    // header at the start.
    MMRESULT mr = mmioDescend(m_hmmio, &m_ckRiff, nullptr, 0);
    if (mr != 0)
    {
        CLog::Printf(&g_Log, "  ReadMMIO error: mmioDescend returned %x\n", mr);
        return E_FAIL;
    }
    if (m_ckRiff.ckid != FOURCC_RIFF || m_ckRiff.fccType != mmioFOURCC('W', 'A', 'V', 'E'))
    {
        CLog::Printf(&g_Log, "  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }
    MMCKINFO ckIn = {};
    ckIn.ckid = mmioFOURCC('f', 'm', 't', ' ');
    mr = mmioDescend(m_hmmio, &ckIn, &m_ckRiff, MMIO_FINDCHUNK);
    if (mr != 0)
    {
        CLog::Printf(&g_Log, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", mr);
        return E_FAIL;
    }
    if (ckIn.cksize < sizeof(PCMWAVEFORMAT))
    {
        CLog::Printf(&g_Log, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    PCMWAVEFORMAT pcm = {};
    if (mmioRead(m_hmmio, reinterpret_cast<HPSTR>(&pcm), sizeof(pcm)) != static_cast<LONG>(sizeof(pcm)))
    {
        CLog::Printf(&g_Log, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    // PCM tags carry no size word, so their record is 18 bytes with cbSize 0. Other tags read the
    // word that follows.
    WORD cbExtra = 0;
    if (pcm.wf.wFormatTag != WAVE_FORMAT_PCM)
    {
        if (mmioRead(m_hmmio, reinterpret_cast<HPSTR>(&cbExtra), sizeof(WORD)) != static_cast<LONG>(sizeof(WORD)))
        {
            CLog::Printf(&g_Log, "  ReadMMIO error: mmioRead returned != size of WORD\n");
            return E_FAIL;
        }
        // The extra bytes belong to the chunk; a count past its end is not a format.
        if (sizeof(WAVEFORMATEX) + cbExtra > ckIn.cksize)
        {
            // For example, a 20-byte chunk accepts cbExtra 2 (18 + 2) but rejects 4 (22).
            CLog::Printf(&g_Log, "  ReadMMIO error: cbExtraBytes %u runs past the fmt chunk of %u bytes\n",
                         static_cast<unsigned>(cbExtra), static_cast<unsigned>(ckIn.cksize));
            return E_FAIL;
        }
    }
    // The record holds the 16 PCM bytes, then the cbSize word set from cbExtra, then the extra
    // bytes read right after it.
    m_Format.assign(sizeof(WAVEFORMATEX) + cbExtra, 0);
    std::memcpy(m_Format.data(), &pcm, sizeof(pcm));
    reinterpret_cast<WAVEFORMATEX*>(m_Format.data())->cbSize = cbExtra;
    if (cbExtra && mmioRead(m_hmmio, reinterpret_cast<HPSTR>(m_Format.data() + sizeof(WAVEFORMATEX)), cbExtra) != cbExtra)
    {
        CLog::Printf(&g_Log, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
        m_Format.clear();
        return E_FAIL;
    }
    mr = mmioAscend(m_hmmio, &ckIn, 0);
    if (mr != 0)
    {
        CLog::Printf(&g_Log, "  ReadMMIO error: mmioAscend returned %x\n", mr);
        m_Format.clear();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CWaveSoundRead::Reset()
{
    if (!m_hmmio)
        return E_FAIL;
    // The RIFF chunk's dwDataOffset points at its form type, so adding one FOURCC lands on the
    // first subchunk. Each Reset therefore finds the data chunk again and restores its full size.
    if (mmioSeek(m_hmmio, static_cast<LONG>(m_ckRiff.dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1)
    {
        CLog::Printf(&g_Log, "  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    m_ckData = {};
    m_ckData.ckid = mmioFOURCC('d', 'a', 't', 'a');
    MMRESULT mr = mmioDescend(m_hmmio, &m_ckData, &m_ckRiff, MMIO_FINDCHUNK);
    if (mr != 0)
    {
        CLog::Printf(&g_Log, "  WaveStartDataRead error: mmioDescend returned %x\n", mr);
        return E_FAIL;
    }
    // A data chunk never counts more than the item holds, in whole blocks:
    // its size drives the buffer's allocation.
    DWORD dwHeld = m_ckData.dwDataOffset < m_dwItemSize ? m_dwItemSize - m_ckData.dwDataOffset : 0;
    // For example, a 1000-byte item with data at offset 44 holds 956 bytes. A claimed 2000 becomes
    // 954 with a 6-byte block, or 956 with a 4-byte block or an nBlockAlign of 0.
    if (m_ckData.cksize > dwHeld)
    {
        WORD wBlock = GetFormat().nBlockAlign;
        m_ckData.cksize = wBlock ? dwHeld - dwHeld % wBlock : dwHeld;
    }
    return S_OK;
}

HRESULT CWaveSoundRead::Read(DWORD dwSize, BYTE* pBuffer, DWORD* pdwRead)
{
    *pdwRead = 0;
    if (!m_hmmio)
        return E_FAIL;
    MMIOINFO info = {};
    // mmioGetInfo exposes the buffer pointers for direct copying, and mmioSetInfo at the end hands
    // back the advanced position so that later mmio calls continue from it.
    MMRESULT mr = mmioGetInfo(m_hmmio, &info, 0);
    if (mr != 0)
    {
        CLog::Printf(&g_Log, "  WaveReadFile error: mmioGetInfo returned %x\n", mr);
        return E_FAIL;
    }
    // A read never passes the data chunk: the remaining count is lowered before copying, so
    // GetSize shrinks as data is read.
    DWORD dwCount = std::min(dwSize, static_cast<DWORD>(m_ckData.cksize));
    m_ckData.cksize -= dwCount;
    for (DWORD i = 0; i < dwCount; ++i)
    {
        if (info.pchNext == info.pchEndRead)
        {
            mr = mmioAdvance(m_hmmio, &info, MMIO_READ);
            if (mr != 0)
            {
                CLog::Printf(&g_Log, "  WaveReadFile error: mmioAdvance returned %x\n", mr);
                return E_FAIL;
            }
            // A buffer that is still empty after a refill means the item ended before the chunk's
            // count was reached.
            if (info.pchNext == info.pchEndRead)
            {
                CLog::Printf(&g_Log, "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
                return E_FAIL;
            }
        }
        pBuffer[i] = static_cast<BYTE>(*info.pchNext++);
    }
    mr = mmioSetInfo(m_hmmio, &info, 0);
    if (mr != 0)
    {
        CLog::Printf(&g_Log, "  WaveReadFile error: mmioSetInfo returned %x\n", mr);
        return E_FAIL;
    }
    *pdwRead = dwCount;
    return S_OK;
}

HRESULT CWaveSoundRead::Close()
{
    // A second Close does nothing, since the handle is cleared.
    if (m_hmmio)
    {
        mmioClose(m_hmmio, 0);
        m_hmmio = nullptr;
    }
    return S_OK;
}

DWORD CWaveSoundRead::GetSize()
{
    return m_ckData.cksize;
}

WAVEFORMATEX CWaveSoundRead::GetFormat()
{
    WAVEFORMATEX format = {};
    // Only the first 18 bytes are returned, and the extra bytes stay in m_Format.
    if (m_Format.size() >= sizeof(WAVEFORMATEX))
        std::memcpy(&format, m_Format.data(), sizeof(WAVEFORMATEX));
    return format;
}
