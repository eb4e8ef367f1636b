/*
 * Tests the render-state cache by setting random texture-stage and render states through it, then
 * reading each one back from both the device and the cache and counting and logging every pair
 * that differs. Each state type is picked from the state-name tables, which also supply the names
 * in the log. Its value is drawn in a range chosen for that type. Between passes it pushes or pops
 * state frames at random, at most nine deep, and pops whatever is still open at the end.
 */
#include "Graphics/VerifyStates.h"

#include <cstring>
#include <map>

#include "Graphics/StateManager.h"
#include "Graphics/StateNames.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

namespace
{
// Looks a type up, remembering a type without a name as "".
template <size_t N>
std::string LookupName(std::map<DWORD, std::string>& names, const TStateName (&table)[N], DWORD type)
{
    // The map is filled from the table on the first call only. A type that is not in the table is
    // inserted by operator[] with an empty name, so a later lookup of that type finds it as well.
    if (names.empty())
        for (const TStateName& entry : table)
            names[entry.type] = entry.name;
    return names[type];
}

DWORD FloatBits(float value)
{
    DWORD bits;
    // memcpy copies the float's bit pattern, which is how Direct3D takes float-valued states
    // through a DWORD. A cast would convert the value instead, so 1.0f would become 1 rather than
    // its IEEE bits.
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

DWORD RandomWord()
{
    const DWORD high = static_cast<DWORD>(RandomNext());
    const DWORD low = static_cast<DWORD>(RandomNext());
    // The first draw goes into the upper sixteen bits and the second is ORed into the lower ones.
    // This serves states that take a whole mask, colour or reference value.
    return (high << 16) | low;
}

DWORD RandomTextureStageValue(DWORD type)
{
    switch (type)
    {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
        // Operations are drawn from 1 to 24. Arguments and flags below start at 0.
        return 1 + RandomNext() % 24;
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_RESULTARG:
    case D3DTSS_TEXTURETRANSFORMFLAGS:
        return RandomNext() % 5;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
        // Bump-matrix entries are floats passed as their bits, and the quotient scales the draw
        // down to a fraction.
        return FloatBits(static_cast<float>(RandomNext()) / 32767.0f);
    case D3DTSS_TEXCOORDINDEX:
        return RandomNext() % 8;
    default:
        // A type without a case gets 0.
        return 0;
    }
}

// Picks a value per render-state type. Switches get 0 or 1, enumerated modes get ranges that start
// at 1 or 0, and masks, colours and references get whole words. Fog, point and tween values get
// the bits of a float in [0, 1].
DWORD RandomRenderStateValue(DWORD type)
{
    switch (type)
    {
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_LASTPIXEL:
    case D3DRS_DITHERENABLE:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_FOGENABLE:
    case D3DRS_SPECULARENABLE:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_STENCILENABLE:
    case D3DRS_CLIPPING:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_MULTISAMPLEANTIALIAS:
    case D3DRS_PATCHEDGESTYLE:
    case D3DRS_DEBUGMONITORTOKEN:
    case D3DRS_INDEXEDVERTEXBLENDENABLE:
    case D3DRS_COLORWRITEENABLE:
        return RandomNext() % 2;
    case D3DRS_FILLMODE:
    case D3DRS_SHADEMODE:
    case D3DRS_CULLMODE:
        return 1 + RandomNext() % 3;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
        return 1 + RandomNext() % 13;
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
        return 1 + RandomNext() % 8;
    case D3DRS_ALPHAREF:
    case D3DRS_FOGCOLOR:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_AMBIENT:
    case D3DRS_CLIPPLANEENABLE:
    case D3DRS_MULTISAMPLEMASK:
        return RandomWord();
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_TWEENFACTOR:
        return FloatBits(RandomFloat(0.0f, 1.0f));
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
        return RandomNext() % 3;
    case D3DRS_VERTEXBLEND:
        if (RandomNext() % 2)
            return 255 + RandomNext() % 2;
        return RandomNext() % 4;
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
        return RandomNext() % 4;
    case D3DRS_BLENDOP:
        return 1 + RandomNext() % 5;
    case D3DRS_DEPTHBIAS:
        return RandomNext() % 17;
    default:
        return 0;
    }
}
}  // namespace

std::string RenderStateName(D3DRENDERSTATETYPE type)
{
    static std::map<DWORD, std::string> s_Names;
    return LookupName(s_Names, g_RenderStateNames, type);
}

std::string TextureStageStateName(D3DTEXTURESTAGESTATETYPE type)
{
    static std::map<DWORD, std::string> s_Names;
    return LookupName(s_Names, g_TextureStageStateNames, type);
}

// Returns 0 without touching anything when the cache has no device. Each change picks, with even
// odds, either a texture stage (stage 0..3) or a render state.
unsigned VerifyStates(unsigned passes, unsigned changesPerPass)
{
    CStateManager* pStateManager = CStateManager::Instance();
    IDirect3DDevice9* pDevice = pStateManager->GetDevice();
    if (!pDevice)
        return 0;

    unsigned mismatches = 0;
    unsigned depth = 0;
    for (unsigned pass = 0; pass < passes; ++pass)
    {
        for (unsigned change = 0; change < changesPerPass; ++change)
        {
            if (RandomNext() % 2)
            {
                const DWORD stage = RandomNext() % 4;
                const D3DTEXTURESTAGESTATETYPE type = static_cast<D3DTEXTURESTAGESTATETYPE>(
                    g_TextureStageStateNames[RandomNext() % g_TextureStageStateNameCount].type);
                pStateManager->SetTextureStageState(stage, type, RandomTextureStageValue(type));
                DWORD deviceValue = 0;
                // The device is read directly rather than through the cache. A value the cache
                // holds that the device does not shows up as a difference.
                pDevice->GetTextureStageState(stage, type, &deviceValue);
                const DWORD cachedValue = pStateManager->GetTextureStageState(stage, type);
                if (deviceValue != cachedValue)
                {
                    ++mismatches;
                    CLog::Printf(&g_Log,
                                 "Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %i; "
                                 "DeviceValue: %i)\n",
                                 static_cast<unsigned>(stage), TextureStageStateName(type).c_str(),
                                 static_cast<int>(cachedValue), static_cast<int>(deviceValue));
                }
            }
            else
            {
                const D3DRENDERSTATETYPE type =
                    static_cast<D3DRENDERSTATETYPE>(g_RenderStateNames[RandomNext() % g_RenderStateNameCount].type);
                pStateManager->SetRenderState(type, RandomRenderStateValue(type));
                DWORD deviceValue = 0;
                pDevice->GetRenderState(type, &deviceValue);
                const DWORD cachedValue = pStateManager->GetRenderState(type);
                if (deviceValue != cachedValue)
                {
                    ++mismatches;
                    CLog::Printf(&g_Log,
                                 "Error: RenderState values not equal(State: %s; ManagerValue: %i; DeviceValue: %i)\n",
                                 RenderStateName(type).c_str(), static_cast<int>(cachedValue),
                                 static_cast<int>(deviceValue));
                }
            }
        }
        // About one pass in ten changes the frame depth, pushing or popping with even odds. A push
        // at depth 9 or a pop at depth 0 is skipped, so the depth stays within 0..9.
        if (RandomNext() % 10 == 0)
        {
            if (RandomNext() % 2)
            {
                if (depth < 9)
                {
                    pStateManager->PushStates();
                    ++depth;
                }
            }
            else if (depth > 0)
            {
                pStateManager->PopStates();
                --depth;
            }
        }
    }
    // Leave the cache at the depth it was found at.
    for (; depth > 0; --depth)
        pStateManager->PopStates();
    return mismatches;
}
