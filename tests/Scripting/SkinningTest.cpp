// The processor skinning on the CPU: the SSE kernels against the scalar
// reference, the modifier's preparation (skin records, the skeletal buffer
// of two-set meshes, bones) and its frames on objects of a scene, read from
// the pooled buffers' system-memory copies; and the meshes and bones it must
// refuse, each with one log line.
#include <windows.h>

#include <d3dx9.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../Scene/ObjectTestSupport.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Graphics/BufferManager.h"
#include "Scripting/SkeletalAnimationModifierSSE.h"
#include "Scripting/SkinningKernels.h"
#include "SkinningReference.h"
#include "SkinningTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using namespace SkinningTest;
using ObjectTest::Translation;

namespace
{

// Builds a turn about z from degrees, as D3DXMatrixRotationZ takes radians; with D3DX row vectors
// a 90-degree turn takes (x, y) to (-y, x).
D3DXMATRIX RotationZ(float degrees)
{
    D3DXMATRIX m;
    D3DXMatrixRotationZ(&m, D3DXToRadian(degrees));
    return m;
}

// Compares each component on its own, so a failure names the axis and carries the label.
void ExpectNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance, const std::string& what)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

// ---------------------------------------------------------------------------
// Kernels

TEST(SkinningKernelTest, SseMatchesTheScalarReference)
{
    // A thousand vertices is enough that all four bone counts and all twelve palette bones are
    // drawn many times.
    const uint32_t count = 1000;
    // Only the first 12 entries get random affine matrices; the rest are set to the identity so
    // every palette entry holds a defined matrix.
    std::vector<D3DXMATRIX> palette(SkinPaletteSize);
    // One generator state runs through the palette, the skin and the frames, so each of the four
    // stride and tangent cases draws different vertices while the run repeats exactly.
    uint32_t state = 2024;
    SkinningReference::MakeRandomPalette(palette.data(), 12, state);
    for (uint32_t i = 12; i < SkinPaletteSize; ++i)
        D3DXMatrixIdentity(&palette[i]);

    // Four cases in all: the 64-byte and 80-byte skin records, each skinned with and without
    // tangent frames.
    for (uint32_t stride : {SkinVertexStride, SkinVertexStrideWithSets})
        for (bool tangents : {false, true})
        {
            const std::string what = "stride " + std::to_string(stride) + (tangents ? " with tangents" : "");
            // Skin records go into the modifier's own buffer type, as the kernels read them from
            // it.
            SkeletalAnimationModifierSSE::TSkinBuffer skin(count * stride);
            SkinningReference::MakeRandomSkin(skin.data(), count, stride, 12, state);
            // Eight floats per vertex: two 4-float vectors of the tangent frame.
            std::vector<float> frames(8 * count);
            // The same linear congruential step as the reference generators, moved to the range
            // -0.5 to 0.5.
            for (float& f : frames)
                f = static_cast<float>((state = state * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
            // Destination vertices wider than what is written: the rest must
            // stay as it was.
            const uint32_t written = stride == SkinVertexStride ? 32 : 48;
            // Twelve spare bytes per destination vertex, e.g. 32 + 12 = 44, all filled with 0xAB
            // so any write past the written part shows.
            const uint32_t destStride = written + 12;
            std::vector<uint8_t> sse(count * destStride, 0xAB), reference(count * destStride, 0xAB);
            std::vector<float> sseFrames(8 * count), referenceFrames(8 * count);
            if (tangents)
            {
                // The kernel takes the frames before the destination, while the reference takes
                // them last; both write eight floats per vertex.
                SkinVerticesWithTangents(count, skin.data(), stride, frames.data(), sse.data(), destStride,
                                         sseFrames.data(), palette.data());
                SkinningReference::SkinVertices(count, skin.data(), stride, reference.data(), destStride,
                                                palette.data(), frames.data(), referenceFrames.data());
            }
            else
            {
                SkinVertices(count, skin.data(), stride, sse.data(), destStride, palette.data());
                SkinningReference::SkinVertices(count, skin.data(), stride, reference.data(), destStride,
                                                palette.data());
            }
            // Reporting stops after the vertex in which the fifth failure is found, so a broken
            // kernel does not flood the output.
            int failures = 0;
            for (uint32_t i = 0; i < count && failures < 5; ++i)
            {
                const uint8_t* pA = sse.data() + i * destStride;
                const uint8_t* pB = reference.data() + i * destStride;
                // Compares the written part as floats: 8 for 32-byte destinations, 12 for 48-byte
                // ones.
                for (uint32_t k = 0; k < written / 4; ++k)
                {
                    float a, b;
                    std::memcpy(&a, pA + 4 * k, 4);
                    std::memcpy(&b, pB + 4 * k, 4);
                    // The tolerance is absolute for small values and relative for large ones: for
                    // b = 200 it is 0.002, for b = 0.3 it is 1e-5.
                    if (std::fabs(a - b) > 1e-5f * std::max(1.0f, std::fabs(b)))
                    {
                        ADD_FAILURE() << what << ": vertex " << i << " float " << k << ": " << a << " vs " << b;
                        ++failures;
                    }
                }
                // Any byte from the written end to the destination stride still not 0xAB is an
                // overwrite; one report per vertex is enough.
                for (uint32_t k = written; k < destStride; ++k)
                    if (pA[k] != 0xAB)
                    {
                        ADD_FAILURE() << what << ": vertex " << i << " byte " << k << " overwritten";
                        ++failures;
                        break;
                    }
                // The loop condition carries the tangent switch, so without tangents the frames
                // are never compared.
                for (int k = 0; tangents && k < 8; ++k)
                {
                    const float a = sseFrames[8 * i + k], b = referenceFrames[8 * i + k];
                    if (std::fabs(a - b) > 1e-5f * std::max(1.0f, std::fabs(b)))
                    {
                        ADD_FAILURE() << what << ": frame " << i << " float " << k << ": " << a << " vs " << b;
                        ++failures;
                    }
                }
            }
        }
}

// ---------------------------------------------------------------------------
// The modifier on scene objects

class SkinningTest : public testing::Test
{
protected:
    // Each test starts at time zero with the global switch on and a fresh scene.
    void SetUp() override
    {
        ObjectTest::SetClock(0.0);
        // The global switch is static, so it is set here and again in TearDown in case a test
        // leaves it off.
        SkeletalAnimationModifierSSE::SetGlobalEnabled(true);
        m_pScene.reset(new Scene(nullptr));
    }
    void TearDown() override
    {
        // The modifiers are released while the scene they were built with still exists.
        m_Modifiers.clear();
        m_pScene.reset();
        SkeletalAnimationModifierSSE::SetGlobalEnabled(true);
    }

    // A modifier on the object, prepared by a first update (at the present
    // moment, so that nothing is skinned yet).
    SkeletalAnimationModifierSSE* Attach(GeomObject* pObject)
    {
        // The fixture owns each modifier; the object only gets its pointer.
        m_Modifiers.emplace_back(new SkeletalAnimationModifierSSE(m_pScene.get()));
        pObject->AddModifier(m_Modifiers.back().get());
        UpdateScene(*m_pScene);
        // Later calls to Frame skin through this same modifier.
        return m_Modifiers.back().get();
    }
    // Moves the clock on and updates the scene: one skinning.
    void Frame(float seconds = 0.04f)
    {
        // The clock must move on for a skinning: an update at the same moment leaves the vertices
        // as they are, as OneDeformationPerMoment shows.
        GetGlobalTimer()->SetTime(static_cast<float>(GetGlobalTimer()->GetTime()) + seconds);
        UpdateScene(*m_pScene);
    }
    static const uint8_t* Vertices(GeomObject* pObject, int mesh)
    {
        // Returns the pooled buffer's system-memory copy, which the skinning writes.
        return pObject->GetMesh(mesh)->GetManagedVertexBuffer()->Lock(false);
    }

    std::unique_ptr<Scene> m_pScene;
    std::vector<std::unique_ptr<SkeletalAnimationModifierSSE>> m_Modifiers;
};

// A strip of vertices along x on bone 0 up to x = 1 and on bone 1 beyond.
ScenePack::Mesh Strip(int sets = 1, bool normal = true, DWORD extra = 0)
{
    std::vector<TVertex> vertices;
    for (int i = 0; i <= 3; ++i)
    {
        // Vertex 2i is at y = -0.5 and 2i + 1 at y = 0.5, so vertices 0 to 3 lie on bone 0 and 4
        // to 7 on bone 1.
        vertices.push_back(OnBone(float(i), -0.5f, 0.0f, i <= 1 ? 0 : 1));
        vertices.push_back(OnBone(float(i), 0.5f, 0.0f, i <= 1 ? 0 : 1));
    }
    // Set s of each vertex is its (x + 10s, y + 10s): vertex 7 at (3, 0.5) has set 1 at (13, 10.5)
    // and set 2 at (23, 20.5), so each set can be told apart after skinning.
    for (TVertex& v : vertices)
        for (int s = 0; s < 3; ++s)
        {
            v.sets[s][0] = v.position.x + 10.0f * s;
            v.sets[s][1] = v.position.y + 10.0f * s;
        }
    // Six triangles over the strip; the bone names map to palette slots 0 and 1, and the set
    // count, normal and extra format bits pass straight through.
    return MakeSkinnedMesh(vertices, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7},
                           {{"Root", 0}, {"Tip", 1}}, sets, normal, extra);
}

TEST_F(SkinningTest, ABoneMovesItsVerticesRigidly)
{
    // The object stands 2 up in z, so the bind positions differ from the pack's positions.
    const D3DXMATRIX objectWorld = Translation(0.0f, 0.0f, 2.0f);
    Object* pRoot = AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    Object* pTip = AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
    GeomObject* pStrip = AddSkinnedObject(*m_pScene, "Strip", {Strip()}, &objectWorld);
    // Updates once so the bones' world matrices exist before the tip's bind matrix is read.
    UpdateScene(*m_pScene);
    const D3DXMATRIX tipBind = pTip->GetWorldMatrix();
    SkeletalAnimationModifierSSE* pModifier = Attach(pStrip);
    ASSERT_EQ(1u, pModifier->GetSkinRecords().size());
    EXPECT_EQ(2, pModifier->GetBoneCount());
    EXPECT_EQ(pRoot, pModifier->GetSlot(0).pBone);

    // The tip bone turns by 90 degrees about z and rises by 3.
    const D3DXMATRIX tipNow = RotationZ(90.0f) * Translation(1, 0, 3);
    // Only the tip moves; the root stays where it was bound, so vertices 0 to 3 must not move.
    pTip->SetMatrix(tipNow);
    Frame();

    D3DXMATRIX inverseBind, skin;
    D3DXMatrixInverse(&inverseBind, nullptr, &tipBind);
    // Row vectors: a vertex first goes into the tip's bound space and then to where the tip is
    // now. With a bind that moves by 1 along x, vertex 7 at (3, 0.5, 2) goes to (2, 0.5, 2), turns
    // to (-0.5, 2, 2) and moves to (0.5, 2, 5).
    skin = inverseBind * tipNow;
    const uint8_t* pVertices = Vertices(pStrip, 0);
    const uint32_t stride = pStrip->GetMesh(0)->GetStride();
    // 32 bytes: position 12, normal 12 and one 2-float set 8.
    ASSERT_EQ(32u, stride);
    for (uint32_t i = 0; i < 8; ++i)
    {
        // Bind positions are in world space: the object stood 2 up.
        const D3DXVECTOR3 bind(float(i / 2), (i % 2) ? 0.5f : -0.5f, 2.0f);
        D3DXVECTOR3 expected = bind;
        D3DXVECTOR3 normal(0, 0, 1);
        if (i >= 4)
        {
            // TransformCoord takes the translation in, TransformNormal leaves it out, matching how
            // positions and normals are skinned.
            D3DXVec3TransformCoord(&expected, &bind, &skin);
            D3DXVec3TransformNormal(&normal, &normal, &skin);
        }
        ExpectNear(expected, PositionAt(pVertices, stride, i), 1e-5f, "vertex " + std::to_string(i));
        ExpectNear(normal, NormalAt(pVertices, stride, i), 1e-5f, "normal " + std::to_string(i));
        // Set 0 starts at byte 24, after position and normal; its u is the pack's x, i / 2, which
        // skinning must carry unchanged.
        float uv[2];
        std::memcpy(uv, pVertices + i * stride + 24, 8);
        EXPECT_EQ(float(i / 2), uv[0]);
    }
    // The vertices are in world space: the object draws at the identity.
    D3DXMATRIX identity;
    // The skinned vertices already hold the object's world, so drawing them must add no other
    // transform.
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(identity, pStrip->GetWorldMatrix());
}

TEST_F(SkinningTest, TheFourthWeightCompletesTheSumToOne)
{
    // Three weights summing to 0.9 are given; the fourth is left for the modifier to make up.
    TVertex v = OnBone(0, 0, 0, 0);
    v.weights[0] = 0.5f;
    v.weights[1] = 0.3f;
    v.weights[2] = 0.1f;
    v.bones[1] = 1;
    v.bones[2] = 1;
    v.bones[3] = 0;
    // The object is added before its bones here, so the bones are found by name at preparation,
    // not at loading.
    GeomObject* pObject =
        AddSkinnedObject(*m_pScene, "Blend", {MakeSkinnedMesh({v, v, v}, {0, 1, 2}, {{"Root", 0}, {"Tip", 1}})});
    AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
    UpdateScene(*m_pScene);
    SkeletalAnimationModifierSSE* pModifier = Attach(pObject);
    ASSERT_EQ(1u, pModifier->GetSkinRecords().size());
    // The skin record is 64 bytes: position and normal as four floats each, four weights at 32,
    // set 0 at 48, the bone count at 56 and four byte indices at 60.
    const uint8_t* pSkin = pModifier->GetSkinRecords()[0].vertices.data();
    float w[4];
    std::memcpy(w, pSkin + 32, 16);
    EXPECT_NEAR(0.5f, w[0], 1e-6f);
    EXPECT_NEAR(0.3f, w[1], 1e-6f);
    EXPECT_NEAR(0.1f, w[2], 1e-6f);
    // 1 - 0.5 - 0.3 - 0.1 = 0.1.
    EXPECT_NEAR(0.1f, w[3], 1e-6f);
    uint32_t bones;
    // All four index slots are named, so the record counts four bones.
    std::memcpy(&bones, pSkin + 56, 4);
    EXPECT_EQ(4u, bones);
}

TEST_F(SkinningTest, OneDeformationPerMoment)
{
    AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    Object* pTip = AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
    GeomObject* pStrip = AddSkinnedObject(*m_pScene, "Strip", {Strip()});
    UpdateScene(*m_pScene);
    Attach(pStrip);
    // Moving the tip up 5 lifts vertex 7 from z = 0 to z = 5.
    pTip->SetMatrix(Translation(1, 0, 5));
    Frame();
    // The pointer is kept across the later updates, so the marks below are read back from this
    // same system-memory copy.
    uint8_t* pVertices = pStrip->GetMesh(0)->GetManagedVertexBuffer()->Lock(false);
    EXPECT_NEAR(5.0f, PositionAt(pVertices, 32, 7).z, 1e-5f);

    // Marked, then updated again at the same moment: the mark stays, and the
    // world matrix is the identity again.
    const float mark = 1234.0f;
    // Byte 8 of vertex 7 is its position's z.
    std::memcpy(pVertices + 7 * 32 + 8, &mark, 4);
    // A changed world matrix alone, at the same moment, must not bring a new skinning.
    pStrip->SetWorldMatrix(Translation(9, 9, 9));
    UpdateScene(*m_pScene);
    EXPECT_EQ(mark, PositionAt(pVertices, 32, 7).z);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(identity, pStrip->GetWorldMatrix());
    // With the clock moved on the skinning runs again and writes 5 over the mark.
    Frame();
    EXPECT_NEAR(5.0f, PositionAt(pVertices, 32, 7).z, 1e-5f);
}

TEST_F(SkinningTest, TwoSetMeshesGetTheSkeletalBufferOneSetMeshesKeepTheirs)
{
    AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    Object* pTip = AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
    // Mesh 0 carries two sets, mesh 1 one; only mesh 0 gets the skeletal buffer.
    GeomObject* pDeer = AddSkinnedObject(*m_pScene, "Deer", {Strip(2), Strip(1)});
    UpdateScene(*m_pScene);
    // Held to check that the one-set mesh keeps this very buffer.
    const std::shared_ptr<CManagedVertexBuffer> pOneSet = pDeer->GetMesh(1)->GetManagedVertexBuffer();
    // Before preparation mesh 0 is XYZ | NORMAL | TEX2.
    ASSERT_EQ(DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2), pDeer->GetMesh(0)->GetFVF());
    SkeletalAnimationModifierSSE* pModifier = Attach(pDeer);

    Mesh* pTwoSets = pDeer->GetMesh(0);
    const std::shared_ptr<CManagedVertexBuffer>& pSkeletal = pTwoSets->GetManagedVertexBuffer();
    EXPECT_EQ("Deermesh00_skeletal", pSkeletal->GetName());
    // 0x312 is XYZ | NORMAL | TEX3: the buffer widens to three sets.
    EXPECT_EQ(0x312u, pSkeletal->GetFormat());
    EXPECT_EQ(DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY), pSkeletal->GetUsage());
    EXPECT_EQ(D3DPOOL_DEFAULT, pSkeletal->GetPool());
    EXPECT_EQ(0x312u, pTwoSets->GetFVF());
    // 48 bytes: 24 for position and normal plus three 2-float sets; for 8 vertices 384 bytes.
    EXPECT_EQ(48u, pTwoSets->GetStride());
    EXPECT_EQ(8u * 48u, pSkeletal->GetSize());
    // The mesh's own vertices are the new buffer's: sets 0 and 1 kept, set 2 zero.
    ASSERT_EQ(pSkeletal->GetSize(), pTwoSets->GetVertexData().size());
    EXPECT_EQ(0, std::memcmp(pTwoSets->GetVertexData().data(), pSkeletal->Lock(false), pSkeletal->GetSize()));
    const float* pFirst = reinterpret_cast<const float*>(pTwoSets->GetVertexData().data() + 7 * 48);
    // Vertex 7, at x = 3 and y = 0.5: position, the normal (0, 0, 1), set 0 (3, 0.5), set 1 (13,
    // 10.5) and a zero set 2.
    EXPECT_EQ((std::vector<float>{3, 0.5f, 0, 0, 0, 1, 3, 0.5f, 13, 10.5f, 0, 0}), std::vector<float>(pFirst, pFirst + 12));
    EXPECT_EQ(pOneSet, pDeer->GetMesh(1)->GetManagedVertexBuffer());
    EXPECT_EQ(32u, pDeer->GetMesh(1)->GetStride());
    ASSERT_EQ(2u, pModifier->GetSkinRecords().size());
    // The two-set mesh's record is 80 bytes, with 16 bytes for sets 1 and 2 after the 64; the
    // one-set mesh's record has only the 64.
    EXPECT_EQ(80u, pModifier->GetSkinRecords()[0].stride);
    EXPECT_EQ(64u, pModifier->GetSkinRecords()[1].stride);

    pTip->SetMatrix(Translation(1, 0, 4));
    Frame();
    const uint8_t* pMoved = Vertices(pDeer, 0);
    EXPECT_NEAR(4.0f, PositionAt(pMoved, 48, 7).z, 1e-5f);
    // Sets follow the position and normal at byte 24 and must pass through skinning unchanged.
    const float* pSets = reinterpret_cast<const float*>(pMoved + 7 * 48 + 24);
    EXPECT_EQ((std::vector<float>{3, 0.5f, 13, 10.5f, 0, 0}), std::vector<float>(pSets, pSets + 6));
    // The one-set mesh is skinned in its own 32-byte buffer.
    EXPECT_NEAR(4.0f, PositionAt(Vertices(pDeer, 1), 32, 7).z, 1e-5f);
}

