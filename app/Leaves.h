// One crown of swaying leaves: a geometry object taken out of its scene's
// drawing and drawn by this part with an animated leaf vertex program. The
// sway is four travelling sine waves per vertex, scaled by a wind strength
// that drifts with gradient noise; the shading follows the waves. Made and
// owned by a LeavesSet; window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <string>
#include <vector>

#include "Engine/RenderQueue.h"
#include "Utils/Timer.h"

class CStateManager;
class GeomObject;
class LeavesSet;
class Scene;

class Leaves : public RenderQueueObject, public RenderQueueObjectPart
{
public:
    // Blended parts draw in this class, after the opaque ones (100000).
    static constexpr int32_t RenderOrder = 200000;

    explicit Leaves(LeavesSet* pSet);
    ~Leaves() override;
    Leaves(const Leaves&) = delete;
    Leaves& operator=(const Leaves&) = delete;

    // Takes the object over (it must have meshes): the shaders given (either
    // may be null), the fixed-function vertex set-up off on every mesh of
    // the leaf layout while a shader exists. A mesh of another layout is
    // drawn in its own format, told once here. The caller takes the object
    // out of the scene's drawing.
    void Init(Scene* pScene, GeomObject* pObject, IDirect3DVertexDeclaration9* pDeclaration,
              IDirect3DVertexShader9* pShader);
    // The programs of a fog mode (null: none); each held by one reference.
    void SetShaders(IDirect3DVertexDeclaration9* pDeclaration, IDirect3DVertexShader9* pShader);
    void SetProjectedShaders(IDirect3DVertexDeclaration9* pDeclaration, IDirect3DVertexShader9* pShader);

    // ---- Render queue --------------------------------------------------------
    int GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(int) override { return this; }
    // Draws the object's meshes through the chosen path; nothing while no
    // mesh is in the view frustum.
    void Render() override;
    // -(distance from the scene's current camera to the object): the
    // farthest sorts first. Unchanged without a camera.
    void UpdateSortKey() override;

    // The wind of this moment: the distortion rows scaled by
    // MinScale + noise x (MaxScale - MinScale).
    void UpdateWind();
    // The vertex-program constants (27 registers, lit; 25 unlit), the
    // program and the blend and alpha-test states of the leaves. The time
    // is UpdateWind's.
    void SetShaderConstants();
    // The projected-shadow program's constants (27 registers).
    void SetProjectedShadowConstants();
    // The material-effect path: the wave values into each material's effect.
    void SetEffectVariables();

    // ---- Parameters ------------------------------------------------------------
    void SetWaveDistortX(const D3DXVECTOR4& v) { m_WaveDistortX = v; }
    void SetWaveDistortY(const D3DXVECTOR4& v) { m_WaveDistortY = v; }
    void SetWaveDistortZ(const D3DXVECTOR4& v) { m_WaveDistortZ = v; }
    void SetWaveDirX(const D3DXVECTOR4& v) { m_WaveDirX = v; }
    void SetWaveDirY(const D3DXVECTOR4& v) { m_WaveDirY = v; }
    void SetWaveSpeed(const D3DXVECTOR4& v) { m_WaveSpeed = v; }
    void SetLightingWaveScale(const D3DXVECTOR4& v) { m_LightingWaveScale = v; }
    void SetLightingScaleBias(const D3DXVECTOR4& v) { m_LightingScaleBias = v; }
    void SetAmbient(const D3DXVECTOR4& v) { m_Ambient = v; }
    void SetWaveFrequency(float f) { m_fWaveFrequency = f; }
    void SetWindMaxScale(float f) { m_fWindMaxScale = f; }
    void SetWindMinScale(float f) { m_fWindMinScale = f; }
    void SetWindChangeFrequency(float f) { m_fWindChangeFrequency = f; }
    // x into every component of the X row, y of the Y row, z of the Z row.
    void SetWaveDistort(float x, float y, float z);
    void SetShadowMatrix(const D3DXMATRIX& m) { m_ShadowMatrix = m; }
    void SetProjectedShadows(bool on) { m_bProjectedShadows = on; }
    void SetUseMaterialEffect(bool on) { m_bUseMaterialEffect = on; }
    void SetLighting(bool on)
    {
        m_bLighting = on;
        m_bChanged = true;
    }

    bool GetLighting() const { return m_bLighting; }
    bool GetUseMaterialEffect() const { return m_bUseMaterialEffect; }
    GeomObject* GetObject() const { return m_pObject; }
    const std::string& GetName() const { return m_strName; }
    const D3DXVECTOR4& GetScaledDistortX() const { return m_ScaledDistort[0]; }
    const D3DXVECTOR4& GetScaledDistortY() const { return m_ScaledDistort[1]; }
    const D3DXVECTOR4& GetScaledDistortZ() const { return m_ScaledDistort[2]; }
    IDirect3DVertexShader9* GetShader() const { return m_pShader; }
    IDirect3DVertexDeclaration9* GetDeclaration() const { return m_pDeclaration; }
    IDirect3DVertexShader9* GetProjectedShader() const { return m_pProjectedShader; }
    bool IsInitialised() const { return m_bInitialised; }
    // Whether mesh i is drawn by the leaf program (it has the leaf layout).
    bool MeshTakesProgram(int i) const { return i >= 0 && i < static_cast<int>(m_MeshFits.size()) && m_MeshFits[i]; }
    CLocalTimer& GetTimer() { return m_Timer; }

private:
    // The registers shared by the two programs, c0-c25.
    void FillCommonConstants(D3DXVECTOR4 (&c)[30]);

    LeavesSet* m_pSet;
    CStateManager* m_pStates;
    IDirect3DDevice9* m_pDevice;
    bool m_bInitialised;
    IDirect3DVertexDeclaration9* m_pDeclaration;
    IDirect3DVertexShader9* m_pShader;
    CLocalTimer m_Timer;
    Scene* m_pScene;
    GeomObject* m_pObject;
    D3DXVECTOR4 m_WaveDistortX, m_WaveDistortY, m_WaveDistortZ;
    D3DXVECTOR4 m_WaveDirX, m_WaveDirY, m_WaveSpeed;
    D3DXVECTOR4 m_LightingWaveScale, m_LightingScaleBias;
    std::string m_strName;
    bool m_bChanged;
    bool m_bReady;
    float m_fWaveFrequency;
    float m_fWindMaxScale;
    float m_fWindMinScale;
    float m_fWindChangeFrequency;
    // The animation clock's time at the last UpdateWind.
    double m_dTime;
    D3DXVECTOR4 m_ScaledDistort[3];
    D3DXMATRIX m_ShadowMatrix;
    IDirect3DVertexDeclaration9* m_pProjectedDeclaration;
    IDirect3DVertexShader9* m_pProjectedShader;
    bool m_bProjectedShadows;
    D3DXVECTOR4 m_Ambient;
    bool m_bLighting;
    bool m_bUseMaterialEffect;
    // Per mesh: true when it has the leaf vertex layout.
    std::vector<bool> m_MeshFits;
};
