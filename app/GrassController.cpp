/*
 * Builds grass fields from the scene, pairing each numbered ground surface with each numbered
 * blade sample that its tuning keys enable. It owns those fields, a surface cache per ground
 * object, and the fog-dependent vertex shaders and vertex declaration, which are made lazily. The
 * constructor creates the grass, then reads the rendering keys and registers callbacks whose
 * setters push each value to every field. The destructor removes those callbacks because they
 * capture this. Regenerate rebuilds the fields and fires the callbacks again so the new fields
 * receive current values.
 */
#include "GrassController.h"

#include <algorithm>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Graphics/DXError.h"
#include "Graphics/StateManager.h"
#include "GrassField.h"
#include "Ground/Surface.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningUtils.h"

const char* const GrassController::LinearShaderFile = "GrassFogLinear.vsh";
const char* const GrassController::ExpShaderFile = "GrassFogExp.vsh";
const char* const GrassController::Exp2ShaderFile = "GrassFogExp2.vsh";
const char* const GrassController::ShadowLinearShaderFile = "GrassProjShadowsFogLinear.vsh";
const char* const GrassController::ShadowExpShaderFile = "GrassProjShadowsFogExp.vsh";
const char* const GrassController::ShadowExp2ShaderFile = "GrassProjShadowsFogExp2.vsh";