TEST_F(SkinningTest, TangentFramesTurnWithTheirBones)
{
    AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    Object* pTip = AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
    GeomObject* pStrip = AddSkinnedObject(*m_pScene, "Strip", {Strip()});
    UpdateScene(*m_pScene);
    Mesh* pMesh = pStrip->GetMesh(0);
    // The tangent buffer is built before attaching, so preparation copies the frames into the
    // record.
    pMesh->BuildTangentFrames();
    ASSERT_TRUE(pMesh->GetTangentBuffer());
    const uint32_t count = pMesh->GetFullVertexCount();
    // Eight floats per vertex are copied, two 4-float vectors, as the bind frames to compare
    // against.
    const std::vector<float> before(reinterpret_cast<const float*>(pMesh->GetTangentBuffer()->Lock(false)),
                                    reinterpret_cast<const float*>(pMesh->GetTangentBuffer()->Lock(false)) + 8 * count);
    SkeletalAnimationModifierSSE* pModifier = Attach(pStrip);
    ASSERT_EQ(1u, pModifier->GetSkinRecords().size());
    ASSERT_EQ(8u * count, pModifier->GetSkinRecords()[0].tangents.size());

    // Only a turn, with no change of place; frames are directions and take no translation.
    pTip->SetMatrix(RotationZ(90.0f) * Translation(1, 0, 0));
    Frame();
    const float* pAfter = reinterpret_cast<const float*>(pMesh->GetTangentBuffer()->Lock(false));
    const uint8_t* pSkin = pModifier->GetSkinRecords()[0].vertices.data();
    for (uint32_t i = 0; i < count; ++i)
    {
        // The first bone index of each record, at byte 60; every Strip vertex has just one bone.
        uint8_t bone = pSkin[i * 64 + 60];
        for (int v = 0; v < 2; ++v)
        {
            D3DXVECTOR3 expected(before[8 * i + 4 * v], before[8 * i + 4 * v + 1], before[8 * i + 4 * v + 2]);
            // Tip frames turn 90 degrees, (x, y) to (-y, x); root frames stay as they were.
            if (bone == 1)
                expected = D3DXVECTOR3(-expected.y, expected.x, expected.z);
            ExpectNear(expected, D3DXVECTOR3(pAfter + 8 * i + 4 * v), 1e-5f, "frame " + std::to_string(i));
            // The fourth component comes out 0, as the affine matrices' fourth column holds 0
            // above the 1.
            EXPECT_EQ(0.0f, pAfter[8 * i + 4 * v + 3]);
        }
    }
}

