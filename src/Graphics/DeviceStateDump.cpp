/*
 * Writes a snapshot of the Direct3D 9 device's state into a folder, as text files and bitmaps.
 * DumpDeviceState drives everything. It reads each render state named in g_RenderStateNames, and
 * each texture stage state for stages 0 to 7, from the device. It turns every value into text
 * through the *ValueText functions, which choose by state number whether the DWORD is read as a
 * boolean, hex, float bits or a name from a table. Matrices come from the render-state cache
 * rather than the device; bound textures are saved as BMP files. Every text file gets CR LF line
 * ends, and nothing is written when there is no device.
 */
#include "Graphics/DeviceStateDump.h"

#include <d3dx9.h>

#include <cstdint>
#include <cstring>

#include "Graphics/StateManager.h"
#include "Graphics/StateNames.h"
#include "Utils/FormatString.h"
#include "Utils/Win32File.h"

namespace
{
// Pairs a raw state value with the text written for it; the tables below are searched one entry at
// a time by Lookup.
struct TNamedValue
{
    DWORD value;
    const char* text;
};

// The dump's own spellings where they differ from the shared names, kept as
// its readers know them.
const TStateName s_RenderStateSpellings[] = {{161, "MultisampleAntialias"}, {162, "MustisampleMask"}};
// Used only for these texture stage state numbers; every other number keeps its name from
// g_TextureStageStateNames.
const TStateName s_TextureStageStateSpellings[] = {
    {7, "BumpenvMat00"},  {8, "BumpenvMat01"},  {9, "BumpenvMat10"},   {10, "BumpenvMat11"},
    {11, "TexcoordIndex"}, {22, "BumpenvScale"}, {23, "BumpenvLoffSet"},
};

// Returns the spelling whose type equals the state's type, taking the first match, or the shared
// name when the table has no such entry.
template <size_t N>
const char* DumpName(const TStateName& state, const TStateName (&spellings)[N])
{
    for (const TStateName& spelling : spellings)
        if (spelling.type == state.type)
            return spelling.name;
    return state.name;
}

// Each table lists the values one kind of state may take; a value that is not in its table is
// written as an empty string.
const TNamedValue s_FillModes[] = {{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}};
const TNamedValue s_ShadeModes[] = {{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}};
const TNamedValue s_Blends[] = {
    {1, "Zero"},          {2, "One"},           {3, "SrcColor"},     {4, "InvSrcColor"}, {5, "SrcAlpha"},
    {6, "InvSrcAlpha"},   {7, "DestAlpha"},     {8, "InvDestAlpha"}, {9, "DestColor"},   {10, "InvDestColor"},
    {11, "SrcAlphaSat"},  {12, "BothSrcAlpha"}, {13, "BothInvSrcAlpha"},
};
const TNamedValue s_CullModes[] = {{1, "None"}, {2, "Front"}, {3, "Back"}};
const TNamedValue s_CompareFuncs[] = {
    {1, "Never"}, {2, "Less"}, {3, "Equal"}, {4, "LessEqual"}, {5, "Greater"}, {6, "NotEqual"}, {7, "GreaterEqual"},
    {8, "Always"},
};
const TNamedValue s_FogModes[] = {{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}};
const TNamedValue s_StencilOps[] = {
    {1, "Keep"}, {2, "Zero"}, {3, "Replace"}, {4, "IncrSat"}, {5, "DecrSat"}, {6, "Invert"}, {7, "Incr"}, {8, "Decr"},
};
const TNamedValue s_MaterialSources[] = {{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}};
const TNamedValue s_VertexBlends[] = {
    {0, "Disable"}, {1, "1Weights"}, {2, "2Weights"}, {3, "3Weights"}, {255, "Tweening"}, {256, "0Weights"},
};
const TNamedValue s_PatchEdgeStyles[] = {{0, "Discrete"}, {1, "Continuous"}};
const TNamedValue s_BlendOps[] = {{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"}};

const TNamedValue s_TextureOps[] = {
    {1, "Disable"},
    {2, "SelectArg1"},
    {3, "SelectArg2"},
    {4, "Modulate"},
    {5, "Modulate2x"},
    {6, "Modulate4x"},
    {7, "Add"},
    {8, "AddSigned"},
    {9, "AddSigned2x"},
    {10, "Subtract"},
    {11, "AddSmooth"},
    {12, "BlendDiffuseAlpha"},
    {13, "BlendTextureAlpha"},
    {14, "BlendFactorAlpha"},
    {15, "BlendTextureAlphaPM"},
    {16, "BlendCurrentAlpha"},
    {17, "Premodulate"},
    {18, "ModulateAlpha_AddColor"},
    {19, "ModulateAlpha_AddAlpha"},
    {20, "ModulateInvAlpha_AddColor"},
    {21, "ModulateInvColor_AddAlpha"},
    {22, "BumpenvMap"},
    {23, "BumpenvMapLuminance"},
    {24, "DotProduct3"},
    {25, "MultiplyAdd"},
    {26, "Lerp"},
};
// Lookup compares the whole DWORD, so an argument combined with a listed flag, for example 2 | 16
// = 18, matches no entry and is written as empty.
const TNamedValue s_TextureArgs[] = {
    {0, "Diffuse"}, {1, "Current"},    {2, "Texture"},     {3, "TFactor"},         {4, "Specular"},
    {5, "Temp"},    {15, "SelectMask"}, {16, "Complement"}, {32, "AlphaReplicate"},
};
// As with the texture arguments, a count combined with 256, for example 258, matches no entry.
const TNamedValue s_TransformFlags[] = {
    {0, "Disable"}, {1, "Count1"}, {2, "Count2"}, {3, "Count3"}, {4, "Count4"}, {256, "Projected"},
};

const TNamedValue s_Addresses[] = {{1, "Wrap"}, {2, "Mirror"}, {3, "Clamp"}, {4, "Border"}, {5, "MirrorOnce"}};
const TNamedValue s_Filters[] = {{0, "None"}, {1, "Point"}, {2, "Linear"}, {3, "Anisotropic"}};

// Linear search that returns the first entry with an equal value, or an empty string when there is
// none.
template <size_t N>
std::string Lookup(const TNamedValue (&table)[N], DWORD value)
{
    for (const TNamedValue& entry : table)
        if (entry.value == value)
            return entry.text;
    return std::string();
}

// The DWORD carries the bits of a float; memcpy reinterprets them without breaking aliasing rules.
// %f gives six decimals, so bits 0x3F800000 become "1.000000".
std::string FloatText(DWORD bits)
{
    float value;
    memcpy(&value, &bits, sizeof(value));
    return FormatString("%f", value);
}

// Always eight zero-padded lowercase digits, so 255 becomes "0x000000ff".
std::string HexText(DWORD value)
{
    return FormatString("0x%08x", static_cast<unsigned>(value));
}

// Any nonzero value counts as True.
std::string BoolText(DWORD value)
{
    return value ? "True" : "False";
}

}  // namespace

// Sixteen uppercase hex digits with no prefix; callers add "0x" themselves, and a null pointer
// gives sixteen zeros.
std::string PointerText(const void* p)
{
    return FormatString("%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
}

namespace
{

// Text files are written with CR LF line ends, as a text-mode file on
// Windows would be, whatever the C run time underneath.
void WriteTextFile(const std::string& path, const std::string& text)
{
    std::string windowsText;
    // The extra sixteenth is room for the inserted CRs; if there are more, the string simply
    // grows.
    windowsText.reserve(text.size() + text.size() / 16);
    for (char c : text)
    {
        // A CR goes before every LF, even one already preceded by a CR, so an input "\r\n" comes
        // out as "\r\r\n".
        if (c == '\n')
            windowsText += '\r';
        windowsText += c;
    }
    CWin32File file;
    // When the file cannot be created, nothing is written and no error is reported; the result of
    // Write is ignored too.
    if (file.Create(path.c_str()))
        file.Write(windowsText.data(), static_cast<uint32_t>(windowsText.size()));
}

// One row per line; every value is followed by a space, so each line ends with a space before its
// newline.
void AppendMatrix(std::string* pText, const D3DMATRIX& matrix)
{
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
            *pText += FormatString("%f ", matrix.m[row][column]);
        *pText += "\n";
    }
}

std::string ColorLine(const char* label, const D3DCOLORVALUE& color)
{
    return FormatString("%s: R:%f G:%f B:%f A:%f\n", label, color.r, color.g, color.b, color.a);
}

// Looks at stages 0 to 7 but stops at the first stage that has no texture or whose query fails, so
// textures on later stages are not saved. Textures that are neither 2D nor cube are released
// without being saved.
void DumpTextures(IDirect3DDevice9* pDevice, const std::string& folder)
{
    // Listed in D3DCUBEMAP_FACES order, so the loop index can be cast straight to the face enum.
    static const char* const s_Faces[] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        IDirect3DBaseTexture9* pTexture = nullptr;
        // GetTexture adds a reference, which the Release at the end of each stage gives back.
        if (FAILED(pDevice->GetTexture(stage, &pTexture)) || !pTexture)
            break;
        const D3DRESOURCETYPE type = pTexture->GetType();
        if (type == D3DRTYPE_TEXTURE)
        {
            IDirect3DTexture9* pTexture2D = static_cast<IDirect3DTexture9*>(pTexture);
            for (DWORD level = 0; level < pTexture2D->GetLevelCount(); ++level)
            {
                IDirect3DSurface9* pSurface = nullptr;
                // A level that cannot be fetched is skipped; the remaining levels are still saved.
                if (FAILED(pTexture2D->GetSurfaceLevel(level, &pSurface)))
                    continue;
                // Named by stage and mip level, for example Texture_0_2.bmp for stage 0, level 2.
                SaveSurfaceToBmp(pSurface, folder + FormatString("\\Texture_%u_%u.bmp", static_cast<unsigned>(stage),
                                                                 static_cast<unsigned>(level)));
                pSurface->Release();
            }
        }
        else if (type == D3DRTYPE_CUBETEXTURE)
        {
            IDirect3DCubeTexture9* pCube = static_cast<IDirect3DCubeTexture9*>(pTexture);
            for (DWORD level = 0; level < pCube->GetLevelCount(); ++level)
            {
                for (int face = 0; face < 6; ++face)
                {
                    IDirect3DSurface9* pSurface = nullptr;
                    if (FAILED(pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, &pSurface)))
                        continue;
                    // Cube faces put the face name between stage and level, for example
                    // Texture_1_NegY_0.bmp.
                    SaveSurfaceToBmp(pSurface, folder + FormatString("\\Texture_%u_%s_%u.bmp",
                                                                     static_cast<unsigned>(stage), s_Faces[face],
                                                                     static_cast<unsigned>(level)));
                    pSurface->Release();
                }
            }
        }
        pTexture->Release();
    }
}
}  // namespace

