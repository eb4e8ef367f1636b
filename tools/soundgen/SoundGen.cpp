// soundgen OUTDIR
// Writes the woodland's 21 sounds as Ogg Vorbis at 44100 Hz into OUTDIR
// (ambient01.ogg, river_flow_mono.ogg, woodpecker01-04.ogg, cuckoo01.ogg,
// bird_1-8.ogg, cricket_1-6.ogg) and soundgen-figures.txt with the run time
// and the sizes, and into OUTDIR/fixtures the small sounds the program's
// tests play (Ogg Vorbis, and the steady tone as a WAVE file).
#include "ImageFiles.h"
#include "OggWriter.h"
#include "Sounds.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Fixed serial numbers: one per file, the same on every run.
constexpr uint32_t SerialBase = 0x54480000;

std::vector<uint8_t> Wave16(const std::vector<float>& samples, int channels, int rate)
{
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(4 + 8 + 16 + 8 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (float f : samples)
        u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::max(-1.f, std::min(1.f, f)) * 32767))));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: soundgen OUTDIR\n");
        return 2;
    }
    std::string outDir = argv[1];
    std::string fixtureDir = outDir + "/fixtures";
    mkdir(outDir.c_str(), 0755);
    auto started = std::chrono::steady_clock::now();
    bool ok = true;
    size_t total = 0;
    uint32_t serial = SerialBase;
    for (Sounds::Sound& s : Sounds::BuildAll()) {
        std::vector<uint8_t> bytes;
        bool encoded = EncodeOggVorbis(s.samples, s.channels, 44100, s.quality, serial, bytes);
        // A call's peak is set on what the program will decode, not on what
        // went into the encoder.
        double peak = encoded && !Sounds::IsBed(s.family) ? DecodedPeak(bytes) : 0;
        if (peak > 0) {
            for (float& x : s.samples)
                x = static_cast<float>(x * Sounds::CallPeak / peak);
            encoded = EncodeOggVorbis(s.samples, s.channels, 44100, s.quality, serial, bytes);
        }
        ++serial;
        if (!encoded || peak < 0) {
            std::fprintf(stderr, "soundgen: the encoder refused %s\n", s.name.c_str());
            ok = false;
            continue;
        }
        total += bytes.size();
        ok &= WriteFileBytes(outDir + "/" + s.name, bytes);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (!fixtureDir.empty()) {
        mkdir(fixtureDir.c_str(), 0755);
        for (const Sounds::Fixture& f : Sounds::BuildFixtures()) {
            std::vector<uint8_t> bytes;
            if (!EncodeOggVorbis(f.samples, f.channels, f.rate, 0.4f, serial++, bytes)) {
                std::fprintf(stderr, "soundgen: the encoder refused %s\n", f.name.c_str());
                ok = false;
                continue;
            }
            ok &= WriteFileBytes(fixtureDir + "/" + f.name, bytes);
            if (f.name == "tone_mono.ogg")
                ok &= WriteFileBytes(fixtureDir + "/tone_mono.wav", Wave16(f.samples, f.channels, f.rate));
        }
    }
    if (!ok) {
        std::fprintf(stderr, "soundgen: FAILED to write the sounds into %s\n", outDir.c_str());
        return 1;
    }
    std::printf("soundgen: generated in %.1f s; 21 sounds, %zu bytes\n", seconds, total);
    char figures[256];
    std::snprintf(figures, sizeof figures, "generator run time: %.1f s\nsounds: 21 files, %zu bytes\n", seconds, total);
    std::string text = figures;
    ok = WriteFileBytes(outDir + "/soundgen-figures.txt", std::vector<uint8_t>(text.begin(), text.end()));
    return ok ? 0 : 1;
}
