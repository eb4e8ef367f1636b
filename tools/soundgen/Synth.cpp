/*
 * Gives the sound builders their signal tools: two-pole filters set by frequency and Q, white
 * noise, a slow random curve that repeats exactly over a period, fades, loop crossfades, mixing,
 * echoes and level measures. Each filter factory passes raw coefficients to From, which divides
 * them by a0 so Run needs only five. Beds are rendered longer than their loop, and LoopCrossfade
 * folds the extra tail onto the start. Peak and Rms feed Scale to set final levels.
 */
#include "Synth.h"

#include <algorithm>

namespace Synth {

Biquad Biquad::From(double b0, double b1, double b2, double a0, double a1, double a2)
{
    Biquad f;
    f.m_B0 = b0 / a0;
    f.m_B1 = b1 / a0;
    f.m_B2 = b2 / a0;
    f.m_A1 = a1 / a0;
    f.m_A2 = a2 / a0;
    return f;
}

Biquad Biquad::LowPass(double hz, double q)
{
    double w = 2 * Pi * hz / SampleRate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    return From((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
}

Biquad Biquad::HighPass(double hz, double q)
{
    double w = 2 * Pi * hz / SampleRate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    return From((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
}

Biquad Biquad::BandPass(double hz, double q)
{
    double w = 2 * Pi * hz / SampleRate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    // A numerator of alpha, 0, -alpha gives a gain of exactly 1 at the centre frequency.
    return From(alpha, 0, -alpha, 1 + alpha, -2 * cw, 1 - alpha);
}

Signal WhiteNoise(Rng& rng, size_t count)
{
    Signal s(count);
    for (float& x : s)
        x = White(rng);
    return s;
}

PeriodicCurve::PeriodicCurve(Rng& rng, double period, int minCycles, int maxCycles)
{
    double sumSquares = 0;
    // Every part runs a whole number of cycles per period, so At(period) equals At(0) and a gain
    // curve meets itself at the loop seam.
    for (int k = minCycles; k <= maxCycles; ++k) {
        // Slower parts weigh more, as in wind.
        double weight = rng.Range(0.5, 1.0) / std::sqrt(static_cast<double>(k));
        m_Parts.push_back({2 * Pi * k / period, rng.Range(0, 2 * Pi), weight});
        // A sine of amplitude w has variance w²/2; with independent phases the sum is the whole
        // curve's variance.
        sumSquares += weight * weight / 2;
    }
    // About 2.2 standard deviations map to 1.
    m_Norm = 1.0 / (2.2 * std::sqrt(sumSquares));
}

double PeriodicCurve::At(double t) const
{
    double v = 0;
    for (const Part& p : m_Parts)
        v += p.weight * std::sin(p.omega * t + p.phase);
    return std::max(-1.0, std::min(1.0, v * m_Norm));
}

std::vector<float> PeriodicCurve::Sampled(size_t count) const
{
    const size_t step = 32;
    std::vector<float> out(count);
    double a = At(0);
    // At is evaluated only every 32 samples, with linear interpolation between, which is enough
    // for curves of a few dozen slow parts.
    for (size_t i = 0; i < count; i += step) {
        double b = At(static_cast<double>(i + step) / SampleRate);
        for (size_t k = 0; k < step && i + k < count; ++k)
            out[i + k] = static_cast<float>(a + (b - a) * k / step);
        a = b;
    }
    return out;
}

void Fade(Signal& s, size_t start, size_t end, double in, double out)
{
    end = std::min(end, s.size());
    size_t nIn = Samples(in), nOut = Samples(out);
    for (size_t i = 0; i < nIn && start + i < end; ++i)
        s[start + i] *= static_cast<float>(0.5 - 0.5 * std::cos(Pi * i / nIn));
    for (size_t i = 0; i < nOut && i < end - start; ++i)
        s[end - 1 - i] *= static_cast<float>(0.5 - 0.5 * std::cos(Pi * i / nOut));
    // Everything past end is silenced, so a call's padding stays quiet.
    for (size_t i = end; i < s.size(); ++i)
        s[i] = 0;
}

Signal LoopCrossfade(const Signal& longer, size_t count, size_t overlap)
{
    // Needs longer to hold count + overlap samples. The sine and cosine weights keep power
    // constant through the blend, and out[0] carries on from longer[count], so playing
    // out[count-1] then out[0] joins samples that were contiguous.
    Signal out(longer.begin(), longer.begin() + count);
    for (size_t i = 0; i < overlap; ++i) {
        double a = 0.5 * Pi * (i + 0.5) / overlap;
        out[i] = static_cast<float>(longer[i] * std::sin(a) + longer[count + i] * std::cos(a));
    }
    return out;
}

void Mix(Signal& dst, const Signal& src, size_t at, float gain)
{
    for (size_t i = 0; i < src.size() && at + i < dst.size(); ++i)
        dst[at + i] += gain * src[i];
}

void AddForestEchoes(Signal& s, Rng& rng, float level)
{
    // Taps read the dry copy, so echoes never echo each other; tap k has gain level × 0.7^k, e.g.
    // 0.12, 0.084, 0.059 for level 0.12.
    Signal dry = s;
    for (int k = 0; k < 6; ++k) {
        size_t delay = Samples(rng.Range(0.025, 0.16));
        float gain = level * static_cast<float>(std::pow(0.7, k));
        Biquad dull = Biquad::LowPass(rng.Range(2500, 4500), 0.7);
        for (size_t i = 0; i + delay < s.size(); ++i)
            s[i + delay] += gain * dull.Run(dry[i]);
    }
}

double Peak(const Signal& s)
{
    double p = 0;
    for (float x : s)
        p = std::max(p, static_cast<double>(std::fabs(x)));
    return p;
}

double Rms(const Signal& s, size_t start, size_t end)
{
    end = std::min(end, s.size());
    // An empty or reversed range gives 0.
    if (end <= start)
        return 0;
    double sum = 0;
    for (size_t i = start; i < end; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / (end - start));
}

void Scale(Signal& s, double gain)
{
    for (float& x : s)
        x = static_cast<float>(x * gain);
}

} // namespace Synth
