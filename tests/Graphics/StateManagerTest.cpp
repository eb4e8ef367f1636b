/*
 * Checks that the state cache sends the device only the state changes it needs, restores frames
 * correctly, and stays in step with the real device. The parameterised tests run the same checks
 * on render, texture-stage and sampler state through TStateKind, whose lambdas each work on one
 * fixed slot. Each test drives the cache through m_pCache, counts device calls by kind through
 * m_pDevice, and reads what was actually applied from m_pRealDevice. m_pDevice's FailNext makes
 * the next call of one kind fail, so a test can check what a refused set or restore leaves behind.
 * The remaining tests cover refused indices, device reset, lights, transforms, the near-plane
 * factor, clip-plane space and nesting beyond the preallocated frames.
 */
#include <d3dx9.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "GraphicsTest.h"

namespace
{
// Returns the float's bit pattern, since float render states such as fog start travel as DWORDs;
// memcpy copies the four bytes without breaking aliasing rules.
DWORD FloatBits(float value)
{
    DWORD bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// One kind of cached state, seen through the cache and through the device.
struct TStateKind
{
    // Label for the kind; KindName turns it into the test-name suffix.
    const char* name;
    // The counter the tests read; every device call of this kind counts, including failed ones and
    // those a pop makes.
    ED3DCall call;
    // Sets this kind's single fixed slot through the cache and returns the cache's HRESULT.
    std::function<HRESULT(CStateManager*, DWORD)> set;
    // Reads the same slot from the cache without touching the device.
    std::function<DWORD(CStateManager*)> cached;
    // Reads the same slot back from the real device, so a test can compare it with the cache.
    std::function<DWORD(IDirect3DDevice9*)> device;
    // valueA must differ from the slot's starting value, and valueB from valueA, because the tests
    // count every such set as one device call.
    DWORD valueA;
    DWORD valueB;
};

DWORD DeviceRenderState(IDirect3DDevice9* pDevice, D3DRENDERSTATETYPE state)
{
    // Starts at 0 so a failed Get returns 0 instead of an uninitialised value; the two helpers
    // below do the same.
    DWORD value = 0;
    pDevice->GetRenderState(state, &value);
    return value;
}

DWORD DeviceTextureStageState(IDirect3DDevice9* pDevice, DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    DWORD value = 0;
    pDevice->GetTextureStageState(stage, type, &value);
    return value;
}

DWORD DeviceSamplerState(IDirect3DDevice9* pDevice, DWORD sampler, D3DSAMPLERSTATETYPE type)
{
    DWORD value = 0;
    pDevice->GetSamplerState(sampler, type, &value);
    return value;
}

// One entry per kind: cull mode, stage 3's first colour argument and sampler 5's magnification
// filter. Each stage and sampler index lies inside the cache's tables, which serve stages and
// samplers 0 to 7.
const TStateKind s_Kinds[] = {
    {"render state", ED3DCall::SetRenderState,
     [](CStateManager* p, DWORD v) { return p->SetRenderState(D3DRS_CULLMODE, v); },
     [](CStateManager* p) { return p->GetRenderState(D3DRS_CULLMODE); },
     [](IDirect3DDevice9* d) { return DeviceRenderState(d, D3DRS_CULLMODE); }, D3DCULL_NONE, D3DCULL_CW},
    {"texture-stage state", ED3DCall::SetTextureStageState,
     [](CStateManager* p, DWORD v) { return p->SetTextureStageState(3, D3DTSS_COLORARG1, v); },
     [](CStateManager* p) { return p->GetTextureStageState(3, D3DTSS_COLORARG1); },
     [](IDirect3DDevice9* d) { return DeviceTextureStageState(d, 3, D3DTSS_COLORARG1); }, D3DTA_DIFFUSE,
     D3DTA_TFACTOR},
    {"sampler state", ED3DCall::SetSamplerState,
     [](CStateManager* p, DWORD v) { return p->SetSamplerState(5, D3DSAMP_MAGFILTER, v); },
     [](CStateManager* p) { return p->GetSamplerState(5, D3DSAMP_MAGFILTER); },
     [](IDirect3DDevice9* d) { return DeviceSamplerState(d, 5, D3DSAMP_MAGFILTER); }, D3DTEXF_LINEAR,
     D3DTEXF_ANISOTROPIC},
};

// Adds nothing of its own; each TEST_P gets its TStateKind from GetParam().
class CStateKindTest : public CGraphicsTest, public testing::WithParamInterface<TStateKind>
{
};

// gtest names allow only letters, digits and underscores, so "texture-stage state" becomes
// "texture_stage_state".
std::string KindName(const testing::TestParamInfo<TStateKind>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ' || c == '-')
            c = '_';
    return name;
}
}  // namespace

// Runs each TEST_P of CStateKindTest once for every entry of s_Kinds, three runs each.
INSTANTIATE_TEST_SUITE_P(Kinds, CStateKindTest, testing::ValuesIn(s_Kinds), KindName);

TEST_P(CStateKindTest, RepeatedValueMakesNoDeviceCallInsideOrOutsideAFrame)
{
    const TStateKind& kind = GetParam();
    // The first set differs from what the device holds, so it makes exactly one call; later sets
    // of the same value must be filtered.
    ASSERT_EQ(kind.set(m_pCache, kind.valueA), D3D_OK);
    EXPECT_EQ(m_pDevice->GetCount(kind.call), 1u);
    kind.set(m_pCache, kind.valueA);
    EXPECT_EQ(m_pDevice->GetCount(kind.call), 1u);

    // Inside a frame, setting the value already cached must neither reach the device nor be
    // recorded, so the pop has nothing to restore and the count stays at 1.
    m_pCache->PushStates();
    kind.set(m_pCache, kind.valueA);
    m_pCache->PopStates();
    EXPECT_EQ(m_pDevice->GetCount(kind.call), 1u) << "a set to the cached value was recorded and restored";
    EXPECT_EQ(kind.device(m_pRealDevice), kind.valueA);
}

TEST_F(CGraphicsTest, PoppingUnchangedFramesMakesNoDeviceCall)
{
    // Changes in the base frame are not restored by any pop.
    m_pCache->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // Both frames are pushed and popped without any real change; the only state set counted across
    // all kinds is the base-frame one above.
    m_pCache->PushStates();
    m_pCache->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    m_pCache->PushStates();
    m_pCache->PopStates();
    m_pCache->PopStates();
    EXPECT_EQ(m_pDevice->GetStateSetCount(), 1u);
    EXPECT_EQ(DeviceRenderState(m_pRealDevice, D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESS));
}

TEST_P(CStateKindTest, ThreeChangesInAFrameAreRestoredWithOneCall)
{
    const TStateKind& kind = GetParam();
    // The value at the push is what the pop must restore.
    const DWORD before = kind.cached(m_pCache);
    m_pCache->PushStates();
    kind.set(m_pCache, kind.valueA);
    kind.set(m_pCache, kind.valueB);
    kind.set(m_pCache, kind.valueA);
    // A, B, A: each value differs from the previous one, so none is filtered.
    EXPECT_EQ(m_pDevice->GetCount(kind.call), 3u);
    m_pCache->PopStates();
    // The slot is restored once, to its value at the push, however often it changed inside the
    // frame; 3 sets plus 1 restore gives 4.
    EXPECT_EQ(m_pDevice->GetCount(kind.call), 4u);
    EXPECT_EQ(kind.cached(m_pCache), before);
    EXPECT_EQ(kind.device(m_pRealDevice), before);
}

TEST_P(CStateKindTest, AStateChangedBackInsideAFrameNeedsNoRestore)
{
    const TStateKind& kind = GetParam();
    const DWORD before = kind.cached(m_pCache);
    m_pCache->PushStates();
    kind.set(m_pCache, kind.valueA);
    // Going back to the pushed value is a real device call, the second one. The pop then finds the
    // current value equal to the saved one and makes no third call.
    kind.set(m_pCache, before);
    m_pCache->PopStates();
    EXPECT_EQ(m_pDevice->GetCount(kind.call), 2u);
    EXPECT_EQ(kind.device(m_pRealDevice), before);
}

TEST_P(CStateKindTest, NestedFramesRestoreTheOuterValues)
{
    const TStateKind& kind = GetParam();
    const DWORD before = kind.cached(m_pCache);
    // Count trace: set A is 1, set B is 2, the inner pop restores A for 3, and the outer pop
    // restores the starting value for 4.
    m_pCache->PushStates();
    kind.set(m_pCache, kind.valueA);
    m_pCache->PushStates();
    kind.set(m_pCache, kind.valueB);
    m_pCache->PopStates();
    EXPECT_EQ(kind.cached(m_pCache), kind.valueA);
    EXPECT_EQ(kind.device(m_pRealDevice), kind.valueA);
    m_pCache->PopStates();
    EXPECT_EQ(kind.cached(m_pCache), before);
    EXPECT_EQ(kind.device(m_pRealDevice), before);
    EXPECT_EQ(m_pDevice->GetCount(kind.call), 4u);
}

TEST_P(CStateKindTest, ARefusedSetLeavesCacheAndFrameAsTheyWere)
{
    const TStateKind& kind = GetParam();
    const DWORD before = kind.cached(m_pCache);
    m_pCache->PushStates();
    // The failure is armed after the push, so it hits the set below and not the frame.
    m_pDevice->FailNext(kind.call, D3DERR_INVALIDCALL);
    EXPECT_EQ(kind.set(m_pCache, kind.valueA), D3DERR_INVALIDCALL);
    EXPECT_EQ(kind.cached(m_pCache), before);
    // The log must record the failed call; the whole log is streamed for diagnosis on failure.
    EXPECT_NE(NewLogText().find("FAILED: CStateManager::Set"), std::string::npos) << NewLogText();

    // Nothing was recorded, so the pop has nothing to restore.
    m_pCache->PopStates();
    // The one counted call is the refused set itself; a recorded entry would have added a restore.
    EXPECT_EQ(m_pDevice->GetCount(kind.call), 1u);

    // The next attempt is not filtered and reaches the device.
    EXPECT_EQ(kind.set(m_pCache, kind.valueA), D3D_OK);
    // The cache still holds the old value, so valueA is new to it and goes to the device.
    EXPECT_EQ(m_pDevice->GetCount(kind.call), 2u);
    EXPECT_EQ(kind.device(m_pRealDevice), kind.valueA);
}

// Stages, samplers and types outside the cache's tables (an effect file can
// name any number) are refused before the cache is touched: one line each,
// no device call, nothing recorded, and reading them gives 0.
TEST_F(CGraphicsTest, IndicesOutsideTheTablesAreRefused)
{
    // The exact log line each refused call must write, with the set and get that trigger it.
    struct TCase
    {
        const char* line;
        std::function<HRESULT(CStateManager*)> set;
        std::function<DWORD(CStateManager*)> get;
    };
    // Two render states, one as large as a positive value gets, then a stage, a stage-state type,
    // a sampler and a sampler-state type just past their tables. Together with the last-slot
    // checks below, these fix the bounds: stage 7 with type 32 (D3DTSS_CONSTANT) and sampler 7
    // with type 13 (D3DSAMP_DMAPOFFSET) are served, while 8, 33 and 14 are not.
    const TCase cases[] = {
        {"Error: CStateManager::SetRenderState: state 210 out of range",
         [](CStateManager* p) { return p->SetRenderState(D3DRENDERSTATETYPE(210), 1); },
         [](CStateManager* p) { return p->GetRenderState(D3DRENDERSTATETYPE(210)); }},
        {"Error: CStateManager::SetRenderState: state 2147483647 out of range",
         [](CStateManager* p) { return p->SetRenderState(D3DRENDERSTATETYPE(0x7FFFFFFF), 1); },
         [](CStateManager* p) { return p->GetRenderState(D3DRENDERSTATETYPE(0x7FFFFFFF)); }},
        {"Error: CStateManager::SetTextureStageState: stage 8, type 1 out of range",
         [](CStateManager* p) { return p->SetTextureStageState(8, D3DTSS_COLOROP, 1); },
         [](CStateManager* p) { return p->GetTextureStageState(8, D3DTSS_COLOROP); }},
        {"Error: CStateManager::SetTextureStageState: stage 0, type 33 out of range",
         [](CStateManager* p) { return p->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(33), 1); },
         [](CStateManager* p) { return p->GetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(33)); }},
        {"Error: CStateManager::SetSamplerState: sampler 8, type 5 out of range",
         [](CStateManager* p) { return p->SetSamplerState(8, D3DSAMP_MAGFILTER, 1); },
         [](CStateManager* p) { return p->GetSamplerState(8, D3DSAMP_MAGFILTER); }},
        {"Error: CStateManager::SetSamplerState: sampler 3, type 14 out of range",
         [](CStateManager* p) { return p->SetSamplerState(3, D3DSAMPLERSTATETYPE(14), 1); },
         [](CStateManager* p) { return p->GetSamplerState(3, D3DSAMPLERSTATETYPE(14)); }},
    };
    for (const TCase& c : cases)
    {
        // Tags each failure with the case's expected line, since all cases share one loop.
        SCOPED_TRACE(c.line);
        // Only text logged after this point is searched, so an earlier case's line cannot satisfy
        // this one.
        const size_t logStart = NewLogText().size();
        // The refused set happens inside a frame, so a wrongly recorded entry would show up as a
        // device call when it is popped.
        m_pCache->PushStates();
        EXPECT_EQ(c.set(m_pCache), D3DERR_INVALIDCALL);
        m_pCache->PopStates();
        // The appended newline makes the expected text match only as a whole line ending there.
        EXPECT_EQ(NewLogText().substr(logStart).find(std::string(c.line) + "\n") != std::string::npos, true)
            << NewLogText();
        EXPECT_EQ(c.get(m_pCache), 0u);
    }
    // Across all six cases, no state set of any kind reached the device.
    EXPECT_EQ(m_pDevice->GetStateSetCount(), 0u);
    ExpectCacheMatchesDevice();

    // The last slot of each table is still served.
    EXPECT_EQ(m_pCache->SetTextureStageState(7, D3DTSS_CONSTANT, 0x12345678), D3D_OK);
    EXPECT_EQ(m_pCache->GetTextureStageState(7, D3DTSS_CONSTANT), 0x12345678u);
    EXPECT_EQ(m_pCache->SetSamplerState(7, D3DSAMP_DMAPOFFSET, 3), D3D_OK);
    EXPECT_EQ(m_pCache->GetSamplerState(7, D3DSAMP_DMAPOFFSET), 3u);
}