namespace
{
const char* const ShaderError = "Error while generating grass. ";

// The four-component groups of the rendering keys with their defaults, in
// the order they are bound.
struct TVectorKeys
{
    const char* group;
    float defaults[4];
    void (GrassController::*setter)(const D3DXVECTOR4&);
};
// Each row yields keys <name>.<group>.X to .W, read with these defaults before the callback is
// added; for example, WaveSpeed defaults to 0.3 on all four axes.
const TVectorKeys VectorKeys[] = {
    {"WaveDirX", {-0.004f, 0.001f, 0.005f, 0.008f}, &GrassController::SetWaveDirX},
    {"WaveDirY", {0.004f, 0.001f, 0.005f, -0.002f}, &GrassController::SetWaveDirY},
    {"WaveSpeed", {0.3f, 0.3f, 0.3f, 0.3f}, &GrassController::SetWaveSpeed},
    {"LightingWaveScale", {0.1f, 0.1f, 0.1f, 0.1f}, &GrassController::SetLightingWaveScale},
    {"LightingScaleBias", {0.5f, 0.9f, 0.4f, 0.4f}, &GrassController::SetLightingScaleBias},
};
const char* const Axes[] = {".X", ".Y", ".Z", ".W"};

// A tuning path as a pattern that matches only itself.
std::string EscapePattern(const std::string& text)
{
    std::string escaped;
    for (char c : text)
    {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}
}  // namespace

// As a sort predicate it puts larger distances first. Equal distances compare false both ways, as
// a strict ordering requires.
bool GrassFieldFartherFirst(const GrassField* a, const GrassField* b)
{
    return a->GetDistance() > b->GetDistance();
}

GrassController::GrassController(Scene* pScene, const D3DCAPS9* pCaps, TuningControl* pTuning,
                                 const std::string& name, int32_t quality, const std::string& ambientKey)
    : m_pTuning(pTuning), m_nQuality(quality), m_Name(name), m_AmbientKey(ambientKey), m_pScene(pScene),
      m_pCaps(pCaps)
{
    // CreateGrass runs before RegisterRenderKeys, so the fields exist when the callbacks are
    // added.
    CreateGrass(quality);
    RegisterRenderKeys();
}

GrassController::~GrassController()
{
    DestroyFields();
    m_SurfaceCache.clear();
    InvalidateDeviceResources();
    // The tree may outlive the controller: its callbacks must not call a
    // controller that is gone.
    m_pTuning->RemoveCallbacks(EscapePattern(m_Name) + "\\..*");
    // m_AmbientKey here is the resolved key, since RegisterRenderKeys fills it in when it was
    // given empty.
    m_pTuning->RemoveCallbacks(EscapePattern(m_AmbientKey) + "\\.[RGB]");
}

void GrassController::DestroyFields()
{
    // Fields are owned as raw pointers handed over by AddGrass. Clearing after deleting leaves no
    // dangling entries.
    for (GrassField* pField : m_Fields)
        delete pField;
    m_Fields.clear();
}

// ---------------------------------------------------------------------------
// Generation
// ---------------------------------------------------------------------------

std::vector<GeomObject*> GrassController::FindNumbered(const char* format) const
{
    std::vector<GeomObject*> objects;
    // Probes the format with 1, 2, ... and stops at the first missing number. With objects 01, 02
    // and 04, only the first two are found, and numbers from 100 on are never tried.
    for (int n = 1; n < 100; ++n)
    {
        GeomObject* pObject = m_pScene->GetGeomObject(FormatString(format, n));
        if (!pObject)
            break;
        objects.push_back(pObject);
    }
    return objects;
}

void GrassController::CreateGrass(int32_t quality)
{
    m_nQuality = quality;
    // Surfaces and samples are looked up only on the first call; Regenerate reuses the lists.
    if (m_Surfaces.empty())
    {
        m_Surfaces = FindNumbered("Grass_Surface%02i");
        for (GeomObject* pGround : m_Surfaces)
        {
            // Only a ShowSurface value below 0.5 hides the ground; 0.5 and above, or NaN, keeps
            // it. A hidden ground leaves the scene, and its geometry children are hidden too.
            if (!(ReadKey(m_Name + ".Generation." + pGround->GetName() + ".ShowSurface", 0.0f) < 0.5f))
                continue;
            m_pScene->RemoveObject(pGround);
            pGround->SetVisible(false, false);
            for (int i = 0; i < pGround->GetChildCount(); ++i)
            {
                Object* pChild = pGround->GetChild(i);
                if (pChild->GetType() == OBJECT_TYPE_GEOMETRY)
                    static_cast<GeomObject*>(pChild)->SetVisible(false, true);
            }
        }
    }
    if (m_Samples.empty())
    {
        // Samples are taken out of the scene but stay in m_Samples, from which AddGrass passes
        // them to the fields.
        m_Samples = FindNumbered("Grass_Sample%02i");
        for (GeomObject* pSample : m_Samples)
            m_pScene->RemoveObject(pSample);
    }

    for (size_t i = 0; i < m_Surfaces.size(); ++i)
    {
        GeomObject* pGround = m_Surfaces[i];
        const int ground = static_cast<int>(i + 1);
        for (size_t j = 0; j < m_Samples.size(); ++j)
        {
            GeomObject* pSample = m_Samples[j];
            const int sample = static_cast<int>(j + 1);
            // A pair is built only when its key is above 0.5; a missing key reads as the default 0
            // and the pair is skipped.
            if (!(ReadKey(m_Name + ".Generation." + pGround->GetName() + "." + pSample->GetName(), 0.0f) > 0.5f))
                continue;
            EnsureQualityKeys(pGround->GetName() + FormatString("_%02i", sample));
            // A pair's own height map when the storage has one, else the
            // ground's first.
            const std::string own = FormatString("Grass_Surface%02i_%02i.jpg", ground, sample);
            // The file is opened only to learn whether it exists. For ground 2 and sample 3, the
            // pair uses "Grass_Surface02_03.jpg" if present, otherwise "Grass_Surface02_01.jpg".
            Storage::CMetaStorage* pStorage = Storage::GetMainStorage();
            if (Storage::IStorageFile* pFile = pStorage->OpenFile(own.c_str()))
            {
                AddGrass(pGround, pSample, sample, own, quality);
                pStorage->CloseFile(pFile);
            }
            else
                AddGrass(pGround, pSample, sample, FormatString("Grass_Surface%02i_01.jpg", ground), quality);
        }
    }
}

void GrassController::EnsureQualityKeys(const std::string& suffix)
{
    // Creates the per-quality keys for qualities 0 to 4 before ReadGenParams reads them. For those
    // qualities, these defaults (GrassPerCell 1, MinHeight 10, MaxScaleDelta 10) are the ones
    // found there, not its own.
    for (int q = 0; q <= 4; ++q)
    {
        // For name Grass, quality 2 and a ground named Grass_Surface01 with sample 3, keys read as
        // Grass.Generation.Quality2.Grass_Surface01_03.<key>.
        const std::string prefix = m_Name + FormatString(".Generation.Quality%i.", q) + suffix;
        ReadKey(prefix + ".GrassPerCell", 1.0f);
        ReadKey(prefix + ".MinHeight", 10.0f);
        ReadKey(prefix + ".TotalScale", 100.0f);
        ReadKey(prefix + ".MaxScaleDelta", 10.0f);
        ReadKey(prefix + ".UseSoftGrass", 0.0f);
    }
}

void GrassController::AddGrass(GeomObject* pGround, GeomObject* pSample, int32_t sampleNumber,
                               const std::string& heightMapName, int32_t quality)
{
    // Qualities above 4 have no keys made by EnsureQualityKeys and yield no field.
    if (quality > 4)
        return;
    const GrassGenParams params = ReadGenParams(pGround, pSample, sampleNumber, heightMapName, quality);
    std::unique_ptr<GrassField> pField(new GrassField(this, m_pScene, m_pCaps));
    // On a failed Generate the unique_ptr deletes the field. On success, ownership passes to
    // m_Fields and DestroyFields frees it.
    if (!pField->Generate(params))
        return;
    const std::string qualityPrefix =
        m_Name + FormatString(".Generation.Quality%i.", quality) + pGround->GetName() + FormatString("_%02i", sampleNumber);
    pField->SetSoftGrass(ReadKey(qualityPrefix + ".UseSoftGrass", 0.0f) > 0.5f);
    m_Fields.push_back(pField.release());
}

void GrassController::Regenerate(int32_t quality)
{
    // The cache is cleared too, so surfaces are loaded or generated again for the new fields.
    DestroyFields();
    m_SurfaceCache.clear();
    CreateGrass(quality);
    static const char* const Paths[] = {
        ".WaveDistort.X",       ".WaveDistort.Y",       ".WaveDistort.Z",       ".WaveDirX.X",
        ".WaveDirX.Y",          ".WaveDirX.Z",          ".WaveDirX.W",          ".WaveDirY.X",
        ".WaveDirY.Y",          ".WaveDirY.Z",          ".WaveDirY.W",          ".WaveSpeed.X",
        ".WaveSpeed.Y",         ".WaveSpeed.Z",         ".WaveSpeed.W",         ".LightingWaveScale.X",
        ".LightingWaveScale.Y", ".LightingWaveScale.Z", ".LightingWaveScale.W", ".LightingScaleBias.X",
        ".LightingScaleBias.Y", ".LightingScaleBias.Z", ".LightingScaleBias.W", ".MaxDrawDistance",
        ".UseFrustumCulling",   ".UseProjectionShadows", ".UseDoublePassRendering"};
    // The setters reach only fields already in m_Fields, so firing every rendering key again hands
    // the rebuilt fields the current values.
    for (const char* path : Paths)
        m_pTuning->FireCallbacks(m_Name + path);
    for (const char* channel : {".R", ".G", ".B"})
        m_pTuning->FireCallbacks(m_AmbientKey + channel);
}

Surface* GrassController::GetSurface(GeomObject* pObject, int32_t widthCells, int32_t heightCells)
{
    // Keyed by the object pointer alone, so a cached surface is returned whatever cell counts are
    // asked for.
    const auto cached = m_SurfaceCache.find(pObject);
    if (cached != m_SurfaceCache.end())
        return cached->second->m_pSurface.get();

    std::unique_ptr<Surface> pSurface(new Surface);
    const std::string fileName = (pObject ? pObject->GetName() : std::string()) + ".bin";
    // Tries "<object name>.bin" first and generates the surface if loading fails. If both fail
    // nothing is cached, so the next call tries again.
    if (!pSurface->Load(fileName, pObject, widthCells, heightCells))
    {
        CLog::Printf(&g_Log, "Error loading grass surface %s at GrassController::GetSurface.\n", fileName.c_str());
        if (!pSurface->Generate(pObject, widthCells, heightCells))
        {
            CLog::Printf(&g_Log,
                         "Error while generating grass. Unable to generate surface at GrassController::GetSurface.\n");
            return nullptr;
        }
    }
    std::unique_ptr<GrassSurfaceEntry> pEntry(new GrassSurfaceEntry);
    pEntry->m_pSurface = std::move(pSurface);
    pEntry->m_nWidthCells = widthCells;
    pEntry->m_nHeightCells = heightCells;
    Surface* pResult = pEntry->m_pSurface.get();
    // The entry owns the surface, so the returned pointer stays valid until the cache is cleared
    // by Regenerate or the destructor.
    m_SurfaceCache[pObject] = std::move(pEntry);
    return pResult;
}

float GrassController::ReadKey(const std::string& path, float defaultValue)
{
    return *m_pTuning->GetValue(path, defaultValue);
}

GrassGenParams GrassController::ReadGenParams(GeomObject* pGround, GeomObject* pSample, int32_t sampleNumber,
                                              const std::string& heightMapName, int32_t quality)
{
    const std::string& groundName = pGround->GetName();
    const std::string qualityPrefix =
        m_Name + FormatString(".Generation.Quality%i.", quality) + groundName + FormatString("_%02i", sampleNumber);
    // Cell counts and subdivisions are keyed per ground and shared by all its samples and
    // qualities. The other values are keyed per ground, sample and quality.
    const std::string cellPrefix = m_Name + ".Generation." + groundName + ".Subdivisions";

    // Read in this order: a missing key is created in it.
    const float maxScaleDelta = ReadKey(qualityPrefix + ".MaxScaleDelta", 20.0f);
    const float totalScale = ReadKey(qualityPrefix + ".TotalScale", 100.0f);
    const float minHeight = ReadKey(qualityPrefix + ".MinHeight", 30.0f);
    const float heightSubAreas = ReadKey(cellPrefix + ".HeightSubAreas", 3.0f);
    const float widthSubAreas = ReadKey(cellPrefix + ".WidthSubAreas", 3.0f);
    const float grassPerCell = ReadKey(qualityPrefix + ".GrassPerCell", 3.0f);
    const float heightCells = ReadKey(cellPrefix + ".HeightCells", 10.0f);
    const float widthCells = ReadKey(cellPrefix + ".WidthCells", 10.0f);

    GrassGenParams params;
    params.m_pSample = pSample;
    params.m_pSurfaceObject = pGround;
    params.m_nHeightCells = TuningTruncToInt(heightCells);
    params.m_nWidthCells = TuningTruncToInt(widthCells);
    params.m_nHeightSubAreas = TuningTruncToInt(heightSubAreas);
    params.m_nWidthSubAreas = TuningTruncToInt(widthSubAreas);
    params.m_nMinHeight = TuningTruncToInt(minHeight);
    params.m_fGrassPerCell = grassPerCell;
    // Scales are stored as percentages: TotalScale 100 gives 1.0 and MaxScaleDelta 20 gives 0.2.
    params.m_fTotalScale = totalScale * 0.01f;
    params.m_fMaxScaleDelta = maxScaleDelta * 0.01f;
    params.m_HeightMapName = heightMapName;
    params.Clamp();
    // Its failure is told again, with the record's check, when the field validates.
    params.LoadHeightMap();
    return params;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void GrassController::SetFog(const FogParams& fog)
{
    // The shader files are picked by mode alone, so only a mode change drops them. Colour, density
    // or range changes just update m_Fog.
    if (fog.m_nMode != m_Fog.m_nMode)
    {
        if (m_pVertexShader)
            m_pVertexShader->Release();
        m_pVertexShader = nullptr;
        if (m_pShadowVertexShader)
            m_pShadowVertexShader->Release();
        m_pShadowVertexShader = nullptr;
    }
    m_Fog = fog;
}

IDirect3DVertexShader9* GrassController::GetVertexShader()
{
    if (!m_pVertexShader)
    {
        // Exponential and squared exponential modes get their own files; linear and any other
        // mode, 0 included, use the linear shader.
        const char* fileName = m_Fog.m_nMode == D3DFOG_EXP    ? ExpShaderFile
                               : m_Fog.m_nMode == D3DFOG_EXP2 ? Exp2ShaderFile
                                                              : LinearShaderFile;
        m_pVertexShader = LoadVertexShader(fileName);
    }
    // A failed load leaves the member null, so loading is tried again on the next call.
    return m_pVertexShader;
}

IDirect3DVertexShader9* GrassController::GetShadowVertexShader()
{
    if (!m_pShadowVertexShader)
        LoadShadowVertexShader();
    return m_pShadowVertexShader;
}

IDirect3DVertexShader9* GrassController::LoadShadowVertexShader()
{
    const char* fileName = m_Fog.m_nMode == D3DFOG_EXP    ? ShadowExpShaderFile
                           : m_Fog.m_nMode == D3DFOG_EXP2 ? ShadowExp2ShaderFile
                                                          : ShadowLinearShaderFile;
    // Releases the held shader first, so this can reload even when one exists.
    if (m_pShadowVertexShader)
        m_pShadowVertexShader->Release();
    m_pShadowVertexShader = LoadVertexShader(fileName);
    return m_pShadowVertexShader;
}

void GrassController::ReportShaderFailure(const std::string& fileName, const std::string& line)
{
    // Retried every frame: told once until the file loads.
    if (m_ReportedShaders.insert(fileName).second)
        CLog::Printf(&g_Log, "%s%s", ShaderError, line.c_str());
}

IDirect3DVertexShader9* GrassController::LoadVertexShader(const std::string& fileName)
{
    // Without vertex shader 1.1 support it returns null and logs nothing.
    if (!m_pCaps || m_pCaps->VertexShaderVersion < D3DVS_VERSION(1, 1))
        return nullptr;
    Storage::CMetaStorage* pStorage = Storage::GetMainStorage();
    Storage::IStorageFile* pFile = pStorage->OpenFile(fileName.c_str());
    if (!pFile)
    {
        ReportShaderFailure(fileName, FormatString("Failed to open file with shader \"%s\". \n", fileName.c_str()));
        return nullptr;
    }
    const int size = pFile->GetSize();
    // A non-positive size leaves the text empty and skips the read.
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        pFile->Read(&text[0], size);
    pStorage->CloseFile(pFile);

    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const HRESULT assembled =
        D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &pCode, &pErrors);
    // A failed HRESULT or a missing code buffer both count as failure. Any D3DX error text
    // replaces the DirectX error name in the message.
    if (FAILED(assembled) || !pCode)
    {
        std::string message = GetDXErrorName(assembled);
        if (pErrors && pErrors->GetBufferSize() > 0)
        {
            const char* pText = static_cast<const char*>(pErrors->GetBufferPointer());
            // strnlen bounds the message to the buffer's size, whether or not the text ends within
            // it.
            message.assign(pText, strnlen(pText, pErrors->GetBufferSize()));
        }
        ReportShaderFailure(fileName, FormatString("Failed to assemble shader from file \"%s\": %s\n",
                                                   fileName.c_str(), message.c_str()));
        if (pErrors)
            pErrors->Release();
        if (pCode)
            pCode->Release();
        return nullptr;
    }
    if (pErrors)
        pErrors->Release();

    IDirect3DVertexShader9* pShader = nullptr;
    IDirect3DDevice9* pDevice = CStateManager::Instance()->GetDevice();
    // CreateVertexShader does not keep the bytecode buffer, so it is released right after.
    const HRESULT created = pDevice ? pDevice->CreateVertexShader(static_cast<const DWORD*>(pCode->GetBufferPointer()),
                                                                  &pShader)
                                    : D3DERR_INVALIDCALL;
    pCode->Release();
    if (FAILED(created) || !pShader)
    {
        ReportShaderFailure(fileName, FormatString("Failed to create vertex shader \"%s\".\n", fileName.c_str()));
        return nullptr;
    }
    // Success clears the reported mark, so a later failure of the same file is logged again.
    m_ReportedShaders.erase(fileName);
    return pShader;
}

IDirect3DVertexDeclaration9* GrassController::GetVertexDeclaration()
{
    if (m_pVertexDeclaration)
        return m_pVertexDeclaration;
    // Each vertex is six floats in stream 0: position at offset 0 and a three-float texture
    // coordinate at offset 12, 24 bytes in all.
    static const D3DVERTEXELEMENT9 Elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    IDirect3DDevice9* pDevice = CStateManager::Instance()->GetDevice();
    const HRESULT hr = pDevice ? pDevice->CreateVertexDeclaration(Elements, &m_pVertexDeclaration) : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !m_pVertexDeclaration)
    {
        m_pVertexDeclaration = nullptr;
        // Tried again every frame: told once until it is made.
        if (!m_bDeclarationReported)
            CLog::Printf(&g_Log, "FAILED to create grass vertex declaration: %s\n", GetDXErrorName(hr));
        m_bDeclarationReported = true;
        return nullptr;
    }
    m_bDeclarationReported = false;
    return m_pVertexDeclaration;
}

