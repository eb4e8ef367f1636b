/*
 * Builds scene packs in memory for the reader's tests and hands their bytes to the reader.
 * AddMesh, AddMaterial and AddFrames fill protobuf messages with predictable numbers, and
 * MakeWoodlet combines them into one pack with images, materials, geometry, a light and cameras.
 * Encode produces wire bytes through the message classes, while the Varint family writes wire
 * bytes by hand for what those classes never write. CheckedReads runs a parsed pack through
 * MatrixFromMessage and MeshDataFromMessage. ResourcePack caches packs read from main storage for
 * the life of the program, and ParseBytes feeds bytes through a memory file. CGeneratedPackFile
 * computes a pack of any size byte by byte from the read position, so no buffer of the whole pack
 * ever exists.
 */
#include "ScenePackTestSupport.h"

#include <windows.h>

#include <d3d9types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "Scene/ScenePackData.h"
#include "Scene/ScenePackReader.h"
#include "Utils/MetaStorage.h"
#include "Utils/SSSFileStorage.h"

namespace ScenePackTest
{
uint32_t NormalFormat(int sets)
{
    // The set count goes into the texture-count bits; NormalFormat(2) asks for two sets, which
    // AddMesh reads back as 4 more floats per vertex.
    return D3DFVF_XYZ | D3DFVF_NORMAL | (static_cast<uint32_t>(sets) << D3DFVF_TEXCOUNT_SHIFT);
}

ScenePack::Mesh* AddMesh(ScenePack::MeshFrame* pFrame, const std::string& material, uint32_t fvf, int vertexCount,
                         const std::vector<uint16_t>& indices)
{
    // The vertex and index counts are set from the arguments, so they agree with the bytes written
    // below.
    ScenePack::Mesh* pMesh = pFrame->add_mesh();
    pMesh->set_materialname(material);
    pMesh->set_vertexformat(static_cast<int32_t>(fvf));
    pMesh->set_numvertices(vertexCount);
    // Position, normal, 2D texture sets: the formats these tests build.
    const int floatsPerVertex = 3 + ((fvf & D3DFVF_NORMAL) ? 3 : 0) +
                                2 * static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // Vertex v holds x = v, y = 0, z = v % 2, then v * 100 + f for the remaining slots; with
    // NormalFormat(1) (3 + 3 + 2 = 8 floats) vertex 1 is 1, 0, 1, 103 … 107, and the mesh stores
    // 32 raw native bytes per vertex.
    std::vector<float> floats;
    for (int v = 0; v < vertexCount; ++v)
    {
        floats.push_back(static_cast<float>(v));
        floats.push_back(0.0f);
        floats.push_back(static_cast<float>(v % 2));
        for (int f = 3; f < floatsPerVertex; ++f)
            floats.push_back(static_cast<float>(v * 100 + f));
    }
    pMesh->set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * sizeof(float)));
    pMesh->set_numindices(static_cast<int32_t>(indices.size()));
    // Each index goes out as two bytes, low byte first: 258 becomes 0x02 0x01.
    std::string indexBytes;
    for (uint16_t index : indices)
    {
        indexBytes.push_back(static_cast<char>(index & 0xFF));
        indexBytes.push_back(static_cast<char>(index >> 8));
    }
    pMesh->set_indices(indexBytes);
    return pMesh;
}

void SetMatrix(ScenePack::Matrix* pMatrix, int valueCount, float first)
{
    // Clearing first lets an existing matrix be rewritten; SetMatrix(m, 16, 2) leaves 2, 3, … 17.
    pMatrix->clear_values();
    for (int i = 0; i < valueCount; ++i)
        pMatrix->add_values(first + static_cast<float>(i));
}

void SetColor(ScenePack::Color* pColor, float r, float g, float b, float a)
{
    pColor->set_r(r);
    pColor->set_g(g);
    pColor->set_b(b);
    pColor->set_a(a);
}

ScenePack::Material* AddMaterial(ScenePack::Scene* pScene, const std::string& name, const std::string& kind,
                                 const std::string& texture)
{
    // Fixed colours and a 4 x 4 map on channel 0; only the kind "DiffuseAlpha" makes the material
    // two-sided, and the map names its texture by string alone.
    ScenePack::Material* pMaterial = pScene->add_material();
    pMaterial->set_name(name);
    SetColor(pMaterial->mutable_diffuse(), 0.5f, 0.4f, 0.3f, 0.0f);
    SetColor(pMaterial->mutable_ambient(), 0.2f, 0.2f, 0.2f, 0.0f);
    SetColor(pMaterial->mutable_specular(), 0.0f, 0.0f, 0.0f, 0.0f);
    SetColor(pMaterial->mutable_emissive(), 0.0f, 0.0f, 0.0f, 0.0f);
    pMaterial->set_power(0.0f);
    pMaterial->set_twosided(kind == "DiffuseAlpha");
    ScenePack::TextureMap* pMap = pMaterial->add_texturemap();
    pMap->set_typename_(kind);
    pMap->set_texcoordchannel(0);
    pMap->set_width(4);
    pMap->set_height(4);
    pMap->add_texture(texture);
    return pMaterial;
}

