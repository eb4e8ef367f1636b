// Skins the meshes of one geometry object on the bone objects of a skeleton,
// on the processor with SSE.
//
// The bones are ordinary scene objects moved by their keyframed animation.
// Each frame the modifier builds a palette (inverse bind matrix x the bone's
// world matrix), blends up to four palette matrices per vertex by the
// vertex's weights and writes world-space positions, normals and tangent
// frames into the meshes' own vertex data, which the pooled buffers upload.
// The object's world matrix becomes the identity, since the vertices are
// already in world space.
//
// The first application prepares it: one skin record per mesh that can be
// skinned (each remembers its mesh), bones looked up by name in the scene.
// The bind pose is the object's and the bones' world transforms then.
// Nothing is allocated per frame; a second application at the same moment
// only resets the world matrix.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <boost/align/aligned_allocator.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/ObjectModifier.h"
#include "Utils/Timer.h"

class GeomObject;
class Object;
class Scene;

// One slot of the bone table: the bone and the inverse of its world matrix
// when it was registered. A null bone marks an empty slot.
struct alignas(16) BoneSlot
{
    D3DXMATRIX inverseBind;
    Object* pBone = nullptr;
};

class SkeletalAnimationModifierSSE : public ObjectModifier
{
public:
    typedef std::vector<uint8_t, boost::alignment::aligned_allocator<uint8_t, 64>> TSkinBuffer;
    typedef std::vector<float, boost::alignment::aligned_allocator<float, 16>> TTangentBuffer;

    // The skin of one mesh.
    struct SkinRecord
    {
        uint32_t meshIndex = 0;
        uint32_t stride = 0;      // 64, or 80 with more than one texture set
        uint32_t destStride = 0;  // the mesh's vertex size when it was prepared
        uint32_t vertexCount = 0;
        TSkinBuffer vertices;     // vertexCount x stride
        TTangentBuffer tangents;  // vertexCount x 8 floats, empty without frames
    };

    // Bone indices 0 to 254; 255 means "no bone".
    static const int SlotCount = 255;

    // Bones are looked up by name in the scene (not owned).
    explicit SkeletalAnimationModifierSSE(Scene* pScene);
    ~SkeletalAnimationModifierSSE() override;
    SkeletalAnimationModifierSSE(const SkeletalAnimationModifierSSE&) = delete;
    SkeletalAnimationModifierSSE& operator=(const SkeletalAnimationModifierSSE&) = delete;

    // The object must be a GeomObject. Prepares on first use and when a
    // mesh's vertex count no longer matches its record; then, while both
    // switches are on: world := identity and, once time has passed since
    // the last skinning, the palette and every recorded mesh.
    void Apply(Object* pObject) override;
    std::string GetTypeName() const override { return "SkeletalAnimationModifierSSE"; }

    // Builds the skin records and registers the bones of the first mesh's
    // bone list. Meshes it cannot skin are logged and stay undeformed.
    void Setup(GeomObject* pObject);
    // Refused with a log line when the slot is taken, the index is 255 or
    // the bone's world matrix has no inverse.
    void AddBone(Object* pBone, uint8_t index);
    void RemoveBone(uint8_t index);
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }
    // The switch of every modifier of the process (on at start).
    static void SetGlobalEnabled(bool enabled) { s_bGlobalEnabled = enabled; }
    static bool IsGlobalEnabled() { return s_bGlobalEnabled; }

    bool IsSetUp() const { return m_bSetUp; }
    int GetBoneCount() const { return m_nBoneCount; }
    const BoneSlot& GetSlot(uint8_t index) const { return m_Slots[index]; }
    const std::vector<SkinRecord>& GetSkinRecords() const { return m_Skins; }
    const D3DXMATRIX* GetPalette() const { return m_Palette.data(); }

private:
    bool PrepareMesh(GeomObject* pObject, uint32_t meshIndex, const D3DXMATRIX& world,
                     const D3DXMATRIX& normalMatrix);
    void SkinMesh(GeomObject* pObject, SkinRecord& record);

    static bool s_bGlobalEnabled;

    std::vector<SkinRecord> m_Skins;
    std::vector<BoneSlot, boost::alignment::aligned_allocator<BoneSlot, 16>> m_Slots;
    std::vector<D3DXMATRIX, boost::alignment::aligned_allocator<D3DXMATRIX, 64>> m_Palette;
    int m_nBoneCount = 0;
    bool m_bSetUp = false;
    Scene* m_pScene;
    bool m_bEnabled = true;
    CLocalTimer m_Timer;
};
