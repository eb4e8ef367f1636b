// The leaf vertex programs: vs_1_1 assembly from the main storage, drawn
// from 40-byte vertices (position, normal, two texture sets).
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>

// The vertex layout the programs read: FVF position | normal | two texture
// sets, 40 bytes.
const DWORD LeafVertexFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
const uint32_t LeafVertexSize = 40;

// Releases a held interface, if any, and forgets it.
template <class T>
void ReleaseAndClear(T*& pInterface)
{
    if (pInterface)
        pInterface->Release();
    pInterface = nullptr;
}

// vs_1_1 allows 128 instruction slots, its macros counted expanded.
const unsigned MaxInstructionSlots = 128;
// The slots of assembled vs_1_x code (dcl and def take none; exp and log 12,
// frc and lit 3, the matrix macros one per row). Stops at the end token or
// at the end of the words given.
unsigned CountInstructionSlots(const DWORD* pCode, size_t words);

// Assembles the program of the file (flags 0) and makes it with the leaf
// vertex declaration on the state cache's device; both come back holding
// one reference each. False, silently, on a device without vertex shader
// 1.1 (the leaves then stand still); false with one log line when the file
// is missing or too large, does not assemble or is refused by the device
// (`projected` picks the projected-shadow wording). Nothing is handed out on
// failure.
bool LoadLeavesShader(const char* fileName, IDirect3DVertexShader9** ppShader,
                      IDirect3DVertexDeclaration9** ppDeclaration, bool projected = false);
