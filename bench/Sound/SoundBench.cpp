// Figures of the sound readers and objects over the woodland's 21 sounds
// (carried here as resources, as in the program): the OGG reader in the
// requests of 40960 bytes the streams use against a bare ov_read loop over
// the same bytes, and creating every sound as the woodland does against
// decoding it alone.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "Sound/DirectSound.h"
#include "Sound/OggSoundRead.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"
#include "Sound/SoundTestSupport.h"
#include "VorbisDecode.h"

namespace
{
using SoundTest::Shipped;

// Decodes every sound through the reader in requests of `request` bytes.
size_t DecodeWithReader(const std::vector<Shipped>& sounds, DWORD request)
{
    std::vector<BYTE> buffer(request);
    size_t total = 0;
    for (const Shipped& s : sounds)
    {
        COggSoundRead reader;
        if (FAILED(reader.Open(0, s.name.c_str())))
            continue;
        DWORD got = 0;
        while (SUCCEEDED(reader.Read(request, buffer.data(), &got)) && got)
            total += got;
    }
    return total;
}

}  // namespace

int main()
{
    const std::vector<Shipped> sounds = SoundTest::ShippedSounds();
    std::vector<std::string> items;
    size_t itemBytes = 0;
    for (const Shipped& s : sounds)
    {
        std::string upper = s.name;
        for (char& c : upper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        items.push_back(SoundTest::ResourceBytes(upper.c_str()));
        itemBytes += items.back().size();
    }
    Bench::PrintFigure("sounds carried", static_cast<double>(itemBytes) / 1e6, "MB");

    // The two sides alternate, so that whatever else the machine does falls
    // on both alike; the best of each counts.
    size_t readerBytes = 0, bareBytes = 0;
    double bare = 1e30, reader = 1e30;
    for (int i = 0; i < 5; ++i)
    {
        bare = std::min(bare, Bench::BestOf(1, [&] { bareBytes = DecodeWithVorbisfile(items); }));
        reader = std::min(reader, Bench::BestOf(1, [&] { readerBytes = DecodeWithReader(sounds, 40960); }));
    }
    if (readerBytes != bareBytes)
        printf("FAILED: the reader gave %zu bytes, vorbisfile %zu\n", readerBytes, bareBytes);
    Bench::PrintFigure("decoded PCM", static_cast<double>(bareBytes) / 1e6, "MB");
    Bench::PrintFigure("bare ov_read loop", bare, "s");
    Bench::PrintRatio("COggSoundRead::Read in 40960-byte requests", reader, bare, "<= 1.1");

    HWND hWnd = SoundTest::MakeSoundWindow();
    if (FAILED(InitDirectSound(hWnd)))
    {
        printf("FAILED: no DirectSound; no creation figures\n");
        return 1;
    }
    int failures = 0;
    double decodeOnly = 1e30, create = 1e30;
    auto createAll = [&] {
        std::vector<SoundObject*> objects;
        for (const Shipped& s : sounds)
        {
            objects.push_back(new SoundObject);
            if (FAILED(objects.back()->Create(0, s.name.c_str(), SoundObject::FormatOgg, s.is3D, false)))
                ++failures;
            objects.back()->SetVolume(100);
        }
        for (SoundObject* p : objects)
            delete p;
    };
    for (int i = 0; i < 5; ++i)
    {
        decodeOnly = std::min(decodeOnly, Bench::BestOf(1, [&] { DecodeWithReader(sounds, 100000); }));
        create = std::min(create, Bench::BestOf(1, createAll));
    }
    if (failures)
        printf("FAILED: %d sounds were not created\n", failures);
    Bench::PrintFigure("creating the 21 sounds", create, "s");
    Bench::PrintRatio("creating the 21 sounds against decoding them", create, decodeOnly, "<= 1.3");
    ReleaseDirectSound();
    DestroyWindow(hWnd);
    return failures ? 1 : 0;
}