// Chooses the reading by state number. Numbers in no group give "Undefined: N", where N is the
// state number, not its value.
std::string RenderStateValueText(D3DRENDERSTATETYPE state, DWORD value)
{
    switch (static_cast<DWORD>(state))
    {
    // States whose value is written as True or False.
    case 7: case 14: case 15: case 16: case 26: case 27: case 28: case 29: case 48: case 52: case 136: case 137:
    case 141: case 142: case 143: case 152: case 156: case 157: case 161: case 165: case 167: case 168:
        return BoolText(value);
    // States written as raw hex.
    case 24: case 34: case 57: case 58: case 59: case 60: case 128: case 129: case 130: case 131: case 132:
    case 133: case 134: case 135: case 139: case 162: case 195:
        return HexText(value);
    // States whose DWORD holds float bits.
    case 36: case 37: case 38: case 154: case 155: case 158: case 159: case 160: case 166: case 170:
        return FloatText(value);
    case 8:
        return Lookup(s_FillModes, value);
    case 9:
        return Lookup(s_ShadeModes, value);
    case 19: case 20:
        return Lookup(s_Blends, value);
    case 22:
        return Lookup(s_CullModes, value);
    case 23: case 25: case 56:
        return Lookup(s_CompareFuncs, value);
    case 35: case 140:
        return Lookup(s_FogModes, value);
    case 53: case 54: case 55:
        return Lookup(s_StencilOps, value);
    case 145: case 146: case 147: case 148:
        return Lookup(s_MaterialSources, value);
    case 151:
        return Lookup(s_VertexBlends, value);
    case 163:
        return Lookup(s_PatchEdgeStyles, value);
    case 171:
        return Lookup(s_BlendOps, value);
    default:
        return FormatString("Undefined: %u", static_cast<unsigned>(state));
    }
}