TEST_F(SkinningTest, ADuplicateBoneIsLoggedOnceAndTheFirstKept)
{
    ScenePack::Mesh mesh = Strip();
    // A third bone named Other is given index 1, the slot Tip already holds.
    mesh.add_bone()->set_name("Other");
    mesh.mutable_bone(2)->set_index(1);
    AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    Object* pTip = AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
    AddBone(*m_pScene, "Other", Translation(7, 0, 0));
    GeomObject* pStrip = AddSkinnedObject(*m_pScene, "Strip", {mesh});
    UpdateScene(*m_pScene);
    // Capture starts after the scene is built, so only preparation lines are collected.
    CLogCapture log;
    SkeletalAnimationModifierSSE* pModifier = Attach(pStrip);
    EXPECT_EQ((std::vector<std::string>{"Error: bone Other with index 1 is already present!"}), log.GetLines());
    // The first bone named for a slot keeps it.
    EXPECT_EQ(pTip, pModifier->GetSlot(1).pBone);
    // Adding by hand goes through the same check: slot 0 already holds Root.
    pModifier->AddBone(pTip, 0);
    EXPECT_EQ(1u, log.CountLines("Error: bone Tip with index 0 is already present!"));
}

TEST_F(SkinningTest, BothSwitchesStopTheDeformation)
{
    AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    Object* pTip = AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
    GeomObject* pStrip = AddSkinnedObject(*m_pScene, "Strip", {Strip()});
    UpdateScene(*m_pScene);
    SkeletalAnimationModifierSSE* pModifier = Attach(pStrip);
    pTip->SetMatrix(Translation(1, 0, 2));

    // The modifier's own switch alone stops the skinning: vertex 7 stays at z = 0.
    pModifier->SetEnabled(false);
    Frame();
    EXPECT_EQ(0.0f, PositionAt(Vertices(pStrip, 0), 32, 7).z);
    pModifier->SetEnabled(true);
    // The global switch stops it too, with the modifier's switch back on.
    SkeletalAnimationModifierSSE::SetGlobalEnabled(false);
    Frame();
    EXPECT_EQ(0.0f, PositionAt(Vertices(pStrip, 0), 32, 7).z);
    SkeletalAnimationModifierSSE::SetGlobalEnabled(true);
    // With both on, the tip's rise of 2 shows on vertex 7.
    Frame();
    EXPECT_NEAR(2.0f, PositionAt(Vertices(pStrip, 0), 32, 7).z, 1e-5f);
}

