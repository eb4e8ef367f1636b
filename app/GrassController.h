// The owner of the woodland's grass. It finds the grass grounds
// ("Grass_Surface01", ...) and samples ("Grass_Sample01", ...) of the scene,
// hides the grounds not to be shown, takes the samples out of the scene's
// drawing and makes one GrassField for every enabled pair of ground and
// sample at the graphics quality, from the tuning keys below its name
// ("Grass"). It keeps the ground grids the fields stand on (one per ground
// object, loaded from its cache or generated, kept until the grass is
// regenerated), the fog the frame hands it, and the wave vertex program and
// declaration all fields draw with.
//
//     GrassController grass(pScene, &caps, &tuning, "Grass", quality, "Ambient.Grass");
//     grass.SetFog(fog);                   // every frame, then per field:
//     field->UpdateDistances(camera); ...  // sort GetFields() far to near, Render each
//
// The shader and the declaration are device resources: they are let go
// before a device reset and made again at their next use. Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FogParams.h"
#include "Graphics/DeviceObject.h"
#include "GrassGenParams.h"
#include "GrassSurfaceEntry.h"

class CDebugInfo;
class GeomObject;
class GrassField;
class Scene;
class Surface;
class TuningControl;

class GrassController : public CDeviceObject
{
public:
    // The three wave programs, by fog mode.
    static const char* const LinearShaderFile;
    static const char* const ExpShaderFile;
    static const char* const Exp2ShaderFile;
    // The three projected-shadow programs, by fog mode.
    static const char* const ShadowLinearShaderFile;
    static const char* const ShadowExpShaderFile;
    static const char* const ShadowExp2ShaderFile;

    // Stores the arguments (none owned; the caps are the device's), makes
    // the fields of the quality and binds the rendering keys.
    GrassController(Scene* pScene, const D3DCAPS9* pCaps, TuningControl* pTuning, const std::string& name,
                    int32_t quality, const std::string& ambientKey);
    // Deletes the fields and the cached grids; the scene's objects stay.
    ~GrassController() override;
    GrassController(const GrassController&) = delete;
    GrassController& operator=(const GrassController&) = delete;

    // ---- Generation ------------------------------------------------------

    // Finds the grounds and samples (first call only), then makes the field
    // of every enabled pair at the quality.
    void CreateGrass(int32_t quality);
    // The five per-quality keys of a pair ("Grass_Surface01_01") for the
    // qualities 0 to 4, created with their defaults where missing.
    void EnsureQualityKeys(const std::string& suffix);
    // One field of a pair; nothing above quality 4; a field that fails to
    // generate is dropped.
    void AddGrass(GeomObject* pGround, GeomObject* pSample, int32_t sampleNumber, const std::string& heightMapName,
                  int32_t quality);
    // Drops the fields and grids and makes them again at the quality (the
    // object lists stay), then hands the new fields the current rendering
    // values.
    void Regenerate(int32_t quality);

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

    // ---- Drawing ---------------------------------------------------------

    // The frame's fog; a new mode drops the wave program, so that the next
    // draw loads the one of that mode.
    void SetFog(const FogParams& fog);
    const FogParams& GetFog() const { return m_Fog; }
    // A second fog record that every field copies at its next draw; nothing
    // is compared or dropped.
    void SetSecondFog(const FogParams& fog) { m_SecondFog = fog; }
    const FogParams& GetSecondFog() const { return m_SecondFog; }
    // The wave program of the fog mode, loaded at the first call after a
    // change; null without vertex shaders or when it cannot be loaded (tried
    // again at the next call).
    IDirect3DVertexShader9* GetVertexShader();
    // A program of the main storage; null without vertex shaders (silently)
    // or with one line when it cannot be opened, assembled or created. Each
    // file's line is written once until that file loads.
    IDirect3DVertexShader9* LoadVertexShader(const std::string& fileName);
    // The projected-shadow program of the fog mode, loaded when there is
    // none (tried again at the next call).
    IDirect3DVertexShader9* GetShadowVertexShader();
    IDirect3DVertexShader9* LoadShadowVertexShader();
    // Position and one three-component texture coordinate; null with a line
    // when it cannot be made (tried again at the next call).
    IDirect3DVertexDeclaration9* GetVertexDeclaration();
    // Binds the rendering keys; each callback runs at once.
    void RegisterRenderKeys();
    void InvalidateDeviceResources() override;

