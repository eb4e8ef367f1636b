#include "Music.h"

#include "Rng.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace Music {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Bpm = 72;
constexpr double Beat = 60.0 / Bpm;
constexpr int BeatsPerBar = 4;

// D Dorian from D4: D E F G A B C.
const int ScaleFromD[7] = {0, 2, 3, 5, 7, 9, 10};
constexpr int Tonic = 62;

double Hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

std::string NoteName(int midi)
{
    static const char* names[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};
    return std::string(names[midi % 12]) + std::to_string(midi / 12 - 1);
}

// Scale degree (any integer, 7 per octave) to MIDI.
int DegreeToMidi(int degree)
{
    int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    int d = degree - octave * 7;
    return Tonic + 12 * octave + ScaleFromD[d];
}

// Chords named by the scale degree of their root; all diatonic triads of the
// mode except the diminished one on B.
struct Chord {
    int root;  // 0 = Dm, 2 = F, 3 = G, 4 = Am, 6 = C
};
const char* ChordName(int root)
{
    static const char* names[7] = {"Dm", "Em", "F", "G", "Am", "Bdim", "C"};
    return names[root];
}
bool InChord(int degree, int root)
{
    int d = ((degree - root) % 7 + 7) % 7;
    return d == 0 || d == 2 || d == 4;
}
// Degrees the ear hears as rest points of the mode: the tonic, the fifth and
// the third.
bool Stable(int degree)
{
    int d = ((degree % 7) + 7) % 7;
    return d == 0 || d == 4 || d == 2;
}

struct Note {
    double start;  // beats from the piece's start
    double length; // beats
    int midi;
};

struct Section {
    std::string name;
    std::vector<int> chords;  // one per bar
    bool lead;
    bool bells;
};

// ------------------------------------------------------------- melody ---

struct Phrase {
    std::vector<Note> notes;  // beats from the phrase's start
};

const std::vector<std::vector<double>> Rhythms = {
    {2, 1, 1}, {1, 1, 2}, {3, 1}, {2, 2}, {1.5, 0.5, 2}, {1, 1, 1, 1}, {2, 1.5, 0.5}};

// A four-bar phrase over the chords: a step-wise walk in the mode, chord
// tones on the strong beats, ending long on a stable degree, with a breath
// at its end.
Phrase MakePhrase(Rng& rng, const std::vector<int>& chords, int& degree, bool sparse)
{
    Phrase p;
    int bars = static_cast<int>(chords.size());
    for (int bar = 0; bar < bars; ++bar) {
        std::vector<double> rhythm;
        bool last = bar == bars - 1;
        if (last)
            rhythm = {3};
        else if (sparse)
            rhythm = rng.Unit() < 0.5 ? std::vector<double>{4} : std::vector<double>{2, 2};
        else
            rhythm = Rhythms[rng.Next() % Rhythms.size()];
        double beat = 0;
        for (size_t k = 0; k < rhythm.size(); ++k) {
            bool strong = std::fmod(beat, 2.0) == 0.0;
            int step = static_cast<int>(rng.Next() % 5) - 2;  // -2..2
            if (step == 0 && rng.Unit() < 0.6)
                step = rng.Unit() < 0.5 ? -1 : 1;
            int next = degree + step;
            // Keep the flute in G4..A5 and pull it back towards the middle.
            if (next < 3)
                next = 3 + (rng.Unit() < 0.5 ? 1 : 0);
            if (next > 11)
                next = 11 - (rng.Unit() < 0.5 ? 1 : 0);
            if (strong || last) {
                // Nearest chord tone (and a stable one at the phrase's end).
                for (int r = 0; r < 4; ++r) {
                    int up = next + r, down = next - r;
                    auto ok = [&](int d) { return InChord(d, chords[bar]) && (!last || Stable(d)) && d >= 3 && d <= 11; };
                    if (ok(down)) { next = down; break; }
                    if (ok(up)) { next = up; break; }
                }
            }
            degree = next;
            p.notes.push_back({bar * BeatsPerBar + beat, rhythm[k], DegreeToMidi(degree)});
            beat += rhythm[k];
        }
    }
    return p;
}

// ------------------------------------------------------------ render ---

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n) : l(n), r(n) {}
    size_t Size() const { return l.size(); }
    // Added round the loop: what sounds past the end is heard at the start.
    void Add(long long at, float v, float panL, float panR)
    {
        long long n = static_cast<long long>(l.size());
        size_t i = static_cast<size_t>(((at % n) + n) % n);
        l[i] += v * panL;
        r[i] += v * panR;
    }
};

