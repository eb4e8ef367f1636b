// soundgen_check [--spectrograms] DIR
// Decodes every sound soundgen wrote into DIR and holds it to what the
// woodland needs of it: channels and rate, length, levels, fades, seamless
// loops, the character of its family, and variants that differ. Prints one
// line per fault and exits with 1 when there is any. With --spectrograms it
// writes one PNG per sound (time across, 0-22 kHz up, -100 to 0 dBFS).
#include "ImageFiles.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
// Every check measures time in samples of this rate, even for a file that declares another rate;
// CheckCommon reports such a file.
constexpr int Rate = 44100;

// Counts every Fault call across all checks; main exits with 1 when it is nonzero.
int g_Faults = 0;

void Fault(const std::string& name, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The message is formatted into a 512-byte buffer, so vsnprintf cuts a longer one short; each call
// prints one line prefixed with the sound's name.
void Fault(const std::string& name, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("FAULT: %s: %s\n", name.c_str(), text);
    ++g_Faults;
}

// The family chooses the checks main runs on a sound and the limits CheckCommon applies to it.
enum class Family { Ambience, River, Woodpecker, Cuckoo, Bird, Cricket };

// One decoded file: ch keeps each channel, mono their average, which most measurements use.
struct Decoded {
    std::string name;
    Family family;
    int channels = 0;
    long rate = 0;
    std::vector<std::vector<float>> ch;  // per channel
    std::vector<float> mono;             // mix of the channels
    // Counts from mono's length at 44100 Hz, whatever rate the file declares.
    double Seconds() const { return static_cast<double>(mono.size()) / Rate; }
};

// On success ov_open takes over f and ov_clear closes it; on failure the file is closed here,
// since vorbisfile leaves it open then.
bool Decode(const std::string& path, Decoded& d)
{
    OggVorbis_File vf;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || ov_open(f, &vf, nullptr, 0) < 0) {
        if (f)
            std::fclose(f);
        return false;
    }
    // Channel count and rate come from the first logical stream only.
    vorbis_info* vi = ov_info(&vf, -1);
    d.channels = vi->channels;
    d.rate = vi->rate;
    d.ch.assign(d.channels, {});
    int section = 0;
    while (true) {
        float** pcm = nullptr;
        // A negative return means a hole or bad data; the whole file is then rejected, so a
        // damaged sound is reported as not decodable.
        long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n < 0) {
            ov_clear(&vf);
            return false;
        }
        if (n == 0)
            break;
        for (int c = 0; c < d.channels; ++c)
            d.ch[c].insert(d.ch[c].end(), pcm[c], pcm[c] + n);
    }
    ov_clear(&vf);
    // Mono is sized to channel 0 and each channel is divided by the channel count before adding,
    // so it is the mean: a stereo pair 0.5 and -0.5 mixes to 0.
    d.mono.assign(d.ch[0].size(), 0.f);
    for (const auto& c : d.ch)
        for (size_t i = 0; i < c.size(); ++i)
            d.mono[i] += c[i] / d.channels;
    return true;
}

// The clamp keeps silence at -240 dB instead of minus infinity.
double Db(double v) { return 20 * std::log10(std::max(v, 1e-12)); }

double Rms(const std::vector<float>& s, size_t a, size_t b)
{
    // Covers [a, b) with b clipped to the length; an empty or reversed range gives 0.
    b = std::min(b, s.size());
    if (b <= a)
        return 0;
    double sum = 0;
    for (size_t i = a; i < b; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / (b - a));
}

double Peak(const std::vector<float>& s)
{
    double p = 0;
    for (float x : s)
        p = std::max(p, static_cast<double>(std::fabs(x)));
    return p;
}

// RMS envelope in windows of `window` samples.
std::vector<double> Envelope(const std::vector<float>& s, size_t window)
{
    std::vector<double> e;
    // A trailing partial window is dropped: 1000 samples in windows of 441 give two values.
    for (size_t i = 0; i + window <= s.size(); i += window)
        e.push_back(Rms(s, i, i + window));
    return e;
}

