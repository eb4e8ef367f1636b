// The normalization cube map of the bump-mapping effects: one 256 x 256 x 6
// managed cube whose texel in any direction holds that direction as a unit
// vector packed into a colour. Made once, on first use, and kept until
// ReleaseNormalizationCubeMap at shutdown (the managed pool survives device
// resets). A failed creation or fill is never retried.
#pragma once

#include <windows.h>

#include <d3d9.h>

// Creates and fills the texture; the result of the fill (false on failure,
// with one log line, and the failed flag set).
bool CreateNormalizationCubeMap();
// Writes all six faces; true when there is no texture or every face was
// written.
bool FillNormalizationCubeMap();
IDirect3DCubeTexture9* GetNormalizationCubeMap();
bool IsNormalizationCubeMapFailed();
// Releases the texture before the device goes; the failed flag is cleared,
// so a later device may make it again.
void ReleaseNormalizationCubeMap();
// The packed colour of a direction (bits 16-23 x, 8-15 y, 0-7 z); exposed
// for tests and the benchmark.
DWORD NormalizationCubeTexel(int face, int x, int y);
