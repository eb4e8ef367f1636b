// The map class a pack type name stands for, as the tests and benchmarks
// build materials' maps without the materials (whose choice it is).
#pragma once

#include <memory>
#include <string>

#include "Graphics/TexMap.h"

inline std::unique_ptr<Map> MakeMapForType(const std::string& typeName)
{
    switch (GetMapKindFromName(typeName))
    {
    case MAP_DIFFUSEALPHA:
        return std::unique_ptr<Map>(new DiffuseAlphaMap);
    case MAP_LIGHT:
        return std::unique_ptr<Map>(new LightMap);
    case MAP_ALPHA:
        return std::unique_ptr<Map>(new AlphaMap);
    case MAP_ENVIRONMENT:
        return std::unique_ptr<Map>(new EnvironmentMap);
    case MAP_PROJECTION:
        return std::unique_ptr<Map>(new ProjectionMap);
    default:
        return std::unique_ptr<Map>(new DiffuseMap);
    }
}
