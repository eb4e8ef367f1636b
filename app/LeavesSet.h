// The swaying leaves of one scene: one Leaves per crown object named by
// "Leaves.txt", the fog they share, and the six leaf vertex programs (lit or
// unlit, and projected-shadow, per fog mode) made once and shared by every
// Leaves. Owns its Leaves and the programs, which must go before the device;
// the objects stay the scene's. Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <string>
#include <vector>

#include "FogParams.h"
#include "LeavesSection.h"

class Leaves;
class Scene;
class TuningControl;

class LeavesSet
{
public:
    // An empty set: no tuning, no sections, lighting on, material effect off.
    explicit LeavesSet(Scene* pScene);
    // Loads the sections of the file and, with a tuning tree, binds every
    // object's keys below prefix + "." + section.
    LeavesSet(Scene* pScene, TuningControl* pTuning, const std::string& prefix, const std::string& fileName);
    ~LeavesSet();
    LeavesSet(const LeavesSet&) = delete;
    LeavesSet& operator=(const LeavesSet&) = delete;

    // Reads the file's sections and adds the leaves of every object in them.
    void LoadSections(const std::string& fileName);
    // A Leaves for the scene's geometry object of that name, which then
    // leaves the scene's registry and drawing (the scene still deletes it);
    // null with log lines when there is no such object or it has no mesh.
    Leaves* AddLeaves(const std::string& name);
    // Keeps the record and gives every Leaves the programs of its mode (made
    // on first need; a failed one is tried again at the next call), or, on
    // the material-effect path, the object's fog overrides.
    void SetFog(const FogParams& fog);
    const FogParams& GetFog() const { return m_Fog; }

    // Binds the keys of the object's Leaves below prefix + "." + section,
    // creating missing keys with their defaults; nothing without a tuning
    // tree or without Leaves of that name.
    void RegisterTuning(const std::string& section, const std::string& objectName);
    void RegisterAllTuning();

    Leaves* FindLeaves(const std::string& name) const;
    int GetLeavesCount() const { return static_cast<int>(m_Leaves.size()); }
    Leaves* GetLeaves(int index) const;
    const std::vector<LeavesSection>& GetSections() const { return m_Sections; }

    void SetWaveFrequency(float frequency);
    void SetLighting(bool on);
    void SetUseMaterialEffect(bool on);
    bool GetLighting() const { return m_bLighting; }

    // Refreshes every sort key, orders the Leaves farthest first (in a draw
    // list of its own: the creation order stays) and draws them. The caller
    // opens the blended state frame.
    void Render();
    // The order of the last Render.
    const std::vector<Leaves*>& GetDrawOrder() const { return m_DrawOrder; }

    // One fog mode's pair of programs.
    struct ShaderPair
    {
        IDirect3DVertexDeclaration9* pDeclaration = nullptr;
        IDirect3DVertexShader9* pShader = nullptr;
    };
    // 0 linear (and any unknown mode), 1 exp, 2 exp2; projected adds 3.
    static int PairIndex(int fogMode, bool projected);
    // The file of a mode: "Leaves" ["NoLighting"] or "LeavesProjShadows",
    // then "FogExp.vsh", "FogExp2.vsh" or "FogLinear.vsh".
    static std::string ShaderFileName(int fogMode, bool lighting, bool projected);
    const ShaderPair& GetPair(int index) const { return m_Pairs[index]; }

private:
    // The pair of the mode, made now when it is still empty.
    const ShaderPair& MakePair(int fogMode, bool lighting, bool projected);

    TuningControl* m_pTuning;
    std::string m_strPrefix;
    Scene* m_pScene;
    FogParams m_Fog;
    std::vector<Leaves*> m_Leaves;
    ShaderPair m_Pairs[6];
    std::vector<LeavesSection> m_Sections;
    bool m_bLighting;
    bool m_bUseMaterialEffect;
    std::vector<Leaves*> m_DrawOrder;
};
