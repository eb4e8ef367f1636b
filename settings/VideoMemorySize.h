// The video memory of the chosen monitor's adapter, for the hardware rule.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <string>

// The monitor number of CurMonitor's raw stored text ("2: 1" gives 1): the
// decimal number after its first two characters. Out of int's range,
// malformed, or a text shorter than three characters reads 0.
int ParseStoredMonitorNumber(const std::string& raw);

// The adapter whose memory is asked for: the stored CurMonitor, or 0 when
// it names no adapter of pD3D.
UINT GetStoredMonitorAdapter(IDirect3D9* pD3D);

// Bytes of video memory: WMI's answer for the chosen monitor's adapter,
// else DirectDraw's video memory total; 0 when neither knows.
DWORD GetVideoMemorySize();
