// RIFF/WAVE data through the Windows multimedia file functions: a resource
// is read as an mmio memory file, anything else as a file.
#pragma once

#include "Sound/SoundRead.h"

#include <vector>

class CWaveSoundRead : public CSoundRead
{
public:
    CWaveSoundRead();
    ~CWaveSoundRead() override;
    CWaveSoundRead(const CWaveSoundRead&) = delete;
    CWaveSoundRead& operator=(const CWaveSoundRead&) = delete;

    HRESULT Open(WORD wResourceId, const char* pName) override;
    HRESULT Reset() override;
    HRESULT Read(DWORD dwSize, BYTE* pBuffer, DWORD* pdwRead) override;
    HRESULT Close() override;
    // The data bytes still to read: the data chunk's size after Open or Reset.
    DWORD GetSize() override;
    WAVEFORMATEX GetFormat() override;
    int GetRemainingSize() override { return 0; }

private:
    // Reads the RIFF header and the "fmt " chunk into m_Format.
    HRESULT ReadMMIO();

    // The format record with its extra bytes (at least 18 bytes when read).
    std::vector<BYTE> m_Format;
    HMMIO m_hmmio = nullptr;
    MMCKINFO m_ckData = {};
    MMCKINFO m_ckRiff = {};
    // Bytes the item holds: no chunk may claim more.
    DWORD m_dwItemSize = 0;
};
