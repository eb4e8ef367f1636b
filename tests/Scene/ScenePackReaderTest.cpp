// windows.h names GetMessage as a macro; here it is protobuf's reflection
// call. Taken back before protobuf's headers (windows.h may already be in,
// through the precompiled header) and again after the others.
#undef GetMessage

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "ScenePackTestSupport.h"
#include "Scene/ScenePackData.h"
#include "Scene/ScenePackReader.h"
#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"
#include "TestSupport/TestLog.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"
#include "Utils/Random.h"

using namespace ScenePackTest;

#undef GetMessage

namespace
{
// The one line every failed parse must log, naming the file.
std::vector<std::string> ParseFailure(const char* name)
{
    return {std::string("FAILED to parse scene file: ") + name};
}

// The encoding of a pack cut after each of its top-level items: the lengths
// at which a cut pack is still a whole (smaller) pack.
std::set<size_t> TopLevelBoundaries(const ScenePack::Scene& scene, std::string* pJoined)
{
    // Builds, for each top-level value, a scene holding only that value and appends its encoding;
    // the running lengths, from 0, are where a prefix ends on a whole item. Since concatenated
    // encodings parse as one merged message, the joined string equals the whole encoding when
    // fields come in number order, as the caller asserts.
    std::set<size_t> boundaries = {0};
    const google::protobuf::Reflection* pReflection = scene.GetReflection();
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    pReflection->ListFields(scene, &fields);  // in field-number order, as encoded
    for (const google::protobuf::FieldDescriptor* pField : fields)
    {
        // A singular field counts as one item, a repeated one as one item per element.
        const int count = pField->is_repeated() ? pReflection->FieldSize(scene, pField) : 1;
        for (int i = 0; i < count; ++i)
        {
            ScenePack::Scene single;
            // String fields are copied with the singular setter; the others are messages, copied
            // as an element of a repeated field or as the one value.
            if (pField->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_STRING)
                pReflection->SetString(&single, pField, pReflection->GetString(scene, pField));
            else if (pField->is_repeated())
                pReflection->AddMessage(&single, pField)->CopyFrom(pReflection->GetRepeatedMessage(scene, pField, i));
            else
                pReflection->MutableMessage(&single, pField)->CopyFrom(pReflection->GetMessage(scene, pField));
            *pJoined += Encode(single);
            boundaries.insert(pJoined->size());
        }
    }
    return boundaries;
}
}  // namespace

TEST(ScenePackReader, PackRoundTripsThroughAFolderAndMemory)
{
    const ScenePack::Scene woodlet = MakeWoodlet();
    const std::string bytes = Encode(woodlet);
    TestFiles::MakeCleanFolder("packs");
    ASSERT_TRUE(TestFiles::WriteFile("packs\\woodlet.sss", bytes));

    Storage::CDiskStorage folder("packs");
    // The name is asked in capitals yet the file written as woodlet.sss opens, so this storage's
    // lookup ignores case.
    Storage::IStorageFile* file = folder.OpenFile("WOODLET.SSS");
    ASSERT_NE(file, nullptr);
    const size_t mark = TestLog::LogMark();
    ScenePack::Scene fromDisk;
    EXPECT_TRUE(ParseScenePack(file, "woodlet.sss", &fromDisk));
    folder.CloseFile(file);
    // Parsing and re-encoding give back the very bytes written.
    EXPECT_EQ(Encode(fromDisk), bytes);

    ScenePack::Scene fromMemory;
    EXPECT_TRUE(ParseBytes(bytes, &fromMemory));
    EXPECT_EQ(Encode(fromMemory), bytes);
    // CheckedReads returns how many parts it refused; none for this pack.
    EXPECT_EQ(CheckedReads(fromMemory), 0);
    EXPECT_TRUE(TestLog::LogLinesSince(mark).empty());

    // A second parse into the same message replaces what it held.
    EXPECT_TRUE(ParseBytes(Encode(ScenePack::Scene()), &fromMemory));
    EXPECT_EQ(fromMemory.geomobject_size(), 0);
}

