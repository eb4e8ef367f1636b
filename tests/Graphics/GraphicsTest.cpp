/*
 * Sets up and checks the fixture of the device-layer tests. SetUp wraps the test program's device
 * in a call-counting proxy, binds the state cache singleton to it and resets the device through
 * the cache, so each test starts from default states with zero call counts and its own log offset.
 * TearDown unwinds any pushed state frames, releases the vertex and index buffer pools and binds
 * the cache back to the real device before releasing the proxy. ExpectCacheMatchesDevice compares
 * each listed render state, then the texture-stage and sampler states of eight stages, between
 * cache and real device.
 */
#include "GraphicsTest.h"

#include "Graphics/BufferManager.h"
#include "Utils/Log.h"

// ExpectCacheMatchesDevice walks this list; a state left out here is never compared.
const D3DRENDERSTATETYPE g_AllRenderStates[] = {
    D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, D3DRS_LASTPIXEL,
    D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_CULLMODE, D3DRS_ZFUNC, D3DRS_ALPHAREF, D3DRS_ALPHAFUNC,
    D3DRS_DITHERENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE, D3DRS_SPECULARENABLE, D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_RANGEFOGENABLE, D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_STENCILFUNC, D3DRS_STENCILREF,
    D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR, D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2,
    D3DRS_WRAP3, D3DRS_WRAP4, D3DRS_WRAP5, D3DRS_WRAP6, D3DRS_WRAP7, D3DRS_CLIPPING, D3DRS_LIGHTING, D3DRS_AMBIENT,
    D3DRS_FOGVERTEXMODE, D3DRS_COLORVERTEX, D3DRS_LOCALVIEWER, D3DRS_NORMALIZENORMALS,
    D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE,
    D3DRS_EMISSIVEMATERIALSOURCE, D3DRS_VERTEXBLEND, D3DRS_CLIPPLANEENABLE, D3DRS_POINTSIZE, D3DRS_POINTSIZE_MIN,
    D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE, D3DRS_POINTSCALE_A, D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C,
    D3DRS_MULTISAMPLEANTIALIAS, D3DRS_MULTISAMPLEMASK, D3DRS_PATCHEDGESTYLE, D3DRS_DEBUGMONITORTOKEN,
    D3DRS_POINTSIZE_MAX, D3DRS_INDEXEDVERTEXBLENDENABLE, D3DRS_COLORWRITEENABLE, D3DRS_TWEENFACTOR, D3DRS_BLENDOP,
    D3DRS_POSITIONDEGREE, D3DRS_NORMALDEGREE, D3DRS_SCISSORTESTENABLE, D3DRS_SLOPESCALEDEPTHBIAS,
    D3DRS_ANTIALIASEDLINEENABLE, D3DRS_MINTESSELLATIONLEVEL, D3DRS_MAXTESSELLATIONLEVEL, D3DRS_ADAPTIVETESS_X,
    D3DRS_ADAPTIVETESS_Y, D3DRS_ADAPTIVETESS_Z, D3DRS_ADAPTIVETESS_W, D3DRS_ENABLEADAPTIVETESSELLATION,
    D3DRS_TWOSIDEDSTENCILMODE, D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS,
    D3DRS_CCW_STENCILFUNC, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3,
    D3DRS_BLENDFACTOR, D3DRS_SRGBWRITEENABLE, D3DRS_DEPTHBIAS, D3DRS_WRAP8, D3DRS_WRAP9, D3DRS_WRAP10, D3DRS_WRAP11,
    D3DRS_WRAP12, D3DRS_WRAP13, D3DRS_WRAP14, D3DRS_WRAP15, D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLENDALPHA,
    D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA,
};
// The count comes from the array's size, so an entry added above is counted with no other change.
const unsigned g_AllRenderStateCount = sizeof(g_AllRenderStates) / sizeof(g_AllRenderStates[0]);

