// How both programs make their Direct3D 9 object: Direct3DCreate9, unless a
// test has put a maker of its own in place (a proxy with made-up adapters).
#pragma once

#include <windows.h>

#include <d3d9.h>

typedef IDirect3D9*(WINAPI* TDirect3DCreate)(UINT sdkVersion);

// A new Direct3D object (the caller owns one reference), or null.
IDirect3D9* CreateDirect3D();
// Null restores Direct3DCreate9.
void SetDirect3DCreateFunction(TDirect3DCreate create);