// In-place radix-2 transform: a bit-reversal permutation, then butterflies with twiddle factor
// exp(-2πi/len). The size must be a power of two; every caller passes 512, 1024, 2048 or 8192.
void Fft(std::vector<std::complex<double>>& a)
{
    size_t n = a.size();
    // j holds the bit reverse of i, advanced by adding one from the top bit down.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w(std::cos(2 * Pi / len), -std::sin(2 * Pi / len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> u(1);
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> x = a[i + k], y = a[i + k + len / 2] * u;
                a[i + k] = x + y;
                a[i + k + len / 2] = x - y;
                u *= w;
            }
        }
    }
}

// Power spectrum (n/2 bins) of a Hann-windowed frame starting at `at`.
std::vector<double> Power(const std::vector<float>& s, size_t at, size_t n)
{
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        double w = 0.5 - 0.5 * std::cos(2 * Pi * i / n);
        // Samples past the end read as zero, so a frame running off the sound is zero-padded.
        a[i] = at + i < s.size() ? s[at + i] * w : 0.0;
    }
    Fft(a);
    std::vector<double> p(n / 2);
    // Bin k stands for k × 44100 / n Hz: about 21.5 Hz per bin at n = 2048.
    for (size_t i = 0; i < n / 2; ++i)
        p[i] = std::norm(a[i]);
    return p;
}

// Share of the whole sound's energy between lo and hi Hz.
double BandShare(const std::vector<float>& s, double lo, double hi)
{
    const size_t n = 2048;
    double in = 0, all = 0;
    // Frames overlap by half; a sound shorter than 2048 samples yields no frame and a share of 0.
    for (size_t at = 0; at + n <= s.size(); at += n / 2) {
        std::vector<double> p = Power(s, at, n);
        // Bin 0, the DC offset, is left out of both sums.
        for (size_t k = 1; k < p.size(); ++k) {
            double hz = static_cast<double>(k) * Rate / n;
            all += p[k];
            if (hz >= lo && hz <= hi)
                in += p[k];
        }
    }
    return all > 0 ? in / all : 0;
}

double PeakFrequency(const std::vector<float>& s, size_t at, size_t n)
{
    std::vector<double> p = Power(s, at, n);
    // Starts at bin 1 to skip DC; a tie keeps the lower bin. The answer moves in steps of 44100 /
    // n, about 86 Hz at n = 512.
    size_t best = 1;
    for (size_t k = 2; k < p.size(); ++k)
        if (p[k] > p[best])
            best = k;
    return static_cast<double>(best) * Rate / n;
}

// Onsets: upward crossings of `fraction` of the envelope's maximum, at least
// `gap` windows apart; window 1 ms.
std::vector<size_t> Onsets(const std::vector<double>& env, double fraction, size_t gap)
{
    double top = *std::max_element(env.begin(), env.end());
    std::vector<size_t> at;
    // Starting at window 1 means a sound already loud in its first window gets no onset there; the
    // gap is measured from the last onset kept, so crossings closer than that are dropped.
    for (size_t i = 1; i < env.size(); ++i)
        if (env[i] >= fraction * top && env[i - 1] < fraction * top && (at.empty() || i - at.back() >= gap))
            at.push_back(i);
    return at;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper of the two middle values: {1, 2, 3, 4} gives 3.
    return v[v.size() / 2];
}

// ---------------------------------------------------------------- checks ---

// Index just past the last sample above -60 dBFS.
size_t SoundEnd(const std::vector<float>& s)
{
    // -60 dBFS is an amplitude of 0.001.
    const float floor = static_cast<float>(std::pow(10.0, -60.0 / 20));
    size_t end = s.size();
    // A sound with no sample at or above the floor gives 0.
    while (end > 0 && std::fabs(s[end - 1]) < floor)
        --end;
    return end;
}

