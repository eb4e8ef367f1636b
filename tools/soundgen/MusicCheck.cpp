// musicgen_check [--spectrogram] DIR
// Decodes DIR/music01.ogg and holds it to what the woodland needs of its
// music: stereo at 44100 Hz, three to five minutes, no 100 ms window below
// -50 dBFS (it never falls silent), peaks at or below -1 dBFS, an RMS of
// about -18 dBFS, and a seamless loop: the end runs into the start without a
// step, and the two sound the same harmony. Prints one line per fault and
// exits with 1 when there is any. With --spectrogram it draws the piece with
// sox (time across, frequency up) into DIR/music01.png.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
int g_Faults = 0;

void Fault(const char* text, double value)
{
    std::printf("FAULT: music01.ogg: %s (%.3f)\n", text, value);
    ++g_Faults;
}

double Db(double v) { return 20 * std::log10(std::max(v, 1e-12)); }

// The power at each semitone's pitch class (chroma) of [at, at + n) of a
// mono signal, by Goertzel over three octaves from D3.
std::vector<double> Chroma(const std::vector<float>& s, size_t at, size_t n, long rate)
{
    std::vector<double> c(12, 0);
    for (int m = 48; m < 84; ++m) {
        double f = 440 * std::pow(2.0, (m - 69) / 12.0);
        double w = 2 * Pi * f / rate, coeff = 2 * std::cos(w), s1 = 0, s2 = 0;
        for (size_t i = at; i < at + n && i < s.size(); ++i) {
            double s0 = s[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        c[m % 12] += s1 * s1 + s2 * s2 - coeff * s1 * s2;
    }
    return c;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return ab / std::sqrt(aa * bb + 1e-30);
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir, picture;
    bool spectrogram = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--spectrogram") == 0)
            spectrogram = true;
        else
            dir = argv[i];
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: musicgen_check [--spectrogram] DIR\n");
        return 2;
    }
    if (spectrogram)
        picture = dir + "/music01.png";
    std::string path = dir + "/music01.ogg";
    OggVorbis_File vf;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || ov_open(f, &vf, nullptr, 0) < 0) {
        std::printf("FAULT: music01.ogg: missing or not Ogg Vorbis\n");
        return 1;
    }
    vorbis_info* vi = ov_info(&vf, -1);
    int channels = vi->channels;
    long rate = vi->rate;
    std::vector<float> l, r;
    int section = 0;
    while (true) {
        float** pcm = nullptr;
        long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n < 0) {
            std::printf("FAULT: music01.ogg: decoding failed\n");
            ov_clear(&vf);
            return 1;
        }
        if (n == 0)
            break;
        l.insert(l.end(), pcm[0], pcm[0] + n);
        r.insert(r.end(), pcm[channels > 1 ? 1 : 0], pcm[channels > 1 ? 1 : 0] + n);
    }
    ov_clear(&vf);
    if (channels != 2)
        Fault("not stereo", channels);
    if (rate != 44100)
        Fault("not 44100 Hz", rate);
    double seconds = static_cast<double>(l.size()) / rate;
    if (seconds < 180 || seconds > 300)
        Fault("not three to five minutes long", seconds);

    double peak = 0, sum = 0, quietest = 0;
    size_t window = rate / 10;
    quietest = 1e9;
    for (size_t i = 0; i < l.size(); ++i) {
        peak = std::max({peak, static_cast<double>(std::fabs(l[i])), static_cast<double>(std::fabs(r[i]))});
        sum += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
    }
    for (size_t at = 0; at + window <= l.size(); at += window) {
        double w = 0;
        for (size_t i = at; i < at + window; ++i)
            w += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
        quietest = std::min(quietest, Db(std::sqrt(w / (2.0 * window))));
    }
    double rms = Db(std::sqrt(sum / (2.0 * l.size())));
    if (quietest <= -50)
        Fault("a 100 ms window at or below -50 dBFS", quietest);
    if (Db(peak) > -1)
        Fault("peak above -1 dBFS", Db(peak));
    if (std::fabs(rms + 18) > 1.5)
        Fault("RMS not about -18 dBFS", rms);

    // The seam: the step from the last sample to the first is no larger than
    // the largest step within the 50 ms either side of it.
    size_t edge = rate / 20;
    double largest = 0;
    for (size_t i = 1; i < edge; ++i) {
        largest = std::max({largest, static_cast<double>(std::fabs(l[i] - l[i - 1])), static_cast<double>(std::fabs(r[i] - r[i - 1]))});
        size_t j = l.size() - i;
        largest = std::max({largest, static_cast<double>(std::fabs(l[j] - l[j - 1])), static_cast<double>(std::fabs(r[j] - r[j - 1]))});
    }
    double seam = std::max(std::fabs(l.front() - l.back()), std::fabs(r.front() - r.back()));
    // (Twice, for the encoder's own noise: a seam that was never joined steps
    // by ten times that.)
    if (seam > largest * 2)
        Fault("a step where the end runs into the start", seam);
    // ... and the levels either side of it within 2 dB.
    auto level = [&](size_t a, size_t b) {
        double w = 0;
        for (size_t i = a; i < b; ++i)
            w += static_cast<double>(l[i]) * l[i];
        return Db(std::sqrt(w / (b - a)));
    };
    double jump = std::fabs(level(0, edge) - level(l.size() - edge, l.size()));
    if (jump > 2)
        Fault("the level jumps at the loop", jump);
    // Harmony: the last and the first two seconds rest on the tonic chord
    // (their two strongest pitch classes among D, F and A) and share their
    // pitch classes.
    std::vector<float> mono(l.size());
    for (size_t i = 0; i < l.size(); ++i)
        mono[i] = 0.5f * (l[i] + r[i]);
    size_t two = 2 * rate;
    double same = Correlation(Chroma(mono, 0, two, rate), Chroma(mono, mono.size() - two, two, rate));
    if (same < 0.5)
        Fault("the end and the start differ in harmony", same);
    for (size_t at : {static_cast<size_t>(0), mono.size() - two}) {
        std::vector<double> c = Chroma(mono, at, two, rate);
        for (int k = 0; k < 2; ++k) {
            int top = static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin());
            if (top != 2 && top != 5 && top != 9)
                Fault(at ? "the end does not rest on D minor" : "the start is not on D minor", top);
            c[top] = 0;
        }
    }

    if (!picture.empty()) {
        std::string command = "sox '" + path + "' -n remix - spectrogram -x 1600 -y 513 -z 90 -t music01 -o '" +
                              picture + "'";
        if (std::system(command.c_str()) != 0)
            Fault("sox could not draw the spectrogram", 0);
    }
    std::printf("musicgen_check: %.1f s, RMS %.1f dBFS, peak %.1f dBFS, quietest 100 ms %.1f dBFS, "
                "seam step %.4f (largest near it %.4f), harmony at the loop %.2f\n",
                seconds, rms, Db(peak), quietest, seam, largest, same);
    if (g_Faults) {
        std::printf("musicgen_check: %d faults\n", g_Faults);
        return 1;
    }
    std::printf("musicgen_check: all checks passed\n");
    return 0;
}
