// The WAVE and OGG readers on the CPU: resources and Windows paths, sizes
// and formats, and damaged or hostile items (which must give one log line and
// a clean failure or a clean short read, never a read outside the item).
#include "Sound/OggSoundRead.h"
#include "Sound/WaveSoundRead.h"
#include "SoundTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"

#include <ogg/ogg.h>

#include <cstring>
#include <memory>

using namespace SoundTest;

namespace
{
// Writes the bytes under name through TestFiles and returns the full path WorkPath builds for the
// same name; the tests pass that path to Open.
std::string Write(const std::string& name, const std::string& bytes)
{
    std::string path = WorkPath(name);
    EXPECT_TRUE(TestFiles::WriteFile(name, bytes));
    return path;
}

// Reads everything the reader gives in requests of `chunk`; the count.
DWORD ReadAll(CSoundRead& reader, DWORD chunk, std::string* pData = nullptr)
{
    std::vector<BYTE> buffer(chunk);
    DWORD total = 0;
    // The guard caps the loop at 100000 requests so that a reader that never reports its end
    // cannot hang the test. A failed read and a read of 0 bytes both count as the end.
    for (int guard = 0; guard < 100000; ++guard)
    {
        DWORD got = 0;
        if (FAILED(reader.Read(chunk, buffer.data(), &got)) || got == 0)
            break;
        // A reader must never hand back more than it was asked for.
        EXPECT_LE(got, chunk);
        if (pData)
            pData->append(reinterpret_cast<char*>(buffer.data()), got);
        total += got;
    }
    return total;
}
}  // namespace

// ------------------------------------------------------------------ WAVE ---

TEST(WaveSoundRead, OpensAResourceByItsLowerCaseNameAndAFileByItsWindowsPath)
{
    // TONE_MONO.WAV holds one second of 16-bit mono at 44100 Hz: 88200 data bytes after a 44-byte
    // header.
    const std::string bytes = ResourceBytes("TONE_MONO.WAV");
    ASSERT_FALSE(bytes.empty());
    const std::string path = Write("Tone Copy.WAV", bytes);
    // The three names are the resource in lower case, the copy's full path, and the copy's bare
    // name in lower case.
    for (const std::string& name : {std::string("tone_mono.wav"), path, std::string("tone copy.wav")})
    {
        SCOPED_TRACE(name);
        CWaveSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(0, name.c_str()));
        WAVEFORMATEX format = reader.GetFormat();
        EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
        EXPECT_EQ(1, format.nChannels);
        EXPECT_EQ(44100u, format.nSamplesPerSec);
        EXPECT_EQ(2, format.nBlockAlign);
        EXPECT_EQ(88200u, format.nAvgBytesPerSec);
        EXPECT_EQ(0, format.cbSize);
        EXPECT_EQ(88200u, reader.GetSize());
        // For WAVE the remaining size reads 0 even before any read.
        EXPECT_EQ(0, reader.GetRemainingSize());
        std::string data;
        EXPECT_EQ(88200u, ReadAll(reader, 30000, &data));
        // The data read must equal the item past its 44-byte header, byte for byte.
        EXPECT_EQ(bytes.substr(44), data);
    }
}

TEST(WaveSoundRead, SizeFallsAsDataIsReadAndComesBackOnReset)
{
    CWaveSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, "tone_mono.wav"));
    BYTE buffer[1000];
    DWORD got = 0;
    ASSERT_EQ(S_OK, reader.Read(1000, buffer, &got));
    EXPECT_EQ(1000u, got);
    // GetSize reports what is still unread: 88200 − 1000 = 87200.
    EXPECT_EQ(87200u, reader.GetSize());
    ASSERT_EQ(S_OK, reader.Reset());
    EXPECT_EQ(88200u, reader.GetSize());
    BYTE again[1000];
    ASSERT_EQ(S_OK, reader.Read(1000, again, &got));
    // After Reset the first 1000 bytes are the same ones again.
    EXPECT_EQ(0, std::memcmp(buffer, again, 1000));
}

