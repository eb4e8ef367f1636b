/*
 * Implements the state cache behind CStateManager: one instance made on first use, tables of
 * Direct3D 9 defaults, and the code that mirrors the device. SetDevice fills the three state
 * tables from the device or from the defaults. After that, each set goes through CachedSet, which
 * skips unchanged values, calls the device and, on success, records the old value in the current
 * frame so that PopStates can replay it. Transforms, lights and the world-space clip plane are
 * kept beside the tables because a device reset clears them; ResetDevice invalidates the
 * registered device objects, resets, re-reads the tables and hands those back. A state changed on
 * the device without going through here is not seen, and a later set of the cached value would
 * then be skipped.
 */
#include "Graphics/StateManager.h"

#include <cmath>
#include <cstring>

#include "Graphics/DXError.h"
#include "Graphics/DeviceObject.h"
#include "Utils/Log.h"

namespace
{
// Shared by Instance, ExistingInstance and CStateManagerOwner; null before the first Instance call
// and again once the owner has deleted the object at exit.
CStateManager* s_pInstance = nullptr;

// ----------------------------------------------------------------------
// Direct3D 9's own defaults of every state type that exists, used where the
// device does not answer a query (a pure device). A device that answers is
// believed instead: some defaults depend on the device and its parameters
// (the depth test follows the automatic depth buffer, the largest point
// size follows the hardware).

struct TStateDefault
{
    // A state type number; SetDevice uses it directly as an index into the matching values array,
    // so it must be below that table's count.
    DWORD type;
    // The raw DWORD the device holds; float states keep their IEEE bit pattern here.
    DWORD value;
};

// Only the defined render-state numbers are listed; the numbering has gaps, and the slots between
// them keep the zero the constructor wrote, as SetDevice neither reads nor sets them.
const TStateDefault s_RenderStateDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, 0x00000000},  // 0.0
    {D3DRS_FOGEND, 0x3F800000},    // 1.0
    {D3DRS_FOGDENSITY, 0x3F800000},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP1, 0},
    {D3DRS_WRAP2, 0},
    {D3DRS_WRAP3, 0},
    {D3DRS_WRAP4, 0},
    {D3DRS_WRAP5, 0},
    {D3DRS_WRAP6, 0},
    {D3DRS_WRAP7, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, 0x3F800000},      // 1.0
    {D3DRS_POINTSIZE_MIN, 0x3F800000},  // 1.0
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, 0x3F800000},  // 1.0
    {D3DRS_POINTSCALE_B, 0x00000000},  // 0.0
    {D3DRS_POINTSCALE_C, 0x00000000},  // 0.0
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE},
    {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE},
    {D3DRS_POINTSIZE_MAX, 0x42800000},  // 64.0
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0x0000000F},
    {D3DRS_TWEENFACTOR, 0x00000000},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
    {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR},
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
    {D3DRS_MINTESSELLATIONLEVEL, 0x3F800000},
    {D3DRS_MAXTESSELLATIONLEVEL, 0x3F800000},
    {D3DRS_ADAPTIVETESS_X, 0},
    {D3DRS_ADAPTIVETESS_Y, 0},
    {D3DRS_ADAPTIVETESS_Z, 0x3F800000},
    {D3DRS_ADAPTIVETESS_W, 0},
    {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0x0000000F},
    {D3DRS_COLORWRITEENABLE2, 0x0000000F},
    {D3DRS_COLORWRITEENABLE3, 0x0000000F},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    {D3DRS_SRGBWRITEENABLE, 0},
    {D3DRS_DEPTHBIAS, 0},
    {D3DRS_WRAP8, 0},
    {D3DRS_WRAP9, 0},
    {D3DRS_WRAP10, 0},
    {D3DRS_WRAP11, 0},
    {D3DRS_WRAP12, 0},
    {D3DRS_WRAP13, 0},
    {D3DRS_WRAP14, 0},
    {D3DRS_WRAP15, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// Stage 0 modulates the texture with the diffuse colour; the other stages
// are off. Texture coordinates come from the set of the stage's number.
DWORD TextureStageDefault(DWORD stage, DWORD type)
{
    // Example: stage 1 asked for D3DTSS_COLOROP gives D3DTOP_DISABLE, and for D3DTSS_TEXCOORDINDEX
    // gives 1.
    switch (type)
    {
    case D3DTSS_COLOROP:
        return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP:
        return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1:
        return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_COLORARG0:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_RESULTARG:
        return D3DTA_CURRENT;
    case D3DTSS_TEXCOORDINDEX:
        return stage;
    default:  // bump-map matrix, scale and offset, transform flags, constant
        return 0;
    }
}

// The defined texture-stage types, which SetDevice walks once per stage; the type numbers have
// gaps, and entries for the missing numbers stay at the constructor's zero.
const DWORD s_TextureStageTypes[] = {
    D3DTSS_COLOROP,      D3DTSS_COLORARG1,     D3DTSS_COLORARG2,     D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,    D3DTSS_ALPHAARG2,     D3DTSS_BUMPENVMAT00,  D3DTSS_BUMPENVMAT01,
    D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11,  D3DTSS_TEXCOORDINDEX, D3DTSS_BUMPENVLSCALE,
    D3DTSS_BUMPENVLOFFSET, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTSS_COLORARG0, D3DTSS_ALPHAARG0,
    D3DTSS_RESULTARG,    D3DTSS_CONSTANT,
};

// One list for all samplers; SetDevice applies it to each of them, stepping SamplerStateCount
// entries per sampler in the values array.
const TStateDefault s_SamplerDefaults[] = {
    {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
    {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
    {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP},
    {D3DSAMP_BORDERCOLOR, 0},
    {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
    {D3DSAMP_MINFILTER, D3DTEXF_POINT},
    {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {D3DSAMP_MIPMAPLODBIAS, 0},
    {D3DSAMP_MAXMIPLEVEL, 0},
    {D3DSAMP_MAXANISOTROPY, 1},
    {D3DSAMP_SRGBTEXTURE, 0},
    {D3DSAMP_ELEMENTINDEX, 0},
    {D3DSAMP_DMAPOFFSET, 0},
};

const D3DMATRIX s_Identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// Tolerance for the near-plane factor: smaller changes are ignored, and SendProjection leaves the
// matrix as it is when the factor or _33 is no larger than this.
const float MinimalFloat = 1.1920929e-7f;  // 2^-23
}  // namespace

// Destroys the instance at program exit, after every device object that was
// made after it.
struct CStateManagerOwner
{
    // Runs during static destruction; nulling the pointer afterwards makes ExistingInstance report
    // null to any code that runs later at exit.
    ~CStateManagerOwner()
    {
        delete s_pInstance;
        s_pInstance = nullptr;
    }
};

CStateManager* CStateManager::Instance()
{
    if (!s_pInstance)
    {
        s_pInstance = new CStateManager;
        // A function-local static, so it is built on the first Instance call only, after the new;
        // that order decides when, among the program's statics, its destructor runs.
        static CStateManagerOwner s_Owner;
        (void)s_Owner;
    }
    return s_pInstance;
}

// Unlike Instance it never creates, so a call after the owner's destructor returns null rather
// than building a new object.
CStateManager* CStateManager::ExistingInstance()
{
    return s_pInstance;
}

CStateManager::CStateManager()
{
    // Every frame is made here: setting, pushing and popping never allocate
    // unless nesting goes deeper than any drawing routine does.
    memset(m_RenderStates.values, 0, sizeof(m_RenderStates.values));
    memset(m_TextureStageStates.values, 0, sizeof(m_TextureStageStates.values));
    memset(m_SamplerStates.values, 0, sizeof(m_SamplerStates.values));
    // Frame 0 is the base frame plus PreallocatedFrames nested ones, 11 in all; PushStates grows
    // the vectors only when a twelfth is needed.
    m_RenderStates.frames.resize(PreallocatedFrames + 1);
    m_TextureStageStates.frames.resize(PreallocatedFrames + 1);
    m_SamplerStates.frames.resize(PreallocatedFrames + 1);

    // The slots start as what a fresh device holds, so that handing them back
    // after a reset never sends garbage.
    for (D3DMATRIX& matrix : m_Transforms)
        matrix = s_Identity;
    memset(m_Lights, 0, sizeof(m_Lights));
    memset(m_fClipPlaneClipSpace, 0, sizeof(m_fClipPlaneClipSpace));
    memset(m_fClipPlaneWorld, 0, sizeof(m_fClipPlaneWorld));
    memset(&m_Caps, 0, sizeof(m_Caps));
}

// ----------------------------------------------------------------------
// Device binding

void CStateManager::SetDevice(IDirect3DDevice9* pDevice)
{
    m_pDevice = pDevice;
    // A device's capabilities never change, and asking for them is slow (a
    // fifth of a millisecond on some drivers): read them once per binding.
    if (!pDevice || FAILED(pDevice->GetDeviceCaps(&m_Caps)))
        memset(&m_Caps, 0, sizeof(m_Caps));

    // No frame record is written here: frames open at this point keep the old values they saved,
    // and a later PopStates restores those.
    for (const TStateDefault& entry : s_RenderStateDefaults)
    {
        DWORD value = 0;
        if (!pDevice || FAILED(pDevice->GetRenderState(static_cast<D3DRENDERSTATETYPE>(entry.type), &value)))
            value = entry.value;
        m_RenderStates.values[entry.type] = value;
    }
    for (DWORD stage = 0; stage < TextureStageCount; ++stage)
    {
        for (DWORD type : s_TextureStageTypes)
        {
            DWORD value = 0;
            if (!pDevice ||
                FAILED(pDevice->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &value)))
                value = TextureStageDefault(stage, type);
            // Example: stage 2, D3DTSS_COLOROP (1) lands at 2 x 33 + 1 = 67; PopStates splits 67
            // back into stage 67 / 33 = 2 and type 67 % 33 = 1.
            m_TextureStageStates.values[stage * TextureStageStateCount + type] = value;
        }
    }
    for (DWORD sampler = 0; sampler < SamplerCount; ++sampler)
    {
        for (const TStateDefault& entry : s_SamplerDefaults)
        {
            DWORD value = 0;
            if (!pDevice ||
                FAILED(pDevice->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(entry.type), &value)))
                value = entry.value;
            // Example: sampler 3, D3DSAMP_MINFILTER (6) lands at 3 x 14 + 6 = 48, and 48 / 14 = 3,
            // 48 % 14 = 6 recover them on pop.
            m_SamplerStates.values[sampler * SamplerStateCount + entry.type] = value;
        }
    }
}

// Points at the member, so the data lives as long as the manager but changes when SetDevice binds
// another device.
const D3DCAPS9* CStateManager::GetDeviceCaps()
{
    return &m_Caps;
}

// ----------------------------------------------------------------------
// Cached states

template <unsigned Count, class TCall>
HRESULT CStateManager::CachedSet(TStateTable<Count>& table, uint32_t index, DWORD value, TCall call, const char* what)
{
    DWORD& cached = table.values[index];
    // The comparison comes before the device check, so setting the value already cached succeeds
    // even with no device bound.
    if (cached == value)
        return S_OK;
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    // The device first: a refused value must neither enter the cache nor be
    // saved in the frame, or the cache would filter the next real attempt.
    const HRESULT hr = call(value);
    if (FAILED(hr))
    {
        D3DCheck(hr, "%s(%u, 0x%08X)", what, static_cast<unsigned>(index), static_cast<unsigned>(value));
        return hr;
    }
    typename TStateTable<Count>::TFrame& frame = table.frames[m_nFrame];
    // Only the value from before the first change in a frame is saved: if a state goes 1 to 2 to 3
    // inside one frame, the record keeps 1 and PopStates returns to 1.
    if (!frame.flags[index])
    {
        frame.flags[index] = 1;
        // At most one record per state per frame, so recordCount never passes Count; in the base
        // frame the flags are never cleared, so each state is recorded there at most once for
        // good.
        frame.records[frame.recordCount++] = {index, cached};
    }
    cached = value;
    return hr;
}

// An index outside the tables would read and write past them (records of
// an effect file reach here): refused before the cache is touched.
HRESULT CStateManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (static_cast<DWORD>(state) >= RenderStateCount)
    {
        CLog::Printf(&g_Log, "Error: CStateManager::SetRenderState: state %u out of range\n",
                     static_cast<unsigned>(state));
        return D3DERR_INVALIDCALL;
    }
    return CachedSet(
        m_RenderStates, state, value, [&](DWORD v) { return m_pDevice->SetRenderState(state, v); },
        "CStateManager::SetRenderState");
}

HRESULT CStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    // Both bounds are checked separately: type 33 on stage 0 would otherwise land on stage 1's
    // first entry.
    if (stage >= TextureStageCount || static_cast<DWORD>(type) >= TextureStageStateCount)
    {
        CLog::Printf(&g_Log, "Error: CStateManager::SetTextureStageState: stage %u, type %u out of range\n",
                     static_cast<unsigned>(stage), static_cast<unsigned>(type));
        return D3DERR_INVALIDCALL;
    }
    return CachedSet(
        m_TextureStageStates, stage * TextureStageStateCount + type, value,
        [&](DWORD v) { return m_pDevice->SetTextureStageState(stage, type, v); },
        "CStateManager::SetTextureStageState");
}