TEST(ScenePackReader, PackFromTheResourcesKeepsItsNamesAndGeometry)
{
    // The same name read from the main storage, whose pack has its own contents checked below.
    Storage::CMetaStorage* pMain = Storage::GetMainStorage();
    Storage::IStorageFile* file = pMain->OpenFile("woodlet.sss");
    ASSERT_NE(file, nullptr);
    ScenePack::Scene scene;
    EXPECT_TRUE(ParseScenePack(file, "woodlet.sss", &scene));
    pMain->CloseFile(file);

    ASSERT_EQ(scene.textureimage_size(), 1);
    EXPECT_EQ(scene.textureimage(0).name(), "ground.tga");
    ASSERT_EQ(scene.material_size(), 1);
    EXPECT_EQ(scene.material(0).texturemap(0).texture(0), "ground.tga");
    ASSERT_EQ(scene.geomobject_size(), 2);
    EXPECT_EQ(scene.geomobject(0).object().name(), "Ground01");
    EXPECT_EQ(scene.geomobject(1).object().name(), "Dummy_meter01");
    EXPECT_EQ(scene.geomobject(1).meshframe_size(), 0);
    EXPECT_EQ(CheckedReads(scene), 0);

    TMeshData mesh;
    ASSERT_TRUE(MeshDataFromMessage(scene.geomobject(0).meshframe(0).mesh(0), "Ground01", 0, &mesh));
    EXPECT_EQ(mesh.stride, 32u);
    EXPECT_EQ(mesh.vertexCount, 4u);
    EXPECT_EQ(mesh.indexCount, 6u);
    float lastX;
    memcpy(&lastX, mesh.pVertices + 3 * mesh.stride, 4);
    EXPECT_EQ(lastX, 100.0f);

    ASSERT_EQ(scene.camera_size(), 1);
    float projection[16];
    // The stored projection has 16 values, so the checked read succeeds.
    EXPECT_TRUE(MatrixFromMessage(projection, scene.camera(0).projectionmatrix(), "Camera01"));
    EXPECT_FLOAT_EQ(projection[0], 1.655285f);
    EXPECT_FLOAT_EQ(projection[5], 2.2070467f);
    EXPECT_EQ(scene.camera(0).object().matrixframe(2).time(), 333);
    EXPECT_TRUE(scene.has_environment());
    EXPECT_EQ(scene.environment().ambient().r(), 255.0f);
}