void GrassController::InvalidateDeviceResources()
{
    // Releases each device object and nulls its pointer; the getters recreate them on the next
    // request.
    if (m_pVertexShader)
        m_pVertexShader->Release();
    m_pVertexShader = nullptr;
    if (m_pShadowVertexShader)
        m_pShadowVertexShader->Release();
    m_pShadowVertexShader = nullptr;
    if (m_pVertexDeclaration)
        m_pVertexDeclaration->Release();
    m_pVertexDeclaration = nullptr;
}

void GrassController::RegisterRenderKeys()
{
    const std::string distort = m_Name + ".WaveDistort";
    // Each key is read with its default before its callback is added, so the key exists when the
    // callback binds to it.
    for (const char* axis : {".X", ".Y", ".Z"})
        ReadKey(distort + axis, 1.0f);
    m_pTuning->AddCallback3(distort + ".X", distort + ".Y", distort + ".Z",
                            [this](float x, float y, float z) { SetWaveDistort(x, y, z); });

    for (const TVectorKeys& keys : VectorKeys)
    {
        const std::string group = m_Name + "." + keys.group;
        for (int i = 0; i < 4; ++i)
            ReadKey(group + Axes[i], keys.defaults[i]);
        // The member pointer is copied into the lambda, so each callback calls the setter of its
        // own row.
        const auto setter = keys.setter;
        m_pTuning->AddCallback4(group + ".X", group + ".Y", group + ".Z", group + ".W",
                                [this, setter](float x, float y, float z, float w) {
                                    (this->*setter)(D3DXVECTOR4(x, y, z, w));
                                });
    }

    // An empty ambient key falls back to "<name>Ambient", and Regenerate and the destructor use
    // that resolved key.
    if (m_AmbientKey.empty())
        m_AmbientKey = m_Name + "Ambient";
    for (const char* channel : {".R", ".G", ".B"})
        ReadKey(m_AmbientKey + channel, 0.25f);
    m_pTuning->AddCallback3(m_AmbientKey + ".R", m_AmbientKey + ".G", m_AmbientKey + ".B",
                            [this](float r, float g, float b) { SetAmbient(r, g, b); });

    ReadKey(m_Name + ".MaxDrawDistance", 1000.0f);
    m_pTuning->AddCallback(m_Name + ".MaxDrawDistance", [this](float value) { SetMaxDrawDistance(value); });
    // These three keys get no default read here, unlike MaxDrawDistance.
    m_pTuning->AddCallback(m_Name + ".UseFrustumCulling", [this](float value) { SetFrustumCulling(value); });
    m_pTuning->AddCallback(m_Name + ".UseProjectionShadows", [this](float value) { SetProjectionShadows(value); });
    m_pTuning->AddCallback(m_Name + ".UseDoublePassRendering", [this](float value) { SetDoublePass(value); });
}

