// One ground grid in the grass controller's cache, with the cell counts it
// was made with.
#pragma once

#include <cstdint>
#include <memory>

#include "Ground/Surface.h"

struct GrassSurfaceEntry
{
    std::unique_ptr<Surface> m_pSurface;
    int32_t m_nWidthCells = 0;
    int32_t m_nHeightCells = 0;
};