HRESULT CStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    // Same split check as for texture stages: type 14 on sampler 0 would otherwise hit sampler 1's
    // first entry.
    if (sampler >= SamplerCount || static_cast<DWORD>(type) >= SamplerStateCount)
    {
        CLog::Printf(&g_Log, "Error: CStateManager::SetSamplerState: sampler %u, type %u out of range\n",
                     static_cast<unsigned>(sampler), static_cast<unsigned>(type));
        return D3DERR_INVALIDCALL;
    }
    return CachedSet(
        m_SamplerStates, sampler * SamplerStateCount + type, value,
        [&](DWORD v) { return m_pDevice->SetSamplerState(sampler, type, v); }, "CStateManager::SetSamplerState");
}

void CStateManager::PushStates()
{
    // Example: with the 11 frames made by the constructor, pushing from frame 10 finds 11 >= 11
    // and adds a twelfth frame to each table before moving to frame 11.
    if (m_nFrame + 1 >= m_RenderStates.frames.size())
    {
        // Deeper than any drawing routine nests: grow rather than write past
        // the frames, and say so, as it usually means a push without its pop.
        CLog::Printf(&g_Log, "Warning: CStateManager::PushStates: %u nested state frames\n", m_nFrame + 1);
        // All three tables grow together, as the one m_nFrame indexes each of them.
        m_RenderStates.frames.emplace_back();
        m_TextureStageStates.frames.emplace_back();
        m_SamplerStates.frames.emplace_back();
    }
    ++m_nFrame;
    // A frame reused at this depth still holds flags and records from an earlier push; clearing
    // them makes it start empty, and the frames below stay untouched.
    auto clear = [this](auto& table) {
        auto& frame = table.frames[m_nFrame];
        memset(frame.flags, 0, sizeof(frame.flags));
        frame.recordCount = 0;
    };
    clear(m_RenderStates);
    clear(m_TextureStageStates);
    clear(m_SamplerStates);
}