TEST_F(SkinningTest, ASkippedMeshStaysUndeformedAndTheNextGetsItsOwnRecord)
{
    // Mesh 0 has no bones; mesh 1 is a strip of two sets whose record must
    // not land on mesh 0 (a 32-byte mesh of other vertices).
    ScenePack::Mesh bare = Strip();
    // Mesh 0 keeps its weights but names no bones.
    bare.clear_bone();
    AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    Object* pTip = AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
    // Mesh 1 has three sets; its record would be written into mesh 0's 32-byte vertices if it took
    // the wrong mesh index.
    GeomObject* pObject = AddSkinnedObject(*m_pScene, "Pair", {bare, Strip(3)});
    UpdateScene(*m_pScene);
    // 8 vertices of 32 bytes.
    const std::vector<uint8_t> bareBefore(Vertices(pObject, 0), Vertices(pObject, 0) + 8 * 32);
    CLogCapture log;
    SkeletalAnimationModifierSSE* pModifier = Attach(pObject);
    EXPECT_EQ(1u, log.CountLines("Error: mesh 0 of object Pair doesn't contain bones!"));
    ASSERT_EQ(1u, pModifier->GetSkinRecords().size());
    EXPECT_EQ(1u, pModifier->GetSkinRecords()[0].meshIndex);
    // The bones come from the first mesh's list, which is empty here.
    EXPECT_EQ(0, pModifier->GetBoneCount());
    // The bone list is empty, so the tip is put in slot 1 by hand for mesh 1's vertices on bone 1
    // to follow it.
    pModifier->AddBone(pTip, 1);

    pTip->SetMatrix(Translation(1, 0, 6));
    Frame();
    // The bones-less mesh keeps every byte.
    EXPECT_EQ(0, std::memcmp(bareBefore.data(), Vertices(pObject, 0), bareBefore.size()));
    const uint32_t stride = pObject->GetMesh(1)->GetStride();
    EXPECT_EQ(48u, stride);
    EXPECT_NEAR(6.0f, PositionAt(Vertices(pObject, 1), stride, 7).z, 1e-5f);
    const float* pSets = reinterpret_cast<const float*>(Vertices(pObject, 1) + 7 * stride + 24);
    // All three sets of vertex 7 come through: (3, 0.5), (13, 10.5) and (23, 20.5).
    EXPECT_EQ((std::vector<float>{3, 0.5f, 13, 10.5f, 23, 20.5f}), std::vector<float>(pSets, pSets + 6));
}

