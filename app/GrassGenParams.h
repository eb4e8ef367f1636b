// What a grass field is planted from: the sample and the ground, the grid's
// cell counts, the density, the sub-area grid, the height-map threshold and
// the blade scales, and the grey-scale height map that says where grass
// grows and how tall. The controller fills one record per field from its
// tuning keys; the field keeps a copy of its own.
//
// The record owns its height map (a copy takes a reference of its own) and,
// while the field plants, a lock on its top level. Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <string>

class GeomObject;
class Surface;

class GrassGenParams
{
public:
    // A height map larger than this a side is refused before it is decoded:
    // the texture alone would take gigabytes.
    static const UINT MaxHeightMapSize = 4096;

    GrassGenParams() = default;
    // A copy holds its own reference to the height map, unlocked.
    GrassGenParams(const GrassGenParams& other);
    GrassGenParams& operator=(const GrassGenParams& other);
    ~GrassGenParams();

    // The bounds of values read from keys: at least one sub-area each way,
    // minHeight 0 to 255, totalScale at least 0, maxScaleDelta 0 to 1.
    void Clamp();
    // Checks the record (loading the height map when it has none); the first
    // failed check logs its line and gives false.
    bool Validate();
    // The height map through the main storage, as a lockable 32-bit texture
    // of one level. False, without a line, when it is no image; one line when
    // the file is missing.
    bool LoadHeightMap();
    // The red level (0 to 1) at texture coordinates (u, v) of the locked
    // map; 1 when it is not locked.
    float SampleHeightMap(float u, float v) const;
    // Locks the map's top level; false (unlocked) on any failure.
    bool LockHeightMap();
    void UnlockHeightMap();
    // Unlocks and releases the map.
    void ReleaseHeightMap();

    GeomObject* m_pSample = nullptr;         // the "grass instance", one mesh
    GeomObject* m_pSurfaceObject = nullptr;  // the ground
    Surface* m_pSurface = nullptr;           // not owned; empty asks the controller
    int32_t m_nHeightCells = 0;              // grid cells along Y
    int32_t m_nWidthCells = 0;               // grid cells along X
    float m_fGrassPerCell = 0.0f;
    int32_t m_nHeightSubAreas = 1;
    int32_t m_nWidthSubAreas = 1;
    int32_t m_nMinHeight = 0;                // height-map level below which nothing grows
    float m_fTotalScale = 1.0f;
    float m_fMaxScaleDelta = 0.0f;           // largest random shrink, a fraction
    std::string m_HeightMapName;
    IDirect3DTexture9* m_pHeightMap = nullptr;
    bool m_bLocked = false;
    int32_t m_nPitch = 0;
    const BYTE* m_pBits = nullptr;
    D3DSURFACE_DESC m_LevelDesc = {};
    IDirect3DSurface9* m_pLevel = nullptr;

private:
    void CopyFrom(const GrassGenParams& other);
};
