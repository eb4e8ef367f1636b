/*
 * Checks NoiseController and NoiseTransformModifier against a clock the test sets by hand,
 * rebuilding each expected value straight from ImprovedPerlinNoise. Several controllers share one
 * CManualClock by pointer, so they all see the same time. Each axis samples noise with its own
 * argument order, and its time (plus a phase seed) goes in a different slot for each axis. The
 * tests then cover per-axis speed and enabling, unsigned and range mapping, a linear fade, and how
 * the modifiers change an object's world matrix.
 */
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <memory>
#include <string>

#include "Engine/Object.h"
#include "Scene/ImprovedPerlinNoise.h"
#include "Scene/NoiseController.h"
#include "TestSupport/GTest.h"

namespace
{
// A clock the test moves by hand.
class CManualClock : public CTimer
{
public:
    // Time only moves when a test assigns m_dTime; controllers read it through their CTimer
    // pointer.
    double GetTime() override { return m_dTime; }
    double m_dTime = 0.0;
};

// Gives controllers identical settings so that two of them on one clock can be compared value for
// value; the strengths 2, 3 and 4 come back as the scale factors in the expected values.
void Configure(NoiseController& controller)
{
    controller.SetFrequency(D3DXVECTOR3(0.5f, 1.0f, 2.0f));
    controller.SetPhaseSeeds(D3DXVECTOR3(0.125f, 0.25f, 0.375f));
    controller.SetStrength(D3DXVECTOR3(2.0f, 3.0f, 4.0f));
}

// Allows 1e-5 per element because the modifier's matrix products may round differently from the
// test's.
void ExpectMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(a)[i], static_cast<const float*>(b)[i], 1e-5f) << "element " << i;
}
}  // namespace

TEST(NoiseController, SamplesEachAxisOnItsOwnTime)
{
    CManualClock clock;
    NoiseController controller(&clock);
    Configure(controller);
    const D3DXVECTOR3 p(1.5f, 2.25f, 3.5f);
    controller.SetPosition(p);
    clock.m_dTime = 0.75;
    const D3DXVECTOR3 v = controller.Evaluate();
    // x samples (y·1, z·2, t+0.125) = (2.25, 7.0, 0.875) and scales it by strength 2; time takes
    // the last slot for x, the middle one for y and the first one for z.
    EXPECT_FLOAT_EQ(v.x, 2.0f * ImprovedPerlinNoise(p.y * 1.0f, p.z * 2.0f, 0.75f + 0.125f));
    // y samples (0.75, 1.0, 7.0) and scales it by 3.
    EXPECT_FLOAT_EQ(v.y, 3.0f * ImprovedPerlinNoise(p.x * 0.5f, 0.75f + 0.25f, p.z * 2.0f));
    // z samples (1.125, 0.75, 2.25) and scales it by 4.
    EXPECT_FLOAT_EQ(v.z, 4.0f * ImprovedPerlinNoise(0.75f + 0.375f, p.x * 0.5f, p.y * 1.0f));

    // The phases were taken at the first evaluation; a disabled axis gives 0;
    // an axis timer's speed is its own.
    controller.SetPhaseSeeds(D3DXVECTOR3(9, 9, 9));
    controller.SetAxisEnabled(1, false);
    controller.SetAxisSpeed(2, 2.0f);
    clock.m_dTime = 1.25;
    const D3DXVECTOR3 w = controller.Evaluate();
    // x still uses seed 0.125 although the seeds were set to 9, so its time is 1.25 + 0.125 =
    // 1.375.
    EXPECT_FLOAT_EQ(w.x, 2.0f * ImprovedPerlinNoise(p.y * 1.0f, p.z * 2.0f, 1.25f + 0.125f));
    // Exact equality: a disabled axis gives exactly zero, not a small sample.
    EXPECT_EQ(w.y, 0.0f);
    // Only the 0.5 s since the last evaluation runs at speed 2; the first 0.75 s stay at speed 1:
    // 0.75 + 1.0 + 0.375 = 2.125.
    EXPECT_FLOAT_EQ(w.z, 4.0f * ImprovedPerlinNoise(0.75f + 2 * 0.5f + 0.375f, p.x * 0.5f, p.y * 1.0f));
}

TEST(NoiseController, UnsignedSamplesAndRanges)
{
    CManualClock clock;
    NoiseController plain(&clock), mapped(&clock);
    Configure(plain);
    Configure(mapped);
    mapped.SetSigned(false);
    // Both controllers are evaluated at one time, so plain gives the signed baseline n for mapped.
    clock.m_dTime = 3.3;
    const D3DXVECTOR3 n = plain.Evaluate();
    const D3DXVECTOR3 u = mapped.Evaluate();
    // Unsigned maps the signed sample s = n/strength to (s+1)/2 before scaling; for example s =
    // 0.5 becomes 0.75, and times 2 gives 1.5.
    EXPECT_FLOAT_EQ(u.x, 2.0f * (n.x / 2.0f + 1.0f) / 2.0f);
    EXPECT_FLOAT_EQ(u.y, 3.0f * (n.y / 3.0f + 1.0f) / 2.0f);
    EXPECT_FLOAT_EQ(u.z, 4.0f * (n.z / 4.0f + 1.0f) / 2.0f);

    // Range mode: minimum + sample x (maximum - minimum).
    mapped.SetRange(D3DXVECTOR3(10, 20, 30), D3DXVECTOR3(12, 16, 31));
    // Same clock time, so n still applies. Range mode uses min + u·(max−min) without the strength;
    // for y max is below min, so the span is −4 and the output falls as the sample rises.
    const D3DXVECTOR3 r = mapped.Evaluate();
    EXPECT_FLOAT_EQ(r.x, 10.0f + (n.x / 2.0f + 1.0f) / 2.0f * 2.0f);
    EXPECT_FLOAT_EQ(r.y, 20.0f + (n.y / 3.0f + 1.0f) / 2.0f * -4.0f);
    EXPECT_FLOAT_EQ(r.z, 30.0f + (n.z / 4.0f + 1.0f) / 2.0f * 1.0f);
}