template <unsigned Count, class TCall>
void CStateManager::RestoreFrame(TStateTable<Count>& table, TCall call, const char* what)
{
    const typename TStateTable<Count>::TFrame& frame = table.frames[m_nFrame];
    for (unsigned i = 0; i < frame.recordCount; ++i)
    {
        const auto& record = frame.records[i];
        DWORD& cached = table.values[record.index];
        // Skipped when the value already matches, as when a state was changed and set back inside
        // the frame: no device call is made.
        if (record.oldValue == cached)
            continue;
        // A refused restore leaves the device on the newer value: so does the cache.
        if (D3DCheck(call(record.index, record.oldValue), "%s(%u, 0x%08X)", what,
                     static_cast<unsigned>(record.index), static_cast<unsigned>(record.oldValue)))
            cached = record.oldValue;
    }
}

void CStateManager::PopStates()
{
    // Popping the base frame would underflow m_nFrame; it is refused and nothing is restored.
    if (m_nFrame == 0)
    {
        CLog::Printf(&g_Log, "Error: CStateManager::PopStates without PushStates\n");
        return;
    }
    // Without a device nothing is sent and the cache keeps the newer values, but the frame is
    // still closed below.
    if (m_pDevice)
    {
        RestoreFrame(
            m_RenderStates,
            [&](uint32_t index, DWORD v) { return m_pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(index), v); },
            "CStateManager::PopStates: SetRenderState");
        RestoreFrame(
            m_TextureStageStates,
            [&](uint32_t index, DWORD v) {
                return m_pDevice->SetTextureStageState(index / TextureStageStateCount,
                                                       static_cast<D3DTEXTURESTAGESTATETYPE>(index % TextureStageStateCount), v);
            },
            "CStateManager::PopStates: SetTextureStageState");
        RestoreFrame(
            m_SamplerStates,
            [&](uint32_t index, DWORD v) {
                return m_pDevice->SetSamplerState(index / SamplerStateCount,
                                                  static_cast<D3DSAMPLERSTATETYPE>(index % SamplerStateCount), v);
            },
            "CStateManager::PopStates: SetSamplerState");
    }
    // The closed frame's records stay in memory; the next PushStates at this depth clears them.
    --m_nFrame;
}