// Same scheme for texture stage states: operations and arguments go through their tables, and the
// float, hex and transform-flag states through their own readers.
std::string TextureStageStateValueText(D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    switch (static_cast<DWORD>(type))
    {
    case 1: case 4:
        return Lookup(s_TextureOps, value);
    case 2: case 3: case 5: case 6: case 26: case 27: case 28:
        return Lookup(s_TextureArgs, value);
    case 7: case 8: case 9: case 10: case 22: case 23:
        return FloatText(value);
    case 11:
        return HexText(value);
    case 24:
        return Lookup(s_TransformFlags, value);
    default:
        return FormatString("Undefined: %u", static_cast<unsigned>(type));
    }
}

std::string GetRenderStateText(IDirect3DDevice9* pDevice, D3DRENDERSTATETYPE state)
{
    DWORD value = 0;
    // The result of GetRenderState is ignored; on failure value stays 0 and is formatted as 0.
    pDevice->GetRenderState(state, &value);
    return RenderStateValueText(state, value);
}

std::string GetTextureStageStateText(IDirect3DDevice9* pDevice, DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    DWORD value = 0;
    // As with render states, a failed query leaves value at 0.
    pDevice->GetTextureStageState(stage, type, &value);
    return TextureStageStateValueText(type, value);
}