void GrassController::SetWaveDistort(float x, float y, float z)
{
    for (GrassField* pField : m_Fields)
    {
        // Each distortion scalar is broadcast to all four components of its vector.
        pField->SetWaveVector(GrassField::DistortX, D3DXVECTOR4(x, x, x, x));
        pField->SetWaveVector(GrassField::DistortY, D3DXVECTOR4(y, y, y, y));
        pField->SetWaveVector(GrassField::DistortZ, D3DXVECTOR4(z, z, z, z));
    }
}

void GrassController::SetWaveDirX(const D3DXVECTOR4& value)
{
    for (GrassField* pField : m_Fields)
        pField->SetWaveVector(GrassField::WaveDirX, value);
}

void GrassController::SetWaveDirY(const D3DXVECTOR4& value)
{
    for (GrassField* pField : m_Fields)
        pField->SetWaveVector(GrassField::WaveDirY, value);
}

void GrassController::SetWaveSpeed(const D3DXVECTOR4& value)
{
    for (GrassField* pField : m_Fields)
        pField->SetWaveVector(GrassField::WaveSpeed, value);
}

void GrassController::SetLightingWaveScale(const D3DXVECTOR4& value)
{
    for (GrassField* pField : m_Fields)
        pField->SetWaveVector(GrassField::LightingWaveScale, value);
}

void GrassController::SetLightingScaleBias(const D3DXVECTOR4& value)
{
    for (GrassField* pField : m_Fields)
        pField->SetWaveVector(GrassField::LightingScaleBias, value);
}

void GrassController::SetAmbient(float r, float g, float b)
{
    // Alpha is fixed at 1; only the three colour channels are tuned.
    for (GrassField* pField : m_Fields)
        pField->SetAmbient(D3DXVECTOR4(r, g, b, 1.0f));
}

void GrassController::SetMaxDrawDistance(float value)
{
    for (GrassField* pField : m_Fields)
        pField->SetMaxDrawDistance(value);
}

void GrassController::SetFrustumCulling(float value)
{
    // Values above 0.5 turn culling on; 0.5 and below, or NaN, turn it off.
    for (GrassField* pField : m_Fields)
        pField->SetFrustumCulling(value > 0.5f);
}

void GrassController::EnableProjectionShadows(bool on)
{
    for (GrassField* pField : m_Fields)
        pField->EnableProjectionShadows(on);
}

void GrassController::EnableDoublePass(bool on)
{
    for (GrassField* pField : m_Fields)
        pField->EnableDoublePass(on);
}
