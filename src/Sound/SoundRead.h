// Sources of PCM data for DirectSound buffers: a WAVE or Ogg Vorbis item of
// the program's resources (RCDATA, found by name without regard to case, or
// by a 16-bit id), or else a file of that name.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

class CSoundRead
{
public:
    virtual ~CSoundRead() = default;
    // Finds and opens the data; id is an integer resource id, or 0 to look
    // the name up.
    virtual HRESULT Open(WORD wResourceId, const char* pName) = 0;
    // Back to the first PCM byte.
    virtual HRESULT Reset() = 0;
    // Copies up to dwSize PCM bytes; *pdwRead receives how many arrived.
    virtual HRESULT Read(DWORD dwSize, BYTE* pBuffer, DWORD* pdwRead) = 0;
    virtual HRESULT Close() = 0;
    // PCM size in bytes (see each reader).
    virtual DWORD GetSize() = 0;
    // The 18-byte format record of the PCM data.
    virtual WAVEFORMATEX GetFormat() = 0;
    // Sample frames not yet read (OGG); 0 for WAVE.
    virtual int GetRemainingSize() = 0;
};

// The RCDATA item of this program by id (when not 0) or by name; false when
// there is none. The data stays valid while the program runs.
bool FindSoundResource(WORD wResourceId, const char* pName, HGLOBAL* phResource, const BYTE** ppData,
                       DWORD* pdwSize);
