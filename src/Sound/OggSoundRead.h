// Ogg Vorbis decoded to 16-bit little-endian PCM through vorbisfile, from a
// resource in memory or from a file (through Win32, so Windows paths work).
#pragma once

#include "Sound/SoundRead.h"
#include "Utils/Win32File.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <memory>

class COggSoundRead : public CSoundRead
{
public:
    COggSoundRead();
    ~COggSoundRead() override;
    COggSoundRead(const COggSoundRead&) = delete;
    COggSoundRead& operator=(const COggSoundRead&) = delete;

    HRESULT Open(WORD wResourceId, const char* pName) override;
    HRESULT Reset() override;
    // Decodes until dwSize bytes are delivered or the stream ends.
    HRESULT Read(DWORD dwSize, BYTE* pBuffer, DWORD* pdwRead) override;
    HRESULT Close() override;
    // The PCM size of the whole stream, whatever has been read.
    DWORD GetSize() override { return m_dwSize; }
    WAVEFORMATEX GetFormat() override { return m_Format; }
    int GetRemainingSize() override;
    // Seconds of the whole stream and of the decoding position; 0 while
    // nothing is open.
    double GetTimeTotal();
    double GetTimeTell();

    // A resource (or any bytes) in memory, read with the semantics of the C
    // library's file functions.
    struct CMemorySource
    {
        const BYTE* pData = nullptr;
        size_t size = 0;
        size_t position = 0;
    };
    static const ov_callbacks s_MemoryCallbacks;
    static const ov_callbacks s_FileCallbacks;

private:
    // Fills the format and the size from the open decoder; false (with its
    // line) when the stream claims more than its bytes can hold.
    bool ReadFormat(DWORD dwItemSize);

    OggVorbis_File m_vf = {};
    bool m_bDecoderOpen = false;
    CMemorySource m_Memory;
    DWORD m_dwSize = 0;
    WAVEFORMATEX m_Format = {};
    HGLOBAL m_hResource = nullptr;
    std::unique_ptr<CWin32File> m_pFile;
};
