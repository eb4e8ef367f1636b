// A JPEG copy of what one monitor shows: the front buffer of the device.
#pragma once

#include <windows.h>

#include <d3d9.h>

// Reads the front buffer of swap chain (bSwapChainOfAdapter ? adapter : 0) into
// a system-memory A8R8G8B8 copy of the adapter's display-mode size and saves
// it as JPEG. Where the system reads the front buffer back as black (Wine),
// the monitor's pixels come from the screen instead. Every failure throws
// (std::invalid_argument for a null device, std::runtime_error otherwise)
// with a text beginning "Function \"Screenshot\": ".
// Without a file name (null or empty) the picture goes to the first free
// name GetScreenshotFileName gives for the prefix.
void Screenshot(UINT adapter, bool bSwapChainOfAdapter, IDirect3DDevice9* pDevice, const char* prefix,
                const char* fileName);

#include <string>

// The first of "<folder><prefix> Screenshot 01.jpg" to "... 999.jpg" that
// FindFirstFileA does not find (999 when all are taken), in the user's
// pictures folder, or in "C:\\" when the system names none. Only the number
// is formatted: a "%" in the folder or the prefix stays as it is.
std::string GetScreenshotFileName(const std::string& prefix);
// The same in the given folder (with its backslash); an empty folder stands
// for one the system could not name.
std::string GetScreenshotFileNameIn(const std::string& folder, const std::string& prefix);