ScenePack::ObjectProperties* AddFrames(ScenePack::ObjectProperties* pObject, const std::string& name, int frames,
                                       int step)
{
    // Keys sit at 0, step, 2 * step…; frames 3 with step 166 gives keys at 0, 166 and 332 and an
    // end time of 332, key f's matrix counting up from f. One frame gives a single key at 0 and an
    // end time of 0.
    pObject->set_name(name);
    pObject->set_parentname("Scene Root");
    pObject->set_animtimestart(0);
    pObject->set_animtimeend((frames - 1) * step);
    for (int f = 0; f < frames; ++f)
    {
        ScenePack::MatrixFrame* pFrame = pObject->add_matrixframe();
        pFrame->set_time(f * step);
        SetMatrix(pFrame->mutable_matrix(), 16, static_cast<float>(f));
    }
    return pObject;
}

ScenePack::Scene MakeWoodlet()
{
    // The leaf material and both leaf mesh frames use the same "Leaves\xF1" string byte for byte,
    // so the meshes name an existing material.
    ScenePack::Scene scene;
    ScenePack::TextureImage* pBark = scene.add_textureimage();
    pBark->set_name("bark.dds");
    pBark->set_data(std::string("DDS \x7c\0\0\0", 8) + std::string(120, '\x11'));
    ScenePack::TextureImage* pLeaf = scene.add_textureimage();
    pLeaf->set_name("leaf.tga");
    pLeaf->set_data(std::string(18, '\0') + std::string(64, '\x7f'));

    AddMaterial(&scene, "Bark", "Diffuse", "bark.dds");
    ScenePack::Material* pLeaves = AddMaterial(&scene, "Leaves\xF1", "DiffuseAlpha", "leaf.tga");
    pLeaves->set_alpharef(120);
    pLeaves->mutable_texturemap(0)->set_addressmodes(40);

    ScenePack::GeomObject* pTrunk = scene.add_geomobject();
    AddFrames(pTrunk->mutable_object(), "Trunk01", 1, 0);
    ScenePack::MeshFrame* pTrunkFrame = pTrunk->add_meshframe();
    pTrunkFrame->set_time(0);
    AddMesh(pTrunkFrame, "Bark", NormalFormat(1), 4, {0, 1, 2, 2, 1, 3});

    ScenePack::GeomObject* pLeafObject = scene.add_geomobject();
    AddFrames(pLeafObject->mutable_object(), "Leaves01", 1, 0);
    // Two mesh frames at 0 and 500 ms, each of 3 vertices of 3 + 3 + 4 = 10 floats, with equal
    // counts in both frames.
    for (int frame = 0; frame < 2; ++frame)
    {
        ScenePack::MeshFrame* pFrame = pLeafObject->add_meshframe();
        pFrame->set_time(frame * 500);
        AddMesh(pFrame, "Leaves\xF1", NormalFormat(2), 3, {0, 1, 2});
    }

    // A geometry object with one matrix key and no mesh frames.
    AddFrames(scene.add_geomobject()->mutable_object(), "Dummy_meter01", 1, 0);

    ScenePack::Light* pLight = scene.add_light();
    AddFrames(pLight->mutable_object(), "Lamp01", 1, 0);
    pLight->set_type(ScenePack::Light::POINT);
    SetColor(pLight->mutable_diffuse(), 1.0f, 0.9f, 0.8f, 1.0f);
    SetColor(pLight->mutable_specular(), 1.0f, 1.0f, 1.0f, 1.0f);
    SetColor(pLight->mutable_ambient(), 0.0f, 0.0f, 0.0f, 1.0f);
    pLight->set_range(5000.0f);
    pLight->add_excludedobject("Leaves01");

    for (int c = 1; c <= 2; ++c)
    {
        ScenePack::Camera* pCamera = scene.add_camera();
        // Camera01 and Camera02, each with keys at 0, 166 and 332.
        AddFrames(pCamera->mutable_object(), "Camera0" + std::to_string(c), 3, 166);
        SetMatrix(pCamera->mutable_projectionmatrix(), 16, 0.5f);
    }

    SetColor(scene.mutable_environment()->mutable_ambient(), 255.0f, 255.0f, 255.0f, 1.0f);
    return scene;
}

