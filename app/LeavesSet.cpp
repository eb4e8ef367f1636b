/*
 * Owns a scene's leaf crowns and the vertex programs they share. Construction reads the sections,
 * makes one Leaves per listed object (taking the object out of the scene's drawing) and, given a
 * tuning tree, binds each crown's parameters to named values. SetFog picks the programs for the
 * fog mode, loading a pair on first use. Render sorts the crowns far to near by camera distance
 * and draws them. The destructor removes the tuning callbacks before deleting the crowns, then
 * releases the programs.
 */
#include "LeavesSet.h"

#include <algorithm>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Leaves.h"
#include "LeavesShader.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

LeavesSet::LeavesSet(Scene* pScene)
    : m_pTuning(nullptr), m_pScene(pScene), m_Fog(), m_bLighting(true), m_bUseMaterialEffect(false)
{
}

LeavesSet::LeavesSet(Scene* pScene, TuningControl* pTuning, const std::string& prefix, const std::string& fileName)
    : m_pTuning(pTuning), m_strPrefix(prefix), m_pScene(pScene), m_Fog(), m_bLighting(true), m_bUseMaterialEffect(false)
{
    LoadSections(fileName);
    if (m_pTuning)
        RegisterAllTuning();
}

LeavesSet::~LeavesSet()
{
    // The tuning tree may outlive the set: no callback may reach a Leaves gone.
    if (m_pTuning && !m_strPrefix.empty())
    {
        // Escapes regular-expression metacharacters so the prefix matches literally: prefix
        // "Leaves.A" becomes the pattern "Leaves\.A\..*".
        std::string escaped;
        for (char ch : m_strPrefix)
        {
            if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos)
                escaped += '\\';
            escaped += ch;
        }
        m_pTuning->RemoveCallbacks(escaped + "\\..*");
        // Ambient keys are named by object rather than by prefix, so a separate pattern covering
        // every object's ambient keys removes them.
        m_pTuning->RemoveCallbacks("Ambient\\.Leaves\\..*");
    }
    // The crowns are deleted before the programs they refer to are released here.
    for (Leaves* pLeaves : m_Leaves)
        delete pLeaves;
    m_Leaves.clear();
    for (ShaderPair& pair : m_Pairs)
    {
        ReleaseAndClear(pair.pShader);
        ReleaseAndClear(pair.pDeclaration);
    }
}

void LeavesSet::LoadSections(const std::string& fileName)
{
    const std::vector<LeavesSection> sections = LoadLeavesSections(*m_pScene, fileName);
    // Sections are appended, not replaced, so a second file adds to the list RegisterAllTuning
    // walks.
    m_Sections.insert(m_Sections.end(), sections.begin(), sections.end());
    for (const LeavesSection& section : sections)
        for (const GeomObject* pObject : section.m_Objects)
            AddLeaves(pObject->GetName());
}

Leaves* LeavesSet::AddLeaves(const std::string& name)
{
    GeomObject* pObject = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!pObject)
    {
        CLog::Printf(&g_Log, "Error while adding leaves. No object with name \"%s\"\n", name.c_str());
        return nullptr;
    }
    Leaves* pLeaves = new Leaves(this);
    // Checked before Init, which needs meshes; on this path the new crown is deleted again.
    if (pObject->GetMeshCount() == 0)
    {
        CLog::Printf(&g_Log, "Error while initializing leaves. Leaves object contain 0 meshes. \n");
        CLog::Printf(&g_Log, "Error while adding leaves. Failed to init leaves based on object \"%s\"\n", name.c_str());
        delete pLeaves;
        return nullptr;
    }
    // A new crown starts with the linear-fog programs whatever fog is stored; these may be null
    // until a SetFog has loaded them.
    const ShaderPair& linear = m_Pairs[PairIndex(D3DFOG_LINEAR, false)];
    pLeaves->Init(m_pScene, pObject, linear.pDeclaration, linear.pShader);
    // Only the Leaves draws it from now on; the scene still deletes it.
    m_pScene->RemoveObject(pObject);
    m_pScene->KeepUnregistered(pObject);
    m_Leaves.push_back(pLeaves);
    const ShaderPair& projected = m_Pairs[PairIndex(D3DFOG_LINEAR, true)];
    pLeaves->SetProjectedShaders(projected.pDeclaration, projected.pShader);
    // SetLighting also marks the crown changed, so it becomes ready on its first visible frame.
    pLeaves->SetLighting(m_bLighting);
    pLeaves->SetUseMaterialEffect(m_bUseMaterialEffect);
    return pLeaves;
}

