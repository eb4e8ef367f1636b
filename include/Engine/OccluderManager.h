// The scene's occluders: per frame, one volume per occluder seen from the
// camera, five planes each whose positive side lies outside the volume the
// occluder hides. Meshes read the volumes in order to skip what they hide.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <vector>

struct OccluderQuad
{
    D3DXPLANE planes[5];
};

class COccluderManager
{
public:
    COccluderManager() = default;
    COccluderManager(const COccluderManager&) = delete;
    COccluderManager& operator=(const COccluderManager&) = delete;

    const std::vector<OccluderQuad>& GetVolumes() const { return m_Volumes; }
    std::vector<OccluderQuad>& GetVolumes() { return m_Volumes; }

private:
    std::vector<OccluderQuad> m_Volumes;
};
