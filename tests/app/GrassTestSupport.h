// What the grass tests plant with: grass samples built in memory and grey
// height maps as lossless images (D3DX reads them by their content, so they
// may carry the ".jpg" names the grass asks for).
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "../Graphics/GraphicsTest.h"
#include "Utils/DiskStorage.h"
#include "Utils/TuningControl.h"

class GeomObject;
class Scene;

namespace GrassTest
{
// Three upright cards of the given width and height crossed about the Z
// axis through the origin (12 vertices, 6 triangles; the vertices' mean lies
// on the axis), in `meshCount` meshes of material "Sample"; with empty, one
// mesh without vertices or triangles.
GeomObject* AddSample(Scene& scene, const std::string& name, float width, float height, int meshCount = 1,
                      bool empty = false);

// A 24-bit bitmap whose pixel (x, y) (y = 0 the top row) has the grey level
// given.
std::string GreyBitmap(int width, int height, const std::function<uint8_t(int x, int y)>& level);

// The grass tests' fixture: the device through the cache, a scene on it, a
// clean folder at the front of the main storage for maps and caches, a
// tuning tree and the device's caps.
class CGrassTest : public CGraphicsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A grey map (see GreyBitmap) in the folder.
    void WriteMap(const std::string& name, int width, int height, const std::function<uint8_t(int x, int y)>& level);

    std::string m_Folder;
    std::unique_ptr<Storage::CDiskStorage> m_pStorage;
    std::unique_ptr<Scene> m_pScene;
    TuningControl m_Tuning;
    D3DCAPS9 m_Caps = {};
};
}  // namespace GrassTest
