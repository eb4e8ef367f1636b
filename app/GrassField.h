// A field of grass: copies (blades) of one small sample mesh planted over a
// ground object, all in one vertex and one index buffer. The ground is cut
// into a grid of sub-areas whose blades lie next to each other in the
// buffers, so that each is culled and drawn with one indexed draw. Where
// blades grow and how tall they are comes from a grey-scale height map laid
// over the ground, a budget of blades per grid cell and the program's one
// random generator.
//
//     GrassField field(&controller, pScene, pCaps);
//     field.Generate(params);   // false: the field has nothing to draw
//
// Draws in one generation, in this order: x then y per planting attempt, the
// scale of each blade planted, then the angle of each blade in the order of
// the buffers.
//
// A blade vertex (24 bytes, GrassFVF): position relative to the ground
// object, the sample's u and v, and the blade's scale. Once generated the
// field keeps no copy of its geometry: only the two pooled buffers, the
// sub-areas' rectangles, counts and boxes, and its bounds.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "FogParams.h"
#include "Graphics/BufferManager.h"
#include "GrassBlade.h"
#include "GrassGenParams.h"
#include "GrassSubArea.h"
#include "Utils/Timer.h"

class CDebugInfo;
class CStateManager;
class GrassController;
class Material;
class Scene;
class Surface;

