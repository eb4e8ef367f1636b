// Small signal-processing pieces the sound painters are made of: filters,
// noise, envelopes, levels. Mono signals are float vectors at 44100 Hz.
#pragma once
#include "Rng.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Synth {

constexpr int SampleRate = 44100;
constexpr double Pi = 3.14159265358979323846;

using Signal = std::vector<float>;

inline size_t Samples(double seconds) { return static_cast<size_t>(seconds * SampleRate + 0.5); }

// A second-order section (the usual cookbook coefficients).
class Biquad {
public:
    static Biquad LowPass(double hz, double q);
    static Biquad HighPass(double hz, double q);
    // Band-pass with 0 dB gain at the centre.
    static Biquad BandPass(double hz, double q);

    float Run(float x)
    {
        double y = m_B0 * x + m_Z1;
        m_Z1 = m_B1 * x - m_A1 * y + m_Z2;
        m_Z2 = m_B2 * x - m_A2 * y;
        return static_cast<float>(y);
    }
    void Apply(Signal& s)
    {
        for (float& x : s)
            x = Run(x);
    }

private:
    static Biquad From(double b0, double b1, double b2, double a0, double a1, double a2);

    double m_B0 = 1, m_B1 = 0, m_B2 = 0, m_A1 = 0, m_A2 = 0;
    double m_Z1 = 0, m_Z2 = 0;
};

// Uniform white noise in [-1, 1).
inline float White(Rng& rng) { return static_cast<float>(rng.Unit() * 2.0 - 1.0); }

Signal WhiteNoise(Rng& rng, size_t count);

// A smooth random curve in about [-1, 1] that repeats exactly every
// `period` seconds: a sum of sines with whole numbers of cycles per period
// between minCycles and maxCycles. Looped beds modulate with it.
class PeriodicCurve {
public:
    PeriodicCurve(Rng& rng, double period, int minCycles, int maxCycles);
    double At(double t) const;
    // The curve at every sample of [0, count), computed every 32 samples
    // and interpolated between (it changes slowly; sines per sample are dear).
    std::vector<float> Sampled(size_t count) const;

private:
    struct Part {
        double omega, phase, weight;
    };
    std::vector<Part> m_Parts;
    double m_Norm = 1;
};

// Raised-cosine fade in over the first `in` seconds and out over the last
// `out` seconds of [start, end) of the signal.
void Fade(Signal& s, size_t start, size_t end, double in, double out);

// Turns count + overlap samples of a continuous signal into count samples that
// loop without a seam: the overlap beyond the end is faded into the start
// with equal power (the parts are uncorrelated noise).
Signal LoopCrossfade(const Signal& longer, size_t count, size_t overlap);

// Adds `src` into `dst` from `at`, times gain, clipped to dst's end.
void Mix(Signal& dst, const Signal& src, size_t at, float gain);

// Sparse echoes of a clearing in the woods, added to the signal's own tail.
void AddForestEchoes(Signal& s, Rng& rng, float level);

double Peak(const Signal& s);
double Rms(const Signal& s, size_t start, size_t end);
inline double ToDb(double v) { return 20.0 * std::log10(v > 1e-12 ? v : 1e-12); }
inline double FromDb(double db) { return std::pow(10.0, db / 20.0); }
void Scale(Signal& s, double gain);

// One tone whose frequency follows `hz(tau)` for tau in [0, 1] over `seconds`,
// with a sin(pi tau)^shape envelope and a weak second and third harmonic.
template <class FreqFn>
Signal Tone(double seconds, FreqFn hz, double shape, double second = 0.12, double third = 0.03)
{
    size_t n = Samples(seconds);
    Signal s(n);
    double phase = 0;
    // Ends softened over 2 ms whatever the shape: no clicks at the edges.
    const double edge = 0.002 * SampleRate;
    for (size_t i = 0; i < n; ++i) {
        double tau = n > 1 ? static_cast<double>(i) / (n - 1) : 0;
        phase += 2 * Pi * hz(tau) / SampleRate;
        double e = std::min(1.0, std::min(static_cast<double>(i), static_cast<double>(n - 1 - i)) / edge);
        double env = std::pow(std::sin(Pi * tau), shape) * (0.5 - 0.5 * std::cos(Pi * e));
        s[i] = static_cast<float>(env * (std::sin(phase) + second * std::sin(2 * phase) + third * std::sin(3 * phase)));
    }
    return s;
}

} // namespace Synth