std::string Encode(const google::protobuf::Message& message)
{
    std::string bytes;
    // Partial serialization writes the message even when required fields are unset, so
    // deliberately incomplete packs can be encoded; the call's result is not checked.
    message.SerializePartialToString(&bytes);
    return bytes;
}

std::string Varint(uint64_t value)
{
    std::string bytes;
    do
    {
        // Seven bits per byte, lowest group first, with bit 7 set while more groups follow: 300
        // gives 0xAC 0x02. The do-while writes a single 0x00 for zero.
        const uint8_t low = value & 0x7F;
        value >>= 7;
        bytes.push_back(static_cast<char>(low | (value ? 0x80 : 0)));
    } while (value);
    return bytes;
}

std::string VarintField(int number, uint64_t value)
{
    // The tag is the field number shifted left by 3 with wire type 0 in the low bits:
    // VarintField(1, 150) gives 0x08 0x96 0x01.
    return Varint(static_cast<uint64_t>(number) << 3) + Varint(value);
}

std::string FloatField(int number, float value)
{
    // Wire type 5: the tag, then the float's 4 bytes as they lie in memory, which on this
    // little-endian platform is the wire order.
    return Varint(static_cast<uint64_t>(number) << 3 | 5) + std::string(reinterpret_cast<const char*>(&value), 4);
}

std::string LengthField(int number, const std::string& payload)
{
    // Wire type 2: the tag, the byte length as a varint, then the payload; LengthField(7, "ab")
    // gives 0x3A 0x02 'a' 'b'.
    return Varint(static_cast<uint64_t>(number) << 3 | 2) + Varint(payload.size()) + payload;
}

int CheckedReads(const ScenePack::Scene& scene)
{
    // Each false result of MatrixFromMessage or MeshDataFromMessage adds one; the 16-float buffer
    // is reused for every matrix, since only the verdict is counted.
    int refused = 0;
    float matrix[16];
    auto keys = [&](const ScenePack::ObjectProperties& object) {
        for (const auto& frame : object.matrixframe())
            refused += MatrixFromMessage(matrix, frame.matrix(), object.name().c_str()) ? 0 : 1;
    };
    for (const auto& object : scene.geomobject())
    {
        keys(object.object());
        for (const auto& frame : object.meshframe())
            for (int i = 0; i < frame.mesh_size(); ++i)
            {
                TMeshData data;
                // Each mesh of each frame is read into a fresh TMeshData along with its index
                // within the frame.
                refused += MeshDataFromMessage(frame.mesh(i), object.object().name().c_str(), i, &data) ? 0 : 1;
            }
    }
    for (const auto& light : scene.light())
        keys(light.object());
    for (const auto& camera : scene.camera())
    {
        keys(camera.object());
        refused += MatrixFromMessage(matrix, camera.projectionmatrix(), camera.object().name().c_str()) ? 0 : 1;
    }
    return refused;
}

const ScenePack::Scene& ResourcePack(const char* name)
{
    // Packs live in unique_ptrs in a function-local static map, so a returned reference stays
    // valid for the rest of the program and each name is parsed at most once.
    static std::map<std::string, std::unique_ptr<ScenePack::Scene>> s_Packs;
    // operator[] inserts an empty holder for a new name. The Scene is created before the parse, so
    // a failed parse is cached as well and is not retried on later calls.
    std::unique_ptr<ScenePack::Scene>& pPack = s_Packs[name];
    if (!pPack)
    {
        pPack.reset(new ScenePack::Scene);
        Storage::CMetaStorage* pMain = Storage::GetMainStorage();
        // A pack that is missing or does not parse stays empty: the tests
        // that look into it fail.
        Storage::IStorageFile* file = pMain->OpenFile(name);
        if (!file || !ParseScenePack(file, name, pPack.get()))
            fprintf(stderr, "%s: missing or not a scene pack\n", name);
        // The file is closed whether or not the parse succeeded.
        if (file)
            pMain->CloseFile(file);
    }
    return *pPack;
}

