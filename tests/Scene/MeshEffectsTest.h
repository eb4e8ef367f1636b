// A device test whose materials draw through the effects of known passes
// (MeshTestEffects), indexed afresh for each suite.
#pragma once

#include "../Graphics/GraphicsTest.h"
#include "Engine/EffectManager.h"
#include "MeshTestEffects.h"

class CMeshEffectsTest : public CGraphicsTest
{
protected:
    static void SetUpTestSuite()
    {
        EffectManager::DestroyInstance();
        MeshTestEffects::Install("MeshTestEffects");
    }
    // The effects' shaders go before the device.
    static void TearDownTestSuite() { EffectManager::DestroyInstance(); }
};
