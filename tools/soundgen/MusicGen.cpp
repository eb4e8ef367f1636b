// musicgen OUTDIR
// Writes the built-in music music01.ogg (stereo, 44100 Hz) and its score
// music01-score.txt into OUTDIR, and into OUTDIR/fixtures the items the
// stream tests play: a 2 s item, a 6 s sweep whose pitch tells the position,
// and damaged copies (cut short, overwritten in the middle, with pages
// missing, with every page numbered as if the one before it were lost, not
// Ogg at all).
#include "ImageFiles.h"
#include "Music.h"
#include "OggWriter.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr uint32_t SerialBase = 0x54484d00;
constexpr unsigned Seed = 0x57a1d;
// Decoded peaks stay at or below this (-1.2 dBFS): the encoder's ringing
// is measured on the decoded file and taken out of the level.
constexpr double PeakLimit = 0.87;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: musicgen OUTDIR\n");
        return 2;
    }
    std::string outDir = argv[1];
    std::string fixtureDir = outDir + "/fixtures";
    mkdir(outDir.c_str(), 0755);

    Music::Piece piece = Music::Compose(Seed);
    std::vector<uint8_t> bytes;
    if (!EncodeOggVorbis(piece.samples, 2, Music::Rate, 0.3f, SerialBase, bytes)) {
        std::fprintf(stderr, "musicgen: the encoder refused music01.ogg\n");
        return 1;
    }
    double peak = DecodedPeak(bytes);
    if (peak > PeakLimit) {
        for (float& x : piece.samples)
            x = static_cast<float>(x * PeakLimit / peak * 0.995);
        EncodeOggVorbis(piece.samples, 2, Music::Rate, 0.3f, SerialBase, bytes);
    }
    bool ok = WriteFileBytes(outDir + "/music01.ogg", bytes);
    ok &= WriteFileBytes(outDir + "/music01-score.txt", std::vector<uint8_t>(piece.score.begin(), piece.score.end()));

    mkdir(fixtureDir.c_str(), 0755);
    uint32_t serial = SerialBase + 1;
    std::vector<uint8_t> two;
    for (const Music::Item& item : Music::StreamFixtures()) {
        std::vector<uint8_t> b;
        if (!EncodeOggVorbis(item.samples, item.channels, Music::Rate, 0.4f, serial++, b)) {
            std::fprintf(stderr, "musicgen: the encoder refused %s\n", item.name.c_str());
            return 1;
        }
        ok &= WriteFileBytes(fixtureDir + "/" + item.name, b);
        if (two.empty())
            two = b;
    }
    // Cut after its headers and a little audio.
    std::vector<uint8_t> cut(two.begin(), two.begin() + two.size() / 3);
    ok &= WriteFileBytes(fixtureDir + "/stream_truncated.ogg", cut);
    // The audio pages overwritten from a third on: the reader refuses
    // it when it opens it.
    std::vector<uint8_t> corrupt = two;
    for (size_t i = corrupt.size() / 3; i < corrupt.size(); ++i)
        corrupt[i] = static_cast<uint8_t>(i * 131 + 7);
    ok &= WriteFileBytes(fixtureDir + "/stream_corrupt.ogg", corrupt);
    // Every other page dropped from a third on: each page is whole and
    // the item opens, but every read past the first third meets a hole.
    std::vector<uint8_t> holes;
    size_t at = 0;
    for (int page = 0; at + 27 <= two.size(); ++page) {
        size_t segments = two[at + 26], length = 27 + segments;
        for (size_t k = 0; k < segments && at + 27 + k < two.size(); ++k)
            length += two[at + 27 + k];
        if (at < two.size() / 3 || page % 2 == 0)
            holes.insert(holes.end(), two.begin() + at, two.begin() + std::min(two.size(), at + length));
        at += length;
    }
    ok &= WriteFileBytes(fixtureDir + "/stream_holes.ogg", holes);
    // Every page kept and whole, but numbered as if the one before it had
    // been lost: the item opens, and the decoder meets a hole at every page
    // boundary, on every pass of a looped play.
    std::vector<uint8_t> renumbered = two;
    at = 0;
    for (uint32_t page = 0; at + 27 <= renumbered.size(); ++page) {
        size_t segments = renumbered[at + 26], body = 0;
        for (size_t k = 0; k < segments && at + 27 + k < renumbered.size(); ++k)
            body += renumbered[at + 27 + k];
        size_t header = 27 + segments;
        if (at + header + body > renumbered.size())
            break;
        // The header pages (granule position 0) keep their numbers.
        bool headerPage = true;
        for (int b = 6; b < 14; ++b)
            headerPage &= renumbered[at + b] == 0;
        uint32_t number = headerPage ? page : 2 * page;
        for (int b = 0; b < 4; ++b)
            renumbered[at + 18 + b] = static_cast<uint8_t>(number >> (8 * b));
        ogg_page og = {&renumbered[at], static_cast<long>(header), &renumbered[at + header], static_cast<long>(body)};
        ogg_page_checksum_set(&og);
        at += header + body;
    }
    ok &= WriteFileBytes(fixtureDir + "/stream_renumbered.ogg", renumbered);
    std::string text = "This is a text file, not a sound.\r\n";
    ok &= WriteFileBytes(fixtureDir + "/not_ogg.ogg", std::vector<uint8_t>(text.begin(), text.end()));
    if (!ok) {
        std::fprintf(stderr, "musicgen: FAILED to write into %s\n", outDir.c_str());
        return 1;
    }
    std::printf("musicgen: music01.ogg, %zu bytes\n", bytes.size());
    return 0;
}