bool ParseBytes(const std::string& bytes, ScenePack::Scene* pOut, const char* name)
{
    // A memory file that owns its bytes: what archive records and, without
    // the copy, resource items are.
    Storage::CSSSFile file(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The memory file lives in this stack frame, so it exists only while the parse runs.
    return ParseScenePack(&file, name, pOut);
}

// ---------------------------------------------------------------------------
// CGeneratedPackFile

namespace
{
// Tag byte 58 (0x3A): field 7 with wire type 2, length-delimited.
const uint8_t MetadataTag = 7 << 3 | 2;
}

int CGeneratedPackFile::Read(void* buffer, int count)
{
    // A zero count succeeds and a negative one fails, touching neither the buffer nor the
    // position.
    if (count <= 0)
        return count == 0 ? 1 : 0;
    // Bytes past m_nReadable behave as absent. Example: size 10, readable 6, position 4 and count
    // 4 give n = 2, a new position of 6, two zeroed bytes and a result of 0.
    const uint32_t end = std::min(m_nSize, m_nReadable);
    const uint32_t available = m_nPosition < end ? end - m_nPosition : 0;
    const uint32_t n = std::min(static_cast<uint32_t>(count), available);
    Fill(static_cast<uint8_t*>(buffer), m_nPosition, n);
    m_nPosition += n;
    if (n < static_cast<uint32_t>(count))
    {
        // A short read zeroes the rest of the buffer, so the caller sees no stale bytes, and it
        // reports failure.
        memset(static_cast<uint8_t*>(buffer) + n, 0, count - n);
        return 0;
    }
    return 1;
}

bool CGeneratedPackFile::Seek(int position)
{
    // Position m_nSize itself is allowed; positions out of range clamp to 0 or to the size and
    // return false.
    if (position < 0 || static_cast<uint32_t>(position) > m_nSize)
    {
        m_nPosition = position < 0 ? 0 : m_nSize;
        return false;
    }
    m_nPosition = static_cast<uint32_t>(position);
    return true;
}

const void* CGeneratedPackFile::GetData(int count)
{
    // Refuses a negative count and any request that runs past min(size, readable); the position is
    // not advanced.
    if (count < 0 || m_nPosition > m_nReadable || static_cast<uint32_t>(count) > std::min(m_nSize, m_nReadable) - m_nPosition)
        return nullptr;
    // At least one byte is kept so data() is non-null even for count 0; the pointer stays valid
    // until the next GetData or ReleaseData.
    m_Data.resize(count > 0 ? count : 1);
    Fill(m_Data.data(), m_nPosition, static_cast<uint32_t>(count));
    return m_Data.data();
}

void CGeneratedPackFile::Fill(uint8_t* pOut, uint32_t start, uint32_t count) const
{
    // A full field: the tag, the payload length as a 3-byte varint, the payload.
    const uint32_t payload = FieldSize - 4;
    // With FieldSize 1 << 20 the payload is 1048572, which needs three 7-bit groups: continuation
    // bits on the first two bytes and payload >> 14 = 63 in the last, so header and payload fill
    // exactly FieldSize bytes.
    const uint8_t header[4] = {MetadataTag, static_cast<uint8_t>(payload | 0x80),
                               static_cast<uint8_t>((payload >> 7) | 0x80), static_cast<uint8_t>(payload >> 14)};
    const uint32_t end = start + count;
    // Whole fields cover [0, fullEnd). Each byte is computed from its absolute position, so any
    // window can be produced without the rest of the pack.
    const uint32_t fullEnd = m_nSize / FieldSize * FieldSize;
    memset(pOut, 'x', count);
    // Rounding start down to the field that contains it lets a window that opens mid-field still
    // check that field's header; only header bytes inside the window are written.
    for (uint32_t field = start / FieldSize * FieldSize; field < end && field < fullEnd; field += FieldSize)
        for (uint32_t k = 0; k < 4; ++k)
            if (field + k >= start && field + k < end)
                pOut[field + k - start] = header[k];

    // The rest: one 3-byte field when the rest is odd, then empty 2-byte fields.
    const bool odd = (m_nSize - fullEnd) % 2 != 0;
    // Example: a remainder of 5 gives 0x3A 0x01 'x' 0x3A 0x00, and a remainder of 4 gives 0x3A
    // 0x00 0x3A 0x00. A remainder of 1 cannot form a field, hence the size rule on the class.
    for (uint32_t position = std::max(start, fullEnd); position < end; ++position)
    {
        uint32_t t = position - fullEnd;
        if (odd && t < 3)
        {
            pOut[position - start] = t == 0 ? MetadataTag : t == 1 ? 1 : 'x';
            continue;
        }
        // After the 3-byte field, the 2-byte pattern restarts at offset 0.
        if (odd)
            t -= 3;
        pOut[position - start] = t % 2 == 0 ? MetadataTag : 0;
    }
}
}  // namespace ScenePackTest