class GrassField
{
public:
    // Position, then one three-component texture coordinate.
    static const DWORD GrassFVF = D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);

    // The caps are the controller's (not owned); they bound the budget.
    GrassField(GrassController* pController, Scene* pScene, const D3DCAPS9* pCaps);
    ~GrassField();
    GrassField(const GrassField&) = delete;
    GrassField& operator=(const GrassField&) = delete;

    // Copies the record, then Init, Build and CreateBuffers, each after the
    // one before succeeded, and in every case ReleaseBuildData. False, with
    // the failing step's lines, when the field has nothing to draw.
    bool Generate(const GrassGenParams& params);

    // Checks the record and the two objects, takes the ground grid and sets
    // up the sample's sizes.
    bool Init();
    // Cuts the budget to the caps, plants the blades into the sub-areas and
    // builds the blades' geometry, sub-area by sub-area.
    bool Build();
    // Puts the geometry into two "GrassArea" parts of the buffer pools.
    bool CreateBuffers();
    // Drops the build's arrays, the sub-areas' blade lists and the height map.
    void ReleaseBuildData();
    // The field's box: the grid widened by half the sample's larger side,
    // from the lowest node to the highest plus the sample's height.
    void ComputeBounds();
    // The first sub-area whose rectangle holds the point (edges included).
    GrassSubArea* FindSubArea(const float (&point)[3]) const;
    // Blade n: the sample turned about Z by a random angle, scaled, set on
    // the blade's foot; its indices follow the blades before it.
    void AddBladeGeometry(const GrassBlade& blade, uint32_t n);
    // Deletes the sub-areas, drops both buffers and frees everything.
    void Release();

    // --- Drawing ------------------------------------------------------------
    // The wave block: the vertex program's c11 to c16, c18 and c19.
    enum EWaveVector
    {
        DistortX,
        DistortY,
        DistortZ,
        WaveDirX,
        WaveDirY,
        WaveSpeed,
        LightingWaveScale,
        LightingScaleBias,
        WaveVectorCount
    };
    void SetWaveVector(EWaveVector which, const D3DXVECTOR4& value) { m_WaveParams[which] = value; }
    const D3DXVECTOR4& GetWaveVector(EWaveVector which) const { return m_WaveParams[which]; }
    void SetAmbient(const D3DXVECTOR4& ambient) { m_Ambient = ambient; }
    const D3DXVECTOR4& GetAmbient() const { return m_Ambient; }
    void SetMaxDrawDistance(float value) { m_fMaxDrawDistance = value; }
    float GetMaxDrawDistance() const { return m_fMaxDrawDistance; }
    void SetFrustumCulling(bool on) { m_bFrustumCulling = on; }
    bool GetFrustumCulling() const { return m_bFrustumCulling; }
    void SetSoftGrass(bool on) { m_bSoftGrass = on; }
    bool IsSoftGrass() const { return m_bSoftGrass; }

    // The ground's distance from the camera, and each sub-area's: that of
    // its nearest corner.
    void UpdateDistances(const D3DXVECTOR3& camera);
    float GetDistance() const { return m_fDistance; }
    // One indexed draw per sub-area nearer than the max draw distance (and,
    // with culling on, inside the frustum): with the wave program of the
    // controller's fog mode, or by the fixed-function pipeline without one.
    void Render();
    // The blades standing still, with the grass vertex format.
    void RenderFixedFunction();
    // The light map on stage 1 and the blending of the two stages.
    void SetLightMapStates();
    // The wave program's constants.
    void SetShaderConstants();
    void DrawSubAreas();
    // Sub-areas drawn by the last Render (each pass counts).
    int32_t GetDrawnSubAreas() const { return m_nDrawnSubAreas; }
    // Outside when, for one of the current frustum planes, every corner lies
    // on or behind it; no corners is outside.
    static bool IsOutsideFrustum(const D3DXVECTOR3* pCorners, size_t count);

    // --- Projected shadows -------------------------------------------------
    // A texture laid over the blades by a matrix from view space to its
    // coordinates (after the division by w). The texture is not held: the
    // caller clears it (null) before releasing it. Null turns the path off.
    void SetProjectionTexture(IDirect3DTexture9* pTexture) { m_pProjectionTexture = pTexture; }
    IDirect3DTexture9* GetProjectionTexture() const { return m_pProjectionTexture; }
    void SetProjectionMatrix(const D3DXMATRIX& matrix) { m_ProjectionMatrix = matrix; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_ProjectionMatrix; }
    // A switch change holds the field back until its next Render.
    void EnableProjectionShadows(bool on);
    void EnableDoublePass(bool on);
    bool IsProjectionShadows() const { return m_bUseProjectionShadows; }
    bool IsDoublePass() const { return m_bUseDoublePass; }
    void SetReady() { m_bReady = true; }
    bool IsReady() const { return m_bReady; }
    bool HaveSwitchesChanged() const { return m_bSwitchesChanged; }
    const FogParams& GetSecondFog() const { return m_SecondFog; }
    // One pass (light map, projection and blade texture in five stages) or
    // two (the plain blades, then multiplied by the darker of light map and
    // projection); fixed function when a program it needs is missing.
    void RenderProjectedShadows();
    void BeginFirstPass();
    void BeginSecondPass();
    void SetFirstPassStates();
    void SetSecondPassStates();
    void SetSinglePassStates();
    // All constants, the projection matrix over c27 to c30, then the program.
    void SetProjectionShaderConstants(IDirect3DVertexShader9* pShader, IDirect3DVertexDeclaration9* pDeclaration);

    // --- Upkeep -------------------------------------------------------------
    // Throws the geometry away and generates it again; false (the field then
    // draws nothing) with the generation's lines.
    bool Recreate(const GrassGenParams& params);
    // Clears the device, format and size state and the ready gate.
    void Reset();
    // Reorders each sub-area's triangles by their mean distance from the eye
    // (world space), within its own range; nothing without geometry.
    void SortTriangles(const D3DXVECTOR3& eye, bool farFirst);
    // The ground's net, the field's box and every sub-area's box.
    void DrawDebug(CDebugInfo& overlay) const;
    void DrawBounds(CDebugInfo& overlay) const;

    // --- What drawing reads -------------------------------------------------
    bool IsGenerated() const { return m_bGenerated; }
    const std::vector<GrassSubArea*>& GetSubAreas() const { return m_SubAreas; }
    const D3DXVECTOR3 (&GetBounds() const)[8] { return m_Bounds; }
    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_pVertexBuffer; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return m_pIndexBuffer; }
    uint32_t GetVertexSize() const { return m_nVertexSize; }
    uint32_t GetVerticesPerSample() const { return m_nVerticesPerSample; }
    uint32_t GetTotalVertices() const { return m_nTotalVertices; }
    uint32_t GetIndicesPerSample() const { return m_nIndicesPerSample; }
    uint32_t GetTrianglesPerSample() const { return m_nTrianglesPerSample; }
    uint32_t GetTotalTriangles() const { return m_nTotalTriangles; }
    D3DFORMAT GetIndexFormat() const { return m_IndexFormat; }
    uint32_t GetIndexSize() const { return m_nIndexSize; }
    Material* GetSampleMaterial() const { return m_pSampleMaterial; }
    Material* GetSurfaceMaterial() const { return m_pSurfaceMaterial; }
    Surface* GetSurface() const { return m_pSurface; }
    const GrassGenParams& GetParams() const { return m_Params; }
    // The blade budget after the caps' cuts, and the planting attempts of
    // the last Build.
    uint32_t GetBudget() const { return m_nBudget; }
    uint32_t GetAttemptCount() const { return m_nAttempts; }
    // The blades planted by the last Build.
    uint32_t GetBladeCount() const { return m_nBladeCount; }