// The pop's restoring call fails, so the device keeps valueA; the cache follows the device instead
// of the saved value, which keeps the two in step.
TEST_P(CStateKindTest, ARefusedRestoreKeepsTheValueTheDeviceStillHolds)
{
    const TStateKind& kind = GetParam();
    m_pCache->PushStates();
    kind.set(m_pCache, kind.valueA);
    m_pDevice->FailNext(kind.call, D3DERR_INVALIDCALL);
    m_pCache->PopStates();
    EXPECT_EQ(kind.cached(m_pCache), kind.valueA);
    EXPECT_EQ(kind.device(m_pRealDevice), kind.valueA);
}

TEST_F(CGraphicsTest, SetDeviceTakesWhatTheDeviceHolds)
{
    // The cache was filled from the device when the fixture was set up, so every slot must already
    // agree.
    ExpectCacheMatchesDevice();

    // Where a guessed default would differ from Direct3D's, setting the real
    // default must not be filtered while the device holds something else.
    struct TCase
    {
        D3DRENDERSTATETYPE state;
        DWORD realDefault;
    };
    // Direct3D's defaults for these slots: fog start and the point-scale factors are 0.0f, whose
    // bit pattern is 0, and the scissor test is off.
    const TCase cases[] = {
        {D3DRS_FOGSTART, FloatBits(0.0f)},
        {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
        {D3DRS_POINTSCALE_C, FloatBits(0.0f)},
        {D3DRS_SCISSORTESTENABLE, FALSE},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(m_pCache->GetRenderState(c.state), c.realDefault) << c.state;
    // Other defaults the cache must have read: a max anisotropy of 1, stage 0's colour op of
    // modulate (other stages start disabled), and each stage's texture-coordinate index equal to
    // its stage number, so stage 6 gives 6.
    EXPECT_EQ(m_pCache->GetSamplerState(0, D3DSAMP_MAXANISOTROPY), 1u);
    EXPECT_EQ(m_pCache->GetTextureStageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(m_pCache->GetTextureStageState(6, D3DTSS_TEXCOORDINDEX), 6u);
}

TEST_F(CGraphicsTest, AfterAResetEveryCachedStateMatchesTheDevice)
{
    m_pCache->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    m_pCache->SetRenderState(D3DRS_FOGSTART, FloatBits(0.25f));
    m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pCache->SetRenderState(D3DRS_SRGBWRITEENABLE, TRUE);
    m_pCache->SetTextureStageState(2, D3DTSS_CONSTANT, 0x12345678);
    m_pCache->SetSamplerState(1, D3DSAMP_MAXANISOTROPY, 4);
    m_pCache->SetSamplerState(1, D3DSAMP_SRGBTEXTURE, TRUE);
    // ASSERT, because every later check depends on the reset having succeeded.
    ASSERT_TRUE(ResetThroughCache());
    ExpectCacheMatchesDevice();

    // The values set before the reset reach the device again.
    m_pDevice->ResetCounts();
    m_pCache->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pCache->SetSamplerState(1, D3DSAMP_MAXANISOTROPY, 4);
    // Reset put the device back to its defaults and the cache took those, so each of the three
    // earlier values is new again and none is filtered.
    EXPECT_EQ(m_pDevice->GetStateSetCount(), 3u);
    EXPECT_EQ(DeviceRenderState(m_pRealDevice, D3DRS_SCISSORTESTENABLE), static_cast<DWORD>(TRUE));
}

TEST_F(CGraphicsTest, AResetHandsTheDeviceBackItsLightsTransformsAndClipPlane)
{
    D3DLIGHT9 light;
    memset(&light, 0, sizeof(light));
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse.r = 0.5f;
    light.Direction.z = 1.0f;
    ASSERT_EQ(m_pCache->SetLight(2, &light), D3D_OK);
    ASSERT_EQ(m_pCache->LightEnable(2, TRUE), D3D_OK);
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 1.0f, 2.0f, 3.0f);
    ASSERT_EQ(m_pCache->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    ASSERT_EQ(m_pCache->SetClipPlane(0, plane), D3D_OK);
    // Read from the cache before the reset, so the count can be compared after it.
    const int enabledBefore = m_pCache->GetEnabledLightCount();

    ASSERT_TRUE(ResetThroughCache());

    BOOL enabled = FALSE;
    ASSERT_EQ(m_pRealDevice->GetLightEnable(2, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(m_pCache->GetLightEnable(2));
    EXPECT_EQ(m_pCache->GetEnabledLightCount(), enabledBefore);
    D3DLIGHT9 deviceLight;
    ASSERT_EQ(m_pRealDevice->GetLight(2, &deviceLight), D3D_OK);
    // The whole light structure must come back byte for byte, not only its enabled flag.
    EXPECT_EQ(memcmp(&deviceLight, &light, sizeof(light)), 0);

    D3DMATRIX deviceView;
    m_pRealDevice->GetTransform(D3DTS_VIEW, &deviceView);
    EXPECT_EQ(memcmp(&deviceView, &view, sizeof(deviceView)), 0);
    float devicePlane[4];
    m_pRealDevice->GetClipPlane(0, devicePlane);
    EXPECT_EQ(memcmp(devicePlane, plane, sizeof(plane)), 0);

    // Turning the light off after the reset reaches the device.
    m_pDevice->ResetCounts();
    EXPECT_EQ(m_pCache->LightEnable(2, FALSE), D3D_OK);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::LightEnable), 1u);
    m_pRealDevice->GetLightEnable(2, &enabled);
    EXPECT_FALSE(enabled);
    // Disabling the light also lowers the cache's enabled count by exactly one.
    EXPECT_EQ(m_pCache->GetEnabledLightCount(), enabledBefore - 1);
}

TEST_F(CGraphicsTest, LightsKeepTheCacheInStepWithTheDevice)
{
    D3DLIGHT9 light;
    memset(&light, 0, sizeof(light));
    light.Type = D3DLIGHT_POINT;
    light.Range = 10.0f;
    light.Attenuation0 = 1.0f;
    ASSERT_EQ(m_pCache->SetLight(4, &light), D3D_OK);
    EXPECT_EQ(m_pCache->LightEnable(4, FALSE), D3D_OK);
    // Light 4 was never enabled, so disabling it is filtered and makes no device call.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::LightEnable), 0u) << "a light that is off was switched off again";

    D3DLIGHT9 copy;
    // Filled with a byte pattern no real copy leaves, so a skipped copy shows up as a mismatch.
    memset(&copy, 0xCD, sizeof(copy));
    // A disabled light returns E_FAIL, yet its data is still copied out.
    EXPECT_EQ(m_pCache->GetLight(4, &copy), E_FAIL);
    EXPECT_EQ(memcmp(&copy, &light, sizeof(light)), 0) << "a disabled light is still copied";

    const int before = m_pCache->GetEnabledLightCount();
    m_pDevice->FailNext(ED3DCall::LightEnable, D3DERR_INVALIDCALL);
    // A refused enable leaves the light off in the cache and the enabled count unchanged.
    EXPECT_EQ(m_pCache->LightEnable(4, TRUE), D3DERR_INVALIDCALL);
    EXPECT_FALSE(m_pCache->GetLightEnable(4));
    EXPECT_EQ(m_pCache->GetEnabledLightCount(), before);

    EXPECT_EQ(m_pCache->LightEnable(4, TRUE), D3D_OK);
    EXPECT_EQ(m_pCache->GetLight(4, &copy), S_OK);
    EXPECT_EQ(m_pCache->GetEnabledLightCount(), before + 1);
    // Turns the light off again, so the enabled count is back where it was before this block.
    EXPECT_EQ(m_pCache->LightEnable(4, FALSE), D3D_OK);

    // A light the device refuses keeps the cached one.
    D3DLIGHT9 other = light;
    // A different range, so a wrongly kept copy would read 99 instead of 10.
    other.Range = 99.0f;
    m_pDevice->FailNext(ED3DCall::SetLight, D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pCache->SetLight(4, &other), D3DERR_INVALIDCALL);
    m_pCache->GetLight(4, &copy);
    EXPECT_EQ(copy.Range, 10.0f);
}

TEST_F(CGraphicsTest, TransformsAreAlwaysSentAndARefusedOneIsNotKept)
{
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 0.0f, 0.0f, 5.0f);
    m_pCache->SetTransform(D3DTS_VIEW, &view);
    m_pCache->SetTransform(D3DTS_VIEW, &view);
    // Unlike states, an identical matrix sent twice makes two device calls.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetTransform), 2u);

    D3DXMATRIX other;
    D3DXMatrixTranslation(&other, 7.0f, 0.0f, 0.0f);
    m_pDevice->FailNext(ED3DCall::SetTransform, D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pCache->SetTransform(D3DTS_VIEW, &other), D3DERR_INVALIDCALL);
    // The refused matrix leaves the view at the one the device accepted.
    EXPECT_EQ(memcmp(m_pCache->GetTransform(D3DTS_VIEW), &view, sizeof(D3DMATRIX)), 0);

    // Each transform type has its own slot; unknown types share a spare one.
    D3DXMATRIX world1, texture5;
    D3DXMatrixScaling(&world1, 2.0f, 2.0f, 2.0f);
    D3DXMatrixScaling(&texture5, 3.0f, 3.0f, 3.0f);
    m_pCache->SetTransform(D3DTS_WORLD1, &world1);
    m_pCache->SetTransform(D3DTS_TEXTURE5, &texture5);
    // Writing two other types changes neither their own slots nor the view.
    EXPECT_EQ(memcmp(m_pCache->GetTransform(D3DTS_WORLD1), &world1, sizeof(D3DMATRIX)), 0);
    EXPECT_EQ(memcmp(m_pCache->GetTransform(D3DTS_TEXTURE5), &texture5, sizeof(D3DMATRIX)), 0);
    EXPECT_EQ(memcmp(m_pCache->GetTransform(D3DTS_VIEW), &view, sizeof(D3DMATRIX)), 0);
}

TEST_F(CGraphicsTest, TheNearPlaneFactorMovesTheNearPlaneTheDeviceSees)
{
    const float fov = D3DX_PI / 3.0f;
    const float aspect = 1.5f;
    D3DXMATRIX projection;
    // Near plane 1, far plane 100; the factor below changes only what the device gets.
    D3DXMatrixPerspectiveFovLH(&projection, fov, aspect, 1.0f, 100.0f);

    // With factor 0 the projection goes to the device byte for byte unchanged.
    m_pCache->SetNearPlaneFactor(0.0f);
    m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
    D3DMATRIX sent;
    m_pRealDevice->GetTransform(D3DTS_PROJECTION, &sent);
    EXPECT_EQ(memcmp(&sent, &projection, sizeof(sent)), 0);

    const unsigned callsBefore = m_pDevice->GetCount(ED3DCall::SetTransform);
    // Changing the factor resends the stored projection at once. With near 1 and factor 1, the
    // device gets the matrix for near 2 with the same field of view, aspect and far plane.
    m_pCache->SetNearPlaneFactor(1.0f);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetTransform), callsBefore + 1) << "the projection is sent again";
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, fov, aspect, 2.0f, 100.0f);
    m_pRealDevice->GetTransform(D3DTS_PROJECTION, &sent);
    // Compared within 1e-4, because the adjusted matrix is computed a different way from the
    // reference; the 16 floats from _11 on are read as one array.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&sent._11)[i], (&expected._11)[i], 1e-4f) << i;
    // The cache keeps the projection as it was given; only the copy sent to the device is
    // adjusted.
    EXPECT_EQ(memcmp(m_pCache->GetTransform(D3DTS_PROJECTION), &projection, sizeof(D3DMATRIX)), 0);

    m_pCache->SetNearPlaneFactor(1.0f);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetTransform), callsBefore + 1) << "an unchanged factor sends nothing";
    // Returns the factor to 0, the value this test began by setting.
    m_pCache->SetNearPlaneFactor(0.0f);
}