// ----------------------------------------------------------------------
// Transforms

unsigned CStateManager::TransformSlot(D3DTRANSFORMSTATETYPE type)
{
    // Example: D3DTS_TEXTURE3 gives 7 + 3 = 10 and D3DTS_WORLDMATRIX(2) gives 4 + 1 = 5; any type
    // not handled, such as D3DTS_WORLDMATRIX(4), shares spare slot 0.
    switch (type)
    {
    case D3DTS_VIEW:
        return 1;
    case D3DTS_PROJECTION:
        return 3;
    default:
        break;
    }
    if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7)
        return 7 + (type - D3DTS_TEXTURE0);
    if (type == D3DTS_WORLD)
        return 2;
    if (type >= D3DTS_WORLDMATRIX(1) && type <= D3DTS_WORLDMATRIX(3))
        return 4 + (type - D3DTS_WORLDMATRIX(1));
    return 0;
}

HRESULT CStateManager::SendProjection(const D3DMATRIX& m)
{
    // Only when the factor is above the tolerance and _33 is large enough to divide by; otherwise
    // the caller's matrix goes out unchanged.
    if (m_fNearPlaneFactor > MinimalFloat && std::fabs(m._33) > MinimalFloat)
    {
        // Recover the perspective of a left-handed projection and rebuild it
        // with the near plane moved out.
        const float fFar = m._43 / (1.0f - m._33);
        // With _33 = f / (f - n) and _43 = -n f / (f - n), the line above gives f and this one n.
        // Example: n = 1, f = 101 gives _33 = 1.01 and _43 = -1.01, so fFar = -1.01 / -0.01 = 101
        // and fNear = (1 - 1 / 1.01) x 101 = 1.
        const float fNear = (1.0f - 1.0f / m._33) * fFar;
        // _22 is the cotangent of half the vertical field of view, and _11 is _22 divided by the
        // aspect ratio.
        const float fFovY = 2.0f * std::atan(1.0f / m._22);
        const float fAspect = m._22 / m._11;
        D3DXMATRIX replacement;
        // With a factor of 0.5 the example's near plane of 1 becomes 1.5; far plane, field of view
        // and aspect are kept.
        D3DXMatrixPerspectiveFovLH(&replacement, fFovY, fAspect, fNear * (1.0f + m_fNearPlaneFactor), fFar);
        return m_pDevice->SetTransform(D3DTS_PROJECTION, &replacement);
    }
    return m_pDevice->SetTransform(D3DTS_PROJECTION, &m);
}