TEST_F(SkinningTest, MeshesItCannotSkinAreLoggedAndLeftAlone)
{
    ScenePack::Mesh plain = Strip();
    // 0x112: position, normal and one set, with no blend data.
    plain.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    {
        // The same vertices without the 16 blend bytes: a mesh without weights.
        std::string bytes;
        const std::string& skinned = plain.vertices();
        for (size_t i = 0; i < skinned.size(); i += 48)
            bytes += skinned.substr(i, 12) + skinned.substr(i + 28, 20);
        plain.set_vertices(bytes);
    }
    struct TCase
    {
        const char* what;
        ScenePack::Mesh mesh;
        DWORD replacedFvf;  // packs carry only 2D sets: other widths come from a replaced buffer
        const char* logged;
    };
    // The logged formats: 0x102 is XYZ | TEX1, 0x12 is XYZ | NORMAL, and 0x40 and 0x80 are the
    // diffuse and specular bits.
    const TCase cases[] = {
        {"no weights", plain, 0, "Error: mesh 0 of object Case doesn't contain bones!"},
        {"no normal", Strip(1, false), 0,
         "Error: mesh 0 of object Case has vertex format 0x102, not position, normal and texture sets!"},
        {"no texture set", Strip(0), 0,
         "Error: mesh 0 of object Case has vertex format 0x12, not position, normal and texture sets!"},
        {"a diffuse colour", Strip(1, true, D3DFVF_DIFFUSE), 0,
         "Error: mesh 0 of object Case has vertex format 0x152, not position, normal and texture sets!"},
        {"a specular colour", Strip(1, true, D3DFVF_SPECULAR), 0,
         "Error: mesh 0 of object Case has vertex format 0x192, not position, normal and texture sets!"},
        {"a one-float set 0", Strip(1), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0),
         "Error: mesh 0 of object Case has 28-byte vertices, the skinning writes 32!"},
        {"a three-float set 2", Strip(3), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(2),
         "Error: mesh 0 of object Case has vertex format 0x100312, not position, normal and texture sets!"},
        {"a three-float set 1 of two", Strip(2), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1),
         "Error: mesh 0 of object Case has vertex format 0x40212, not position, normal and texture sets!"},
    };
    for (const TCase& c : cases)
    {
        // Each case gets a fresh scene and fresh modifiers, released in the same order as in
        // TearDown.
        m_Modifiers.clear();
        m_pScene.reset(new Scene(nullptr));
        AddBone(*m_pScene, "Root", Translation(0, 0, 0));
        AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
        GeomObject* pObject = AddSkinnedObject(*m_pScene, "Case", {c.mesh});
        ASSERT_EQ(1, pObject->GetMeshCount()) << c.what;
        Mesh* pMesh = pObject->GetMesh(0);
        if (c.replacedFvf)
        {
            // The replacing buffer is sized for the full vertex count at the odd format's width,
            // e.g. 28 bytes for a one-float set 0.
            const uint32_t size = pMesh->GetFullVertexCount() * D3DXGetFVFVertexSize(c.replacedFvf);
            pMesh->ReplaceVertexBuffer(CVertexBufferManager::Instance()->CreateBuffer(
                                           size, c.replacedFvf, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, false, "Odd"),
                                       c.replacedFvf);
        }
        UpdateScene(*m_pScene);
        // The whole buffer is copied, whatever its width, to check it is left alone.
        const uint32_t bytes = pMesh->GetManagedVertexBuffer()->GetSize();
        const std::vector<uint8_t> before(Vertices(pObject, 0), Vertices(pObject, 0) + bytes);
        CLogCapture log;
        SkeletalAnimationModifierSSE* pModifier = Attach(pObject);
        // Each refused mesh logs exactly one line.
        EXPECT_EQ(std::vector<std::string>{c.logged}, log.GetLines()) << c.what;
        EXPECT_TRUE(pModifier->GetSkinRecords().empty()) << c.what;
        Frame();
        EXPECT_EQ(0, std::memcmp(before.data(), Vertices(pObject, 0), bytes)) << c.what;
    }
}

