// The scene's occluders: flat quads (geometry objects named "...Occluder...")
// that hide what lies behind them. Per frame each occluder in view becomes a
// volume of five planes whose positive side lies outside what it hides;
// meshes read the volumes in order to skip what they hide. The set switches
// on with its first occluder.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <vector>

class Camera;
class GeomObject;

struct OccluderQuad
{
    // Object space in the occluder list, world space in the volume list.
    D3DXVECTOR3 corners[4] = {};
    GeomObject* object = nullptr;
    D3DXPLANE planes[5] = {};
};

class COccluderManager
{
public:
    COccluderManager() = default;
    COccluderManager(const COccluderManager&) = delete;
    COccluderManager& operator=(const COccluderManager&) = delete;

    // Records the quad of the object's first mesh (the object needs one) and
    // switches the set on.
    void AddOccluder(GeomObject* pObject);
    // Nothing while switched off. Switched on, it takes the camera (may be
    // null) and its eye for the frame's volumes.
    void Update(Camera* pCamera);

    const std::vector<OccluderQuad>& GetOccluders() const { return m_Occluders; }
    const std::vector<OccluderQuad>& GetVolumes() const { return m_Volumes; }
    std::vector<OccluderQuad>& GetVolumes() { return m_Volumes; }
    Camera* GetCamera() const { return m_pCamera; }
    bool IsEnabled() const { return m_bEnabled; }
    bool IsActive() const { return m_bEnabled && m_pCamera; }
    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }

private:
    std::vector<OccluderQuad> m_Occluders;
    std::vector<OccluderQuad> m_Volumes;
    bool m_bEnabled = false;
    D3DXVECTOR3 m_EyePosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    Camera* m_pCamera = nullptr;
};
