// The product's application class on its own: its names, its defaults, the
// fade-in of the first seconds and the clear colour from the tuning text.
#include <cmath>

#include "Tarnholm.h"
#include "TestSupport/GTest.h"

TEST(Tarnholm, NamesTheProduct)
{
    CTarnholm application("");
    EXPECT_EQ(application.GetName(), "Tarnholm");
    EXPECT_EQ(application.m_strTitle, "Tarnholm 3D Screensaver");
    EXPECT_EQ(application.m_strWallpaperTitle, "Tarnholm 3D Animated Wallpaper");
    EXPECT_EQ(application.GetTitle(), "tarnholm");
    EXPECT_EQ(application.GetVersion(), "1.0");
}

TEST(Tarnholm, FadesInOverTheFirstThreeSeconds)
{
    CTarnholm application("");
    struct TCase
    {
        float seconds;
        float fade;
    } const cases[] = {
        {0.0f, 0.0f},
        {1.5f, 0.70710677f},
        {2.9f, 0.99862957f},
    };
    for (const TCase& c : cases)
    {
        application.m_FrameClock.SetTime(c.seconds);
        EXPECT_EQ(application.UpdateFrame(), S_OK);
        EXPECT_NEAR(application.m_fFade, c.fade, 1e-6f) << c.seconds;
    }
    // From three seconds on the fade is the camera tour's to set.
    application.m_fFade = 0.25f;
    application.m_FrameClock.SetTime(3.0f);
    application.UpdateFrame();
    EXPECT_EQ(application.m_fFade, 0.25f);
}

TEST(Tarnholm, ClearColourFollowsTheTuningText)
{
    CTarnholm application("");
    ASSERT_TRUE(application.m_Tuning.LoadFromResource());
    application.LoadScene();
    // 0.3999999166, 0.4899999201, 0.5999999046, truncated after x 255.
    EXPECT_EQ(application.m_BackgroundColour, D3DCOLOR_ARGB(255, 101, 124, 152));
    // Every change comes through; a channel keeps its low eight bits.
    *application.m_Tuning.GetValuePtr("BackgroundColor.R") = 1.0f;
    application.m_Tuning.FireCallbacks("BackgroundColor.R");
    EXPECT_EQ(application.m_BackgroundColour, D3DCOLOR_ARGB(255, 255, 124, 152));
    *application.m_Tuning.GetValuePtr("BackgroundColor.G") = 2.0f;
    application.m_Tuning.FireCallbacks("BackgroundColor.G");
    EXPECT_EQ(application.m_BackgroundColour, D3DCOLOR_ARGB(255, 255, 254, 152));
}

TEST(Tarnholm, WithoutStoredSettingsTheDesktopModeIsUsed)
{
    CTarnholm application("");
    application.SetDefaultSettings();
    EXPECT_EQ(application.m_Settings.GetValue("UseDesktopRes").GetInt(), 1);
    EXPECT_EQ(application.m_Settings.GetValue("GammaControl").GetInt(), 50);
    EXPECT_EQ(application.m_Settings.GetValue("MonitorAspectRatio").GetInt(), 4);
}
