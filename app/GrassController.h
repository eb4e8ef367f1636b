// The owner of the woodland's grass: the ground grids the fields stand on
// (one per ground object, loaded from its cache or generated, kept until
// the grass is regenerated) and the generation records read from the
// tuning keys below its name ("Grass").
//
// So far the controller makes no fields of its own: callers create a
// GrassField with it and generate the field from a record.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "GrassGenParams.h"
#include "GrassSurfaceEntry.h"

class GeomObject;
class Scene;
class Surface;
class TuningControl;

class GrassController
{
public:
    // Nothing is owned but the cache; the caps are the device's.
    GrassController(Scene* pScene, const D3DCAPS9* pCaps, TuningControl* pTuning, const std::string& name,
                    int32_t quality, const std::string& ambientKey);
    ~GrassController();
    GrassController(const GrassController&) = delete;
    GrassController& operator=(const GrassController&) = delete;

    // The ground's grid from the cache; made on the first request from the
    // cache file named after the object with ".bin", else cast anew. Later
    // requests get the first grid whatever their counts. Null when it can
    // be neither loaded nor generated.
    Surface* GetSurface(GeomObject* pObject, int32_t widthCells, int32_t heightCells);

    // The generation record of one pair of ground and sample (the sample's
    // number j counts from 1) at a quality, from the keys
    // <name>.Generation.Quality<q>.<ground>_<jj>.* and
    // <name>.Generation.<ground>.Subdivisions.*, created with their defaults
    // where missing; clamped, with its height map loaded when it can be.
    GrassGenParams ReadGenParams(GeomObject* pGround, GeomObject* pSample, int32_t sampleNumber,
                                 const std::string& heightMapName, int32_t quality);
    // A tuning value, the leaf created with the default when it is missing;
    // the leaf is enabled and marked used.
    float ReadKey(const std::string& path, float defaultValue);

    Scene* GetScene() const { return m_pScene; }
    const D3DCAPS9* GetCaps() const { return m_pCaps; }
    TuningControl* GetTuning() const { return m_pTuning; }
    const std::string& GetName() const { return m_Name; }
    int32_t GetQuality() const { return m_nQuality; }
    const std::string& GetAmbientKey() const { return m_AmbientKey; }
    size_t GetCachedSurfaceCount() const { return m_SurfaceCache.size(); }

private:
    TuningControl* m_pTuning;
    int32_t m_nQuality;
    std::string m_Name;
    std::string m_AmbientKey;
    Scene* m_pScene;
    const D3DCAPS9* m_pCaps;
    std::map<GeomObject*, std::unique_ptr<GrassSurfaceEntry>> m_SurfaceCache;
};