int LeavesSet::PairIndex(int fogMode, bool projected)
{
    // Slots 0-2 are linear (and every other mode, including none), exponential and squared
    // exponential; slots 3-5 are the same for projected shadows. Example: EXP2 projected gives 2 +
    // 3 = 5.
    const int mode = fogMode == D3DFOG_EXP ? 1 : fogMode == D3DFOG_EXP2 ? 2 : 0;
    return mode + (projected ? 3 : 0);
}

std::string LeavesSet::ShaderFileName(int fogMode, bool lighting, bool projected)
{
    const char* const suffix = fogMode == D3DFOG_EXP    ? "FogExp.vsh"
                               : fogMode == D3DFOG_EXP2 ? "FogExp2.vsh"
                                                        : "FogLinear.vsh";
    if (projected)
        return std::string("LeavesProjShadows") + suffix;
    // Example: linear fog without lighting gives "LeavesNoLightingFogLinear.vsh"; projected files
    // have no lighting variant.
    return std::string("Leaves") + (lighting ? "" : "NoLighting") + suffix;
}

const LeavesSet::ShaderPair& LeavesSet::MakePair(int fogMode, bool lighting, bool projected)
{
    ShaderPair& pair = m_Pairs[PairIndex(fogMode, projected)];
    // A slot is loaded once. Its index ignores lighting, so the lighting flag of the first request
    // decides which file fills it.
    if (!pair.pShader)
    {
        // A leftover declaration without its program is released before the load writes both.
        ReleaseAndClear(pair.pDeclaration);
        LoadLeavesShader(ShaderFileName(fogMode, lighting, projected).c_str(), &pair.pShader, &pair.pDeclaration,
                         projected);
    }
    return pair;
}

void LeavesSet::SetFog(const FogParams& fog)
{
    m_Fog = fog;
    for (Leaves* pLeaves : m_Leaves)
    {
        // Effect crowns take fog through their object's own settings, and their programs stay as
        // they were.
        if (pLeaves->GetUseMaterialEffect())
        {
            GeomObject* pObject = pLeaves->GetObject();
            pObject->SetFogEnable(fog.m_nMode != 0);
            pObject->SetFogDensity(fog.m_fDensity);
            pObject->SetFogColor(fog.m_Color);
            continue;
        }
        const ShaderPair& pair = MakePair(fog.m_nMode, pLeaves->GetLighting(), false);
        const ShaderPair& projected = MakePair(fog.m_nMode, pLeaves->GetLighting(), true);
        pLeaves->SetShaders(pair.pDeclaration, pair.pShader);
        pLeaves->SetProjectedShaders(projected.pDeclaration, projected.pShader);
    }
}

