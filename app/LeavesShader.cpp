/*
 * Turns a vs_1_1 assembly file from the main storage into a leaf vertex program. The text is read
 * whole and assembled with D3DX. Its token stream is then walked to check it against the 128-slot
 * limit. Only after that are the shader and the fixed 40-byte leaf vertex declaration made on the
 * state cache's device. Every failure after the device check writes one log line and releases
 * whatever it has made, so the caller gets either two held interfaces or two nulls.
 */
#include "LeavesShader.h"

#include <d3dx9.h>

#include <string>

#include "Graphics/StateManager.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Storage.h"

namespace
{
// A vs_1_1 program is at most 128 instructions: no honest source comes near.
const int MaxShaderFileSize = 256 * 1024;

// Stream 0 at offsets 0, 12, 24 and 32 with sizes 12, 12, 8 and 8 bytes: 40 bytes in all, in the
// same order and size as LeafVertexFVF and LeafVertexSize.
const D3DVERTEXELEMENT9 LeafVertexElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END()};

// The assembler's messages on one line: each line ends in "; ".
std::string OneLine(const std::string& text)
{
    std::string line;
    for (char ch : text)
    {
        if (ch == '\r')
            continue;
        if (ch == '\n')
            line += "; ";
        else
            line += ch;
    }
    // Each newline became "; ", so "a\r\nb\n" is "a; b; " here and "a; b" once the trailing
    // separators are gone.
    while (!line.empty() && (line.back() == ' ' || line.back() == ';'))
        line.pop_back();
    return line;
}

// The whole file, or false when the storage has none (or one too large).
bool ReadShaderText(const char* fileName, std::string* pText)
{
    Storage::CMetaStorage* pStorage = Storage::GetMainStorage();
    Storage::IStorageFile* pFile = pStorage ? pStorage->OpenFile(fileName) : nullptr;
    if (!pFile)
        return false;
    const int size = pFile->GetSize();
    // A negative size or one above 256 KiB fails without reading; once opened, the file is closed
    // on every path.
    bool ok = size >= 0 && size <= MaxShaderFileSize;
    if (ok)
    {
        pText->assign(static_cast<size_t>(size), '\0');
        // An empty file gives empty text without a Read call; otherwise the read counts as done
        // only when Read answers 1.
        ok = size == 0 || pFile->Read(&(*pText)[0], size) == 1;
    }
    pStorage->CloseFile(pFile);
    return ok;
}
}  // namespace

bool LoadLeavesShader(const char* fileName, IDirect3DVertexShader9** ppShader,
                      IDirect3DVertexDeclaration9** ppDeclaration, bool projected)
{
    *ppShader = nullptr;
    *ppDeclaration = nullptr;
    IDirect3DDevice9* pDevice = CStateManager::Instance()->GetDevice();
    D3DCAPS9 caps = {};
    if (!pDevice || FAILED(pDevice->GetDeviceCaps(&caps)) || caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
        return false;

    std::string text;
    if (!ReadShaderText(fileName, &text))
    {
        CLog::Printf(&g_Log, projected ? "Error while initializing leafs. No file with shader LeavesProjShadows.vsh.\n"
                                       : "Error while initializing leafs. No file with shader.\n");
        return false;
    }

    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const HRESULT hr = D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &pCode,
                                          &pErrors);
    if (FAILED(hr) || !pCode)
    {
        std::string errors;
        if (pErrors && pErrors->GetBufferSize() > 0)
            errors.assign(static_cast<const char*>(pErrors->GetBufferPointer()), pErrors->GetBufferSize());
        // Going through c_str stops the text at its first zero byte, so the buffer's terminating
        // zero never reaches the log.
        errors = OneLine(errors.c_str());
        CLog::Printf(&g_Log, "Error while initializing leafs. Failed to assemble shader from file '%s': %s.\n",
                     fileName, errors.c_str());
        ReleaseAndClear(pCode);
        ReleaseAndClear(pErrors);
        return false;
    }
    ReleaseAndClear(pErrors);
    // Wine's assembler takes programs Windows' refuses for their length.
    const unsigned slots = CountInstructionSlots(static_cast<const DWORD*>(pCode->GetBufferPointer()),
                                                 pCode->GetBufferSize() / sizeof(DWORD));
    if (slots > MaxInstructionSlots)
    {
        CLog::Printf(&g_Log, "Error while initializing leafs. Failed to assemble shader from file '%s': %u instruction "
                             "slots, more than vs_1_1's %u.\n",
                     fileName, slots, MaxInstructionSlots);
        ReleaseAndClear(pCode);
        return false;
    }

    IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    IDirect3DVertexShader9* pShader = nullptr;
    // The && stops at a failed declaration, so then no shader is made; the code buffer is released
    // on both outcomes before the check.
    const bool made = SUCCEEDED(pDevice->CreateVertexDeclaration(LeafVertexElements, &pDeclaration)) &&
                      SUCCEEDED(pDevice->CreateVertexShader(static_cast<const DWORD*>(pCode->GetBufferPointer()),
                                                            &pShader));
    ReleaseAndClear(pCode);
    if (!made)
    {
        CLog::Printf(&g_Log, projected
                                 ? "Error while initializing leafs. Failed to create vertex shader with projection shadows.\n"
                                 : "Error while initializing leafs. Failed to create vertex shader.\n");
        ReleaseAndClear(pShader);
        ReleaseAndClear(pDeclaration);
        return false;
    }
    *ppShader = pShader;
    *ppDeclaration = pDeclaration;
    return true;
}

// Walks the tokens from the second word. Parameter tokens and dcl count nothing, a comment skips
// its payload, def skips the five words after it, and every other instruction adds its cost from
// the switch. For "m4x4 oPos, v0, c0" then "mov oD0, v1", the m4x4 adds 4 and the mov adds 1,
// giving 5. The end token or the last word stops the walk.
unsigned CountInstructionSlots(const DWORD* pCode, size_t words)
{
    unsigned slots = 0;
    // The version token first; parameter tokens have the top bit set.
    for (size_t i = 1; i < words; ++i)
    {
        const DWORD token = pCode[i];
        if (token & 0x80000000u)
            continue;
        const DWORD opcode = token & 0xFFFFu;
        if (opcode == D3DSIO_END)
            break;
        if (opcode == D3DSIO_COMMENT)
        {
            // The size field of a comment token is the number of payload words after it, and all
            // of them are stepped over.
            i += (token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
            continue;
        }
        switch (opcode)
        {
        case D3DSIO_DCL:
            break;
        case D3DSIO_DEF:
            // Its four floats may lack the top bit.
            i += 5;
            break;
        case D3DSIO_EXP:
        case D3DSIO_LOG:
            slots += 12;
            break;
        case D3DSIO_FRC:
        case D3DSIO_LIT:
        case D3DSIO_M4x3:
        case D3DSIO_M3x3:
            slots += 3;
            break;
        case D3DSIO_M4x4:
        case D3DSIO_M3x4:
            slots += 4;
            break;
        case D3DSIO_M3x2:
            slots += 2;
            break;
        default:
            slots += 1;
            break;
        }
    }
    return slots;
}
