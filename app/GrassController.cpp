#include "GrassController.h"

#include "Engine/GeomObject.h"
#include "Ground/Surface.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningUtils.h"

GrassController::GrassController(Scene* pScene, const D3DCAPS9* pCaps, TuningControl* pTuning,
                                 const std::string& name, int32_t quality, const std::string& ambientKey)
    : m_pTuning(pTuning), m_nQuality(quality), m_Name(name), m_AmbientKey(ambientKey), m_pScene(pScene),
      m_pCaps(pCaps)
{
}

GrassController::~GrassController() = default;

Surface* GrassController::GetSurface(GeomObject* pObject, int32_t widthCells, int32_t heightCells)
{
    const auto cached = m_SurfaceCache.find(pObject);
    if (cached != m_SurfaceCache.end())
        return cached->second->m_pSurface.get();

    std::unique_ptr<Surface> pSurface(new Surface);
    const std::string fileName = (pObject ? pObject->GetName() : std::string()) + ".bin";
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
    params.m_fTotalScale = totalScale * 0.01f;
    params.m_fMaxScaleDelta = maxScaleDelta * 0.01f;
    params.m_HeightMapName = heightMapName;
    params.Clamp();
    // Its failure is told again, with the record's check, when the field validates.
    params.LoadHeightMap();
    return params;
}
