/*
 * Maps hardware facts to starting settings by fixed thresholds. A capable card (pixel shader 1.4
 * from a listed vendor, or 3.0 from any vendor) gets quality 1 to 4 by video memory at 1024x768.
 * Every other card gets quality 0 or 1 at 800x600. The quality level then selects the feature
 * switches.
 */
#include "HardwareDefaults.h"

#include <d3d9.h>

#include "Utils/SettingsNode.h"

int ApplyHardwareDefaults(const HardwareFacts& facts, Node& settings)
{
    const auto Set = [&settings](const char* name, int value) { settings.GetValue(name) = Node::Value(value); };
    const unsigned memory = facts.nVideoMemoryMB;
    const int ps = facts.nPixelShader;
    const bool bKnownVendor = facts.dwVendorId == VendorNvidia || facts.dwVendorId == VendorAti;

    int quality = 0;
    // Example: a card of another vendor with pixel shader 2.0 (20) and 512 MB falls to the else
    // branch and gets quality 1 at 800x600.
    if ((bKnownVendor && ps >= 14) || ps >= 30)
    {
        // The comparisons are strict: exactly 256, 128 or 64 MB take the lower level.
        int useDesktop = 0;
        if (memory > 256)
        {
            quality = 4;
            useDesktop = 1;
        }
        else if (memory > 128)
        {
            quality = 3;
            useDesktop = 1;
        }
        else if (memory > 64)
        {
            quality = 2;
        }
        else
        {
            quality = 1;
        }
        Set("UseDesktopRes", useDesktop);
        Set("ModeWidth", 1024);
        Set("ModeHeight", 768);
    }
    else
    {
        quality = ps >= 14 && memory > 64 ? 1 : 0;
        Set("UseDesktopRes", 0);
        Set("ModeWidth", 800);
        Set("ModeHeight", 600);
    }
    Set("GraphicsQuality", quality);
    // Below 16 MB, including 0 for unknown memory, the 16-bit format is chosen.
    Set("ModeFormat", memory < 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
    Set("MusicVolumePercentage", 100);
    Set("SoundsVolumePercentage", 100);
    return quality;
}

QualityFeatures GetQualityFeatures(int quality)
{
    QualityFeatures features;
    features.bFullSizeTextures = quality >= 2;
    features.bLeaves = quality >= 2;
    features.bSunRays = quality >= 2;
    features.bSkybox2048 = quality >= 3;
    return features;
}
