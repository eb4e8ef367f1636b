#include "Sounds.h"

#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <functional>

using namespace Synth;

namespace Sounds {

namespace {

// Levels the program's mixing expects: calls peak near -3 dBFS, the beds sit
// low enough that calls stand out over them.
constexpr double AmbienceRmsDb = -21.0;
constexpr double RiverRmsDb = -22.0;

// ---------------------------------------------------------------- calls ---

// Lays the call out as the program plays it: a few milliseconds of silence,
// the call faded in and out, its echoes, and a silent tail that spaces the
// repeats when it is played several times in a row.
Signal FinishCall(Signal content, Rng& rng, double tailSeconds, double echoLevel)
{
    Fade(content, 0, content.size(), 0.004, 0.03);
    size_t lead = Samples(0.005);
    Signal s(lead + content.size() + Samples(tailSeconds), 0.f);
    Mix(s, content, lead, 1.f);
    AddForestEchoes(s, rng, static_cast<float>(echoLevel));
    Scale(s, CallPeak / Peak(s));
    return s;
}

// One beak strike on dead wood: a click exciting the trunk's few resonances.
Signal Strike(Rng& rng, double f1, double decay)
{
    size_t n = Samples(0.07);
    Signal s(n, 0.f);
    struct Mode {
        double hz, gain, tau;
    };
    const Mode modes[4] = {{f1, 1.0, decay},
                           {f1 * rng.Range(1.55, 1.75), 0.55, decay * 0.8},
                           {f1 * rng.Range(2.4, 2.9), 0.3, decay * 0.6},
                           {f1 * rng.Range(0.45, 0.55), 0.45, decay * 1.6}};
    for (const Mode& m : modes) {
        double phase = rng.Range(0, 2 * Pi), hz = m.hz * rng.Range(0.98, 1.02);
        for (size_t i = 0; i < n; ++i) {
            double t = static_cast<double>(i) / SampleRate;
            s[i] += static_cast<float>(m.gain * std::exp(-t / m.tau) * std::sin(2 * Pi * hz * t + phase));
        }
    }
    Biquad click = Biquad::BandPass(2000, 0.8);
    for (size_t i = 0; i < Samples(0.0015); ++i)
        s[i] += 0.8f * click.Run(White(rng));
    // A hard but not digital attack.
    for (size_t i = 0; i < Samples(0.0004); ++i)
        s[i] *= static_cast<float>(i) / Samples(0.0004);
    return s;
}

struct DrumRoll {
    int strikes;
    double startRate;  // strikes per second
    double slowing;    // fraction by which the rate falls by the last strike
    double f1;         // lowest strong resonance of the trunk, Hz
    double decay;      // seconds
};

Signal Woodpecker(uint64_t seed, const DrumRoll& roll)
{
    Rng rng(seed);
    double t = 0;
    std::vector<std::pair<double, double>> hits;  // time, gain
    for (int k = 0; k < roll.strikes; ++k) {
        double progress = roll.strikes > 1 ? static_cast<double>(k) / (roll.strikes - 1) : 0;
        double gain = k < 2 ? 0.85 + 0.075 * k : 1.0 - 0.62 * std::pow(progress, 1.3);
        hits.push_back({t, gain * rng.Range(0.9, 1.05)});
        double rate = roll.startRate * (1 - roll.slowing * progress);
        t += rng.Range(0.97, 1.03) / rate;
    }
    Signal content(Samples(hits.back().first + 0.09), 0.f);
    for (const auto& h : hits)
        Mix(content, Strike(rng, roll.f1 * rng.Range(0.985, 1.015), roll.decay), Samples(h.first),
            static_cast<float>(h.second));
    return FinishCall(std::move(content), rng, 0.45, 0.12);
}

// "Cu-ckoo": two soft hoots, the second lower by about a minor third.
Signal Cuckoo(uint64_t seed)
{
    Rng rng(seed);
    auto hoot = [&](double hz, double seconds, double attack, double release) {
        size_t n = Samples(seconds);
        Signal s(n);
        double phase = 0;
        Biquad breath = Biquad::BandPass(hz, 2.0), soft = Biquad::LowPass(1800, 0.7);
        for (size_t i = 0; i < n; ++i) {
            double t = static_cast<double>(i) / SampleRate;
            // The pitch slides in from above and sags a little at the end.
            double f = hz * (1 + 0.035 * std::exp(-t / 0.03) - 0.02 * std::pow(t / seconds, 3));
            phase += 2 * Pi * f / SampleRate;
            double env = std::min(1.0, t / attack) * std::min(1.0, (seconds - t) / release);
            env = env * env * (3 - 2 * env);
            double voice = std::sin(phase) + 0.1 * std::sin(2 * phase) + 0.035 * std::sin(3 * phase);
            s[i] = static_cast<float>(env * (voice + 0.2 * soft.Run(breath.Run(White(rng)))));
        }
        return s;
    };
    const double high = 690, low = high * std::pow(2.0, -3.3 / 12);
    Signal first = hoot(high, 0.2, 0.03, 0.07);
    Signal second = hoot(low, 0.3, 0.035, 0.16);
    Signal content(Samples(0.2 + 0.13) + second.size(), 0.f);
    Mix(content, first, 0, 1.f);
    Mix(content, second, Samples(0.2 + 0.13), 0.92f);
    return FinishCall(std::move(content), rng, 0.42, 0.28);
}

// ---------------------------------------------------------------- birds ---

struct Syllable {
    double at;       // seconds from the song's start
    double seconds;
    std::function<double(double)> hz;
    double gain;
    double shape;    // envelope exponent
};

Signal Song(Rng& rng, const std::vector<Syllable>& syllables)
{
    double end = 0;
    for (const Syllable& s : syllables)
        end = std::max(end, s.at + s.seconds);
    Signal content(Samples(end) + 1, 0.f);
    for (const Syllable& s : syllables)
        Mix(content, Tone(s.seconds, s.hz, s.shape, rng.Range(0.05, 0.15), 0.02), Samples(s.at),
            static_cast<float>(s.gain));
    return content;
}

// A syllable gliding from f0 to f1; `curve` above 1 holds f0 longer.
void Sweep(double f0, double f1, double curve, double at, double seconds, double gain, double shape,
           std::vector<Syllable>& out)
{
    out.push_back({at, seconds, [=](double tau) { return f0 + (f1 - f0) * std::pow(tau, curve); }, gain, shape});
}

Signal Bird(int variant)
{
    Rng rng(0xB1D0 + variant);
    std::vector<Syllable> v;
    switch (variant) {
    case 1:  // a falling cascade of short whistles
        for (int k = 0; k < 14; ++k) {
            double p = 1.0 - 0.025 * k;
            Sweep(6600 * p, 4100 * p, 0.8, k * 0.105, 0.05, 0.55 + 0.45 * std::sin(Pi * (k + 1) / 15), 0.7, v);
        }
        break;
    case 2:  // a dry trill and two rising flourishes
        for (int k = 0; k < 28; ++k)
            Sweep(4900, 4250, 1.0, k * 0.044, 0.028, 0.6 + 0.4 * std::min(1.0, k / 6.0), 0.8, v);
        Sweep(3400, 6100, 1.4, 1.32, 0.16, 1.0, 0.9, v);
        Sweep(3600, 6400, 1.4, 1.56, 0.17, 0.9, 0.9, v);
        break;
    case 3:  // "tee-cher, tee-cher" of a tit
        for (int k = 0; k < 5; ++k) {
            double at = k * 0.31;
            v.push_back({at, 0.085, [](double tau) { return 6700 - 250 * tau; }, 0.8, 0.6});
            v.push_back({at + 0.125, 0.11, [](double tau) { return 4750 - 500 * tau; }, 1.0, 0.6});
        }
        break;
    case 4: {  // a fluted phrase with vibrato, ending in twitter
        const double notes[7][3] = {{2150, 2350, 0.22}, {2600, 2450, 0.16}, {1950, 2250, 0.25}, {2900, 2700, 0.14},
                                    {2400, 1900, 0.24}, {2250, 2500, 0.18}, {3100, 2800, 0.12}};
        double at = 0;
        for (const auto& n : notes) {
            double f0 = n[0], f1 = n[1], seconds = n[2];
            v.push_back({at, seconds,
                         [=](double tau) { return (f0 + (f1 - f0) * tau) * (1 + 0.012 * std::sin(2 * Pi * 9 * tau)); },
                         1.0, 0.5});
            at += seconds + rng.Range(0.04, 0.08);
        }
        for (int k = 0; k < 9; ++k)
            Sweep(5200 + rng.Range(-300, 600), 6000 + rng.Range(-400, 400), 1.0, at + k * 0.05, 0.032, 0.45, 0.7,
                  v);
        break;
    }
    case 5:  // two alternating notes, unhurried
        for (int k = 0; k < 8; ++k) {
            double hz = k % 2 ? 4300 : 5250;
            v.push_back({k * 0.36, 0.095, [=](double tau) { return hz + 350 * (1 - tau) * (1 - tau); }, 0.9, 0.5});
        }
        break;
    case 6:  // rising slurred whistles, "sweet, sweet"
        for (int k = 0; k < 4; ++k)
            Sweep(2700 + 80 * k, 5600 - 60 * k, 1.8, k * 0.44, 0.19, 1.0 - 0.08 * k, 0.7, v);
        break;
    case 7:  // scolding chatter
        for (int k = 0; k < 40; ++k) {
            double hz = rng.Range(4000, 7000);
            double dev = rng.Range(200, 900);
            v.push_back({k * 0.036 + rng.Range(0, 0.006), 0.016,
                         [=](double tau) { return hz + dev * std::sin(2 * Pi * 3 * tau); },
                         rng.Range(0.5, 1.0), 0.5});
        }
        break;
    default: {  // a long wren-like song of trills at changing pitch
        double at = 0;
        const double centres[6] = {5200, 6800, 4300, 7400, 5600, 3900};
        for (int seg = 0; seg < 6; ++seg) {
            int count = 6 + static_cast<int>(rng.Int(0, 5));
            double rate = rng.Range(18, 30);
            for (int k = 0; k < count; ++k)
                Sweep(centres[seg] * 1.08, centres[seg] * 0.9, 1.0, at + k / rate, 0.55 / rate * 1.2,
                      0.7 + 0.3 * rng.Unit(), 0.7, v);
            at += count / rate + 0.07;
            Sweep(3000 + 400 * seg, 6500 - 200 * seg, 1.2, at, 0.09, 0.9, 0.8, v);
            at += 0.14;
        }
        break;
    }
    }
    Signal content = Song(rng, v);
    // The birds sit in the trees, not in the ear: soften the very top.
    Biquad air = Biquad::LowPass(11000, 0.7);
    air.Apply(content);
    return FinishCall(std::move(content), rng, 0.4, 0.16);
}

// -------------------------------------------------------------- crickets ---

struct CricketPattern {
    double carrier;         // Hz
    double pulseSeconds;
    double pulseRate;       // pulses per second within a chirp
    int pulsesPerChirp;
    double chirpPeriod;     // seconds from chirp to chirp
    int chirps;
};

Signal Cricket(int variant, const CricketPattern& p)
{
    Rng rng(0xC41C + variant);
    double seconds = (p.chirps - 1) * p.chirpPeriod + p.pulsesPerChirp / p.pulseRate + 0.05;
    Signal content(Samples(seconds), 0.f);
    for (int c = 0; c < p.chirps; ++c) {
        double chirpAt = c * p.chirpPeriod + rng.Range(0, 0.015);
        double chirpGain = rng.Range(0.8, 1.0);
        for (int k = 0; k < p.pulsesPerChirp; ++k) {
            // Each pulse is one closing stroke of the wings: the file's teeth
            // give a tone that falls slightly through the pulse.
            double hz = p.carrier * rng.Range(0.995, 1.005);
            double pulse = p.pulseSeconds * rng.Range(0.92, 1.08);
            double gain = chirpGain * (k == 0 ? 0.7 : 1.0) * rng.Range(0.9, 1.0);
            Signal s = Tone(pulse, [=](double tau) { return hz * (1 - 0.03 * tau); }, 0.6, 0.18, 0.05);
            Mix(content, s, Samples(chirpAt + k / p.pulseRate), static_cast<float>(gain));
        }
    }
    Biquad band = Biquad::BandPass(p.carrier, 1.2);
    Signal banded = content;
    band.Apply(banded);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = 0.25f * content[i] + banded[i];
    return FinishCall(std::move(content), rng, 0.35, 0.1);
}

// ------------------------------------------------------------------ beds ---

constexpr double BedOverlap = 2.0;

// Wind in the leaves: rustling noise in gusts, each channel its own leaves,
// a low rumble beneath, and now and then a faint call far away.
Sounds::Sound Ambience()
{
    Rng rng(0xA3B1);
    const double seconds = 60;
    size_t n = Samples(seconds), total = n + Samples(BedOverlap);
    PeriodicCurve gust(rng, seconds, 3, 24);
    std::vector<Signal> channels;
    for (int ch = 0; ch < 2; ++ch) {
        Biquad leaves = Biquad::BandPass(2300 + 500 * ch, 0.45);
        Biquad high = Biquad::HighPass(350, 0.7);
        Biquad flutterSmooth = Biquad::LowPass(9, 0.7);
        Biquad rumble = Biquad::LowPass(180, 0.7);
        Signal raw(total);
        for (size_t i = 0; i < total; ++i) {
            // Leaves flutter a few times a second.
            double flutter = 0.55 + 6.0 * std::fabs(flutterSmooth.Run(White(rng)));
            double rustle = high.Run(leaves.Run(White(rng))) * flutter;
            raw[i] = static_cast<float>(rustle + 0.9 * rumble.Run(White(rng)));
        }
        Signal looped = LoopCrossfade(raw, n, Samples(BedOverlap));
        std::vector<float> common = gust.Sampled(n), own = PeriodicCurve(rng, seconds, 8, 40).Sampled(n);
        for (size_t i = 0; i < n; ++i) {
            double g = 0.5 + 0.5 * (0.75 * common[i] + 0.25 * own[i]);
            looped[i] *= static_cast<float>(0.18 + 0.82 * g * g);
        }
        channels.push_back(std::move(looped));
    }
    // Distant calls: soft, dull, and never across the seam.
    const double callTimes[5] = {4.5, 17.2, 29.8, 41.0, 52.3};
    for (int k = 0; k < 5; ++k) {
        double base = rng.Range(2800, 4200);
        Signal call(Samples(0.9), 0.f);
        for (int s = 0; s < 3 + k % 3; ++s) {
            double f0 = base * rng.Range(0.9, 1.15), f1 = base * rng.Range(0.7, 1.3);
            Mix(call, Tone(0.12, [=](double tau) { return f0 + (f1 - f0) * tau; }, 0.8), Samples(s * 0.17), 1.f);
        }
        Biquad far = Biquad::LowPass(3500, 0.7);
        far.Apply(call);
        double pan = rng.Range(0.2, 0.8);
        Mix(channels[0], call, Samples(callTimes[k]), static_cast<float>(0.05 * (1 - pan)));
        Mix(channels[1], call, Samples(callTimes[k]), static_cast<float>(0.05 * pan));
    }
    double rms = std::sqrt((Rms(channels[0], 0, n) * Rms(channels[0], 0, n) +
                            Rms(channels[1], 0, n) * Rms(channels[1], 0, n)) / 2);
    Sounds::Sound out{"ambient01.ogg", Family::Ambience, 2, {}, 0.2f};
    out.samples.resize(2 * n);
    double gain = FromDb(AmbienceRmsDb) / rms;
    for (size_t i = 0; i < n; ++i) {
        out.samples[2 * i] = static_cast<float>(channels[0][i] * gain);
        out.samples[2 * i + 1] = static_cast<float>(channels[1][i] * gain);
    }
    return out;
}

// Water over stones: a rushing noise that swells and ebbs, and bubbles whose
// pitch rises as they close.
Sounds::Sound River()
{
    Rng rng(0x21BE);
    const double seconds = 30;
    size_t n = Samples(seconds), total = n + Samples(BedOverlap);
    Signal raw(total, 0.f);
    Biquad body = Biquad::LowPass(1100, 0.6), floor = Biquad::HighPass(90, 0.7);
    Biquad hiss = Biquad::BandPass(4200, 0.7);
    for (size_t i = 0; i < total; ++i) {
        float w = White(rng);
        raw[i] = floor.Run(body.Run(w)) * 1.6f + 0.25f * hiss.Run(White(rng));
    }
    // Bubbles, some 60 a second.
    double t = 0;
    while (true) {
        t += -std::log(1 - rng.Unit()) / 60.0;
        size_t at = Samples(t);
        if (at >= total)
            break;
        double hz = std::exp(rng.Range(std::log(350.0), std::log(2400.0)));
        double tau = 0.004 + 3.0 / hz;
        double rise = rng.Range(0.2, 0.6);
        double gain = rng.Range(0.05, 0.4) * (hz < 900 ? 1.3 : 1.0);
        size_t len = Samples(tau * 5);
        double phase = 0;
        for (size_t i = 0; i < len && at + i < total; ++i) {
            double u = static_cast<double>(i) / SampleRate;
            phase += 2 * Pi * hz * (1 + rise * u / tau) / SampleRate;
            raw[at + i] += static_cast<float>(gain * std::exp(-u / tau) * std::sin(phase));
        }
    }
    Signal looped = LoopCrossfade(raw, n, Samples(BedOverlap));
    std::vector<float> swell = PeriodicCurve(rng, seconds, 3, 14).Sampled(n);
    for (size_t i = 0; i < n; ++i)
        looped[i] *= 0.72f + 0.28f * swell[i];
    Scale(looped, FromDb(RiverRmsDb) / Rms(looped, 0, n));
    return {"river_flow_mono.ogg", Family::River, 1, std::move(looped), 0.3f};
}

Sounds::Sound Mono(std::string name, Family f, Signal s) { return {std::move(name), f, 1, std::move(s), 0.4f}; }

} // namespace

const char* FamilyName(Family f)
{
    switch (f) {
    case Family::Ambience: return "ambience";
    case Family::River: return "river";
    case Family::Woodpecker: return "woodpecker";
    case Family::Cuckoo: return "cuckoo";
    case Family::Bird: return "bird";
    case Family::Cricket: return "cricket";
    }
    return "?";
}

int ChannelsOf(Family f) { return f == Family::Ambience ? 2 : 1; }

std::vector<Sound> BuildAll()
{
    std::vector<Sound> all;
    all.push_back(Ambience());
    all.push_back(River());
    const DrumRoll rolls[4] = {{16, 20, 0.22, 950, 0.009},
                               {28, 24, 0.18, 1150, 0.007},
                               {11, 16, 0.2, 780, 0.012},
                               {36, 22, 0.3, 1050, 0.008}};
    for (int k = 0; k < 4; ++k)
        all.push_back(Mono("woodpecker0" + std::to_string(k + 1) + ".ogg", Family::Woodpecker,
                           Woodpecker(0x3D0D + k, rolls[k])));
    all.push_back(Mono("cuckoo01.ogg", Family::Cuckoo, Cuckoo(0xCC01)));
    for (int k = 1; k <= 8; ++k)
        all.push_back(Mono("bird_" + std::to_string(k) + ".ogg", Family::Bird, Bird(k)));
    const CricketPattern crickets[6] = {{4500, 0.015, 30, 4, 0.5, 5},   {5200, 0.012, 45, 6, 0.6, 4},
                                        {3800, 0.025, 18, 3, 0.45, 6},  {6500, 0.010, 55, 8, 0.7, 4},
                                        {4200, 0.020, 25, 2, 0.3, 9},   {5800, 0.014, 36, 5, 0.55, 5}};
    for (int k = 0; k < 6; ++k)
        all.push_back(Mono("cricket_" + std::to_string(k + 1) + ".ogg", Family::Cricket, Cricket(k + 1, crickets[k])));
    return all;
}

std::vector<Fixture> BuildFixtures()
{
    std::vector<Fixture> out;
    auto sine = [](double hz, double seconds, int channels, int rate, double level) {
        size_t n = static_cast<size_t>(seconds * rate + 0.5);
        std::vector<float> s(n * channels);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                s[i * channels + c] = static_cast<float>(level * std::sin(2 * Pi * hz * (c + 1) * i / rate));
        return s;
    };
    // 1000 Hz at -6 dBFS for a second: levels and positions are measured on it.
    out.push_back({"tone_mono.ogg", 1, SampleRate, sine(1000, 1.0, 1, SampleRate, 0.5)});
    out.push_back({"tone_stereo_10s.ogg", 2, SampleRate, sine(440, 10.0, 2, SampleRate, 0.3)});
    // A beep and a pause as long: repeats show as separate beeps.
    std::vector<float> beep = sine(1500, 0.4, 1, SampleRate, 0.5);
    for (size_t i = beep.size() / 2; i < beep.size(); ++i)
        beep[i] = 0;
    out.push_back({"beep_mono.ogg", 1, SampleRate, beep});
    out.push_back({"six_channels.ogg", 6, SampleRate, sine(500, 0.5, 6, SampleRate, 0.1)});
    out.push_back({"rate8000.ogg", 1, 8000, sine(400, 0.5, 1, 8000, 0.5)});
    return out;
}

} // namespace Sounds