void CheckCommon(const Decoded& d)
{
    // Ambience and river are looped beds; every other family is a one-shot call.
    bool bed = d.family == Family::Ambience || d.family == Family::River;
    int channels = d.family == Family::Ambience ? 2 : 1;
    if (d.channels != channels)
        Fault(d.name, "%d channels, expected %d", d.channels, channels);
    if (d.rate != Rate)
        Fault(d.name, "%ld Hz, expected 44100", d.rate);
    double seconds = d.Seconds();
    // Length limits in seconds: ambience 30 to 90, river 20 to 60, calls 0.5 to 5.
    double lo = d.family == Family::Ambience ? 30 : d.family == Family::River ? 20 : 0.5;
    double hi = d.family == Family::Ambience ? 90 : d.family == Family::River ? 60 : 5;
    if (seconds < lo || seconds > hi)
        Fault(d.name, "lasts %.2f s, expected %.1f to %.1f s", seconds, lo, hi);
    // Takes the loudest channel's peak.
    double peakDb = -200;
    for (const auto& c : d.ch)
        peakDb = std::max(peakDb, Db(Peak(c)));
    if (peakDb > -1.0)
        Fault(d.name, "peaks at %.2f dBFS, above -1 dBFS", peakDb);
    // Calls must also peak between -4.5 and -1.5 dBFS, so together with the rule above a call
    // lands in -4.5 to -1.5.
    if (!bed && (peakDb < -4.5 || peakDb > -1.5))
        Fault(d.name, "call peaks at %.2f dBFS, expected near -3 dBFS", peakDb);
    if (bed) {
        // Channel powers are averaged before taking dB, giving the RMS of all channels together.
        double sum = 0;
        for (const auto& c : d.ch)
            sum += Rms(c, 0, c.size()) * Rms(c, 0, c.size());
        double rmsDb = Db(std::sqrt(sum / d.channels));
        if (rmsDb < -30 || rmsDb > -18)
            Fault(d.name, "bed at %.2f dBFS RMS, expected -30 to -18", rmsDb);
    }
}

void CheckCall(const Decoded& d)
{
    const std::vector<float>& s = d.mono;
    double peak = Peak(s);
    // 3 ms is 132 samples; their RMS must sit at least 30 dB under the peak.
    size_t fadeIn = Rate * 3 / 1000;
    if (Db(Rms(s, 0, fadeIn)) > Db(peak) - 30)
        Fault(d.name, "starts at %.1f dB below its peak, no fade in", Db(peak) - Db(Rms(s, 0, fadeIn)));
    size_t end = SoundEnd(s);
    // The tail is the time after the last sample above -60 dBFS.
    double tail = static_cast<double>(s.size() - end) / Rate;
    if (tail < 0.2)
        Fault(d.name, "silent tail of %.3f s, expected at least 0.2 s", tail);
    size_t tenMs = Rate / 100;
    // The last 10 ms (441 samples) before that point must also sit 30 dB under the peak; a sound
    // shorter than 10 ms skips this.
    if (end > tenMs && Db(Rms(s, end - tenMs, end)) > Db(peak) - 30)
        Fault(d.name, "ends %.1f dB below its peak, no fade out", Db(peak) - Db(Rms(s, end - tenMs, end)));
}

