// The product's rules on the CPU: its names and fade-in, the defaults chosen
// by the graphics hardware, the features of each quality level, the colour
// rules of tuning values, the fog's render states and the sky box's
// projection.
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "FogParams.h"
#include "HardwareDefaults.h"
#include "Tarnholm.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RegistryFixture.h"
#include "TuningColours.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningUtils.h"

namespace
{
// Non-finite inputs for the colour and mode conversions below, where each conversion to an integer
// must still give a defined result.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();

// Copies the float's bit pattern into a DWORD through memcpy, so checks compare the exact bits and
// match the raw DWORD form that Direct3D render states use for float values.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Reads one named setting of the application as an integer, so a test can see what
// SetDefaultSettings or a load wrote.
int IntSetting(CTarnholm& application, const char* name)
{
    return application.m_Settings.GetValue(name).GetInt();
}
}  // namespace

TEST(Tarnholm, NamesTheProduct)
{
    // The constructor gets an empty string throughout these tests, which then set the members they
    // need directly.
    CTarnholm application("");
    EXPECT_EQ(application.GetName(), "Tarnholm");
    EXPECT_EQ(application.m_strTitle, "Tarnholm 3D Screensaver");
    EXPECT_EQ(application.m_strWallpaperTitle, "Tarnholm 3D Animated Wallpaper");
    EXPECT_EQ(application.GetTitle(), "tarnholm");
    EXPECT_EQ(application.GetVersion(), "1.0");
    // Every feature on until the quality decides.
    EXPECT_TRUE(application.m_bLeaves && application.m_bSkybox2048 && application.m_bSunRays);
    // Nothing is loaded yet, so the sky box scene, grass and leaves pointers start null.
    EXPECT_EQ(application.m_pSkyboxScene, nullptr);
    EXPECT_EQ(application.m_pGrass, nullptr);
    EXPECT_EQ(application.m_pLeaves, nullptr);
}