TEST_F(CGraphicsTest, TheClipPlaneGoesToTheDeviceInTheSpaceTheVertexProcessingNeeds)
{
    // The plane z = 10 in world space.
    const float plane[4] = {0.0f, 0.0f, 1.0f, -10.0f};
    ASSERT_EQ(m_pCache->SetClipPlane(0, plane), D3D_OK);
    D3DXMATRIX view, projection;
    D3DXMatrixTranslation(&view, 0.0f, 0.0f, 3.0f);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2.0f, 1.0f, 1.0f, 50.0f);
    m_pCache->SetTransform(D3DTS_VIEW, &view);
    m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
    // Clears the counters so only clip-plane calls made by UpdateClipPlane are seen.
    m_pDevice->ResetCounts();

    // Disabled: nothing to do.
    EXPECT_FALSE(m_pCache->UpdateClipPlane());
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetClipPlane), 0u);

    m_pCache->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    EXPECT_FALSE(m_pCache->UpdateClipPlane());
    float sent[4];
    m_pRealDevice->GetClipPlane(0, sent);
    // UpdateClipPlane returns false here, yet with fixed-function processing the device now holds
    // the plane exactly as given in world space.
    EXPECT_EQ(memcmp(sent, plane, sizeof(sent)), 0) << "fixed function takes the world plane";

    LPD3DXBUFFER pCode = nullptr;
    const char source[] = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
    // The length leaves out the terminating null of the source string.
    ASSERT_EQ(D3DXAssembleShader(source, sizeof(source) - 1, nullptr, nullptr, 0, &pCode, nullptr), D3D_OK);
    IDirect3DVertexShader9* pShader = nullptr;
    ASSERT_EQ(m_pRealDevice->CreateVertexShader(static_cast<const DWORD*>(pCode->GetBufferPointer()), &pShader),
              D3D_OK);
    pCode->Release();
    // Bound on the real device directly, not through the cache.
    m_pRealDevice->SetVertexShader(pShader);

    // With a vertex shader bound, the plane must reach the device in clip space, and this call
    // reports that change; the next call finds nothing new and returns false.
    EXPECT_TRUE(m_pCache->UpdateClipPlane()) << "the plane switched from world to clip space";
    EXPECT_FALSE(m_pCache->UpdateClipPlane());
    // A plane moves from world to clip space through the inverse transpose of view times
    // projection.
    D3DXMATRIX transform = view * projection;
    D3DXMatrixInverse(&transform, nullptr, &transform);
    D3DXMatrixTranspose(&transform, &transform);
    D3DXPLANE expected;
    D3DXPlaneTransform(&expected, reinterpret_cast<const D3DXPLANE*>(plane), &transform);
    m_pRealDevice->GetClipPlane(0, sent);
    EXPECT_NEAR(sent[0], expected.a, 1e-5f);
    EXPECT_NEAR(sent[1], expected.b, 1e-5f);
    EXPECT_NEAR(sent[2], expected.c, 1e-5f);
    EXPECT_NEAR(sent[3], expected.d, 1e-5f);

    // The shader is unbound before this test releases its own reference to it.
    m_pRealDevice->SetVertexShader(nullptr);
    pShader->Release();
    EXPECT_FALSE(m_pCache->UpdateClipPlane());
    // Without a shader, the cache treats the plane as being in world space again.
    EXPECT_TRUE(m_pCache->IsClipPlaneInWorldSpace());

    // A plane the device refuses is not kept.
    const float other[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    m_pDevice->FailNext(ED3DCall::SetClipPlane, D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pCache->SetClipPlane(0, other), D3DERR_INVALIDCALL);
    // After the refused plane, the cache still holds the first world-space plane.
    EXPECT_EQ(memcmp(m_pCache->GetClipPlaneWorld(), plane, sizeof(plane)), 0);
    // Turns clip planes off again, leaving the render state as the test found it.
    m_pCache->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

TEST_F(CGraphicsTest, NestingDeeperThanThePreallocatedFramesStillRestoresEverything)
{
    // Five frames beyond those allocated in advance, so the frame store must grow.
    const unsigned depth = CStateManager::PreallocatedFrames + 5;
    const DWORD before = m_pCache->GetRenderState(D3DRS_ALPHAREF);
    for (unsigned i = 0; i < depth; ++i)
    {
        m_pCache->PushStates();
        // Each level sets a different value, so every pop has something to restore.
        m_pCache->SetRenderState(D3DRS_ALPHAREF, i + 1);
        m_pCache->SetTextureStageState(1, D3DTSS_CONSTANT, i + 1);
    }
    EXPECT_EQ(m_pCache->GetFrameDepth(), depth);
    for (unsigned i = depth; i > 0; --i)
    {
        // Before each pop, the device holds the value set in that frame: depth first, then depth
        // minus 1, down to 1.
        EXPECT_EQ(DeviceRenderState(m_pRealDevice, D3DRS_ALPHAREF), i);
        m_pCache->PopStates();
    }
    EXPECT_EQ(m_pCache->GetFrameDepth(), 0u);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_ALPHAREF), before);
    EXPECT_EQ(DeviceRenderState(m_pRealDevice, D3DRS_ALPHAREF), before);
    // The stage constant is back at 0, the value the test expects it to have held before the first
    // push.
    EXPECT_EQ(DeviceTextureStageState(m_pRealDevice, 1, D3DTSS_CONSTANT), 0u);
    // Growing past the preallocated frames writes a warning but does not stop the pushes.
    EXPECT_NE(NewLogText().find("Warning: CStateManager::PushStates"), std::string::npos);

    // A pop without a push is refused.
    m_pDevice->ResetCounts();
    // With no frame left, the pop is refused with an error line, makes no device call and leaves
    // the depth at 0.
    m_pCache->PopStates();
    EXPECT_EQ(m_pCache->GetFrameDepth(), 0u);
    EXPECT_EQ(m_pDevice->GetStateSetCount(), 0u);
    EXPECT_NE(NewLogText().find("Error: CStateManager::PopStates"), std::string::npos);
}

TEST_F(CGraphicsTest, PopSetsOnlyWhatDiffersForEveryKind)
{
    m_pCache->PushStates();
    m_pCache->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m_pCache->SetTextureStageState(2, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    m_pCache->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    m_pCache->SetRenderState(D3DRS_AMBIENT, 0x00101010);
    // Ambient goes back to 0, Direct3D's default, so it matches its pushed value and needs no
    // restore.
    m_pCache->SetRenderState(D3DRS_AMBIENT, 0);
    // Only the pop's own calls are counted from here.
    m_pDevice->ResetCounts();
    m_pCache->PopStates();
    // Fog colour is the only render state restored; the texture-stage and sampler changes make one
    // call each.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetRenderState), 1u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetTextureStageState), 1u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetSamplerState), 1u);
    ExpectCacheMatchesDevice();
}