TEST_F(SkinningTest, MissingAndUnusableBonesHoldTheBindPose)
{
    // Vertices on slot 255, on a slot whose bone is missing from the scene,
    // and on a bone scaled to nothing.
    std::vector<TVertex> vertices = {OnBone(0, 0, 0, 255), OnBone(1, 0, 0, 1), OnBone(2, 0, 0, 2),
                                     OnBone(3, 0, 0, 0)};
    // Slot 255 is named too, to check the range limit on bone indices.
    ScenePack::Mesh mesh = MakeSkinnedMesh(vertices, {0, 1, 2, 1, 2, 3},
                                           {{"Moving", 0}, {"Missing", 1}, {"Flat", 2}, {"Reserved", 255}});
    Object* pMoving = AddBone(*m_pScene, "Moving", Translation(0, 0, 0));
    D3DXMATRIX flat;
    // Scaling x to zero leaves a matrix without an inverse.
    D3DXMatrixScaling(&flat, 0.0f, 1.0f, 1.0f);
    Object* pFlat = AddBone(*m_pScene, "Flat", flat);
    AddBone(*m_pScene, "Reserved", Translation(0, 0, 0));
    GeomObject* pObject = AddSkinnedObject(*m_pScene, "Odd", {mesh});
    UpdateScene(*m_pScene);
    CLogCapture log;
    SkeletalAnimationModifierSSE* pModifier = Attach(pObject);
    // The three lines come in the bone list's order: missing, singular, out of range.
    EXPECT_EQ((std::vector<std::string>{"Error: can't find bone object Missing",
                                        "Error: bone Flat with index 2 has a world matrix without inverse!",
                                        "Error: bone Reserved with index 255 is out of range!"}),
              log.GetLines());
    // The singular bone is refused, so its slot stays empty though the bone is in the scene.
    EXPECT_EQ(nullptr, pModifier->GetSlot(2).pBone);

    pMoving->SetMatrix(Translation(0, 0, 1));
    // The flat bone moves as well, to show vertices on its empty slot stay put.
    pFlat->SetMatrix(Translation(0, 0, 1));
    Frame();
    const uint8_t* pVertices = Vertices(pObject, 0);
    // Vertices 0 to 2 must hold their bind positions exactly, so the tolerance is zero.
    for (uint32_t i = 0; i < 3; ++i)
        ExpectNear(D3DXVECTOR3(float(i), 0, 0), PositionAt(pVertices, 32, i), 0.0f, "vertex " + std::to_string(i));
    ExpectNear(D3DXVECTOR3(3, 0, 1), PositionAt(pVertices, 32, 3), 1e-6f, "the moving bone's vertex");
}