void CheckLoop(const Decoded& d)
{
    for (size_t c = 0; c < d.ch.size(); ++c) {
        const std::vector<float>& s = d.ch[c];
        std::vector<double> steps;
        for (size_t i = 1; i < s.size(); ++i)
            steps.push_back(std::fabs(s[i] - s[i - 1]));
        std::sort(steps.begin(), steps.end());
        // The 99.9th percentile of sample-to-sample steps: with 1,000,000 steps it reads index
        // 999,000. The jump from the last sample back to the first must not exceed it.
        double p999 = steps[steps.size() * 999 / 1000];
        double seam = std::fabs(s.front() - s.back());
        if (seam > p999)
            Fault(d.name, "channel %zu steps by %.4f at the loop's seam (99.9%% of steps are below %.4f)", c, seam,
                  p999);
        // The level across the seam against the second on either side.
        size_t w = Rate / 100;
        // 441 samples from the end followed by 441 from the start, the order heard when the loop
        // wraps.
        std::vector<float> across(s.end() - w, s.end());
        across.insert(across.end(), s.begin(), s.begin() + w);
        // Power mean of the first and last second.
        double around = std::sqrt((Rms(s, 0, Rate) * Rms(s, 0, Rate) +
                                   Rms(s, s.size() - Rate, s.size()) * Rms(s, s.size() - Rate, s.size())) / 2);
        double diff = Db(Rms(across, 0, across.size())) - Db(around);
        // More than 6 dB either way counts as a level jump.
        if (std::fabs(diff) > 6)
            Fault(d.name, "channel %zu is %.1f dB off its surroundings at the seam", c, diff);
    }
    // No silent 100 ms, also across the seam.
    std::vector<float> wrapped = d.mono;
    // Appends the first 4410 samples so windows running over the wrap are measured too.
    wrapped.insert(wrapped.end(), d.mono.begin(), d.mono.begin() + Rate / 10);
    // 10 ms windows; ten in a row make the 100 ms span tested below.
    std::vector<double> env = Envelope(wrapped, Rate / 100);
    for (size_t i = 0; i + 10 <= env.size(); ++i) {
        double sum = 0;
        for (size_t k = 0; k < 10; ++k)
            sum += env[i + k] * env[i + k];
        // Power mean of ten windows under -50 dB; only the first such span is reported.
        if (Db(std::sqrt(sum / 10)) < -50) {
            // Each window is 10 ms, so i / 100 gives seconds.
            Fault(d.name, "silent 100 ms at %.2f s", i / 100.0);
            break;
        }
    }
}

// Strike or pulse times (1 ms envelope) and their peaks.
struct Events {
    // Times in seconds; each peak is the highest envelope value in the 8 windows from its onset.
    std::vector<double> times, peaks;
};

Events FindEvents(const std::vector<float>& s, double fraction, size_t gapMs)
{
    // Windows of 44 samples, just under 1 ms; times divide the window index by 1000, so they read
    // as milliseconds.
    std::vector<double> env = Envelope(s, Rate / 1000);
    Events e;
    for (size_t at : Onsets(env, fraction, gapMs)) {
        double p = 0;
        for (size_t k = at; k < std::min(env.size(), at + 8); ++k)
            p = std::max(p, env[k]);
        e.times.push_back(at / 1000.0);
        e.peaks.push_back(p);
    }
    return e;
}

void CheckWoodpecker(const Decoded& d)
{
    double share = BandShare(d.mono, 400, 3500);
    if (share < 0.6)
        Fault(d.name, "%.0f%% of the energy between 0.4 and 3.5 kHz, expected wooden resonances", share * 100);
    // Onsets above 12% of the loudest window and at least 36 windows apart, so more than about 28
    // strikes a second cannot all be found.
    Events e = FindEvents(d.mono, 0.12, 36);
    int n = static_cast<int>(e.times.size());
    if (n < 10 || n > 40) {
        Fault(d.name, "%d strikes, expected 10 to 40", n);
        return;
    }
    std::vector<double> gaps;
    for (int i = 1; i < n; ++i)
        gaps.push_back(e.times[i] - e.times[i - 1]);
    // The median gap sets the rate: a median of 0.06 s gives 16.7 strikes per second.
    double rate = 1 / Median(gaps);
    if (rate < 12 || rate > 25)
        Fault(d.name, "%.1f strikes per second, expected 12 to 25", rate);
    // Compares the first and last thirds: with 15 strikes, third is 5, summing the first and last
    // five of the 14 gaps and the first and last five peaks.
    int third = n / 3;
    double early = 0, late = 0, loud = 0, soft = 0;
    for (int i = 0; i < third; ++i) {
        early += gaps[i];
        late += gaps[gaps.size() - 1 - i];
        loud += e.peaks[i];
        soft += e.peaks[n - 1 - i];
    }
    if (late <= early)
        Fault(d.name, "the roll does not slow down");
    // The last third's peaks must total under 85% of the first third's.
    if (soft >= 0.85 * loud)
        Fault(d.name, "the roll does not fade (last third at %.0f%% of the first)", 100 * soft / loud);
}

