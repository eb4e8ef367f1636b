// The fixture of the material tests: the texture-map fixture (the cache on the
// real device through the counting proxy, images made on the spot, the
// generated packs) plus a folder of test effects placed in front of the
// program's effect library, pack materials built in memory, and a quad drawn
// through every pass of a material.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Graphics/TexMapTestSupport.h"
#include "MaterialMessage.h"

class CMaterialTest : public CTexMapTest
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static ScenePack::Material Message(const std::string& name, const std::vector<TMapEntry>& maps,
                                       const std::string& metadata = std::string())
    {
        return MaterialMessage(name, maps, metadata);
    }
    // A material built from the message over the fixture's images and scene.
    std::unique_ptr<Material> Build(const ScenePack::Material& message);
    std::unique_ptr<Material> Build(const std::string& name, const std::vector<TMapEntry>& maps,
                                    const std::string& metadata = std::string());
    // Adds a flat 8 x 8 image of one colour under the name.
    void AddFlatImage(const std::string& name, D3DCOLOR color);

    // Clears to black, draws a screen-filling quad with two texture sets
    // once per pass of the material and returns the centre pixel.
    uint32_t DrawThrough(Material& material);

    // The variable of the material's technique, or null when the technique
    // does not have it.
    static EffectVariablePtr Variable(Material& material, const std::string& name);

    CImageSet m_Images;
    std::unique_ptr<Scene> m_pScene;
};