TEST_F(SkinningTest, ASingularObjectWorldKeepsNormalsAndAnEmptyObjectGetsNoRecords)
{
    D3DXMATRIX flat;
    // Scaling z to zero leaves an object world without an inverse.
    D3DXMatrixScaling(&flat, 1.0f, 1.0f, 0.0f);
    // An object with no meshes at all.
    GeomObject* pEmpty = AddSkinnedObject(*m_pScene, "Empty", {});
    AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
    GeomObject* pFlat = AddSkinnedObject(*m_pScene, "Flat", {Strip()}, &flat);
    UpdateScene(*m_pScene);
    CLogCapture log;
    SkeletalAnimationModifierSSE* pModifier = Attach(pFlat);
    EXPECT_EQ((std::vector<std::string>{
                  "Error: object Flat has a world matrix without inverse, normals are not turned!"}),
              log.GetLines());
    ASSERT_EQ(1u, pModifier->GetSkinRecords().size());
    float normal[4];
    // The normal stays (0, 0, 1) with w 0: it is not turned by the object's world.
    std::memcpy(normal, pModifier->GetSkinRecords()[0].vertices.data() + 16, 16);
    EXPECT_EQ((std::vector<float>{0, 0, 1, 0}), std::vector<float>(normal, normal + 4));

    // A meshless object still counts as set up, with no records and no bones, and a frame must run
    // with it.
    SkeletalAnimationModifierSSE* pNone = Attach(pEmpty);
    EXPECT_TRUE(pNone->IsSetUp());
    EXPECT_TRUE(pNone->GetSkinRecords().empty());
    EXPECT_EQ(0, pNone->GetBoneCount());
    Frame();
}

