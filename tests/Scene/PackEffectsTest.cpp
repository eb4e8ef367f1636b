// Every material of the generated packs finds its effect in the effect
// library: the names of its present map slots, as a material lists them, pick
// a "Basic.*" effect whose first technique has passes and leaves the vertex
// shader to the object (the leaves and the grass set their own).
#include <string>
#include <vector>

#include "Engine/EffectManager.h"
#include "ScenePackTestSupport.h"
#include "Scene/ScenePackData.h"
#include "TestSupport/GTest.h"
#include "Utils/MetaStorage.h"

using namespace ScenePackTest;

namespace
{
// The present slots' names in slot order; a combined diffuse-and-alpha map
// (and an alpha map merged into the diffuse one) counts as "Diffuse".
std::vector<std::string> PresentSlotNames(const ScenePack::Material& material)
{
    static const char* const s_Slots[] = {"Diffuse",     "Diffuse2", "Diffuse3", "Bump",         "Environment",
                                          "Alpha",       "Light",    "Diffuse",  "EnvironmentAlpha"};
    static const char* const s_Kinds[] = {"Diffuse",     "Diffuse2", "Diffuse3", "Bump",         "Environment",
                                          "Alpha",       "Light",    "DiffuseAlpha", "EnvAlpha"};
    bool present[9] = {};
    int diffuseAddress = 0;
    for (const ScenePack::TextureMap& map : material.texturemap())
    {
        for (int kind = 0; kind < 9; ++kind)
        {
            if (map.typename_() != s_Kinds[kind] || map.texture_size() == 0)
                continue;
            if (kind == 0)
                diffuseAddress = map.addressmodes();
            if (kind == 5 && present[0] && (diffuseAddress & 2))
            {
                present[0] = false;
                present[7] = true;
            }
            else
                present[kind] = true;
        }
    }
    std::vector<std::string> names;
    for (int slot = 0; slot < 9; ++slot)
    {
        if (present[slot])
            names.push_back(s_Slots[slot]);
    }
    return names;
}
}  // namespace

TEST(PackEffectsTest, EveryMaterialOfTheShippedPacksFindsAnEffect)
{
    EffectManager* pManager = EffectManager::GetInstance(Storage::GetMainStorage());
    size_t materials = 0;
    for (const char* name : {"tarnholm.SSS", "Skybox2048.sss", "Skybox1024.sss"})
    {
        for (const ScenePack::Material& material : ResourcePack(name).material())
        {
            SCOPED_TRACE(std::string(name) + " " + material.name());
            ++materials;
            const std::vector<std::string> maps = PresentSlotNames(material);
            Effect* pEffect = pManager->FindEffect(maps, "Basic.*");
            ASSERT_NE(pEffect, nullptr);
            ASSERT_GT(pEffect->GetTechniqueCount(), 0u);
            const Technique& technique = pEffect->GetTechnique(0);
            ASSERT_GT(technique.GetPassCount(), 0u);
            for (uint32_t pass = 0; pass < technique.GetPassCount(); ++pass)
                EXPECT_TRUE(technique.GetPass(pass).GetVertexShaders().empty()) << pEffect->GetName();
        }
    }
    EXPECT_GT(materials, 0u);
    EffectManager::DestroyInstance();
}