HRESULT CStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* pMatrix)
{
    if (!m_pDevice || !pMatrix)
        return D3DERR_INVALIDCALL;
    // A copy first: the caller may pass the cached slot itself.
    const D3DMATRIX matrix = *pMatrix;
    // Only the projection is rewritten; every other type goes to the device as given.
    const HRESULT hr = type == D3DTS_PROJECTION ? SendProjection(matrix) : m_pDevice->SetTransform(type, &matrix);
    if (!D3DCheck(hr, "CStateManager::SetTransform(%u)", static_cast<unsigned>(type)))
        return hr;
    // Cached only after the device took it; types that TransformSlot maps to spare slot 0
    // overwrite one another's cached matrix there.
    m_Transforms[TransformSlot(type)] = matrix;
    // A new view or projection makes the clip-space plane stale; the next TransformClipPlane
    // recomputes it.
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_bClipPlaneNeedsTransform = true;
    return hr;
}

void CStateManager::SetNearPlaneFactor(float factor)
{
    // A change within the tolerance is ignored and nothing is re-sent; without a device the new
    // factor is only stored and applies at the next projection set.
    if (std::fabs(m_fNearPlaneFactor - factor) <= MinimalFloat)
        return;
    m_fNearPlaneFactor = factor;
    // Passes the cached slot itself; SetTransform copies it before writing the slot back.
    if (m_pDevice)
        SetTransform(D3DTS_PROJECTION, GetTransform(D3DTS_PROJECTION));
}

// ----------------------------------------------------------------------
// Lights