void Pan(double pan, float& left, float& right)
{
    // Equal power, pan -1 (left) .. 1 (right).
    double a = (pan + 1) * Pi / 4;
    left = static_cast<float>(std::cos(a));
    right = static_cast<float>(std::sin(a));
}

// One cycle of a soft pad timbre: falling harmonics, odd ones stronger.
std::vector<float> PadTable()
{
    std::vector<float> t(4096);
    for (size_t i = 0; i < t.size(); ++i) {
        double ph = 2 * Pi * i / t.size(), v = 0;
        for (int k = 1; k <= 9; ++k)
            v += std::sin(k * ph) / std::pow(k, 1.6) * (k % 2 ? 1.0 : 0.55);
        t[i] = static_cast<float>(v * 0.6);
    }
    return t;
}

float Table(const std::vector<float>& t, double phase)
{
    double x = phase * t.size();
    size_t i = static_cast<size_t>(x);
    double f = x - i;
    return static_cast<float>(t[i % t.size()] * (1 - f) + t[(i + 1) % t.size()] * f);
}

void RenderPad(Stereo& out, double startSec, double lengthSec, int midi, double pan, float gain)
{
    static const std::vector<float> table = PadTable();
    const double attack = 1.6, release = 2.2;
    size_t n = static_cast<size_t>((lengthSec + release) * Rate);
    long long at = static_cast<long long>(std::floor(startSec * Rate));
    float pl, pr;
    Pan(pan, pl, pr);
    double f = Hz(midi);
    double phA = 0, phB = 0.37, lp = 0;
    // A one-pole low-pass keeps the pad behind the lead.
    double cut = 1 - std::exp(-2 * Pi * 1400.0 / Rate);
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / Rate;
        double env;
        if (t < attack)
            env = 0.5 - 0.5 * std::cos(Pi * t / attack);
        else if (t < lengthSec)
            env = 1;
        else
            env = 0.5 + 0.5 * std::cos(Pi * (t - lengthSec) / release);
        if (t >= lengthSec && t < attack)
            env *= 0.5 - 0.5 * std::cos(Pi * t / attack);
        // Two voices a few cents apart: a slow chorus.
        phA += f * 1.0023 / Rate;
        phB += f * 0.9977 / Rate;
        phA -= std::floor(phA);
        phB -= std::floor(phB);
        double v = 0.5 * (Table(table, phA) + Table(table, phB));
        lp += cut * (v - lp);
        out.Add(at + static_cast<long long>(i), static_cast<float>(lp * env * gain), pl, pr);
    }
}

void RenderFlute(Stereo& out, Rng& rng, double startSec, double lengthSec, int midi, float gain)
{
    const double attack = 0.09, release = 0.35;
    size_t n = static_cast<size_t>((lengthSec + release) * Rate);
    long long at = static_cast<long long>(std::floor(startSec * Rate));
    float pl, pr;
    Pan(0.15, pl, pr);
    double f = Hz(midi), ph = 0, breath = 0;
    double vibPhase = rng.Unit() * 2 * Pi;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / Rate;
        double env;
        if (t < attack)
            env = std::sin(0.5 * Pi * t / attack);
        else if (t < lengthSec)
            env = 1 - 0.12 * std::min(1.0, (t - attack) / 2.0);
        else
            env = (1 - 0.12 * std::min(1.0, (lengthSec - attack) / 2.0)) *
                  (0.5 + 0.5 * std::cos(Pi * (t - lengthSec) / release));
        // Vibrato grows in after the attack.
        double vib = 0.004 * std::min(1.0, std::max(0.0, (t - 0.3) / 0.5)) * std::sin(2 * Pi * 4.8 * t + vibPhase);
        ph += f * (1 + vib) / Rate;
        ph -= std::floor(ph);
        double tone = std::sin(2 * Pi * ph) + 0.18 * std::sin(4 * Pi * ph) + 0.06 * std::sin(6 * Pi * ph);
        // A breath of noise, strongest at the attack.
        breath += 0.08 * ((rng.Unit() * 2 - 1) - breath);
        double air = breath * (0.25 * std::exp(-t / 0.06) + 0.04);
        out.Add(at + static_cast<long long>(i), static_cast<float>((tone + air) * env * gain), pl, pr);
    }
}