TEST(WaveSoundRead, AMissingItemOrAnEmptyNameFailsWithItsLine)
{
    // An empty name fails at the same mmioOpen step as a missing file or folder.
    for (const char* name : {"", "no such sound.wav", "C:\\no\\such\\folder\\x.wav"})
    {
        SCOPED_TRACE(name);
        CLogCapture log;
        CWaveSoundRead reader;
        EXPECT_EQ(E_FAIL, reader.Open(0, name));
        EXPECT_EQ(std::vector<std::string>{"  WaveOpenFile error: mmioOpen returned NULL"}, log.GetLines());
        // got starts at 1 so that the test sees Read clear it on failure.
        DWORD got = 1;
        BYTE b[4];
        EXPECT_EQ(E_FAIL, reader.Read(4, b, &got));
        EXPECT_EQ(0u, got);
    }
}

namespace
{
struct WaveCase
{
    const char* what;
    std::string bytes;
    const char* line;  // the one log line, or null when the item opens
};

// Overwrites with.size() bytes at `at`, so the item keeps its length and only the named field
// changes.
std::string Patch(std::string s, size_t at, const std::string& with)
{
    s.replace(at, with.size(), with);
    return s;
}

// Four bytes, least significant first, the order in which RIFF stores its sizes.
std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

std::vector<WaveCase> WaveCases()
{
    // MakeWave writes the 44-byte header: RIFF at 0, its size at 4, WAVE at 8, "fmt " at 12, its
    // size at 16, the 16-byte format at 20, "data" at 36 and the data size at 40. The patches
    // below use these offsets.
    const std::string good = MakeWave(Sine(1000, 0.05, 44100, 0.5), 1, 44100);
    const std::string data = good.substr(36);  // "data", size, samples
    std::vector<WaveCase> cases;
    cases.push_back({"not RIFF", Patch(good, 0, "RIFX"), "  ReadMMIO error: not RIFF/WAVE format"});
    cases.push_back({"not WAVE", Patch(good, 8, "AVI "), "  ReadMMIO error: not RIFF/WAVE format"});
    cases.push_back({"no fmt", Patch(good, 12, "fmx "), "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned 109"});
    // A 14-byte "fmt " (the old WAVEFORMAT without the bit depth).
    std::string fmt14 = "RIFF" + Le32(4 + 8 + 14 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + Le32(14) +
                        good.substr(20, 14) + data;
    // The RIFF size counts WAVE, the fmt header, 14 bytes of format and the data chunk;
    // good.substr(20, 14) is the PCM format without its last two-byte field.
    cases.push_back({"14-byte fmt", fmt14, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT"});
    // The item ends inside the format.
    cases.push_back({"format cut short", good.substr(0, 28),
                     "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT"});
    // A compressed format whose extra bytes run past its chunk.
    std::string extra = "RIFF" + Le32(4 + 8 + 18 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + Le32(18) +
                        Patch(good.substr(20, 16), 0, std::string("\x02\x00", 2)) + std::string("\xFF\x7F", 2) + data;
    // The format tag is patched to 2, which is not PCM, so the reader expects a cbSize. That
    // cbSize reads 0x7FFF = 32767, though the chunk holds only 18 bytes.
    cases.push_back({"extra bytes past the chunk", extra,
                     "  ReadMMIO error: cbExtraBytes 32767 runs past the fmt chunk of 18 bytes"});
    // Its extra count is there, the bytes are not.
    std::string extraCut = "RIFF" + Le32(4 + 8 + 18 + 40) + "WAVEfmt " + Le32(58) +
                           Patch(good.substr(20, 16), 0, std::string("\x02\x00", 2)) + std::string("\x28\x00", 2) + "abc";
    // Here the fmt chunk claims 58 = 18 + 40 bytes and cbSize is 0x28 = 40, but only three bytes
    // follow, so the read of the extra bytes comes up short.
    cases.push_back({"extra bytes cut", extraCut, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes"});
    // Renaming "data" to "dada" leaves no data chunk to descend into.
    cases.push_back({"no data", Patch(good, 36, "dada"), "  WaveStartDataRead error: mmioDescend returned 109"});
    // These two open without a log line. The reader must then keep to the bytes actually present,
    // which the test checks as the item size less 44.
    cases.push_back({"data claims more than the item holds", Patch(good, 40, Le32(0x7FFFFFF0)), nullptr});
    cases.push_back({"data claims 4 GB", Patch(good, 40, Le32(0xFFFFFFFF)), nullptr});
    // Its end lies past 4 GB: the chunk search within it finds nothing.
    cases.push_back({"RIFF claims 4 GB", Patch(good, 4, Le32(0xFFFFFFFF)),
                     "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned 109"});
    return cases;
}
}  // namespace

// A case with a line must fail Open and log exactly that line. A case without one must open
// silently and give exactly the bytes held after the header, through both GetSize and ReadAll.
TEST(WaveSoundRead, DamagedItemsFailWithTheirLineOrReadOnlyWhatIsThere)
{
    int n = 0;
    for (const WaveCase& c : WaveCases())
    {
        SCOPED_TRACE(c.what);
        // Each case gets its own file name: damaged0.wav, damaged1.wav and so on.
        const std::string path = Write("damaged" + std::to_string(n++) + ".wav", c.bytes);
        CLogCapture log;
        CWaveSoundRead reader;
        HRESULT hr = reader.Open(0, path.c_str());
        if (c.line)
        {
            EXPECT_EQ(E_FAIL, hr);
            EXPECT_EQ(std::vector<std::string>{c.line}, log.GetLines());
            continue;
        }
        ASSERT_EQ(S_OK, hr);
        EXPECT_TRUE(log.GetLines().empty());
        const DWORD held = static_cast<DWORD>(c.bytes.size() - 44);
        EXPECT_EQ(held, reader.GetSize());
        EXPECT_EQ(held, ReadAll(reader, 1000));
    }
}

TEST(WaveSoundRead, AnItemCutAnywhereFailsCleanlyOrReadsWhatIsThere)
{
    const std::string good = MakeWave(Sine(440, 0.02, 44100, 0.5), 1, 44100);
    // Every cut through the 44-byte header and the first data bytes is tried one byte at a time;
    // past 64 bytes the step is 37, which keeps the run short.
    for (size_t cut = 0; cut < good.size(); cut += cut < 64 ? 1 : 37)
    {
        SCOPED_TRACE(cut);
        const std::string path = Write("cut.wav", good.substr(0, cut));
        CLogCapture log;
        CWaveSoundRead reader;
        if (FAILED(reader.Open(0, path.c_str())))
        {
            // A refused item must leave exactly one log line.
            EXPECT_EQ(1u, log.GetLines().size());
            continue;
        }
        const DWORD size = reader.GetSize();
        // An item that opens may claim no more than the data bytes it holds, and ReadAll must then
        // deliver exactly that many.
        EXPECT_LE(size, cut > 44 ? cut - 44 : 0);
        EXPECT_EQ(size, ReadAll(reader, 512));
    }
}

// ------------------------------------------------------------------- OGG ---

TEST(OggSoundRead, TenSecondsOfStereoHaveTheirFormatAndSizeFromAResourceAndAFile)
{
    // Ten seconds of 16-bit stereo at 44100 Hz: 4 bytes per frame, 176400 bytes per second,
    // 1764000 in all.
    const std::string bytes = ResourceBytes("TONE_STEREO_10S.OGG");
    ASSERT_FALSE(bytes.empty());
    const std::string path = Write("Stereo Copy.ogg", bytes);
    // The resource name is found in either case, and so is the copy by its full path.
    for (const std::string& name : {std::string("tone_stereo_10s.ogg"), std::string("Tone_Stereo_10s.OGG"), path})
    {
        SCOPED_TRACE(name);
        COggSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(0, name.c_str()));
        WAVEFORMATEX format = reader.GetFormat();
        EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
        EXPECT_EQ(2, format.nChannels);
        EXPECT_EQ(44100u, format.nSamplesPerSec);
        EXPECT_EQ(4, format.nBlockAlign);
        EXPECT_EQ(16, format.wBitsPerSample);
        EXPECT_EQ(176400u, format.nAvgBytesPerSec);
        EXPECT_EQ(0, format.cbSize);
        EXPECT_EQ(10u * 176400u, reader.GetSize());
        // GetRemainingSize counts sample frames, not bytes: 1764000 / 4 = 441000 before any read.
        EXPECT_EQ(441000, reader.GetRemainingSize());
    }
}

TEST(OggSoundRead, LargeRequestsAreMetExactlyUntilTheEndDeliversTheRest)
{
    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, "tone_stereo_10s.ogg"));
    std::vector<BYTE> buffer(40960);
    DWORD total = 0, got = 0;
    while (true)
    {
        // Each full request of 40960 bytes must be met exactly; the first shorter read marks the
        // end.
        ASSERT_EQ(S_OK, reader.Read(40960, buffer.data(), &got));
        total += got;
        if (got < 40960)
            break;
        // GetSize keeps the full size, so the frames left are the unread bytes divided by 4.
        EXPECT_EQ(static_cast<int>((reader.GetSize() - total) / 4), reader.GetRemainingSize());
    }
    EXPECT_EQ(reader.GetSize(), total);
    // 1764000 = 43 · 40960 + 2720, so the last read gives 2720 bytes.
    EXPECT_EQ((10u * 176400u) % 40960u, got);
    // Past the end a read still succeeds but gives 0 bytes.
    ASSERT_EQ(S_OK, reader.Read(40960, buffer.data(), &got));
    EXPECT_EQ(0u, got);
    // Reset starts over with the same samples; GetSize never moved.
    std::vector<BYTE> first(4096);
    ASSERT_EQ(S_OK, reader.Reset());
    ASSERT_EQ(S_OK, reader.Read(4096, first.data(), &got));
    EXPECT_EQ(4096u, got);
    EXPECT_EQ(10u * 176400u, reader.GetSize());
    // A fresh reader's first 4096 bytes are the reference for what Reset must replay.
    COggSoundRead fresh;
    ASSERT_EQ(S_OK, fresh.Open(0, "tone_stereo_10s.ogg"));
    std::vector<BYTE> expected(4096);
    ASSERT_EQ(S_OK, fresh.Read(4096, expected.data(), &got));
    EXPECT_EQ(expected, first);
}

// Both items hold half a second: 44100 / 2 · 12 = 264600 bytes for six channels, and 8000 / 2 · 2
// = 8000 bytes for mono at 8000 Hz.
TEST(OggSoundRead, OddChannelCountsAndRatesOpenWithTheirFormat)
{
    struct
    {
        const char* name;
        WORD channels;
        DWORD rate;
    } cases[] = {{"six_channels.ogg", 6, 44100}, {"rate8000.ogg", 1, 8000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        COggSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(0, c.name));
        WAVEFORMATEX format = reader.GetFormat();
        EXPECT_EQ(c.channels, format.nChannels);
        EXPECT_EQ(c.rate, format.nSamplesPerSec);
        EXPECT_EQ(c.channels * 2, format.nBlockAlign);
        EXPECT_EQ(c.rate * c.channels * 2, format.nAvgBytesPerSec);
        // Requests that are no whole number of frames still deliver all.
        EXPECT_EQ(reader.GetSize(), ReadAll(reader, 100000));
        EXPECT_EQ(c.rate / 2 * c.channels * 2, reader.GetSize());
    }
}

// Each missing name fails at fopen with the same line. A Read afterwards fails with got cleared,
// and Close on the unopened reader still succeeds.
TEST(OggSoundRead, OpenFailuresLogTheirLines)
{
    struct
    {
        const char* name;
        const char* line;
    } cases[] = {{"", "  CCOggSoundRead::Open error: fopen call failed"},
                 {"no such sound.ogg", "  CCOggSoundRead::Open error: fopen call failed"},
                 {"C:\\no\\such\\folder\\x.ogg", "  CCOggSoundRead::Open error: fopen call failed"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        COggSoundRead reader;
        EXPECT_EQ(E_FAIL, reader.Open(0, c.name));
        EXPECT_EQ(std::vector<std::string>{c.line}, log.GetLines());
        DWORD got = 1;
        BYTE b[4];
        EXPECT_EQ(E_FAIL, reader.Read(4, b, &got));
        EXPECT_EQ(0u, got);
        EXPECT_EQ(S_OK, reader.Close());
    }
}

TEST(OggSoundRead, AReaderOpenedTwiceOrClosedTwiceStaysWhole)
{
    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, "tone_mono.ogg"));
    // The second Open replaces the first stream. It opens the copy that the ten-seconds test wrote
    // into the working directory, so it needs that test to have run first.
    ASSERT_EQ(S_OK, reader.Open(0, WorkPath("Stereo Copy.ogg").c_str()));
    EXPECT_EQ(S_OK, reader.Close());
    // A second Close does no harm and leaves 0 frames remaining.
    EXPECT_EQ(S_OK, reader.Close());
    EXPECT_EQ(0, reader.GetRemainingSize());
}

namespace
{
// Offsets of the pages of an Ogg stream.
std::vector<size_t> Pages(const std::string& s)
{
    std::vector<size_t> at;
    // Each Ogg page has a 27-byte header that starts with "OggS", with its segment count at byte
    // 26. That many lacing bytes follow, and their sum is the body length. The walk stops at the
    // first offset that is not a page.
    for (size_t i = 0; i + 27 <= s.size();)
    {
        if (s.compare(i, 4, "OggS") != 0)
            break;
        at.push_back(i);
        size_t segments = static_cast<unsigned char>(s[i + 26]);
        size_t body = 0;
        // The bound on k stops a segment table cut off by the end of the item from being read past
        // it.
        for (size_t k = 0; k < segments && i + 27 + k < s.size(); ++k)
            body += static_cast<unsigned char>(s[i + 27 + k]);
        i += 27 + segments + body;
    }
    return at;
}

// Sets a page's granule position and mends its checksum.
std::string WithGranule(std::string s, size_t page, int64_t granule)
{
    // The granule position is the 8 bytes at offset 6 of the page header, least significant first.
    for (int k = 0; k < 8; ++k)
        s[page + 6 + k] = static_cast<char>(static_cast<uint64_t>(granule) >> (8 * k));
    // ogg_page only points into s; ogg_page_checksum_set recomputes the CRC over the changed
    // header, so the page still passes libogg's check.
    ogg_page p;
    size_t segments = static_cast<unsigned char>(s[page + 26]);
    size_t body = 0;
    for (size_t k = 0; k < segments; ++k)
        body += static_cast<unsigned char>(s[page + 27 + k]);
    p.header = reinterpret_cast<unsigned char*>(&s[page]);
    p.header_len = static_cast<long>(27 + segments);
    p.body = reinterpret_cast<unsigned char*>(&s[page + 27 + segments]);
    p.body_len = static_cast<long>(body);
    ogg_page_checksum_set(&p);
    return s;
}

// A linear congruential sequence that takes the top byte of each state, so the same seed always
// gives the same bytes.
std::string RandomBytes(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (char& c : s)
    {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}
}  // namespace

TEST(OggSoundRead, DamagedStreamsFailWithTheirLineOrReadCleanly)
{
    const std::string good = ResourceBytes("TONE_STEREO_10S.OGG");
    ASSERT_FALSE(good.empty());
    const std::vector<size_t> pages = Pages(good);
    ASSERT_GT(pages.size(), 6u);
    std::string corrupt = good;
    // XORs 20 bytes starting 40 bytes after the middle page's start. With more than six pages,
    // that page lies well past the headers.
    for (size_t i = pages[pages.size() / 2] + 40; i < pages[pages.size() / 2] + 60; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);

    enum Outcome
    {
        Refused,    // Open fails with the line
        ReadFails,  // Open succeeds, a read fails with the line
        Reads,      // Open succeeds and everything reads cleanly
        Either,     // one line at most, whether it opens or not
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        Outcome outcome;
        const char* line;
    };
    // 2^40 = 1099511627776 frames on the last page makes the total absurd for the item. 2^31
    // frames of stereo make 2147483648 · 4 = 8589934592 bytes; the 3 MiB (3 << 20) of zeros
    // appended keep that total from looking absurd, yet it still needs more than 32 bits.
    const Case cases[] = {
        {"random bytes", RandomBytes(5000, 7), Refused, "  CCOggSoundRead::Open error: ov_open returned -132"},
        {"empty", std::string(), Refused, "  CCOggSoundRead::Open error: ov_open returned -132"},
        {"cut in the first header", good.substr(0, 40), Refused, "  CCOggSoundRead::Open error: ov_open returned -132"},
        // Headers whole enough to open, with nothing to decode after them.
        {"cut in the codebooks", good.substr(0, pages[2] + 100), Either, nullptr},
        {"cut mid-stream", good.substr(0, good.size() / 2 + 17), Reads, nullptr},
        {"a corrupt page", corrupt, ReadFails, "  COggSoundRead::Read error: error in the stream"},
        // The total names the item's size, which the encoder decides; the
        // line is compared up to it.
        {"an absurd total length", WithGranule(good, pages.back(), int64_t(1) << 40), Refused,
         "  CCOggSoundRead::Open error: ov_pcm_total returned 1099511627776 for "},
        // Bytes enough after the last page that the total is not absurd for
        // the item's size, yet its PCM size needs more than 32 bits.
        {"a total length beyond 32 bits of bytes",
         WithGranule(good, pages.back(), int64_t(1) << 31) + std::string(3 << 20, '\0'), Refused,
         "  CCOggSoundRead::Open error: 2147483648 sample frames make 8589934592 bytes, more than 4 GiB"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = Write("damaged" + std::to_string(n++) + ".ogg", c.bytes);
        CLogCapture log;
        COggSoundRead reader;
        HRESULT hr = reader.Open(0, path.c_str());
        std::vector<BYTE> buffer(40960);
        DWORD total = 0, got = 0;
        HRESULT hrRead = S_OK;
        // Reads only when Open succeeded. The loop ends on the first failed or empty read, and
        // hrRead keeps that last result for the ReadFails check.
        while (SUCCEEDED(hr) && SUCCEEDED(hrRead = reader.Read(40960, buffer.data(), &got)) && got > 0)
            total += got;
        std::vector<std::string> lines = log.GetLines();
        switch (c.outcome)
        {
        case Refused:
            EXPECT_EQ(E_FAIL, hr);
            ASSERT_EQ(1u, lines.size());
            // Only the start of the line is compared, up to the length of the expected text.
            EXPECT_EQ(c.line, lines[0].substr(0, strlen(c.line)));
            break;
        case ReadFails:
            EXPECT_EQ(S_OK, hr);
            EXPECT_EQ(E_FAIL, hrRead);
            EXPECT_EQ(std::vector<std::string>{c.line}, lines);
            break;
        case Reads:
            EXPECT_EQ(S_OK, hr);
            EXPECT_EQ(S_OK, hrRead);
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(reader.GetSize(), total);
            break;
        case Either:
            EXPECT_LE(lines.size(), 1u);
            break;
        }
    }
}

TEST(OggSoundRead, AStreamCutAnywhereFailsCleanlyOrReadsCleanly)
{
    const std::string good = ResourceBytes("TONE_MONO.OGG");
    ASSERT_FALSE(good.empty());
    // Cuts go 7 bytes at a time through the first 200 bytes, where the headers lie, and then 211
    // at a time.
    for (size_t cut = 0; cut < good.size(); cut += cut < 200 ? 7 : 211)
    {
        SCOPED_TRACE(cut);
        const std::string path = Write("cut.ogg", good.substr(0, cut));
        CLogCapture log;
        COggSoundRead reader;
        if (FAILED(reader.Open(0, path.c_str())))
        {
            EXPECT_EQ(1u, log.GetLines().size());
            continue;
        }
        std::vector<BYTE> buffer(8192);
        DWORD got = 0;
        // At most 1000 reads of 8192 bytes. The loop ends on failure or an empty read, and
        // whatever the outcome, at most one log line may be left.
        for (int guard = 0; guard < 1000 && SUCCEEDED(reader.Read(8192, buffer.data(), &got)) && got; ++guard)
        {
        }
        EXPECT_LE(log.GetLines().size(), 1u);
    }
}

// The memory callbacks follow the stdio conventions: reads clip at the end, seeks return 0 or −1
// and leave the position alone on failure, and tell gives the offset.
TEST(OggSoundRead, MemorySourceBehavesLikeTheFileFunctions)
{
    const BYTE data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    COggSoundRead::CMemorySource source;
    source.pData = data;
    source.size = sizeof data;
    const ov_callbacks& cb = COggSoundRead::s_MemoryCallbacks;
    BYTE out[16] = {};
    EXPECT_EQ(4u, cb.read_func(out, 1, 4, &source));
    EXPECT_EQ(3, out[3]);
    EXPECT_EQ(4, cb.tell_func(&source));
    // Two bytes before the end of ten is offset 8, so the next read of 16 gives only bytes 8 and
    // 9.
    EXPECT_EQ(0, cb.seek_func(&source, -2, SEEK_END));
    EXPECT_EQ(8, cb.tell_func(&source));
    EXPECT_EQ(2u, cb.read_func(out, 1, 16, &source));
    EXPECT_EQ(9, out[1]);
    EXPECT_EQ(0u, cb.read_func(out, 1, 16, &source));
    // Offset 11 lies past the end, and 10 − 11 lies before the start. Both seeks fail, and tell
    // still reports 10.
    EXPECT_EQ(-1, cb.seek_func(&source, 11, SEEK_SET));
    EXPECT_EQ(-1, cb.seek_func(&source, -11, SEEK_CUR));
    EXPECT_EQ(10, cb.tell_func(&source));
    EXPECT_EQ(0, cb.seek_func(&source, -3, SEEK_CUR));
    EXPECT_EQ(7, cb.tell_func(&source));
    EXPECT_EQ(0, cb.seek_func(&source, 0, SEEK_SET));
    // After close_func the position reads 0 again.
    EXPECT_EQ(0, cb.close_func(&source));
    EXPECT_EQ(0, cb.tell_func(&source));
}
