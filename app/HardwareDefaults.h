// The woodland's defaults chosen by the graphics hardware, and the feature
// switches that a graphics quality level turns on. Pure rules: the product's
// class gathers the facts and applies the results.
#pragma once

#include <windows.h>

class Node;

// What the defaults look at.
struct HardwareFacts
{
    unsigned nVideoMemoryMB;  // 0 when not known
    int nPixelShader;         // 10 x major + minor: 2.0 gives 20
    DWORD dwVendorId;         // PCI vendor of the current adapter; 0 when none
};

const DWORD VendorNvidia = 0x10DE;
const DWORD VendorAti = 0x1002;

// Writes GraphicsQuality (0 to 4), UseDesktopRes, ModeWidth, ModeHeight,
// ModeFormat and the two volumes into the settings tree as integers.
// Returns the quality level chosen.
int ApplyHardwareDefaults(const HardwareFacts& facts, Node& settings);

// What a GraphicsQuality level switches on; levels outside 0 to 4 act
// through the same comparisons (above 4 as 4, below 0 as 0).
struct QualityFeatures
{
    bool bFullSizeTextures;
    bool bLeaves;
    bool bSunRays;
    bool bSkybox2048;
};
QualityFeatures GetQualityFeatures(int quality);
