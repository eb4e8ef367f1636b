// Ogg Vorbis files from float samples, the same bytes on every run: a fixed
// stream serial number and a fixed comment (no dates, no tool versions
// beyond the encoder's own vendor string).
#pragma once
#include <cstdint>
#include <vector>

// Interleaved samples in [-1, 1]; false when the encoder refuses the set-up.
bool EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate, float quality, uint32_t serial,
                     std::vector<uint8_t>& out);

// The highest absolute sample of the decoded file (the encoder's ringing can
// put it above the input's), or a negative value when it does not decode.
double DecodedPeak(const std::vector<uint8_t>& file);
