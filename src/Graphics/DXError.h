// Names of DirectX and COM result codes for log lines, and the one-line check
// that every failed device call goes through.
#pragma once

#include <windows.h>

// The symbolic name of a result code ("D3DERR_INVALIDCALL", "E_OUTOFMEMORY");
// a code without a name gives its value as "0x%08X". The text stays valid for
// at least ten further calls.
const char* GetDXErrorName(HRESULT hr);

#include "Utils/FormatString.h"

// True when hr succeeded; otherwise logs "FAILED: <call>: <name>", the call
// text formatted from callFormat, and returns false, so that a call site stays
// one line. Nothing is formatted on success.
bool D3DCheck(HRESULT hr, const char* callFormat, ...) TARNHOLM_PRINTF(2, 3);