TEST(NoiseController, FadeRampsLinearly)
{
    CManualClock clock;
    NoiseController controller(&clock), unfaded(&clock);
    Configure(controller);
    Configure(unfaded);
    clock.m_dTime = 1.0;
    // With no fade set the factor is 1.
    EXPECT_EQ(controller.GetFade(), 1.0f);
    // Ramps from 1 at t=1 to 0 at t=3: at 1.5 the value is 1 − 0.5/2 = 0.75, and past 3 it stays
    // at 0.
    controller.FadeTo(0.0f, 2.0f);
    const struct
    {
        double time;
        float fade;
    } ramp[] = {{1.0, 1.0f}, {1.5, 0.75f}, {2.0, 0.5f}, {2.9, 0.05f}, {3.0, 0.0f}, {7.0, 0.0f}};
    for (const auto& step : ramp)
    {
        clock.m_dTime = step.time;
        EXPECT_NEAR(controller.GetFade(), step.fade, 1e-5f) << step.time;
        const D3DXVECTOR3 v = controller.Evaluate(), full = unfaded.Evaluate();
        // The faded output is the unfaded twin's output times the fade; y is not checked here.
        EXPECT_NEAR(v.x, full.x * step.fade, 1e-5f);
        EXPECT_NEAR(v.z, full.z * step.fade, 1e-5f);
    }
    // A duration this small reaches the target at once, with no ramp.
    controller.FadeTo(0.25f, 1e-8f);  // at once
    EXPECT_EQ(controller.GetFade(), 0.25f);
    controller.FadeTo(1.0f, 0.0f);
    EXPECT_EQ(controller.GetFade(), 1.0f);
}

TEST(NoiseController, ModifiersChangeTheWorldMatrixAndUnfreeze)
{
    CManualClock clock;
    clock.m_dTime = 2.5;
    D3DXMATRIX local, turn, move;
    D3DXMatrixRotationZ(&turn, 0.4f);
    D3DXMatrixTranslation(&move, 3, -2, 7);
    D3DXMatrixMultiply(&local, &turn, &move);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);

    // Kinds 0 to 2 are cast to EKind; Rotation and Translation are named below, and the else
    // branch expects scaling.
    for (int kind = 0; kind < 3; ++kind)
    {
        SCOPED_TRACE("kind " + std::to_string(kind));
        std::unique_ptr<Object> pObject(new Object("Swaying"));
        pObject->SetMatrix(local);
        pObject->UpdateTransform(identity);
        // Marked static so the last check shows that Apply clears the flag.
        pObject->SetStatic(true);
        const D3DXMATRIX before = pObject->GetWorldMatrix();

        // A twin controller evaluated at the same time gives the same vector.
        NoiseController twin(&clock);
        Configure(twin);
        const auto kindOf = static_cast<NoiseTransformModifier::EKind>(kind);
        std::unique_ptr<NoiseTransformModifier> pModifier(new NoiseTransformModifier(kindOf, &clock));
        Configure(pModifier->GetController());
        // Only for Rotation is the twin placed at the world translation row; the other kinds
        // sample at the controller's default position.
        if (kindOf == NoiseTransformModifier::EKind::Rotation)
            twin.SetPosition(D3DXVECTOR3(before._41, before._42, before._43));
        const D3DXVECTOR3 v = twin.Evaluate();
        D3DXMATRIX expected;
        if (kindOf == NoiseTransformModifier::EKind::Rotation)
        {
            D3DXMATRIX x, y, z;
            D3DXMatrixRotationX(&x, v.x);
            D3DXMatrixRotationY(&y, v.y);
            D3DXMatrixRotationZ(&z, v.z);
            // Row-vector order: the rotation applies before the world matrix, about the object's
            // local axes; translation comes after it, in world space; scaling comes before it.
            expected = y * x * z * before;
        }
        else if (kindOf == NoiseTransformModifier::EKind::Translation)
        {
            D3DXMATRIX translation;
            D3DXMatrixTranslation(&translation, v.x, v.y, v.z);
            expected = before * translation;
        }
        else
        {
            D3DXMATRIX scaling;
            D3DXMatrixScaling(&scaling, v.x, v.y, v.z);
            expected = scaling * before;
        }
        EXPECT_EQ(pModifier->GetTypeName(), "Undefined");
        // Called through the ObjectModifier base pointer, so the override is reached virtually.
        static_cast<ObjectModifier*>(pModifier.get())->Apply(pObject.get());
        ExpectMatrix(pObject->GetWorldMatrix(), expected);
        EXPECT_FALSE(pObject->IsStatic());
    }

    // Angles of no size leave their axis alone: a controller whose vector is
    // zero keeps the world as it was.
    std::unique_ptr<Object> pObject(new Object("Still"));
    pObject->SetMatrix(local);
    pObject->UpdateTransform(identity);
    NoiseTransformModifier still(NoiseTransformModifier::EKind::Rotation, &clock);
    // Zero strength makes every angle zero; without Configure this controller uses its default
    // settings.
    still.GetController().SetStrength(D3DXVECTOR3(0, 0, 0));
    const D3DXMATRIX before = pObject->GetWorldMatrix();
    still.Apply(pObject.get());
    ExpectMatrix(pObject->GetWorldMatrix(), before);
}
