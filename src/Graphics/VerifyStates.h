// A randomised self-test of the render-state cache against the device: sets
// states at random through the cache, reads each back from the device and
// logs every difference, opening and closing state frames at random. It
// scrambles the device's states, so it runs on an idle device.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <string>

// passes x changesPerPass changes (1000 x 5000 for the full run); returns the
// number of differences logged. Frames it leaves open are closed again.
unsigned VerifyStates(unsigned passes = 1000, unsigned changesPerPass = 5000);

// Names used by the self-test's messages; "" for a type without a name.
std::string RenderStateName(D3DRENDERSTATETYPE type);
std::string TextureStageStateName(D3DTEXTURESTAGESTATETYPE type);
