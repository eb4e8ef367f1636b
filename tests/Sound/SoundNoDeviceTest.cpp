// DirectSound without a default sound device: the start-up fails with its
// line, can be retried, and sound objects say there is no DirectSound.
#include "Sound/DirectSound.h"
#include "Sound/SoundObject.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

TEST(SoundWithoutDevice, StartUpFailsWithItsLineAndCanBeRetried)
{
    HWND hWnd = GetDesktopWindow();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE(attempt);
        CLogCapture log;
        EXPECT_EQ(E_INVALIDARG, InitDirectSound(hWnd));
        EXPECT_TRUE(log.HasLine("  InitDirectSound error: DirectSoundCreate8 returned E_INVALIDARG"));
        EXPECT_EQ(nullptr, g_pDS);
        CLogCapture objectLog;
        SoundObject sound;
        EXPECT_EQ(E_FAIL, sound.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, true, false));
        EXPECT_EQ(std::vector<std::string>{"  SoundObject error: No DirectSound interface"}, objectLog.GetLines());
    }
    EXPECT_EQ(S_OK, ReleaseDirectSound());
    // COM start-up and shut-down stayed balanced: this thread has none left.
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    CoUninitialize();
    EXPECT_EQ(S_OK, ReleaseDirectSound());
}