void CheckCricket(const Decoded& d)
{
    double share = BandShare(d.mono, 3000, 8000);
    if (share < 0.7)
        Fault(d.name, "%.0f%% of the energy between 3 and 8 kHz", share * 100);
    // Pulses above 30% of the loudest window, at least 8 windows apart.
    Events e = FindEvents(d.mono, 0.3, 8);
    std::vector<double> inside;
    int chirps = e.times.empty() ? 0 : 1;
    // A gap under 0.1 s stays within a chirp; a longer one starts a new chirp. Onsets at 0, 0.03,
    // 0.06, 0.5, 0.53 s give inside gaps of 0.03 three times, two chirps and 33 pulses per second.
    for (size_t i = 1; i < e.times.size(); ++i) {
        double gap = e.times[i] - e.times[i - 1];
        if (gap < 0.1)
            inside.push_back(gap);
        else
            ++chirps;
    }
    // With no gap inside a chirp the rate is 0, which fails the range.
    double rate = inside.empty() ? 0 : 1 / Median(inside);
    if (rate < 15 || rate > 60)
        Fault(d.name, "%.1f pulses per second within chirps, expected 15 to 60", rate);
    if (chirps < 2)
        Fault(d.name, "%d chirps, expected pulses grouped into several", chirps);
    // The carrier at the loudest pulse.
    size_t loudest = 0;
    for (size_t i = 1; i < e.peaks.size(); ++i)
        if (e.peaks[i] > e.peaks[loudest])
            loudest = i;
    // A 512-sample frame from the loudest pulse's onset; the accepted 3300 to 7300 Hz is wider
    // than the message's range.
    double carrier = e.times.empty() ? 0 : PeakFrequency(d.mono, static_cast<size_t>(e.times[loudest] * Rate), 512);
    if (carrier < 3300 || carrier > 7300)
        Fault(d.name, "carrier at %.0f Hz, expected 3.5 to 7 kHz", carrier);
}

void CheckCuckoo(const Decoded& d)
{
    // Windows are 220 samples, just under 5 ms.
    std::vector<double> env = Envelope(d.mono, Rate / 200);  // 5 ms
    double top = *std::max_element(env.begin(), env.end());
    std::vector<std::pair<size_t, size_t>> notes;
    // A note is a run of windows at 25% or more of the loudest; shorter runs are skipped.
    for (size_t i = 0; i < env.size();) {
        if (env[i] < 0.25 * top) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < env.size() && env[j] >= 0.25 * top)
            ++j;
        if (j - i >= 16)  // 80 ms
            notes.push_back({i, j});
        i = j;
    }
    if (notes.size() != 2) {
        Fault(d.name, "%zu notes, expected two", notes.size());
        return;
    }
    double hz[2];
    for (int k = 0; k < 2; ++k) {
        // Converts the run's middle window to a sample and analyses 8192 samples starting 4096
        // before it, clamped at the start; bins are about 5.4 Hz wide.
        size_t mid = (notes[k].first + notes[k].second) / 2 * (Rate / 200);
        hz[k] = PeakFrequency(d.mono, mid > 4096 ? mid - 4096 : 0, 8192);
    }
    // Positive when the second note is lower: 700 and 589 Hz give 2.99 semitones.
    double semitones = 12 * std::log2(hz[0] / hz[1]);
    if (semitones < 2 || semitones > 4)
        Fault(d.name, "notes at %.0f and %.0f Hz, %.2f semitones apart, expected the second 2 to 4 lower", hz[0], hz[1],
              semitones);
    if (hz[0] < 400 || hz[0] > 1000)
        Fault(d.name, "first note at %.0f Hz, expected a hoot of 0.4-1 kHz", hz[0]);
}