private:
    // N cut to what the caps allow, switching to 32-bit indices where
    // 16-bit ones cannot reach.
    uint32_t CutBudget(uint32_t budget);
    void CreateSubAreas();
    void Plant(uint32_t budget);

    GrassController* m_pController;
    Surface* m_pSurface = nullptr;
    CStateManager* m_pStateManager;
    IDirect3DDevice9* m_pDevice;
    const D3DCAPS9* m_pCaps;
    GrassGenParams m_Params;
    // The wave and lighting parameters of drawing, all zero until it sets them.
    D3DXVECTOR4 m_WaveParams[WaveVectorCount];
    Scene* m_pScene;

    std::vector<uint8_t> m_SampleVertices;
    std::vector<uint8_t> m_Vertices;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    DWORD m_dwSampleFVF = 0;
    DWORD m_dwGrassFVF = GrassFVF;
    uint32_t m_nTrianglesPerSample = 0;
    uint32_t m_nTotalTriangles = 0;
    uint32_t m_nSampleStride = 0;
    uint32_t m_nVertexSize = 0;
    uint32_t m_nVerticesPerSample = 0;
    uint32_t m_nTotalVertices = 0;
    uint32_t m_nSampleVertexBytes = 0;
    uint32_t m_nTotalVertexBytes = 0;

    std::vector<uint8_t> m_SampleIndices;
    std::vector<uint8_t> m_Indices;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    D3DFORMAT m_IndexFormat = D3DFMT_INDEX16;
    uint32_t m_nSourceIndexSize = 2;
    uint32_t m_nIndexSize = 2;
    uint32_t m_nIndicesPerSample = 0;
    uint32_t m_nSampleIndexBytes = 0;
    uint32_t m_nTotalIndexBytes = 0;

    Material* m_pSampleMaterial = nullptr;
    Material* m_pSurfaceMaterial = nullptr;
    bool m_bGenerated = false;
    CLocalTimer m_Timer;
    D3DXVECTOR3 m_Bounds[8];
    std::vector<GrassSubArea*> m_SubAreas;

    uint32_t m_nBudget = 0;
    uint32_t m_nAttempts = 0;
    uint32_t m_nBladeCount = 0;

    D3DXVECTOR3 m_ObjectPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float m_fDistance = 0.0f;
    D3DXVECTOR3 m_CameraPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    bool m_bUseProjectionShadows = false;
    bool m_bUseDoublePass = false;
    FogParams m_Fog = {};
    FogParams m_SecondFog = {};
    float m_fTime = 0.0f;
    bool m_bReady = false;
    bool m_bSwitchesChanged = true;
    bool m_bFrustumCulling = false;
    bool m_bVisible = true;
    int32_t m_nDrawnSubAreas = 0;
    bool m_bSoftGrass = false;
    float m_fMaxDrawDistance = FLT_MAX;
    IDirect3DTexture9* m_pProjectionTexture = nullptr;
    D3DXMATRIX m_ProjectionMatrix = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    D3DXVECTOR4 m_Ambient = D3DXVECTOR4(0.25f, 0.25f, 0.25f, 1.0f);
};