void LeavesSet::RegisterTuning(const std::string& section, const std::string& objectName)
{
    Leaves* pLeaves = FindLeaves(objectName);
    if (!m_pTuning || !pLeaves)
        return;
    TuningControl& tuning = *m_pTuning;
    // Keys are prefix.section.name: prefix "Leaves" with section "Oaks" gives
    // "Leaves.Oaks.WaveFrequency".
    const std::string p = m_strPrefix + "." + section;
    const auto Default = [&tuning](const std::string& key, float value) { tuning.GetValue(key, value); };
    const auto Row = [&](const std::string& name, const float (&defaults)[4],
                         void (Leaves::*setter)(const D3DXVECTOR4&)) {
        static const char* const Components[4] = {".X", ".Y", ".Z", ".W"};
        for (int i = 0; i < 4; ++i)
            Default(p + name + Components[i], defaults[i]);
        // One callback per row, fed by its four component keys. The lambda holds the crown
        // pointer, which is why the destructor removes these callbacks.
        tuning.AddCallback4(p + name + ".X", p + name + ".Y", p + name + ".Z", p + name + ".W",
                            [pLeaves, setter](float x, float y, float z, float w) {
                                (pLeaves->*setter)(D3DXVECTOR4(x, y, z, w));
                            });
    };

    Default(p + ".WaveFrequency", 0.02f);
    tuning.AddCallback(p + ".WaveFrequency", [pLeaves](float f) { pLeaves->SetWaveFrequency(f); });
    Default(p + ".Wind.ChangeFrequency", 1.0f);
    tuning.AddCallback(p + ".Wind.ChangeFrequency", [pLeaves](float f) { pLeaves->SetWindChangeFrequency(f); });
    Default(p + ".Wind.MaxScale", 0.5f);
    tuning.AddCallback(p + ".Wind.MaxScale", [pLeaves](float f) { pLeaves->SetWindMaxScale(f); });
    Default(p + ".Wind.MinScale", 0.1f);
    tuning.AddCallback(p + ".Wind.MinScale", [pLeaves](float f) { pLeaves->SetWindMinScale(f); });
    for (const char* axis : {".WaveDistort.X", ".WaveDistort.Y", ".WaveDistort.Z"})
        Default(p + axis, 1.0f);
    tuning.AddCallback3(p + ".WaveDistort.X", p + ".WaveDistort.Y", p + ".WaveDistort.Z",
                        [pLeaves](float x, float y, float z) { pLeaves->SetWaveDistort(x, y, z); });
    Row(".WaveDirX", {-0.004f, 0.001f, 0.005f, 0.008f}, &Leaves::SetWaveDirX);
    Row(".WaveDirY", {0.004f, 0.001f, 0.005f, -0.002f}, &Leaves::SetWaveDirY);
    Row(".WaveSpeed", {0.3f, 0.3f, 0.3f, 0.3f}, &Leaves::SetWaveSpeed);
    Row(".LightingWaveScale", {0.1f, 0.1f, 0.1f, 0.1f}, &Leaves::SetLightingWaveScale);
    Row(".LightingScaleBias", {0.5f, 0.9f, 0.4f, 0.4f}, &Leaves::SetLightingScaleBias);
    // The rows after the single distortion values: where both exist the rows win.
    Row(".WaveDistortX", {20.0f, 20.0f, 20.0f, 20.0f}, &Leaves::SetWaveDistortX);
    Row(".WaveDistortY", {20.0f, 20.0f, 20.0f, 20.0f}, &Leaves::SetWaveDistortY);
    Row(".WaveDistortZ", {20.0f, 20.0f, 20.0f, 20.0f}, &Leaves::SetWaveDistortZ);

    // Ambient keys use the object name, not the section, so crowns in one section still get
    // separate colours.
    const std::string ambient = "Ambient.Leaves." + objectName;
    for (const char* channel : {".R", ".G", ".B"})
        Default(ambient + channel, 1.0f);
    tuning.AddCallback3(ambient + ".R", ambient + ".G", ambient + ".B",
                        [pLeaves](float r, float g, float b) { pLeaves->SetAmbient(D3DXVECTOR4(r, g, b, 1.0f)); });
}

void LeavesSet::RegisterAllTuning()
{
    // Walks every listed object, so a name listed twice registers its callbacks twice on the crown
    // FindLeaves returns.
    for (const LeavesSection& section : m_Sections)
        for (const GeomObject* pObject : section.m_Objects)
            RegisterTuning(section.m_strName, pObject->GetName());
}

Leaves* LeavesSet::FindLeaves(const std::string& name) const
{
    for (Leaves* pLeaves : m_Leaves)
        if (pLeaves->GetName() == name)
            return pLeaves;
    return nullptr;
}

Leaves* LeavesSet::GetLeaves(int index) const
{
    // An out-of-range index gives null.
    return index >= 0 && index < GetLeavesCount() ? m_Leaves[static_cast<size_t>(index)] : nullptr;
}

void LeavesSet::SetWaveFrequency(float frequency)
{
    for (Leaves* pLeaves : m_Leaves)
        pLeaves->SetWaveFrequency(frequency);
}

void LeavesSet::SetLighting(bool on)
{
    m_bLighting = on;
    for (Leaves* pLeaves : m_Leaves)
        pLeaves->SetLighting(on);
}

void LeavesSet::SetUseMaterialEffect(bool on)
{
    m_bUseMaterialEffect = on;
    for (Leaves* pLeaves : m_Leaves)
        pLeaves->SetUseMaterialEffect(on);
}

void LeavesSet::Render()
{
    // Rebuilt every frame from the owning list, so crowns added since the last frame are included
    // and m_Leaves keeps its own order.
    m_DrawOrder.assign(m_Leaves.begin(), m_Leaves.end());
    for (Leaves* pLeaves : m_DrawOrder)
        pLeaves->UpdateSortKey();
    // Sorts ascending by key, and keys are negative distances: a crown 50 units away (-50) draws
    // before one 10 units away (-10), so nearer blended leaves cover farther ones.
    std::sort(m_DrawOrder.begin(), m_DrawOrder.end(),
              [](const Leaves* a, const Leaves* b) { return a->GetSortKeyFloat() < b->GetSortKeyFloat(); });
    for (Leaves* pLeaves : m_DrawOrder)
        pLeaves->Render();
}