    // The rendering keys' setters, each for every field.
    void SetWaveDistort(float x, float y, float z);
    void SetWaveDirX(const D3DXVECTOR4& value);
    void SetWaveDirY(const D3DXVECTOR4& value);
    void SetWaveSpeed(const D3DXVECTOR4& value);
    void SetLightingWaveScale(const D3DXVECTOR4& value);
    void SetLightingScaleBias(const D3DXVECTOR4& value);
    void SetAmbient(float r, float g, float b);
    void SetMaxDrawDistance(float value);
    void SetFrustumCulling(float value);
    // The projected-shadow switches of every field; the key callbacks turn
    // them on above 0.5.
    void EnableProjectionShadows(bool on);
    void EnableDoublePass(bool on);
    void SetProjectionShadows(float value) { EnableProjectionShadows(value > 0.5f); }
    void SetDoublePass(float value) { EnableDoublePass(value > 0.5f); }

    // ---- Upkeep ----------------------------------------------------------

    // Qualities 1 to 3 of a pair ("Grass_Surface01_01"): GrassPerCell
    // evenly between qualities 0 and 4, the other keys quality 0's. Only the
    // tuning values change; no callback runs.
    void InterpolateQualityKeys(const std::string& suffix);
    // The same for every enabled pair.
    void InterpolateAllQualityKeys();
    // Every field's triangles by their distance from the eye.
    void SortTriangles(const D3DXVECTOR3& eye, bool farFirst);
    // The first field, in the current order, on the ground of that exact name.
    GrassField* FindField(const std::string& groundName) const;
    int32_t GetFieldCount() const { return static_cast<int32_t>(m_Fields.size()); }
    // Alpha blending of every field's blades, from its next draw.
    void EnableSoftGrass(bool on);
    // Per field its net and boxes, and one line of text with the sub-areas
    // it drew (after the frame's Render); the overlay is the program's one
    // unless given.
    void DrawDebug();
    void DrawDebug(CDebugInfo& overlay) const;

    // ---- What the frame and the tests read -------------------------------
    // Owned, in the order of the last sort.
    std::vector<GrassField*>& GetFields() { return m_Fields; }
    const std::vector<GeomObject*>& GetGroundObjects() const { return m_Surfaces; }
    const std::vector<GeomObject*>& GetSamples() const { return m_Samples; }
    Scene* GetScene() const { return m_pScene; }
    const D3DCAPS9* GetCaps() const { return m_pCaps; }
    TuningControl* GetTuning() const { return m_pTuning; }
    const std::string& GetName() const { return m_Name; }
    int32_t GetQuality() const { return m_nQuality; }
    const std::string& GetAmbientKey() const { return m_AmbientKey; }
    size_t GetCachedSurfaceCount() const { return m_SurfaceCache.size(); }

private:
    void DestroyFields();
    // Every object "<prefix>01", "<prefix>02", ... up to the first gap.
    std::vector<GeomObject*> FindNumbered(const char* format) const;
    void ReportShaderFailure(const std::string& fileName, const std::string& line);

    TuningControl* m_pTuning;
    int32_t m_nQuality;
    std::string m_Name;
    std::string m_AmbientKey;
    Scene* m_pScene;
    FogParams m_Fog = {};
    FogParams m_SecondFog = {};
    const D3DCAPS9* m_pCaps;
    std::vector<GrassField*> m_Fields;
    IDirect3DVertexShader9* m_pVertexShader = nullptr;
    IDirect3DVertexShader9* m_pShadowVertexShader = nullptr;
    IDirect3DVertexDeclaration9* m_pVertexDeclaration = nullptr;
    std::map<GeomObject*, std::unique_ptr<GrassSurfaceEntry>> m_SurfaceCache;
    std::vector<GeomObject*> m_Surfaces;
    std::vector<GeomObject*> m_Samples;
    // The files whose failure has been told since they last loaded.
    std::set<std::string> m_ReportedShaders;
    bool m_bDeclarationReported = false;
};

// The drawing order: a before b when a lies farther from the camera.
bool GrassFieldFartherFirst(const GrassField* a, const GrassField* b);
