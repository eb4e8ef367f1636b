// Effects with known passes, for drawing meshes through real materials: one
// folder of effect files placed in front of the main storage, and the map
// slots that make a material choose each of them.
#pragma once

#include <windows.h>

#include <string>

#include "Engine/Material.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"
#include "Utils/Win32File.h"

namespace MeshTestEffects
{
inline std::string PlainPasses(int count)
{
    std::string passes;
    for (int i = 0; i < count; ++i)
        passes += "<Pass><RenderState State=\"Lighting\" Value=\"FALSE\"/></Pass>";
    return passes;
}

// A pass whose vertex declaration reads tangent frames from stream 1 (the
// usage flags take the semantic names exactly as "Tangent" is written).
inline std::string TangentPass()
{
    return "<Pass><VertexShader><Declaration><Stream>"
           "<Register Type=\"FLOAT3\" Number=\"0\" Semantics=\"Position\"/>"
           "<Register Type=\"FLOAT3\" Number=\"1\" Semantics=\"Normal\"/>"
           "<Register Type=\"FLOAT2\" Number=\"4\" Semantics=\"TexCoord\"/></Stream><Stream>"
           "<Register Type=\"FLOAT3\" Number=\"2\" Semantics=\"Tangent\"/>"
           "<Register Type=\"FLOAT3\" Number=\"3\" Semantics=\"Binormal\"/></Stream></Declaration>"
           "<Code><![CDATA[\nvs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0\n]]></Code></VertexShader></Pass>";
}

inline std::string EffectText(const char* name, const char* conditions, const std::string& passes,
                              const char* technique = "Mesh")
{
    return std::string("<Effect><Name>") + name + "</Name><Condition>" + conditions + "</Condition><Technique><Name>" +
           technique + "</Name>" + passes + "</Technique></Effect>";
}

// Writes the effects into `folder` (made when missing) and puts the folder
// in front of the main storage, once per process. Call it before the effect
// manager indexes.
inline void Install(const std::string& folder)
{
    static Storage::CDiskStorage* s_pFolder = nullptr;
    if (s_pFolder)
        return;
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::pair<const char*, std::string> files[] = {
        {"MESH0.XML", EffectText("BasicMesh0", "<Texture>Diffuse</Texture><Texture>Diffuse2</Texture>"
                                               "<Texture>Diffuse3</Texture>", PlainPasses(0))},
        {"MESH1.XML", EffectText("BasicMesh1", "<Texture>Diffuse3</Texture>", PlainPasses(1))},
        {"MESH2.XML", EffectText("BasicMesh2", "<Texture>Diffuse2</Texture><Texture>Diffuse3</Texture>",
                                 PlainPasses(2))},
        {"MESH4.XML", EffectText("BasicMesh4", "<Texture>Diffuse</Texture><Texture>Diffuse3</Texture>",
                                 PlainPasses(4))},
        {"MESHTANGENTS.XML", EffectText("BasicMeshTangents", "<Texture>Diffuse3</Texture><Texture>Light</Texture>",
                                        TangentPass() + TangentPass())},
        // One pass per light: a material drawing it is in omni mode.
        {"MESHOMNI.XML", EffectText("BasicMeshOmni", "<Texture>Diffuse2</Texture><Texture>Diffuse3</Texture>"
                                                     "<Texture>Light</Texture>", PlainPasses(1), "OmniPass")},
    };
    for (const auto& file : files)
    {
        CWin32File out;
        const std::string path = folder + "\\" + file.first;
        if (out.Create(path.c_str()))
            out.Write(file.second.data(), static_cast<uint32_t>(file.second.size()));
    }
    s_pFolder = new Storage::CDiskStorage(folder.c_str());
    Storage::GetMainStorage()->AddStorage(s_pFolder, true);
}

// Makes the material choose the effect of `passes` plain passes (0, 1, 2 or
// 4), or with `tangents` the one of two passes that read tangent frames.
inline void Choose(Material& material, int passes, bool tangents)
{
    MaterialEffect& effect = material.GetMaterialEffect();
    for (int slot = 0; slot < MaterialEffect::SlotCount; ++slot)
        effect.SetSlotPresent(slot, false);
    effect.SetSlotPresent(MaterialEffect::SLOT_DIFFUSE3, true);
    if (tangents)
        effect.SetSlotPresent(MaterialEffect::SLOT_LIGHT, true);
    else if (passes == 0)
    {
        effect.SetSlotPresent(MaterialEffect::SLOT_DIFFUSE, true);
        effect.SetSlotPresent(MaterialEffect::SLOT_DIFFUSE2, true);
    }
    else if (passes == 2)
        effect.SetSlotPresent(MaterialEffect::SLOT_DIFFUSE2, true);
    else if (passes == 4)
        effect.SetSlotPresent(MaterialEffect::SLOT_DIFFUSE, true);
    material.MarkDirty();
}

// Makes the material choose the one-pass "OmniPass" effect.
inline void ChooseOmni(Material& material)
{
    Choose(material, 2, false);
    material.GetMaterialEffect().SetSlotPresent(MaterialEffect::SLOT_LIGHT, true);
}
}  // namespace MeshTestEffects