void CheckBird(const Decoded& d)
{
    double share = BandShare(d.mono, 1500, 10000);
    if (share < 0.7)
        Fault(d.name, "%.0f%% of the energy between 1.5 and 10 kHz", share * 100);
    size_t end = SoundEnd(d.mono);
    // Measured from the file's start, so leading silence counts toward the song.
    double song = static_cast<double>(end) / Rate;
    if (song < 1 || song > 4.2)
        Fault(d.name, "song of %.2f s, expected 1 to 4 s", song);
    // Frequency modulation: the dominant frequency moves within the song.
    std::vector<double> env = Envelope(d.mono, 512);
    double top = *std::max_element(env.begin(), env.end());
    std::vector<double> freqs;
    // Each 512-sample window above 30% of the loudest contributes the peak frequency of a
    // 1024-sample frame starting there.
    for (size_t i = 0; i < env.size(); ++i)
        if (env[i] > 0.3 * top)
            freqs.push_back(PeakFrequency(d.mono, i * 512, 1024));
    std::sort(freqs.begin(), freqs.end());
    // The 90th minus the 10th percentile: with 20 values, index 18 minus index 2.
    double spread = freqs.empty() ? 0 : freqs[freqs.size() * 9 / 10] - freqs[freqs.size() / 10];
    if (spread < 250)
        Fault(d.name, "dominant frequency spread of %.0f Hz, expected modulated chirps", spread);
}

void CheckRiver(const Decoded& d)
{
    // The share is taken between 60 and 2500 Hz.
    double low = BandShare(d.mono, 60, 2500);
    if (low < 0.5)
        Fault(d.name, "%.0f%% of the energy below 2.5 kHz, expected the rush of water", low * 100);
    // Swells: the level moves by a few dB over seconds.
    std::vector<double> env = Envelope(d.mono, Rate);
    // One-second windows; the loudest and quietest must differ by at least 1.5 dB.
    auto mm = std::minmax_element(env.begin(), env.end());
    if (Db(*mm.second) - Db(*mm.first) < 1.5)
        Fault(d.name, "no swells (%.1f dB between the quietest and loudest second)", Db(*mm.second) - Db(*mm.first));
}

void CheckAmbience(const Decoded& d)
{
    const auto& l = d.ch[0];
    const auto& r = d.ch[1];
    // Correlation at zero lag over the whole sound, without removing the means.
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        lr += l[i] * r[i];
        ll += l[i] * l[i];
        rr += r[i] * r[i];
    }
    // The tiny constant avoids dividing by zero when a channel is silent.
    double correlation = lr / std::sqrt(ll * rr + 1e-30);
    if (std::fabs(correlation) > 0.5)
        Fault(d.name, "channels correlate by %.2f, expected decorrelated leaves", correlation);
    std::vector<double> env = Envelope(d.mono, Rate);
    auto mm = std::minmax_element(env.begin(), env.end());
    // Gusts need at least 3 dB between the loudest and quietest second.
    if (Db(*mm.second) - Db(*mm.first) < 3)
        Fault(d.name, "no gusts (%.1f dB between the quietest and loudest second)", Db(*mm.second) - Db(*mm.first));
    double leaves = BandShare(d.mono, 300, 8000);
    if (leaves < 0.5)
        Fault(d.name, "%.0f%% of the energy in the leaves' band 0.3-8 kHz", leaves * 100);
}