TEST_F(SkinningTest, AMeshWithoutSystemVerticesIsSkipped)
{
    AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
    GeomObject* pStrip = AddSkinnedObject(*m_pScene, "Strip", {Strip()});
    UpdateScene(*m_pScene);
    // The mesh keeps its format but loses its buffer, so there are no system vertices to read.
    pStrip->GetMesh(0)->ReplaceVertexBuffer(nullptr, pStrip->GetMesh(0)->GetFVF());
    CLogCapture log;
    SkeletalAnimationModifierSSE* pModifier = Attach(pStrip);
    EXPECT_EQ((std::vector<std::string>{"Error: mesh 0 of object Strip has no vertices in system memory!"}),
              log.GetLines());
    EXPECT_TRUE(pModifier->GetSkinRecords().empty());
    // A frame with no records must run.
    Frame();
}

TEST_F(SkinningTest, ChangedMeshesPrepareTheModifierAgain)
{
    AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    Object* pTip = AddBone(*m_pScene, "Tip", Translation(1, 0, 0));
    // Mesh 0 has one set and mesh 1 three.
    GeomObject* pStrip = AddSkinnedObject(*m_pScene, "Strip", {Strip(), Strip(3)});
    UpdateScene(*m_pScene);
    SkeletalAnimationModifierSSE* pModifier = Attach(pStrip);
    ASSERT_EQ(2u, pModifier->GetSkinRecords().size());
    // The first mesh goes: the record of the second would name no mesh.
    pStrip->RemoveMesh(pStrip->GetMesh(0));
    // The frame finds the meshes changed and prepares again: the three-set mesh, now index 0, gets
    // the only record, 80 bytes.
    Frame();
    ASSERT_EQ(1u, pModifier->GetSkinRecords().size());
    EXPECT_EQ(0u, pModifier->GetSkinRecords()[0].meshIndex);
    EXPECT_EQ(80u, pModifier->GetSkinRecords()[0].stride);
    // The bind pose is the one of the new preparation.
    pTip->SetMatrix(Translation(1, 0, 3));
    Frame();
    EXPECT_NEAR(3.0f, PositionAt(Vertices(pStrip, 0), 48, 7).z, 1e-5f);
}
}  // namespace
