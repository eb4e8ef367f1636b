// The fixture of the product's tests that load packs drawn through the
// effect library: the device tests' fixture, with the library's shaders and
// the normalization cube map released before the device at the end.
#pragma once

#include "../Graphics/GraphicsTest.h"
#include "Effects/NormalizationCubeMap.h"
#include "Engine/EffectManager.h"

class CEffectLibraryTest : public CGraphicsTest
{
protected:
    static void TearDownTestSuite()
    {
        EffectManager::DestroyInstance();
        ReleaseNormalizationCubeMap();
    }
};
