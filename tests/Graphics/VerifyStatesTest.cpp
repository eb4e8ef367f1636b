/*
 * Runs the state verifier's self-test on the device through the render-state cache, once with a
 * device that keeps what it is given and once with one that takes render states without keeping
 * them, and checks the name tables of render and texture-stage states.
 */
#include <string>

#include "Graphics/VerifyStates.h"
#include "GraphicsTest.h"
#include "Utils/Random.h"

TEST_F(CGraphicsTest, AShortenedSelfTestFindsNoDifferenceOnTheDevice)
{
    // A fixed seed gives the same random state sequence on every run, so the counts checked below
    // repeat.
    SeedRandom(1234);
    EXPECT_EQ(VerifyStates(40, 500), 0u);
    const std::string log = NewLogText();
    EXPECT_EQ(log.find("values not equal"), std::string::npos) << log;
    EXPECT_EQ(m_pCache->GetFrameDepth(), 0u);
    EXPECT_GT(m_pDevice->GetStateSetCount(), 1000u) << "the self-test changed states through the cache";
    ExpectCacheMatchesDevice();
}

TEST_F(CGraphicsTest, TheSelfTestReportsADeviceThatDisagrees)
{
    // A device that takes render states without keeping them.
    m_pDevice->FailNext(ED3DCall::SetRenderState, S_OK, 1000000);
    SeedRandom(99);
    const unsigned found = VerifyStates(1, 200);
    m_pDevice->FailNext(ED3DCall::SetRenderState, S_OK, 0);
    EXPECT_GT(found, 10u);
    const std::string log = NewLogText();
    EXPECT_NE(log.find("Error: RenderState values not equal(State: "), std::string::npos) << log;
    // Only render-state calls were made to misbehave, so texture-stage states must still agree.
    EXPECT_EQ(log.find("Error: TextureStageState values not equal"), std::string::npos) << log;
}

TEST(StateNames, NameTablesKnowTheirTypesAndRememberUnknownOnes)
{
    EXPECT_EQ(RenderStateName(D3DRS_ZENABLE), "ZEnable");
    EXPECT_EQ(RenderStateName(D3DRS_MULTISAMPLEMASK), "MultiSampleMask");
    EXPECT_EQ(RenderStateName(D3DRS_DEPTHBIAS), "DepthBias");
    EXPECT_EQ(RenderStateName(D3DRS_SCISSORTESTENABLE), "");
    // Asked twice, an unknown state still gives an empty name after it has been met once.
    EXPECT_EQ(RenderStateName(D3DRS_SCISSORTESTENABLE), "");
    EXPECT_EQ(TextureStageStateName(D3DTSS_BUMPENVLOFFSET), "BumpEnvLOffset");
    EXPECT_EQ(TextureStageStateName(D3DTSS_CONSTANT), "");
}