// Variants of a family must not be copies: different lengths or envelopes.
void CheckVariants(const std::vector<Decoded>& all)
{
    // Compares every pair of sounds within a family.
    for (size_t a = 0; a < all.size(); ++a)
        for (size_t b = a + 1; b < all.size(); ++b) {
            if (all[a].family != all[b].family)
                continue;
            // 10 ms envelopes, compared over the shorter of the two.
            std::vector<double> ea = Envelope(all[a].mono, Rate / 100), eb = Envelope(all[b].mono, Rate / 100);
            size_t n = std::min(ea.size(), eb.size());
            double ab = 0, aa = 0, bb = 0, ma = 0, mb = 0;
            for (size_t i = 0; i < n; ++i) {
                // Means first, then the Pearson correlation of the envelopes.
                ma += ea[i] / n;
                mb += eb[i] / n;
            }
            for (size_t i = 0; i < n; ++i) {
                ab += (ea[i] - ma) * (eb[i] - mb);
                aa += (ea[i] - ma) * (ea[i] - ma);
                bb += (eb[i] - mb) * (eb[i] - mb);
            }
            double corr = ab / std::sqrt(aa * bb + 1e-30);
            // The longer envelope over the shorter one; a pair is reported only when it correlates
            // above 0.9 and lengths differ under 5%: 310 against 300 windows gives 1.033.
            double lengthRatio = static_cast<double>(std::max(ea.size(), eb.size())) / std::max<size_t>(1, n);
            if (corr > 0.9 && lengthRatio < 1.05)
                Fault(all[a].name + " and " + all[b].name, "sound alike (envelopes correlate by %.2f)", corr);
        }
}

// ----------------------------------------------------------- spectrogram ---

void Heat(double v, float& r, float& g, float& b)
{
    // Black, blue, magenta, orange, yellow, white.
    const float stops[6][3] = {{0, 0, 0}, {0.1f, 0.05f, 0.45f}, {0.6f, 0.05f, 0.55f},
                               {0.95f, 0.4f, 0.1f}, {1, 0.85f, 0.2f}, {1, 1, 1}};
    // Maps v from [0, 1] onto five segments between the six stops; v = 1 gives i = 4, t = 1,
    // white.
    v = std::max(0.0, std::min(1.0, v)) * 5;
    int i = std::min(4, static_cast<int>(v));
    float t = static_cast<float>(v - i);
    r = stops[i][0] + (stops[i + 1][0] - stops[i][0]) * t;
    g = stops[i][1] + (stops[i + 1][1] - stops[i][1]) * t;
    b = stops[i][2] + (stops[i + 1][2] - stops[i][2]) * t;
}

bool WriteSpectrogram(const Decoded& d, const std::string& path)
{
    const size_t n = 1024;
    const int height = 256;
    // One column per 256 samples, kept between 600 and 1200 columns.
    int width = static_cast<int>(std::min<size_t>(1200, std::max<size_t>(600, d.mono.size() / 256)));
    Image img(width, height + 40);
    // Spreads the frames evenly over the sound; frames that run past its end are zero-padded by
    // Power.
    double hop = static_cast<double>(d.mono.size() > n ? d.mono.size() - n : 1) / width;
    double norm = 4.0 / (n * n);  // full-scale sine at 0 dB with the Hann window
    for (int x = 0; x < width; ++x) {
        std::vector<double> p = Power(d.mono, static_cast<size_t>(x * hop), n);
        for (int y = 0; y < height; ++y) {
            // The 512 bins are grouped two per row into 256 rows, each keeping its strongest bin;
            // row 0 is drawn at the bottom.
            size_t k0 = static_cast<size_t>(y) * (n / 2) / height, k1 = static_cast<size_t>(y + 1) * (n / 2) / height;
            double v = 0;
            for (size_t k = k0; k < k1; ++k)
                v = std::max(v, p[k]);
            // -100 to 0 dB maps to 0 to 1 on the colour scale; the tiny constant keeps empty bins
            // finite.
            double db = 10 * std::log10(v * norm + 1e-20);
            Rgba& px = img.At(x, height - 1 - y);
            Heat((db + 100) / 100, px.r, px.g, px.b);
        }
        // The waveform's envelope beneath, on a dB scale from -60.
        double lvl = Db(Peak(std::vector<float>(d.mono.begin() + static_cast<size_t>(x * hop),
                                                 d.mono.begin() + std::min(d.mono.size(), static_cast<size_t>((x + 1) * hop) + 1))));
        // A 40-row strip under the picture: -60 dB gives no bar, 0 dB a bar 38 rows high.
        int h = static_cast<int>(std::max(0.0, (lvl + 60) / 60) * 38);
        for (int y = 0; y < 40; ++y) {
            Rgba& px = img.At(x, height + 39 - y);
            px.r = px.g = px.b = y < h ? 0.8f : 0.1f;
        }
    }
    return WriteFileBytes(path, EncodePng(img, false));
}