void RenderBell(Stereo& out, double startSec, int midi, double pan, float gain)
{
    const double ratios[4] = {1, 2.0, 2.76, 5.4}, amps[4] = {1, 0.3, 0.35, 0.12}, decays[4] = {3.2, 1.8, 1.3, 0.5};
    size_t n = static_cast<size_t>(5.0 * Rate);
    long long at = static_cast<long long>(std::floor(startSec * Rate));
    float pl, pr;
    Pan(pan, pl, pr);
    double f = Hz(midi);
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / Rate;
        double v = 0;
        for (int k = 0; k < 4; ++k)
            v += amps[k] * std::exp(-t / decays[k]) * std::sin(2 * Pi * f * ratios[k] * t);
        double onset = std::min(1.0, t / 0.004);
        double tail = t > 4.5 ? 0.5 + 0.5 * std::cos(Pi * (t - 4.5) / 0.5) : 1;
        out.Add(at + static_cast<long long>(i), static_cast<float>(v * onset * tail * gain), pl, pr);
    }
}

// The low drone on D and A, swelling with whole cycles of the piece's length
// so that it joins itself at the loop.
void RenderDrone(Stereo& out, float gain)
{
    size_t n = out.Size();
    double seconds = static_cast<double>(n) / Rate;
    // Frequencies rounded to whole cycles of the loop.
    double fD = std::round(Hz(38) * seconds) / seconds, fA = std::round(Hz(45) * seconds) / seconds;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / Rate;
        double swell = 0.8 + 0.2 * std::sin(2 * Pi * 3 * t / seconds) ;
        double v = std::sin(2 * Pi * fD * t) + 0.25 * std::sin(4 * Pi * fD * t) + 0.45 * std::sin(2 * Pi * fA * t);
        out.l[i] += static_cast<float>(v * swell * gain);
        out.r[i] += static_cast<float>(v * swell * gain);
    }
}

// A small Schroeder reverb (four damped combs, two all-passes per channel),
// run twice round the loop so that the tail of the end rings into the start.
class Reverb {
public:
    explicit Reverb(const std::vector<int>& combs, const std::vector<int>& allpasses)
    {
        for (int d : combs)
            m_Combs.push_back({std::vector<float>(d), 0, 0});
        for (int d : allpasses)
            m_All.push_back({std::vector<float>(d), 0, 0});
    }
    float Run(float x)
    {
        float sum = 0;
        for (Line& c : m_Combs) {
            float y = c.buf[c.pos];
            c.lp = y * 0.7f + c.lp * 0.3f;
            c.buf[c.pos] = x + c.lp * 0.84f;
            c.pos = (c.pos + 1) % c.buf.size();
            sum += y;
        }
        for (Line& a : m_All) {
            float b = a.buf[a.pos];
            float y = -sum + b;
            a.buf[a.pos] = sum + b * 0.5f;
            a.pos = (a.pos + 1) % a.buf.size();
            sum = y;
        }
        return sum * 0.25f;
    }

private:
    struct Line {
        std::vector<float> buf;
        size_t pos;
        float lp;
    };
    std::vector<Line> m_Combs, m_All;
};

void AddReverb(Stereo& s, float wet)
{
    Reverb left({1557 * 3 / 2, 1617 * 3 / 2, 1491 * 3 / 2, 1422 * 3 / 2}, {556, 441});
    Reverb right({1580 * 3 / 2, 1640 * 3 / 2, 1514 * 3 / 2, 1445 * 3 / 2}, {579, 464});
    size_t n = s.Size();
    std::vector<float> wl(n), wr(n);
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < n; ++i) {
            wl[i] = left.Run(s.l[i]);
            wr[i] = right.Run(s.r[i]);
        }
    for (size_t i = 0; i < n; ++i) {
        s.l[i] += wet * wl[i];
        s.r[i] += wet * wr[i];
    }
}

} // namespace

