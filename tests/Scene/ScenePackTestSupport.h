// Scene packs built in memory for the reader's tests, and ways to hand their
// bytes to the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Scene/Scene.pb.h"
#include "Utils/Storage.h"

namespace ScenePackTest
{
// A vertex-format code with position, normal and `sets` texture-coordinate sets.
uint32_t NormalFormat(int sets);

// Appends a mesh of `vertexCount` vertices in a format of a position, maybe
// a normal and 2D texture sets (x = the vertex's number, other floats
// counting up) with the given triangle list.
ScenePack::Mesh* AddMesh(ScenePack::MeshFrame* pFrame, const std::string& material, uint32_t fvf, int vertexCount,
                         const std::vector<uint16_t>& indices);
void SetMatrix(ScenePack::Matrix* pMatrix, int valueCount, float first);
void SetColor(ScenePack::Color* pColor, float r, float g, float b, float a);
// A material with one map of the given kind naming the texture.
ScenePack::Material* AddMaterial(ScenePack::Scene* pScene, const std::string& name, const std::string& kind,
                                 const std::string& texture);
// Name, parent "Scene Root" and `frames` matrix keys `step` milliseconds apart.
ScenePack::ObjectProperties* AddFrames(ScenePack::ObjectProperties* pObject, const std::string& name, int frames,
                                       int step);

// A small wood: two images, two materials (one named with the byte 0xF1),
// a trunk with one mesh, a leaf object with a two-set mesh and a morph frame,
// a marker object without meshes, a point light, two cameras and the
// environment. Every required field is set.
ScenePack::Scene MakeWoodlet();

// The pack's bytes as one string.
std::string Encode(const google::protobuf::Message& message);

// Hand-made wire encoding, for what the message classes never write.
std::string Varint(uint64_t value);
std::string VarintField(int number, uint64_t value);
std::string FloatField(int number, float value);
std::string LengthField(int number, const std::string& payload);

// Reads every matrix and mesh of a parsed pack the checked way, as the scene
// loader does; returns how many were refused.
int CheckedReads(const ScenePack::Scene& scene);

// A pack of the program's resources parsed through the program's reader,
// once per test program (the woodland pack alone is tens of megabytes);
// empty when it is missing or does not parse.
const ScenePack::Scene& ResourcePack(const char* name);

// Parses bytes through the program's reader from a memory file (what
// resource items are); pOut receives what was parsed.
bool ParseBytes(const std::string& bytes, ScenePack::Scene* pOut, const char* name = "memory.sss");

// A valid pack of `size` bytes (not 1 more than a multiple of FieldSize) made
// on demand: top-level metadata fields of FieldSize bytes each, then fields as
// short as possible for the rest. Each field replaces the last, so a parse of
// hundreds of megabytes holds one field at a time.
class CGeneratedPackFile : public Storage::IStorageFile
{
public:
    explicit CGeneratedPackFile(uint32_t size) : m_nSize(size), m_nReadable(size) {}
    // Reads stop at this position, as from a file cut short after it was opened.
    void SetReadable(uint32_t readable) { m_nReadable = readable; }
    int GetSize() override { return static_cast<int>(m_nSize); }
    int Read(void* buffer, int count) override;
    int Tell() override { return static_cast<int>(m_nPosition); }
    bool Seek(int position) override;
    const void* GetData(int count) override;
    void ReleaseData() override { m_Data.clear(); }

    static const uint32_t FieldSize = 1 << 20;

private:
    void Fill(uint8_t* pOut, uint32_t start, uint32_t count) const;

    uint32_t m_nSize;
    uint32_t m_nReadable;
    uint32_t m_nPosition = 0;
    std::vector<uint8_t> m_Data;
};
}  // namespace ScenePackTest
