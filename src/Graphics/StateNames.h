// The render and texture-stage states the device layer names, with their
// names: the order is the one the state dump writes them in and the cache's
// self-test draws its states from.
#pragma once

#include <windows.h>

// Pairs a device state id with the name the dump writes for it.
struct TStateName
{
    // The numeric state id, compared against the device's render-state or texture-stage-state
    // values.
    DWORD type;
    const char* name;
};

// The entries are not sorted by id: DepthBias (195) sits between FogDensity (38) and
// RangeFogEnable (48). A lookup by id must therefore walk the whole array rather than search it by
// halves.
inline constexpr TStateName g_RenderStateNames[] = {
    {7, "ZEnable"},
    {8, "FillMode"},
    {9, "ShadeMode"},
    {14, "ZWriteEnable"},
    {15, "AlphaTestEnable"},
    {16, "LastPixel"},
    {19, "SrcBlend"},
    {20, "DestBlend"},
    {22, "CullMode"},
    {23, "ZFunc"},
    {24, "AlphaRef"},
    {25, "AlphaFunc"},
    {26, "DitherEnable"},
    {27, "AlphaBlendEnable"},
    {28, "FogEnable"},
    {29, "SpecularEnable"},
    {34, "FogColor"},
    {35, "FogTableMode"},
    {36, "FogStart"},
    {37, "FogEnd"},
    {38, "FogDensity"},
    {195, "DepthBias"},
    {48, "RangeFogEnable"},
    {52, "StencilEnable"},
    {53, "StencilFail"},
    {54, "StencilZFail"},
    {55, "StencilPass"},
    {56, "StencilFunc"},
    {57, "StencilRef"},
    {58, "StencilMask"},
    {59, "StencilWriteMask"},
    {60, "TextureFactor"},
    {128, "Wrap0"},
    {129, "Wrap1"},
    {130, "Wrap2"},
    {131, "Wrap3"},
    {132, "Wrap4"},
    {133, "Wrap5"},
    {134, "Wrap6"},
    {135, "Wrap7"},
    {136, "Clipping"},
    {137, "Lighting"},
    {139, "Ambient"},
    {140, "FogVertexMode"},
    {141, "ColorVertex"},
    {142, "LocalViewer"},
    {143, "NormalizeNormals"},
    {145, "DiffuseMaterialSource"},
    {146, "SpecularMaterialSource"},
    {147, "AmbientMaterialSource"},
    {148, "EmissiveMaterialSource"},
    {151, "VertexBlend"},
    {152, "ClipPlaneEnable"},
    {154, "PointSize"},
    {155, "PointSizeMin"},
    {156, "PointSpriteEnable"},
    {157, "PointScaleEnable"},
    {158, "PointScaleA"},
    {159, "PointScaleB"},
    {160, "PointScaleC"},
    {161, "MultiSampleAntialias"},
    {162, "MultiSampleMask"},
    {163, "PatchEdgeStyle"},
    {165, "DebugMonitorToken"},
    {166, "PointSizeMax"},
    {167, "IndexedVertexBlendEnable"},
    {168, "ColorWriteEnable"},
    {170, "TweenFactor"},
    {171, "BlendOp"},
};

// Texture-stage states with ids 12 to 21 and 25 have no entry, so those states are neither dumped
// nor drawn by the self-test.
inline constexpr TStateName g_TextureStageStateNames[] = {
    {1, "ColorOp"},        {2, "ColorArg1"},      {3, "ColorArg2"},      {4, "AlphaOp"},
    {5, "AlphaArg1"},      {6, "AlphaArg2"},      {7, "BumpEnvMat00"},   {8, "BumpEnvMat01"},
    {9, "BumpEnvMat10"},   {10, "BumpEnvMat11"},  {11, "TexCoordIndex"}, {22, "BumpEnvLScale"},
    {23, "BumpEnvLOffset"}, {24, "TextureTransformFlags"}, {26, "ColorArg0"}, {27, "AlphaArg0"},
    {28, "ResultArg"},
};

// Both counts come from the array sizes, so adding or removing an entry keeps them right without
// further edits.
inline constexpr unsigned g_RenderStateNameCount = sizeof(g_RenderStateNames) / sizeof(g_RenderStateNames[0]);
inline constexpr unsigned g_TextureStageStateNameCount =
    sizeof(g_TextureStageStateNames) / sizeof(g_TextureStageStateNames[0]);