HRESULT CStateManager::SetLight(DWORD index, const D3DLIGHT9* pLight)
{
    if (!m_pDevice || !pLight || index >= LightCount)
        return D3DERR_INVALIDCALL;
    // Always sent, even when unchanged; the cached copy, which a reset hands back, changes only
    // when the device accepted it.
    const HRESULT hr = m_pDevice->SetLight(index, pLight);
    if (D3DCheck(hr, "CStateManager::SetLight(%u)", static_cast<unsigned>(index)))
        m_Lights[index].light = *pLight;
    return hr;
}

HRESULT CStateManager::GetLight(DWORD index, D3DLIGHT9* pLight) const
{
    if (!pLight || index >= LightCount)
        return D3DERR_INVALIDCALL;
    *pLight = m_Lights[index].light;
    // The light is copied out even when disabled; only the return code tells the two apart.
    return m_Lights[index].enabled ? S_OK : E_FAIL;
}

HRESULT CStateManager::LightEnable(DWORD index, BOOL enable)
{
    if (index >= LightCount)
        return D3DERR_INVALIDCALL;
    // Compared against the cache before the device check, so repeating the current state succeeds
    // without a device.
    if (m_Lights[index].enabled == enable)
        return S_OK;
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->LightEnable(index, enable);
    if (!D3DCheck(hr, "CStateManager::LightEnable(%u, %d)", static_cast<unsigned>(index), static_cast<int>(enable)))
        return hr;
    m_Lights[index].enabled = enable;
    // Plus one on each accepted enable, minus one on each accepted disable.
    m_nEnabledLightCount += enable ? 1 : -1;
    return hr;
}

// ----------------------------------------------------------------------
// Clip plane 0

HRESULT CStateManager::SetClipPlane(DWORD index, const float* pPlane)
{
    if (!m_pDevice || !pPlane)
        return D3DERR_INVALIDCALL;
    // The stored plane has no index: whichever plane the last accepted call sent is what
    // SetClipPlaneWorldSpace and RestoreFixedFunctionState later send as plane 0.
    const HRESULT hr = m_pDevice->SetClipPlane(index, pPlane);
    if (!D3DCheck(hr, "CStateManager::SetClipPlane(%u)", static_cast<unsigned>(index)))
        return hr;
    memcpy(m_fClipPlaneWorld, pPlane, sizeof(m_fClipPlaneWorld));
    m_bClipPlaneNeedsTransform = true;
    return hr;
}

bool CStateManager::TransformClipPlane()
{
    // Returns early unless SetClipPlane, a view or projection SetTransform, or
    // MarkClipPlaneNeedsTransform set the flag since the last conversion.
    if (!m_bClipPlaneNeedsTransform)
        return false;
    // Planes transform with the inverse transpose of the point transform.
    D3DXMATRIX viewProjection;
    // Direct3D's row-vector order: points go through view, then projection, so the product is view
    // x projection.
    D3DXMatrixMultiply(&viewProjection, reinterpret_cast<const D3DXMATRIX*>(GetTransform(D3DTS_VIEW)),
                       reinterpret_cast<const D3DXMATRIX*>(GetTransform(D3DTS_PROJECTION)));
    D3DXMatrixInverse(&viewProjection, nullptr, &viewProjection);
    D3DXMatrixTranspose(&viewProjection, &viewProjection);
    D3DXPLANE plane(m_fClipPlaneWorld[0], m_fClipPlaneWorld[1], m_fClipPlaneWorld[2], m_fClipPlaneWorld[3]);
    D3DXPlaneTransform(&plane, &plane, &viewProjection);
    m_fClipPlaneClipSpace[0] = plane.a;
    m_fClipPlaneClipSpace[1] = plane.b;
    m_fClipPlaneClipSpace[2] = plane.c;
    m_fClipPlaneClipSpace[3] = plane.d;
    m_bClipPlaneNeedsTransform = false;
    return true;
}

void CStateManager::SetClipPlaneClipSpace()
{
    if (!IsClipPlaneEnabled() || !m_pDevice)
        return;
    // Its return value is not needed: the clip-space plane is sent whether or not it was just
    // recomputed.
    TransformClipPlane();
    D3DCheck(m_pDevice->SetClipPlane(0, m_fClipPlaneClipSpace), "CStateManager::SetClipPlaneClipSpace");
    // Recorded so that UpdateClipPlane and a device reset know which space the device now holds.
    m_bClipPlaneInWorldSpace = false;
}