void CGraphicsTest::SetUp()
{
    m_pRealDevice = CD3DTestDevice::GetDevice();
    // When this assertion returns early, m_pDevice stays null and TearDown skips releasing it.
    ASSERT_NE(m_pRealDevice, nullptr);
    m_pDevice = new CD3DCountingDevice(m_pRealDevice);
    m_pCache = CStateManager::Instance();
    m_pCache->SetDevice(m_pDevice);
    // Every test starts from the device's default states; this also fails
    // when an earlier test left a default-pool resource behind.
    ASSERT_TRUE(ResetThroughCache());
    // Zeroes the calls that setup and the reset made, so each test counts only its own.
    m_pDevice->ResetCounts();
    // Taken last, so log lines written during setup are excluded from NewLogText.
    m_LogStart = g_Log.GetText().size();
}

void CGraphicsTest::TearDown()
{
    // A test that fails between a push and its pop leaves frames on the singleton; popping them
    // keeps them from reaching the next test.
    while (m_pCache->GetFrameDepth() > 0)
        m_pCache->PopStates();
    CVertexBufferManager::Release();
    CIndexBufferManager::Release();
    // The cache is pointed back at the real device first, so it does not keep the proxy after the
    // proxy's release.
    m_pCache->SetDevice(m_pRealDevice);
    if (m_pDevice)
        m_pDevice->Release();
}

bool CGraphicsTest::ResetThroughCache()
{
    D3DPRESENT_PARAMETERS parameters = CD3DTestDevice::GetPresentParameters();
    // A local copy, because ResetDevice takes a pointer to the parameters.
    return m_pCache->ResetDevice(&parameters);
}

void CGraphicsTest::UseClipSpaceView()
{
    D3DXMATRIX identity;
    // With identity view and projection, a vertex at x and y between -1 and 1 lands at that
    // clip-space position.
    D3DXMatrixIdentity(&identity);
    m_pCache->SetTransform(D3DTS_VIEW, &identity);
    m_pCache->SetTransform(D3DTS_PROJECTION, &identity);
}

std::string CGraphicsTest::NewLogText() const
{
    return g_Log.GetText().substr(m_LogStart);
}

void CGraphicsTest::ExpectCacheMatchesDevice()
{
    for (unsigned i = 0; i < g_AllRenderStateCount; ++i)
    {
        DWORD value = 0;
        // A failed device read stops the whole check, while each differing value adds one failure
        // and the check goes on.
        ASSERT_EQ(m_pRealDevice->GetRenderState(g_AllRenderStates[i], &value), D3D_OK);
        EXPECT_EQ(m_pCache->GetRenderState(g_AllRenderStates[i]), value) << "render state " << g_AllRenderStates[i];
    }
    static const D3DTEXTURESTAGESTATETYPE s_Types[] = {
        D3DTSS_COLOROP,        D3DTSS_COLORARG1,     D3DTSS_COLORARG2,      D3DTSS_ALPHAOP,
        D3DTSS_ALPHAARG1,      D3DTSS_ALPHAARG2,     D3DTSS_BUMPENVMAT00,   D3DTSS_BUMPENVMAT01,
        D3DTSS_BUMPENVMAT10,   D3DTSS_BUMPENVMAT11,  D3DTSS_TEXCOORDINDEX,  D3DTSS_BUMPENVLSCALE,
        D3DTSS_BUMPENVLOFFSET, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTSS_COLORARG0, D3DTSS_ALPHAARG0,
        D3DTSS_RESULTARG,      D3DTSS_CONSTANT,
    };
    // Stages 0 through 7.
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        for (D3DTEXTURESTAGESTATETYPE type : s_Types)
        {
            DWORD value = 0;
            ASSERT_EQ(m_pRealDevice->GetTextureStageState(stage, type, &value), D3D_OK);
            EXPECT_EQ(m_pCache->GetTextureStageState(stage, type), value) << "stage " << stage << " type " << type;
        }
        // In Direct3D 9 the sampler state types are contiguous from D3DSAMP_ADDRESSU to
        // D3DSAMP_DMAPOFFSET, so this range covers each one.
        for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_DMAPOFFSET; ++type)
        {
            DWORD value = 0;
            ASSERT_EQ(m_pRealDevice->GetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(type), &value), D3D_OK);
            EXPECT_EQ(m_pCache->GetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(type)), value)
                << "sampler " << stage << " type " << type;
        }
    }
}