// What the reader must accept, and how the parsed message then reads.
TEST(ScenePackReader, ValidEncodingsAndWhatTheyRead)
{
    const ScenePack::Scene woodlet = MakeWoodlet();
    const std::string bytes = Encode(woodlet);

    // A camera whose projection's 16 values are packed into one field.
    std::string packedValues;
    // The raw bytes of the 16 floats, 4 each, 64 in all.
    for (int i = 0; i < 16; ++i)
    {
        const float value = woodlet.camera(0).projectionmatrix().values(i);
        packedValues.append(reinterpret_cast<const char*>(&value), 4);
    }
    // Scene field 5 holds the camera; within it field 1 is the object and field 2 the projection,
    // whose field 1 here carries all 64 value bytes as one length-delimited field.
    const std::string packedCamera =
        LengthField(5, LengthField(1, Encode(woodlet.camera(0).object())) + LengthField(2, LengthField(1, packedValues)));

    // A geometry object with the unassigned field 2.
    const std::string objectWithField2 =
        LengthField(3, LengthField(1, Encode(woodlet.geomobject(2).object())) + VarintField(2, 77));

    // One object with a mesh frame holding no meshes, and one with no frames at all.
    ScenePack::Scene noMeshes;
    ScenePack::GeomObject* pEmptyFrame = noMeshes.add_geomobject();
    pEmptyFrame->mutable_object()->set_name("Empty");
    pEmptyFrame->add_meshframe()->set_time(0);
    noMeshes.add_geomobject()->mutable_object()->set_name("Marker");

    // A copy of the first material without alpharef and addressmodes, to read their defaults.
    ScenePack::Scene plain;
    ScenePack::Material* pPlain = plain.add_material();
    *pPlain = woodlet.material(0);
    pPlain->clear_alpharef();
    pPlain->mutable_texturemap(0)->clear_addressmodes();

    // Every case must parse with no log line; field 7 is the metadata string the last case sets
    // twice.
    const struct
    {
        const char* what;
        std::string bytes;
        std::function<void(const ScenePack::Scene&)> check;
    } cases[] = {
        {"an empty file is a pack without items", "",
         [](const ScenePack::Scene& s) {
             EXPECT_EQ(s.ByteSizeLong(), 0u);
             EXPECT_FALSE(s.has_environment());
         }},
        {"objects without mesh frames and frames without meshes", Encode(noMeshes),
         [](const ScenePack::Scene& s) {
             ASSERT_EQ(s.geomobject_size(), 2);
             EXPECT_EQ(s.geomobject(0).meshframe(0).mesh_size(), 0);
             EXPECT_EQ(s.geomobject(1).meshframe_size(), 0);
         }},
        {"packed matrix values read as unpacked ones", packedCamera,
         [&](const ScenePack::Scene& s) {
             ASSERT_EQ(s.camera_size(), 1);
             EXPECT_EQ(Encode(s.camera(0)), Encode(woodlet.camera(0)));
         }},
        {"the unassigned field 2 of a geometry object is set aside", objectWithField2,
         [&](const ScenePack::Scene& s) {
             ASSERT_EQ(s.geomobject_size(), 1);
             EXPECT_EQ(s.geomobject(0).object().name(), "Dummy_meter01");
             EXPECT_EQ(s.geomobject(0).meshframe_size(), 0);
         }},
        {"a name with the byte 0xF1 is kept byte for byte", bytes,
         [](const ScenePack::Scene& s) {
             EXPECT_EQ(s.material(1).name(), "Leaves\xF1");
             EXPECT_EQ(s.geomobject(1).meshframe(0).mesh(0).materialname(), s.material(1).name());
         }},
        {"absent alphaRef and addressModes read 0", Encode(plain),
         [](const ScenePack::Scene& s) {
             EXPECT_FALSE(s.material(0).has_alpharef());
             EXPECT_EQ(s.material(0).alpharef(), 0);
             EXPECT_EQ(s.material(0).texturemap(0).addressmodes(), 0);
         }},
        {"a top-level tag 0 ends the pack; what follows is ignored",
         Encode(noMeshes) + std::string(1, '\0') + "\xff\xff\xff garbage",
         [](const ScenePack::Scene& s) { EXPECT_EQ(s.geomobject_size(), 2); }},
        {"a scalar given twice keeps the later value",
         LengthField(7, "first") + LengthField(7, "second"),
         [](const ScenePack::Scene& s) { EXPECT_EQ(s.metadata(), "second"); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t mark = TestLog::LogMark();
        ScenePack::Scene scene;
        EXPECT_TRUE(ParseBytes(c.bytes, &scene));
        c.check(scene);
        EXPECT_TRUE(TestLog::LogLinesSince(mark).empty());
    }
}

// Packs that must fail with the one log line, never reading outside the bytes.
TEST(ScenePackReader, HostilePacksFailWithOneLine)
{
    const ScenePack::Scene woodlet = MakeWoodlet();
    const std::string bytes = Encode(woodlet);

    // Power is a field the reader requires of a material, so dropping it must fail the parse.
    ScenePack::Scene noPower;
    *noPower.add_material() = woodlet.material(0);
    noPower.mutable_material(0)->clear_power();

    // Likewise a mesh's vertices.
    ScenePack::Scene noVertices;
    *noVertices.add_geomobject() = woodlet.geomobject(0);
    noVertices.mutable_geomobject(0)->mutable_meshframe(0)->mutable_mesh(0)->clear_vertices();

    ScenePack::Scene lightType3;
    *lightType3.add_light() = woodlet.light(0);
    // The light's encoding is cut into its object field, its type field holding 0, and the rest;
    // the asserts make sure the type sits right after the object before the splice.
    const std::string lightBody = Encode(lightType3.light(0));
    // The type (field 2, a varint) rewritten to 3 after the object.
    const std::string objectField = LengthField(1, Encode(woodlet.light(0).object()));
    ASSERT_EQ(lightBody.compare(0, objectField.size(), objectField), 0);
    const std::string typeField = VarintField(2, 0);
    ASSERT_EQ(lightBody.compare(objectField.size(), typeField.size(), typeField), 0);
    // Type 3 is a value the reader refuses for a light.
    const std::string badLight =
        objectField + VarintField(2, 3) + lightBody.substr(objectField.size() + typeField.size());

    // A geometry object's required object field, complete on its own.
    const std::string markerObject = LengthField(1, Encode(woodlet.geomobject(2).object()));

    std::string deepGroups;
    // Each tag byte starts a group of field 15, so 5000 of them nest groups 5000 deep.
    for (int i = 0; i < 5000; ++i)
        deepGroups += Varint(15 << 3 | 3);  // start of a group of the unknown field 15

    // A fixed seed makes the random bytes the same on every run.
    SeedRandom(101);
    std::string randomBytes;
    for (int i = 0; i < 4096; ++i)
        randomBytes.push_back(static_cast<char>(RandomInt(0, 255)));

    // The cut pack ends one byte short; the metadata field keeps its tag, its length 8 and only 3
    // of the 8 bytes; the nested field claims 200 bytes where 10 follow; the varint runs to eleven
    // bytes, past the ten allowed; wire types 6 and 7 are not defined; the end-group tag 1 << 3 |
    // 4 closes a group never opened.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a material without its power", Encode(noPower)},
        {"a mesh without its vertices", Encode(noVertices)},
        {"a light of type 3", LengthField(4, badLight)},
        {"a pack cut inside a field", bytes.substr(0, bytes.size() - 1)},
        {"a length running past the end", LengthField(7, "metadata").substr(0, 5)},
        {"a nested length running past its message",
         LengthField(3, Varint(1 << 3 | 2) + Varint(200) + std::string(10, 'n'))},
        {"a varint of eleven bytes", std::string(1, 1 << 3 | 0) + std::string(10, '\xff') + '\x01'},
        {"wire type 6", std::string(1, 1 << 3 | 6) + "xxxx"},
        {"wire type 7", std::string(1, 2 << 3 | 7) + "xxxx"},
        {"a nested message ending on tag 0", LengthField(3, markerObject + std::string(1, '\0') + "abc")},
        {"an end-group tag inside a nested message", LengthField(3, markerObject + std::string(1, 1 << 3 | 4))},
        {"groups nested past the recursion limit", deepGroups},
        {"random bytes", randomBytes},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t mark = TestLog::LogMark();
        ScenePack::Scene scene;
        // Each must fail with exactly the one failure line, however deep the damage lies.
        EXPECT_FALSE(ParseBytes(c.bytes, &scene, "hostile.sss"));
        EXPECT_EQ(TestLog::LogLinesSince(mark), ParseFailure("hostile.sss"));
    }
}

TEST(ScenePackReader, APackCutAnywhereParsesOnlyAtItsItemBoundaries)
{
    const ScenePack::Scene woodlet = MakeWoodlet();
    // Quiets protobuf's own console reports for the many cut packs that lack required fields.
    google::protobuf::LogSilencer quiet;
    std::string joined;
    const std::set<size_t> boundaries = TopLevelBoundaries(woodlet, &joined);
    // The loop cuts joined, so this ties its boundaries to the real encoding of the pack.
    ASSERT_EQ(joined, Encode(woodlet));

    // Every prefix length from 0 to the whole encoding, the empty and the full pack included.
    for (size_t length = 0; length <= joined.size(); ++length)
    {
        const size_t mark = TestLog::LogMark();
        ScenePack::Scene scene;
        const bool whole = boundaries.count(length) != 0;
        // A cut inside an item must fail with one line; a cut at a boundary must parse and
        // re-encode to exactly the prefix.
        ASSERT_EQ(ParseBytes(joined.substr(0, length), &scene, "cut.sss"), whole) << "cut at " << length;
        EXPECT_EQ(TestLog::LogLinesSince(mark).size(), whole ? 0u : 1u) << "cut at " << length;
        if (whole)
        {
            EXPECT_EQ(Encode(scene), joined.substr(0, length));
        }
    }
}

TEST(ScenePackReader, RandomDamageFailsCleanlyOrReadsAsAPack)
{
    // protobuf reports each missing required field on the console as well;
    // thousands of such reports only slow the run down.
    google::protobuf::LogSilencer quiet;
    const std::string good = Encode(MakeWoodlet());
    SeedRandom(2718);
    // The seed fixes all 1000 rounds, so a failing round number can be run again.
    for (int round = 0; round < 1000; ++round)
    {
        // Each round writes 1 to 6 random bytes at random places and, one round in four, also cuts
        // the pack to a random length.
        std::string bytes = good;
        const int flips = RandomInt(1, 6);
        for (int i = 0; i < flips; ++i)
            bytes[RandomInt(0, int(bytes.size()) - 1)] = static_cast<char>(RandomInt(0, 255));
        if (RandomInt(0, 3) == 0)
            bytes.resize(RandomInt(0, int(bytes.size())));

        const size_t mark = TestLog::LogMark();
        ScenePack::Scene scene;
        const bool ok = ParseBytes(bytes, &scene, "damaged.sss");
        const std::vector<std::string> parseLines = TestLog::LogLinesSince(mark);
        // A failed parse logs only the failure line; a successful one logs nothing.
        ASSERT_EQ(parseLines, ok ? std::vector<std::string>() : ParseFailure("damaged.sss")) << "round " << round;
        if (!ok)
            continue;
        // Whatever parsed is read the checked way: one line per refused part.
        const size_t readMark = TestLog::LogMark();
        // A damaged pack can parse yet hold values the checked reads refuse, each with its own
        // line.
        const int refused = CheckedReads(scene);
        ASSERT_EQ(TestLog::LogLinesSince(readMark).size(), size_t(refused)) << "round " << round;
    }
}

TEST(ScenePackReader, PackSizeIsLimitedTo640MiB)
{
    // Exactly at the limit: parses, holding the last metadata field.
    CGeneratedPackFile atLimit(ScenePackByteLimit);
    ScenePack::Scene scene;
    size_t mark = TestLog::LogMark();
    EXPECT_TRUE(ParseScenePack(&atLimit, "limit.sss", &scene));
    // The kept metadata is the last field's, FieldSize minus 4 bytes.
    EXPECT_EQ(scene.metadata().size(), CGeneratedPackFile::FieldSize - 4);
    EXPECT_TRUE(TestLog::LogLinesSince(mark).empty());

    // Two bytes more (one more empty field) is a valid encoding too large to read.
    CGeneratedPackFile beyond(ScenePackByteLimit + 2);
    mark = TestLog::LogMark();
    EXPECT_FALSE(ParseScenePack(&beyond, "beyond.sss", &scene));
    EXPECT_EQ(TestLog::LogLinesSince(mark), ParseFailure("beyond.sss"));
    // The scene held metadata from the first parse; the failed parse leaves it without.
    EXPECT_FALSE(scene.has_metadata());
}

TEST(ScenePackReader, AFileThatDeliversLessThanItsSizeFails)
{
    // A pack of whole fields whose file stops delivering at a field boundary:
    // what arrived is a valid encoding, yet the pack is not whole.
    CGeneratedPackFile file(12 * CGeneratedPackFile::FieldSize);
    // Only 10 of the 12 fields are delivered; those 10 parse on their own, so the failure rests on
    // the shortfall against the file's size.
    file.SetReadable(10 * CGeneratedPackFile::FieldSize);
    ScenePack::Scene scene;
    const size_t mark = TestLog::LogMark();
    EXPECT_FALSE(ParseScenePack(&file, "short.sss", &scene));
    EXPECT_EQ(TestLog::LogLinesSince(mark), ParseFailure("short.sss"));
}
