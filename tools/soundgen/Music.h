// The woodland's built-in music, composed and rendered from a fixed seed: a
// calm piece in D Dorian at 72 beats per minute for a flute-like lead and
// bells over sustained pads and a low drone, with a gentle reverb, that loops
// without a seam. And the small items the stream tests play.
#pragma once
#include <string>
#include <vector>

namespace Music {

constexpr int Rate = 44100;

struct Piece {
    std::vector<float> samples;  // interleaved stereo, full scale 1.0
    std::string score;           // sections, chords and notes as plain text
};

// The piece at its final level: RMS about -18 dBFS, peaks below -1 dBFS.
Piece Compose(unsigned seed);

struct Item {
    std::string name;
    int channels;
    std::vector<float> samples;
};
// A 2 s stereo item and a slow sweep whose pitch tells the position
// (200 Hz at the start rising by a factor of ten to its end).
std::vector<Item> StreamFixtures();

} // namespace Music