// The fixed list of 21 expected files; as a std::map it is walked in name order.
const std::map<std::string, Family>& Table()
{
    static const std::map<std::string, Family> table = [] {
        std::map<std::string, Family> t;
        t["ambient01.ogg"] = Family::Ambience;
        t["river_flow_mono.ogg"] = Family::River;
        for (int k = 1; k <= 4; ++k)
            t["woodpecker0" + std::to_string(k) + ".ogg"] = Family::Woodpecker;
        t["cuckoo01.ogg"] = Family::Cuckoo;
        for (int k = 1; k <= 8; ++k)
            t["bird_" + std::to_string(k) + ".ogg"] = Family::Bird;
        for (int k = 1; k <= 6; ++k)
            t["cricket_" + std::to_string(k) + ".ogg"] = Family::Cricket;
        return t;
    }();
    return table;
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir, pictures;
    bool spectrograms = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--spectrograms") == 0)
            spectrograms = true;
        else
            dir = argv[i];
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: soundgen_check [--spectrograms] DIR\n");
        return 2;
    }
    if (spectrograms) {
        pictures = dir + "/spectrograms";
        mkdir(pictures.c_str(), 0755);
    }
    std::vector<Decoded> all;
    size_t bytes = 0;
    // Walks the table, not the directory: other files are ignored and each missing one is
    // reported.
    for (const auto& entry : Table()) {
        Decoded d;
        d.name = entry.first;
        d.family = entry.second;
        std::vector<uint8_t> file;
        // The bytes are read only for the size total; Decode opens the file again, and a sound
        // that decodes to nothing also fails.
        if (!ReadFileBytes(dir + "/" + d.name, file) || !Decode(dir + "/" + d.name, d) || d.mono.empty()) {
            Fault(d.name, "missing or not decodable");
            continue;
        }
        bytes += file.size();
        CheckCommon(d);
        switch (d.family) {
        case Family::Ambience: CheckLoop(d); CheckAmbience(d); break;
        case Family::River: CheckLoop(d); CheckRiver(d); break;
        case Family::Woodpecker: CheckCall(d); CheckWoodpecker(d); break;
        case Family::Cuckoo: CheckCall(d); CheckCuckoo(d); break;
        case Family::Bird: CheckCall(d); CheckBird(d); break;
        case Family::Cricket: CheckCall(d); CheckCricket(d); break;
        }
        // Drops the four-character extension to name the picture.
        if (!pictures.empty() && !WriteSpectrogram(d, pictures + "/" + d.name.substr(0, d.name.size() - 4) + ".png"))
            Fault(d.name, "cannot write its spectrogram");
        all.push_back(std::move(d));
    }
    // Only sounds that decoded take part in the pairwise comparison.
    CheckVariants(all);
    if (g_Faults) {
        std::printf("soundgen_check: %d faults\n", g_Faults);
        return 1;
    }
    std::printf("soundgen_check: %zu sounds, %zu bytes: all checks passed\n", all.size(), bytes);
    return 0;
}