std::string SamplerStateName(D3DSAMPLERSTATETYPE type)
{
    static const char* const s_Names[] = {"AddressU",  "AddressV",  "AddressW",      "BorderColor", "MagFilter",
                                          "MinFilter", "MipFilter", "MipMapLodBias", "MaxMipLevel", "MaxAnisotropy"};
    // Sampler state types start at 1, so type 5 maps to s_Names[4], "MagFilter".
    if (type >= 1 && type <= 10)
        return s_Names[type - 1];
    return FormatString("Undefined: %u", static_cast<unsigned>(type));
}

std::string SamplerStateValueText(D3DSAMPLERSTATETYPE type, DWORD value)
{
    switch (type)
    {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
        return Lookup(s_Addresses, value);
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MIPFILTER:
        return Lookup(s_Filters, value);
    case D3DSAMP_MIPMAPLODBIAS:
        return FloatText(value);
    case D3DSAMP_BORDERCOLOR:
    case D3DSAMP_MAXMIPLEVEL:
    case D3DSAMP_MAXANISOTROPY:
        // The border colour is shown as raw hex, with all its channels in one word.
        return HexText(value);
    default:
        return FormatString("Undefined: %u", static_cast<unsigned>(type));
    }
}

// 256 is the first world matrix index, and 257 to 259 are the next three, so 258 gives "World2".
// Any other number gives "Undefined".
std::string TransformName(D3DTRANSFORMSTATETYPE type)
{
    const DWORD value = static_cast<DWORD>(type);
    if (value == D3DTS_VIEW)
        return "View";
    if (value == D3DTS_PROJECTION)
        return "Projection";
    if (value >= D3DTS_TEXTURE0 && value <= D3DTS_TEXTURE7)
        return FormatString("Texture%u", static_cast<unsigned>(value - D3DTS_TEXTURE0));
    if (value == 256)
        return "World";
    if (value >= 257 && value <= 259)
        return FormatString("World%u", static_cast<unsigned>(value - 256));
    return "Undefined";
}