TEST(Tarnholm, FadesInOverTheFirstThreeSeconds)
{
    CTarnholm application("");
    // The expected fades fit sin(t/3 · π/2): 1.5 s gives sin(π/4) = 0.70710677 and 2.9 s gives
    // sin(0.4833π) = 0.99862957, so the fade rises quickly and levels off near three seconds.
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
        // Setting the frame clock directly hands UpdateFrame an exact time for each row.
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

TEST(HardwareDefaults, TheHardwareChoosesQualityAndMode)
{
    // Each row gives the facts as memory in megabytes, pixel shader version times ten and vendor
    // id, then the quality, desktop-resolution flag and display mode expected back.
    struct TCase
    {
        const char* what;
        HardwareFacts facts;
        int quality;
        int useDesktop;
        int width, height, format;
    } const cases[] = {
        {"NVIDIA, ps 2.0, 512 MB", {512, 20, VendorNvidia}, 4, 1, 1024, 768, 22},
        {"NVIDIA, ps 1.1, 512 MB", {512, 11, VendorNvidia}, 0, 0, 800, 600, 22},
        {"other, ps 2.0, 512 MB", {512, 20, 0x8086}, 1, 0, 800, 600, 22},
        {"other, ps 3.0, 128 MB", {128, 30, 0x8086}, 2, 0, 1024, 768, 22},
        {"ATI, ps 1.4, 64 MB", {64, 14, VendorAti}, 1, 0, 1024, 768, 22},
        {"ATI, ps 1.4, 8 MB", {8, 14, VendorAti}, 1, 0, 1024, 768, 23},
        {"other, ps 1.4, 8 MB", {8, 14, 0x8086}, 0, 0, 800, 600, 23},
        // Exactly 256, 128 and 16 MB: the lower level, format 22 kept.
        {"NVIDIA, ps 3.0, 256 MB", {256, 30, VendorNvidia}, 3, 1, 1024, 768, 22},
        {"NVIDIA, ps 3.0, 129 MB", {129, 30, VendorNvidia}, 3, 1, 1024, 768, 22},
        {"NVIDIA, ps 3.0, 16 MB", {16, 30, VendorNvidia}, 1, 0, 1024, 768, 22},
        {"other, ps 3.0, 65 MB", {65, 30, 0x8086}, 2, 0, 1024, 768, 22},
        {"other, ps 1.4, 65 MB", {65, 14, 0x8086}, 1, 0, 800, 600, 22},
        // No memory figure: the capable branch gives 1, the weak one 0, both 16-bit.
        {"memory 0, ps 3.0", {0, 30, 0}, 1, 0, 1024, 768, 23},
        {"memory 0, ps 2.0", {0, 20, 0}, 0, 0, 800, 600, 23},
    };
    // UseDesktopRes is 1 in exactly the rows whose quality is 3 or 4, and 0 everywhere else.
    for (const TCase& c : cases)
    {
        // A fresh Node for each row, so no value from an earlier row can satisfy a later check.
        Node settings;
        EXPECT_EQ(ApplyHardwareDefaults(c.facts, settings), c.quality) << c.what;
        EXPECT_EQ(settings.GetValue("GraphicsQuality").GetInt(), c.quality) << c.what;
        EXPECT_EQ(settings.GetValue("UseDesktopRes").GetInt(), c.useDesktop) << c.what;
        EXPECT_EQ(settings.GetValue("ModeWidth").GetInt(), c.width) << c.what;
        EXPECT_EQ(settings.GetValue("ModeHeight").GetInt(), c.height) << c.what;
        EXPECT_EQ(settings.GetValue("ModeFormat").GetInt(), c.format) << c.what;
        // Both volumes are 100 in every row, whatever the hardware.
        EXPECT_EQ(settings.GetValue("MusicVolumePercentage").GetInt(), 100) << c.what;
        EXPECT_EQ(settings.GetValue("SoundsVolumePercentage").GetInt(), 100) << c.what;
    }
}

TEST(HardwareDefaults, TheProductReadsTheCurrentAdaptersFacts)
{
    // Captures the log so the line naming the facts and the chosen quality can be checked.
    CLogCapture log;
    CTarnholm application("");
    // Before the adapters are known nothing is asked.
    int queries = 0;
    // The video-memory query is a member the test can set; this one counts its calls and returns
    // 512u << 20 bytes, which the log reports as 512 MB.
    application.m_QueryVideoMemory = [&queries] {
        ++queries;
        return DWORD(512u << 20);
    };
    application.SetDefaultSettings();
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(IntSetting(application, "GraphicsQuality"), 0);
    // The frame's defaults come first.
    EXPECT_EQ(IntSetting(application, "GammaControl"), 50);

    // The second adapter renders: its vendor counts.
    application.m_dwNumAdapters = 2;
    // m_dwCurrentMonitor indexes m_Adapters, so adapter 1's VendorNvidia is used rather than
    // adapter 0's 0x8086; with ps 2.0 and 512 MB this is the table row giving quality 4 with the
    // desktop resolution.
    application.m_dwCurrentMonitor = 1;
    application.m_Adapters[0].d3dAdapterIdentifier.VendorId = 0x8086;
    application.m_Adapters[1].d3dAdapterIdentifier.VendorId = VendorNvidia;
    application.m_d3dCaps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    application.SetDefaultSettings();
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(IntSetting(application, "GraphicsQuality"), 4);
    EXPECT_EQ(IntSetting(application, "UseDesktopRes"), 1);
    EXPECT_TRUE(log.HasLine("Hardware defaults: video memory 512 MB, pixel shader 20, vendor 0x10DE: graphics "
                            "quality 4"));

    // A current adapter beyond the table: the first one's.
    application.m_dwCurrentMonitor = 7;
    // Adapter 0's vendor 0x8086 with ps 2.0 and 512 MB matches the table row giving quality 1 at
    // 800 by 600.
    application.SetDefaultSettings();
    EXPECT_EQ(IntSetting(application, "GraphicsQuality"), 1);
    EXPECT_EQ(IntSetting(application, "ModeWidth"), 800);

    // Pixel shader 3.0 from anyone, a figure that does not fill a megabyte.
    application.m_d3dCaps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    // 0xFFFFF bytes is one byte short of a megabyte, so the figure counts as 0 MB and the 'memory
    // 0, ps 3.0' row applies: quality 1 with format 23.
    application.m_QueryVideoMemory = [] { return DWORD(0xFFFFF); };
    application.SetDefaultSettings();
    EXPECT_EQ(IntSetting(application, "GraphicsQuality"), 1);
    EXPECT_EQ(IntSetting(application, "ModeFormat"), 23);
}

TEST(HardwareDefaults, QualityLevelsSwitchTheFeatures)
{
    struct TCase
    {
        // The rows include -1, 7 and INT_MIN: anything below 2 turns every feature off, 2 turns on
        // all but the 2048 sky box, and 3 and above turn on all of them.
        int quality;
        bool fullSize, leaves, rays, sky2048;
    } const cases[] = {
        {-1, false, false, false, false}, {0, false, false, false, false}, {1, false, false, false, false},
        {2, true, true, true, false},     {3, true, true, true, true},     {4, true, true, true, true},
        {7, true, true, true, true},      {INT_MIN, false, false, false, false},
    };
    for (const TCase& c : cases)
    {
        const QualityFeatures features = GetQualityFeatures(c.quality);
        EXPECT_EQ(features.bFullSizeTextures, c.fullSize) << c.quality;
        EXPECT_EQ(features.bLeaves, c.leaves) << c.quality;
        EXPECT_EQ(features.bSunRays, c.rays) << c.quality;
        EXPECT_EQ(features.bSkybox2048, c.sky2048) << c.quality;

        CTarnholm application("");
        application.m_Settings.GetValue("GraphicsQuality") = Node::Value(c.quality);
        // HighQualityTextures is stored as the opposite of what the quality implies, so the check
        // below passes only if ApplyGraphicsQuality sets m_bHighQualityTextures from the quality
        // rather than from the stored flag.
        application.m_Settings.GetValue("HighQualityTextures") = Node::Value(c.fullSize ? 0 : 1);
        application.ApplyGraphicsQuality();
        EXPECT_EQ(application.m_bHighQualityTextures != 0, c.fullSize) << c.quality;
        EXPECT_EQ(application.m_bLeaves, c.leaves) << c.quality;
        EXPECT_EQ(application.m_bSunRays, c.rays) << c.quality;
        EXPECT_EQ(application.m_bSkybox2048, c.sky2048) << c.quality;
    }
}

TEST(HardwareDefaults, StoredValuesThatAreNoIntegersCountAsZero)
{
    // As the settings program stores them, read over the defaults; a text
    // that is not the store's keeps the default.
    const std::string key = "Software\\Velmora Tests\\Woodland settings";
    // Each text is written to both values; an integer after the colon is taken, a non-integer such
    // as '2.5' or 'x' reads as 0, and a number out of int range or an empty text keeps the
    // default.
    struct TCase
    {
        const char* stored;   // null: no value
        int quality;          // what ApplyGraphicsQuality sees
        unsigned soundSteps;  // DisableSound stored the same way
    } const cases[] = {
        {nullptr, 3, 403}, {"2: 2", 2, 0},   {"1: 2.5", 0, 403}, {"3: x", 0, 403},
        {"2: -7", -7, 0},  {"2: 99999999999", 3, 403},           {"", 3, 403},
    };
    for (const TCase& c : cases)
    {
        // Deleting the tree first means each row starts from an empty key, so a value left by the
        // previous row cannot leak into a row that stores nothing.
        RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        if (c.stored)
        {
            // The terminating NUL is appended explicitly, so the stored data is exactly the text
            // followed by one NUL.
            SetRegistryValueExactly(hKey, "GraphicsQuality", REG_SZ, std::string(c.stored) + '\0');
            SetRegistryValueExactly(hKey, "DisableSound", REG_SZ, std::string(c.stored) + '\0');
        }
        RegCloseKey(hKey);

        CTarnholm application("");
        // The defaults are set before loading, so the rows whose text is rejected show quality 3
        // and sound on surviving.
        application.m_Settings.GetValue("GraphicsQuality") = Node::Value(3);
        application.m_Settings.GetValue("DisableSound") = Node::Value(0);
        application.m_Settings.LoadFromRegistry(HKEY_CURRENT_USER, key);
        application.ApplyGraphicsQuality();
        // The expected features come from GetQualityFeatures, checked above, so this test only has
        // to prove which quality was read.
        const QualityFeatures features = GetQualityFeatures(c.quality);
        const std::string what = c.stored ? c.stored : "(none)";
        EXPECT_EQ(application.m_bSkybox2048, features.bSkybox2048) << what;
        EXPECT_EQ(application.m_bLeaves, features.bLeaves) << what;
        EXPECT_EQ(application.m_bHighQualityTextures != 0, features.bFullSizeTextures) << what;
        // 403 steps in the rows where DisableSound ends up 0, none where it ends up nonzero (2 and
        // -7).
        EXPECT_EQ(application.GetSoundLoadingSteps(), c.soundSteps) << what;
    }
    // Removes the test key and then its parent, so the user's registry is left as the test found
    // it.
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Velmora Tests");
}

TEST(TuningColours, ChannelsTruncateAndKeepTheirLowByte)
{
    struct TCase
    {
        float channel;
        DWORD byte;
    } const cases[] = {
        {0.3999999166f, 101}, {0.4899999201f, 124}, {0.5999999046f, 152}, {1.0f, 255},
        {2.0f, 254},          {-0.5f, 0x81},        {NaN, 0},             {Infinity, 255},
        {-Infinity, 0},       {1e30f, 255},         {-1e30f, 0},
    };
    // Each channel is multiplied by 255, truncated, and its low byte kept: 0.3999999166 gives
    // 101.99998, so 101; 2.0 gives 510, low byte 254; -0.5 gives -127.5, truncated to -127, low
    // byte 0x81. NaN and huge or infinite values do not wrap but give 0 or 255.
    for (const TCase& c : cases)
        EXPECT_EQ(TuningChannelByte(c.channel), c.byte) << c.channel;
    // TuningColour packs three such channels with alpha 255; 0.34, 0.43 and 0.5 give 86.7, 109.65
    // and 127.5, truncated to 86, 109 and 127.
    EXPECT_EQ(TuningColour(0.3999999166f, 0.4899999201f, 0.5999999046f), D3DCOLOR_ARGB(255, 101, 124, 152));
    // The scene fog of the tuning text.
    EXPECT_EQ(TuningColour(0.34f, 0.43f, 0.5f), D3DCOLOR_ARGB(255, 86, 109, 127));

    // Byte values (the frame-rate text's LogoColor keys).
    EXPECT_EQ(TuningLowByte(300.0f), 44u);
    // The value is truncated and its low byte kept: 300 keeps 44 (300 − 256), 255.9 gives 255 and
    // -1 gives 255; NaN and huge magnitudes give 0 or 255 instead of wrapping.
    EXPECT_EQ(TuningLowByte(255.9f), 255u);
    EXPECT_EQ(TuningLowByte(-1.0f), 255u);
    EXPECT_EQ(TuningLowByte(NaN), 0u);
    EXPECT_EQ(TuningLowByte(1e20f), 255u);
    EXPECT_EQ(TuningLowByte(-1e20f), 0u);
}

TEST(TuningColours, RenderStateColoursClampAndRound)
{
    // The ambient of the tuning text: 0.2114090472 x 255 + 0.5 = 54.41.
    EXPECT_EQ(ClampedColour(0.2114090472f, 0.2397985607f, 0.2598038912f, 1.0f), D3DCOLOR_ARGB(255, 54, 61, 66));
    // Each channel is clamped to 0..1, then scaled and rounded by adding 0.5: 1.5 becomes 255,
    // -0.2 becomes 0, and 0.5 gives 127.5 + 0.5 = 128.
    EXPECT_EQ(ClampedColour(1.5f, -0.2f, 0.5f, 1.0f), D3DCOLOR_ARGB(255, 255, 0, 128));
    // The arguments are red, green, blue and alpha: NaN red and alpha give 0, +Infinity green
    // gives 255 and -Infinity blue gives 0.
    EXPECT_EQ(ClampedColour(NaN, Infinity, -Infinity, NaN), D3DCOLOR_ARGB(0, 0, 255, 0));
}

TEST(FogParams, FogModesGiveTheirStates)
{
    // A density, a start and an end are all given, so each mode's row shows which of them that
    // mode emits.
    FogParams fog = {D3DCOLOR_ARGB(255, 86, 109, 127), 0, 0, 0.0005f, 15000.0f, 146000.0f};
    struct TCase
    {
        int mode;
        int count;
        // Five entries is the most any mode returns (linear); shorter rows leave the rest zeroed
        // and unchecked.
        RenderStateValue states[5];
    } const cases[] = {
        // Off: the vertex mode and the density are still set.
        {0,
         4,
         {{D3DRS_FOGENABLE, FALSE},
          {D3DRS_FOGCOLOR, fog.m_Color},
          {D3DRS_FOGVERTEXMODE, 0},
          {D3DRS_FOGDENSITY, Bits(0.0005f)}}},
        {2,
         4,
         {{D3DRS_FOGENABLE, TRUE},
          {D3DRS_FOGCOLOR, fog.m_Color},
          {D3DRS_FOGVERTEXMODE, D3DFOG_EXP2},
          {D3DRS_FOGDENSITY, Bits(0.0005f)}}},
        {3,
         5,
         {{D3DRS_FOGENABLE, TRUE},
          {D3DRS_FOGCOLOR, fog.m_Color},
          {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR},
          {D3DRS_FOGSTART, Bits(15000.0f)},
          {D3DRS_FOGEND, Bits(146000.0f)}}},
    };
    for (const TCase& c : cases)
    {
        fog.m_nMode = c.mode;
        RenderStateValue states[5];
        // Asserting the count ends the test before the loop could compare entries past those
        // written.
        ASSERT_EQ(GetFogRenderStates(fog, states), c.count) << c.mode;
        for (int i = 0; i < c.count; ++i)
        {
            EXPECT_EQ(states[i].state, c.states[i].state) << c.mode << " " << i;
            // Float states compare through Bits, since a render state carries a float's raw bits
            // as its DWORD value.
            EXPECT_EQ(states[i].value, c.states[i].value) << c.mode << " " << i;
        }
    }
}

TEST(FogParams, OnceReadFrameValuesFollowTheTuningText)
{
    CTarnholm application("");
    // The tuning text is loaded from the resource, and ReadFrameValues converts it into
    // m_FrameValues, setting bRead.
    ASSERT_TRUE(application.m_Tuning.LoadFromResource());
    application.ReadFrameValues();
    const CTarnholm::FrameValues& values = application.m_FrameValues;
    EXPECT_TRUE(values.bRead);
    EXPECT_EQ(values.fLodBias, 0.0f);
    EXPECT_EQ(values.dwAmbient, D3DCOLOR_ARGB(255, 54, 61, 66));
    EXPECT_EQ(values.sceneFog.m_Color, D3DCOLOR_ARGB(255, 86, 109, 127));
    EXPECT_EQ(values.sceneFog.m_nMode, 2);
    EXPECT_EQ(values.sceneFog.m_bRange, 0);
    EXPECT_EQ(values.sceneFog.m_fDensity, 0.0f);
    EXPECT_EQ(values.sceneFog.m_fStart, 15000.0f);
    EXPECT_EQ(values.sceneFog.m_fEnd, 146000.0f);
    EXPECT_EQ(values.grassFog.m_Color, D3DCOLOR_ARGB(255, 0, 0, 0));
    EXPECT_EQ(values.grassFog.m_nMode, 2);
    EXPECT_EQ(values.pSkybox, nullptr);

    // Whatever a tuning text holds, the conversions stay defined.
    const struct
    {
        float mode;
        int32_t expected;
    } modes[] = {{NaN, 0}, {1e30f, INT_MAX}, {-Infinity, INT_MIN}, {3.9f, 3}};
    for (const auto& m : modes)
    {
        *application.m_Tuning.GetValuePtr("Fog.Mode") = m.mode;
        *application.m_Tuning.GetValuePtr("Fog.ColorR") = m.mode;
        *application.m_Tuning.GetValuePtr("Ambient.r") = m.mode;
        // The same extreme goes into a fog colour and an ambient channel too, so their conversions
        // run on it as well; only the modes are asserted.
        application.ReadFrameValues();
        EXPECT_EQ(application.m_FrameValues.sceneFog.m_nMode, m.expected) << m.mode;
        EXPECT_EQ(application.m_FrameValues.grassFog.m_nMode, m.expected) << m.mode;
    }
}

TEST(SkyboxProjection, DepthIsHeldJustShortOfTheFarEnd)
{
    D3DXMATRIX projection;
    // Near plane 11 and far plane 817000 with a 16:9 aspect; only _33 and _43 may differ after
    // MakeSkyboxProjection.
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 16.0f / 9.0f, 11.0f, 817000.0f);
    const D3DXMATRIX sky = CTarnholm::MakeSkyboxProjection(projection);
    // With _33 zero, a point with w 1 gets clip z equal to _43 at every distance, while clip w is
    // its view depth through the unchanged _34, so its depth is _43 over z.
    EXPECT_EQ(Bits(sky._33), 0u);
    EXPECT_EQ(Bits(sky._43), 0x3F7FFFEFu);
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            // Skips _33 and _43; every other entry must match the input bit for bit.
            if ((row == 2 || row == 3) && column == 2)
                continue;
            EXPECT_EQ(Bits(sky.m[row][column]), Bits(projection.m[row][column])) << row << column;
        }
    }
    // Any point in front of the eye, near or as far as the sky, lands inside the depth range.
    for (float z : {11.0f, 1000.0f, 2.0e6f, 1.0e9f})
    {
        D3DXVECTOR4 clip;
        const D3DXVECTOR4 point(0.0f, 0.0f, z, 1.0f);
        D3DXVec4Transform(&clip, &point, &sky);
        EXPECT_GT(clip.z / clip.w, 0.0f) << z;
        EXPECT_LT(clip.z / clip.w, 1.0f) << z;
    }
}
