// The woodland's sounds, painted from fixed seeds: the ambience and river
// beds (looped) and the calls of the woodpecker, the cuckoo, the birds and
// the crickets (played once or a few times in a row, at 44100 Hz).
#pragma once
#include <string>
#include <vector>

namespace Sounds {

enum class Family { Ambience, River, Woodpecker, Cuckoo, Bird, Cricket };

struct Sound {
    std::string name;     // the resource's file name, lower case
    Family family;
    int channels;         // 1 or 2
    std::vector<float> samples;  // interleaved, full scale 1.0
    float quality;        // Vorbis quality, -0.1 to 1
};

// Calls peak near -3 dBFS when decoded.
constexpr double CallPeak = 0.70795;

// Families as the checker knows them.
const char* FamilyName(Family f);
inline bool IsBed(Family f) { return f == Family::Ambience || f == Family::River; }
// The channels each shipped sound must have.
int ChannelsOf(Family f);

// All 21 shipped sounds, in resource order.
std::vector<Sound> BuildAll();

// Small sounds for the program's tests (a steady tone, a 10 s stereo tone,
// a beep with a pause, odd channel counts and rates).
struct Fixture {
    std::string name;
    int channels;
    int rate;
    std::vector<float> samples;
};
std::vector<Fixture> BuildFixtures();

} // namespace Sounds