Piece Compose(unsigned seed)
{
    Rng rng(seed);
    // Dm 0, F 2, G 3, Am 4, C 6. Every section starts and ends on Dm, so the
    // end leads back into the beginning.
    std::vector<Section> sections = {
        {"Dawn (pads and bells)", {0, 0, 6, 6, 0, 0, 4, 0}, false, true},
        {"Path (the flute's tune)", {0, 6, 3, 0, 2, 6, 0, 0, 0, 4, 6, 3, 2, 3, 0, 0}, true, false},
        {"Clearing (bells, the flute answers)", {2, 6, 3, 4, 2, 6, 4, 4, 3, 2, 6, 0, 4, 3, 0, 0}, true, true},
        {"Path again (the tune returns)", {0, 6, 3, 0, 2, 6, 4, 3, 2, 6, 0, 0}, true, false},
        {"Dusk (pads and bells)", {0, 6, 4, 0, 3, 6, 0, 0}, false, true},
    };
    int bars = 0;
    for (const Section& s : sections)
        bars += static_cast<int>(s.chords.size());
    const double barSec = Beat * BeatsPerBar;
    size_t total = static_cast<size_t>(bars * barSec * Rate + 0.5);
    Stereo out(total);

    std::string score;
    char line[256];
    std::snprintf(line, sizeof line,
                  "music01: D Dorian, %.0f beats per minute, 4/4, %d bars, %.1f s, looped\n"
                  "Instruments: flute-like lead, bells, pads (three voices), drone on D2 and A2, reverb\n\n",
                  Bpm, bars, bars * barSec);
    score += line;

    // Pads: three voices led to the nearest tone of each chord; a tone held
    // from one bar to the next is one long note.
    int voices[3] = {57, 62, 65};  // A3 D4 F4
    struct Held {
        int midi;
        double start;
        double length;
    };
    std::vector<Held> pad;
    int heldIndex[3] = {-1, -1, -1};
    std::vector<int> allChords;
    for (const Section& s : sections)
        allChords.insert(allChords.end(), s.chords.begin(), s.chords.end());
    for (int bar = 0; bar < bars; ++bar) {
        int root = allChords[bar];
        int tones[3] = {DegreeToMidi(root) % 12, DegreeToMidi(root + 2) % 12, DegreeToMidi(root + 4) % 12};
        bool used[3] = {false, false, false};
        for (int v = 0; v < 3; ++v) {
            int best = -1, bestMidi = 0, bestDist = 99;
            for (int k = 0; k < 3; ++k) {
                if (used[k])
                    continue;
                for (int m = 52; m <= 69; ++m)
                    if (m % 12 == tones[k] && std::abs(m - voices[v]) < bestDist) {
                        bestDist = std::abs(m - voices[v]);
                        best = k;
                        bestMidi = m;
                    }
            }
            used[best] = true;
            if (heldIndex[v] >= 0 && pad[heldIndex[v]].midi == bestMidi) {
                pad[heldIndex[v]].length += barSec;
            } else {
                pad.push_back({bestMidi, bar * barSec, barSec});
                heldIndex[v] = static_cast<int>(pad.size()) - 1;
            }
            voices[v] = bestMidi;
        }
    }
    // A note still held at the end joins the same note at the start (the
    // piece begins and ends on Dm): it is rendered once, round the loop.
    for (int v = 0; v < 3; ++v) {
        Held& last = pad[heldIndex[v]];
        for (Held& first : pad)
            if (first.start == 0 && first.midi == last.midi && &first != &last) {
                last.length += first.length;
                first.length = 0;
            }
    }
    for (size_t k = 0; k < pad.size(); ++k)
        if (pad[k].length > 0)
            RenderPad(out, pad[k].start - 0.8, pad[k].length + 0.8, pad[k].midi, (k % 3) * 0.5 - 0.5, 0.085f);

    RenderDrone(out, 0.075f);

    // The sections' melodies.
    int degree = 7;  // D5
    std::vector<Phrase> pathPhrases;
    int bar0 = 0;
    for (size_t si = 0; si < sections.size(); ++si) {
        const Section& s = sections[si];
        std::snprintf(line, sizeof line, "[%s] bars %d-%d\n  chords:", s.name.c_str(), bar0 + 1,
                      bar0 + static_cast<int>(s.chords.size()));
        score += line;
        for (size_t b = 0; b < s.chords.size(); ++b)
            score += std::string(b % 4 == 0 ? " | " : " ") + ChordName(s.chords[b]);
        score += " |\n";
        double sectionBeat = bar0 * BeatsPerBar;
        if (s.lead) {
            int phrases = static_cast<int>(s.chords.size()) / 4;
            for (int p = 0; p < phrases; ++p) {
                std::vector<int> chords(s.chords.begin() + p * 4, s.chords.begin() + p * 4 + 4);
                Phrase ph;
                bool again = si == 3 && (p == 0 || p == phrases - 1) && !pathPhrases.empty();
                if (again) {
                    // The tune returns: the first phrase of the path, and its
                    // last one to close.
                    ph = p == 0 ? pathPhrases.front() : pathPhrases.back();
                } else {
                    ph = MakePhrase(rng, chords, degree, si == 2);
                    if (si == 1)
                        pathPhrases.push_back(ph);
                }
                // In the clearing the flute answers the bells: it rests in the
                // phrase's first bar.
                score += "  flute:";
                for (const Note& n : ph.notes) {
                    if (si == 2 && n.start < BeatsPerBar)
                        continue;
                    double startBeat = sectionBeat + p * 4 * BeatsPerBar + n.start;
                    // Each note is held to the next, legato, but breathes at
                    // the phrase's end.
                    RenderFlute(out, rng, startBeat * Beat, n.length * Beat * 0.95, n.midi, 0.16f);
                    std::snprintf(line, sizeof line, " %s/%g", NoteName(n.midi).c_str(), n.length);
                    score += line;
                }
                score += " (rest)\n";
            }
        }
        if (s.bells) {
            score += "  bells:";
            for (size_t b = 0; b < s.chords.size(); ++b) {
                int root = s.chords[b];
                // Two chord tones an octave above the flute, on beats 1 and 3
                // (every bar in the clearing, every other bar elsewhere).
                if (si != 2 && b % 2 == 1)
                    continue;
                for (int k = 0; k < 2; ++k) {
                    // Outside the clearing one bell, on beat 3: the loop's
                    // downbeat is left to the pads.
                    if (si != 2 && k == 0)
                        continue;
                    int deg = root + 7 + 2 * static_cast<int>(rng.Next() % 3);
                    int midi = DegreeToMidi(deg);
                    double startBeat = sectionBeat + b * BeatsPerBar + k * 2;
                    RenderBell(out, startBeat * Beat, midi, k ? 0.45 : -0.45, 0.06f);
                    std::snprintf(line, sizeof line, " %s@%g", NoteName(midi).c_str(), b * 4.0 + k * 2 + 1);
                    score += line;
                }
            }
            score += "\n";
        }
        bar0 += static_cast<int>(s.chords.size());
        score += "\n";
    }

    AddReverb(out, 0.35f);

    // Level: RMS -18 dBFS over both channels.
    double sum = 0;
    for (size_t i = 0; i < total; ++i)
        sum += static_cast<double>(out.l[i]) * out.l[i] + static_cast<double>(out.r[i]) * out.r[i];
    double rms = std::sqrt(sum / (2.0 * total));
    double gain = std::pow(10.0, -18.0 / 20) / rms;
    Piece piece;
    piece.samples.resize(total * 2);
    for (size_t i = 0; i < total; ++i) {
        float l = static_cast<float>(out.l[i] * gain), r = static_cast<float>(out.r[i] * gain);
        // A soft knee above -6 dBFS keeps the rare peak below -1.5 dBFS.
        auto knee = [](float x) {
            float a = std::fabs(x);
            if (a <= 0.5f)
                return x;
            float y = 0.5f + 0.34f * std::tanh((a - 0.5f) / 0.34f);
            return x < 0 ? -y : y;
        };
        piece.samples[2 * i] = knee(l);
        piece.samples[2 * i + 1] = knee(r);
    }
    piece.score = score;
    return piece;
}

std::vector<Item> StreamFixtures()
{
    std::vector<Item> items;
    // 2 s of a soft stereo chord, steady from the first sample to the last.
    Item two{"stream_2s.ogg", 2, {}};
    size_t n = 2 * Rate;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / Rate;
        double v = 0.3 * std::sin(2 * Pi * 440 * t) + 0.2 * std::sin(2 * Pi * 660 * t);
        two.samples.push_back(static_cast<float>(v));
        two.samples.push_back(static_cast<float>(v));
    }
    items.push_back(two);
    // 6 s, its pitch rising exponentially from 200 to 2000 Hz: the pitch heard
    // tells where in the item the player is.
    Item sweep{"sweep_6s.ogg", 2, {}};
    n = 6 * Rate;
    double ph = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / Rate;
        ph += 2 * Pi * 200 * std::pow(10.0, t / 6.0) / Rate;
        float v = static_cast<float>(0.4 * std::sin(ph));
        sweep.samples.push_back(v);
        sweep.samples.push_back(v);
    }
    items.push_back(sweep);
    return items;
}

} // namespace Music
