// Small packs for the scene tests: objects, lights and cameras built in
// memory and written to the test's working folder, which the main storage
// serves after the resources.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <string>
#include <vector>

#include "ScenePackTestSupport.h"
#include "Scene/Scene.pb.h"

namespace SceneTest
{
// Identity, or translated by (x, y, z), as the only matrix frame.
void SetObject(ScenePack::ObjectProperties* pObject, const std::string& name, const std::string& parent,
               float x = 0.0f, float y = 0.0f, float z = 0.0f);
// A geometry object with `meshes` squares (side 2 around its origin, facing
// +z) in one frame, drawn with the material.
ScenePack::GeomObject* AddGeom(ScenePack::Scene* pPack, const std::string& name, const std::string& parent,
                               int meshes, const std::string& material = "Bark");
// One square mesh into a frame, its corners moved by `lift` along z.
ScenePack::Mesh* AddSquare(ScenePack::MeshFrame* pFrame, const std::string& material, float lift = 0.0f);
ScenePack::Light* AddLight(ScenePack::Scene* pPack, const std::string& name, const std::string& parent,
                           float range = 100.0f);
ScenePack::Camera* AddCamera(ScenePack::Scene* pPack, const std::string& name, const std::string& parent);
// A material without maps.
ScenePack::Material* AddPlainMaterial(ScenePack::Scene* pPack, const std::string& name);
// Writes the bytes as a file of the working folder, and makes sure the main
// storage asks that folder.
void WritePack(const std::string& fileName, const std::string& bytes);
void WritePack(const std::string& fileName, const ScenePack::Scene& pack);
}  // namespace SceneTest