void CStateManager::SetClipPlaneWorldSpace()
{
    if (!IsClipPlaneEnabled() || !m_pDevice)
        return;
    D3DCheck(m_pDevice->SetClipPlane(0, m_fClipPlaneWorld), "CStateManager::SetClipPlaneWorldSpace");
    m_bClipPlaneInWorldSpace = true;
}

bool CStateManager::UpdateClipPlane()
{
    if (!IsClipPlaneEnabled() || !m_pDevice)
        return false;
    IDirect3DVertexShader9* pShader = nullptr;
    m_pDevice->GetVertexShader(&pShader);
    if (pShader)
    {
        // GetVertexShader added a reference, dropped at once, as only whether a shader is bound
        // matters here.
        pShader->Release();
        // Read before the switch, because SetClipPlaneClipSpace clears it.
        const bool bWasWorldSpace = m_bClipPlaneInWorldSpace;
        SetClipPlaneClipSpace();
        return bWasWorldSpace;
    }
    // No shader bound: fixed-function processing takes the world-space plane, and the result is
    // false in this case.
    SetClipPlaneWorldSpace();
    return false;
}

// ----------------------------------------------------------------------
// Device objects and device reset

void CStateManager::AddDeviceObject(CDeviceObject* pObject)
{
    // No check for duplicates: an object added twice is invalidated twice, and the list remove in
    // RemoveDeviceObject takes out every copy.
    m_DeviceObjects.push_back(pObject);
}

void CStateManager::RemoveDeviceObject(CDeviceObject* pObject)
{
    m_DeviceObjects.remove(pObject);
}

void CStateManager::InvalidateDeviceObjects()
{
    // Removing the object being visited from inside its InvalidateDeviceResources would invalidate
    // this loop's list iterator.
    for (CDeviceObject* pObject : m_DeviceObjects)
        pObject->InvalidateDeviceResources();
}

bool CStateManager::ResetDevice(D3DPRESENT_PARAMETERS* pPresentParameters)
{
    // Before Reset, as Direct3D 9 fails a reset while default-pool resources are still alive; the
    // objects stay invalidated even if the reset then fails.
    InvalidateDeviceObjects();
    const HRESULT hr = m_pDevice ? m_pDevice->Reset(pPresentParameters) : D3DERR_INVALIDCALL;
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "FAILED to reset device: %s\n", GetDXErrorName(hr));
        Sleep(500);
        return false;
    }
    // The same path as the first binding: every cached state is read again from the freshly reset
    // device.
    SetDevice(m_pDevice);
    RestoreFixedFunctionState();
    return true;
}

void CStateManager::RestoreFixedFunctionState()
{
    static const D3DTRANSFORMSTATETYPE s_Types[] = {
        D3DTS_VIEW,     D3DTS_PROJECTION, D3DTS_WORLD,    D3DTS_WORLD1,   D3DTS_WORLD2,
        D3DTS_WORLD3,   D3DTS_TEXTURE0,   D3DTS_TEXTURE1, D3DTS_TEXTURE2, D3DTS_TEXTURE3,
        D3DTS_TEXTURE4, D3DTS_TEXTURE5,   D3DTS_TEXTURE6, D3DTS_TEXTURE7,
    };
    // Each slot is handed back through SetTransform, so the projection goes out with the current
    // near-plane factor and the clip plane is marked for recomputation.
    for (D3DTRANSFORMSTATETYPE type : s_Types)
        SetTransform(type, GetTransform(type));

    for (DWORD i = 0; i < LightCount; ++i)
    {
        TLightSlot& slot = m_Lights[i];
        // Type 0 is no light type: the slot was never given a light.
        if (slot.light.Type != 0)
            D3DCheck(m_pDevice->SetLight(i, &slot.light), "CStateManager::ResetDevice: SetLight");
        // A light the device will not enable again is marked disabled and taken off the count, so
        // that cache and device agree.
        if (slot.enabled && !D3DCheck(m_pDevice->LightEnable(i, TRUE), "CStateManager::ResetDevice: LightEnable"))
        {
            slot.enabled = FALSE;
            --m_nEnabledLightCount;
        }
    }

    // Sent whether or not clip planes are enabled, in the space last handed to the device; before
    // any SetClipPlane this is the zeroed plane from the constructor.
    D3DCheck(m_pDevice->SetClipPlane(0, m_bClipPlaneInWorldSpace ? m_fClipPlaneWorld : m_fClipPlaneClipSpace),
             "CStateManager::ResetDevice: SetClipPlane");
}