// Sixteen floats in memory order, separated by commas within a row, with a newline after every
// fourth.
std::string MatrixToText(const float* pMatrix)
{
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        text += FormatString("%f", pMatrix[i]);
        text += (i % 4 == 3) ? "\n" : ", ";
    }
    return text;
}

bool SaveSurfaceToBmp(IDirect3DSurface9* pSurface, const std::string& path)
{
    // Saves the whole surface with no palette and no source rectangle; returns false when D3DX
    // fails.
    return SUCCEEDED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, pSurface, nullptr, nullptr));
}

void DumpDeviceState(const std::string& folder)
{
    // With no device yet, the function returns before the folder is created or any file is
    // written.
    CStateManager* pStateManager = CStateManager::Instance();
    IDirect3DDevice9* pDevice = pStateManager->GetDevice();
    if (!pDevice)
        return;
    // The result is ignored, so an existing folder is simply used again.
    CreateDirectoryA(folder.c_str(), nullptr);

    std::string text;
    // One "name = value" line per named render state.
    for (const TStateName& entry : g_RenderStateNames)
        text += FormatString("%s = %s\n", DumpName(entry, s_RenderStateSpellings),
                             GetRenderStateText(pDevice, static_cast<D3DRENDERSTATETYPE>(entry.type)).c_str());
    WriteTextFile(folder + "\\RenderStates.txt", text);

    text.clear();
    // Every stage gets a header line, followed by its states indented with a tab.
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        text += FormatString("Stage: %u\n", static_cast<unsigned>(stage));
        for (const TStateName& entry : g_TextureStageStateNames)
            text += FormatString(
                "\t%s = %s\n", DumpName(entry, s_TextureStageStateSpellings),
                GetTextureStageStateText(pDevice, stage, static_cast<D3DTEXTURESTAGESTATETYPE>(entry.type)).c_str());
    }
    WriteTextFile(folder + "\\TextureStageStates.txt", text);

    // These matrices are the ones the render-state cache holds, not values queried from the
    // device.
    text = "World:\n";
    AppendMatrix(&text, *pStateManager->GetTransform(D3DTS_WORLD));
    text += "View:\n";
    AppendMatrix(&text, *pStateManager->GetTransform(D3DTS_VIEW));
    text += "Projections:\n";
    AppendMatrix(&text, *pStateManager->GetTransform(D3DTS_PROJECTION));
    for (int i = 0; i < 8; ++i)
    {
        text += FormatString("Texture%02i:\n", i);
        AppendMatrix(&text, *pStateManager->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i)));
    }
    WriteTextFile(folder + "\\Matrices.txt", text);

    DumpTextures(pDevice, folder);

    D3DMATERIAL9 material;
    // Zeroed first, so a failed GetMaterial writes zeros rather than stack contents.
    memset(&material, 0, sizeof(material));
    pDevice->GetMaterial(&material);
    text = ColorLine("Ambient", material.Ambient) + ColorLine("Diffuse", material.Diffuse) +
           ColorLine("Emissive", material.Emissive) + ColorLine("Specular", material.Specular) +
           FormatString("Power: %f\n", material.Power);
    WriteTextFile(folder + "\\Material.txt", text);

    IDirect3DVertexShader9* pVertexShader = nullptr;
    IDirect3DPixelShader9* pPixelShader = nullptr;
    // Both getters add a reference, released below once the pointers are formatted; only the
    // pointer values are written, never shader code.
    pDevice->GetVertexShader(&pVertexShader);
    pDevice->GetPixelShader(&pPixelShader);
    text = "VertexShader: 0x" + PointerText(pVertexShader) + "\n" + "PixelShader: 0x" + PointerText(pPixelShader) + "\n";
    WriteTextFile(folder + "\\Shaders.txt", text);
    if (pVertexShader)
        pVertexShader->Release();
    if (pPixelShader)
        pPixelShader->Release();
}
