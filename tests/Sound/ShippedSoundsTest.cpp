// The woodland's 21 sounds as the program carries them: each opens by its
// lower-case name with its channels at 44100 Hz, is created on the device as
// the woodland creates it, and is heard in the sink.
#include "Sound/DirectSound.h"
#include "Sound/OggSoundRead.h"
#include "Sound/SoundObject.h"
#include "SoundTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

#include <cmath>
#include <memory>

using namespace SoundTest;


TEST(ShippedSounds, AllOpenByTheirLowerCaseNamesWithTheirChannelsAt44100Hz)
{
    for (const Shipped& s : ShippedSounds())
    {
        SCOPED_TRACE(s.name);
        COggSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(0, s.name.c_str()));
        WAVEFORMATEX format = reader.GetFormat();
        EXPECT_EQ(s.channels, format.nChannels);
        EXPECT_EQ(44100u, format.nSamplesPerSec);
        double seconds = static_cast<double>(reader.GetSize()) / format.nAvgBytesPerSec;
        EXPECT_GE(seconds, 0.5);
        EXPECT_LE(seconds, 90.0);
    }
}

TEST(ShippedSounds, EachIsCreatedAsTheWoodlandCreatesItAndHeard)
{
    HWND hWnd = MakeSoundWindow();
    ASSERT_EQ(S_OK, InitDirectSound(hWnd));
    ASSERT_TRUE(CSink::IsConfigured());
    SetListenerProperties({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f);
    for (const Shipped& s : ShippedSounds())
    {
        SCOPED_TRACE(s.name);
        CLogCapture log;
        SoundObject sound;
        ASSERT_EQ(S_OK, sound.Create(0, s.name.c_str(), SoundObject::FormatOgg, s.is3D, false));
        EXPECT_TRUE(log.GetLines().empty());
        EXPECT_EQ(s.is3D, sound.Is3D());
        EXPECT_EQ(S_OK, sound.SetVolume(100));
        if (s.is3D)
        {
            // In front of the listener, at the smallest distance the woodland uses.
            EXPECT_EQ(S_OK, sound.SetObjectProperties(60.0f, 1000000.0f));
            sound.SetPosition({0, 60, 0});
        }
        uint64_t mark = CSink::Mark();
        ASSERT_EQ(S_OK, sound.PlayBuffer(false));
        // The beds are long: a few seconds of them are enough.
        for (int i = 0; i < 300 && sound.IsPlaying(); ++i)
            Sleep(10);
        sound.Stop();
        std::vector<float> l, r;
        CSink::Read(mark, &l, &r);
        std::vector<Segment> heard = FindSegments(l, r, 0.0005f, 48000);
        ASSERT_FALSE(heard.empty());
        const Segment& first = heard.front();
        double rms = 10 * std::log10((std::pow(10.0, RmsDb(l, first.start, first.end) / 10) +
                                      std::pow(10.0, RmsDb(r, first.start, first.end) / 10)) / 2);
        EXPECT_GT(rms, -40.0);
    }
    ReleaseDirectSound();
    DestroyWindow(hWnd);
}
