// The baseline of the sound figures: items in memory decoded by vorbisfile
// alone, 4096 bytes a call.
#pragma once

#include <string>
#include <vector>

#include "Sound/OggSoundRead.h"

// The bytes of PCM the items give; appended to pOut when one is given.
inline size_t DecodeWithVorbisfile(const std::vector<std::string>& items, std::vector<char>* pOut = nullptr)
{
    std::vector<char> buffer(4096);
    size_t total = 0;
    for (const std::string& item : items)
    {
        COggSoundRead::CMemorySource source;
        source.pData = reinterpret_cast<const BYTE*>(item.data());
        source.size = item.size();
        OggVorbis_File vf;
        if (ov_open_callbacks(&source, &vf, nullptr, 0, COggSoundRead::s_MemoryCallbacks) < 0)
            continue;
        int section = 0;
        long got;
        while ((got = ov_read(&vf, buffer.data(), 4096, 0, 2, 1, &section)) > 0)
        {
            total += static_cast<size_t>(got);
            if (pOut)
                pOut->insert(pOut->end(), buffer.data(), buffer.data() + got);
        }
        ov_clear(&vf);
    }
    return total;
}
