// The packs the screensaver program carries, as the build generates them,
// read from the resources through the program's reader: everything the
// woodland, sound, grass and leaves code looks up by name must be there.
#include <windows.h>

#include <d3d9types.h>

#include <cmath>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ScenePackTestSupport.h"
#include "Scene/ScenePackData.h"
#include "Scene/ScenePackReader.h"
#include "TestSupport/GTest.h"
#include "TestSupport/TestLog.h"
#include "Utils/MetaStorage.h"
#include "Utils/WindowsHelpers.h"

using namespace ScenePackTest;

namespace
{
// Thin wrapper: every test reads its packs through ResourcePack.
const ScenePack::Scene& Pack(const char* name)
{
    return ResourcePack(name);
}

std::vector<const ScenePack::GeomObject*> ObjectsMatching(const ScenePack::Scene& pack, const std::string& pattern)
{
    // regex_match must cover the whole name, so "bb_Ray\\d+" matches "bb_Ray7" but not "bb_Ray7a".
    const std::regex re(pattern);
    std::vector<const ScenePack::GeomObject*> found;
    for (const auto& object : pack.geomobject())
        if (std::regex_match(object.object().name(), re))
            found.push_back(&object);
    return found;
}

// The one geometry object of that name; null, and a failure, when there is
// none or more than one.
const ScenePack::GeomObject* Object(const ScenePack::Scene& pack, const std::string& name)
{
    std::vector<const ScenePack::GeomObject*> found;
    for (const auto& object : pack.geomobject())
        if (object.object().name() == name)
            found.push_back(&object);
    // Reported with EXPECT so the test goes on. Callers then ASSERT on the returned pointer before
    // using it.
    EXPECT_EQ(found.size(), 1u) << name << " must be there exactly once";
    return found.size() == 1 ? found[0] : nullptr;
}

const ScenePack::Material* MaterialOf(const ScenePack::Scene& pack, const ScenePack::Mesh& mesh)
{
    // Returns the first material whose name equals the mesh's. The pack test checks elsewhere that
    // material names are unique.
    for (const auto& material : pack.material())
        if (material.name() == mesh.materialname())
            return &material;
    return nullptr;
}

// The material has a map of that kind that names a texture.
bool HasMap(const ScenePack::Material* pMaterial, const std::string& kind)
{
    // A missing material counts as having no map. This is why callers can call HasMap before
    // asserting the material exists.
    if (!pMaterial)
        return false;
    for (const auto& map : pMaterial->texturemap())
        if (map.typename_() == kind && map.texture_size() > 0)
            return true;
    return false;
}

// The translation of an object's first key.
void Position(const ScenePack::GeomObject& object, float out[3])
{
    float matrix[16];
    // These ASSERTs return only from this helper, leaving `out` unset when the object has no key
    // or its matrix cannot be read.
    ASSERT_GT(object.object().matrixframe_size(), 0);
    ASSERT_TRUE(MatrixFromMessage(matrix, object.object().matrixframe(0).matrix(), object.object().name().c_str()));
    // Elements 12 to 14 of the row-major matrix are the translation, as SetObject-style D3DX
    // matrices store it.
    for (int i = 0; i < 3; ++i)
        out[i] = matrix[12 + i];
}

const char* const PackNames[] = {"tarnholm.SSS", "Skybox2048.sss", "Skybox1024.sss"};
}  // namespace

TEST(ShippedPacks, EachParsesWholeAndReadsTheCheckedWay)
{
    for (const char* name : PackNames)
    {
        SCOPED_TRACE(name);
        // Only log lines written after this mark count, so messages from reading an earlier pack
        // don't fail this one.
        const size_t mark = TestLog::LogMark();
        const ScenePack::Scene& pack = Pack(name);
        EXPECT_GT(pack.geomobject_size(), 0);
        EXPECT_EQ(CheckedReads(pack), 0);
        EXPECT_TRUE(TestLog::LogLinesSince(mark).empty());

        // Names that the scene keys its registry and tables by are unique, and
        // every name a mesh or a map refers to exists.
        std::map<std::string, int> objects, materials, images;
        // Geometry objects, cameras and lights share one map, so a camera named like a mesh object
        // counts as a duplicate.
        for (const auto& object : pack.geomobject())
            ++objects[object.object().name()];
        for (const auto& camera : pack.camera())
            ++objects[camera.object().name()];
        for (const auto& light : pack.light())
            ++objects[light.object().name()];
        for (const auto& material : pack.material())
            ++materials[material.name()];
        for (const auto& image : pack.textureimage())
            ++images[image.name()];
        // Every name must occur exactly once in its own kind.
        for (const auto* names : {&objects, &materials, &images})
            for (const auto& entry : *names)
                EXPECT_EQ(entry.second, 1) << entry.first;
        // Every mesh must name an existing material, and every texture a map names must be an
        // image in the pack.
        for (const auto& object : pack.geomobject())
            for (const auto& frame : object.meshframe())
                for (const auto& mesh : frame.mesh())
                    EXPECT_EQ(materials.count(mesh.materialname()), 1u) << object.object().name();
        for (const auto& material : pack.material())
            for (const auto& map : material.texturemap())
                for (const auto& texture : map.texture())
                    EXPECT_EQ(images.count(texture), 1u) << material.name();

        ASSERT_TRUE(pack.has_environment());
        // The ambient colour is stored on a 0 to 255 scale per channel, here full white.
        EXPECT_EQ(pack.environment().ambient().r(), 255.0f);
        EXPECT_EQ(pack.environment().ambient().g(), 255.0f);
        EXPECT_EQ(pack.environment().ambient().b(), 255.0f);
    }
}

TEST(ShippedPacks, TwelveTourCamerasOf201KeysOver33300Milliseconds)
{
    const ScenePack::Scene& pack = Pack("tarnholm.SSS");
    std::vector<std::string> expected = {"Camera01_30c600_01", "Camera01_30c600_02"};
    // The zero pad gives "Camera02_30_03" for i = 3 and "Camera02_30_10" for i = 10.
    for (int i = 1; i <= 10; ++i)
        expected.push_back("Camera02_30_" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    std::vector<std::string> names;
    // Requires "Camera", digits, "_", digits, then optionally "c" and digits. Anything may follow.
    const std::regex tourName("Camera(\\d+)_(\\d+)(c(\\d+))?.*");
    for (const auto& camera : pack.camera())
    {
        const ScenePack::ObjectProperties& object = camera.object();
        SCOPED_TRACE(object.name());
        names.push_back(object.name());
        EXPECT_TRUE(std::regex_match(object.name(), tourName));
        EXPECT_EQ(object.animtimestart(), 0);
        EXPECT_EQ(object.animtimeend(), 33300);
        ASSERT_EQ(object.matrixframe_size(), 201);
        // Keys evenly spread from 0 to 33,300 ms, whole milliseconds.
        for (int k = 0; k < 201; ++k)
            EXPECT_NEAR(object.matrixframe(k).time(), k * 33300.0 / 200.0, 1.0) << "key " << k;
        // The two end keys must be exact, not just within the tolerance.
        EXPECT_EQ(object.matrixframe(0).time(), 0);
        EXPECT_EQ(object.matrixframe(200).time(), 33300);

        // A left-handed perspective projection of aspect 4:3 whose near and
        // far planes the camera can derive.
        float p[16];
        ASSERT_TRUE(MatrixFromMessage(p, camera.projectionmatrix(), object.name().c_str()));
        // A left-handed perspective matrix has 0 in the last element and 1 in element 11, which
        // copies z into w.
        EXPECT_EQ(p[15], 0.0f);
        EXPECT_EQ(p[11], 1.0f);
        // p[5] is the y scale and p[0] the x scale, so their ratio is the aspect.
        EXPECT_NEAR(p[5] / p[0], 4.0 / 3.0, 1e-4);
        // With p[10] = f/(f−n) and p[14] = −n·f/(f−n), this gives f, and the next line gives n.
        // For n = 1 and f = 1000, p[10] ≈ 1.001 and p[14] ≈ −1.001, which yields 1000 and 1.
        const double farPlane = p[14] / (1.0 - p[10]);
        const double nearPlane = (1.0 - 1.0 / p[10]) * farPlane;
        EXPECT_GT(nearPlane, 0.0);
        EXPECT_GT(farPlane, nearPlane);
    }
    // Order matters: the cameras must appear in the pack in the expected sequence.
    EXPECT_EQ(names, expected);
}

TEST(ShippedPacks, NinetyThreeSunRayBillboards)
{
    const ScenePack::Scene& pack = Pack("tarnholm.SSS");
    const std::vector<const ScenePack::GeomObject*> rays = ObjectsMatching(pack, "bb_Ray\\d+");
    EXPECT_EQ(rays.size(), 93u);
    for (const ScenePack::GeomObject* pRay : rays)
    {
        ASSERT_EQ(pRay->meshframe_size(), 1) << pRay->object().name();
        EXPECT_GT(pRay->meshframe(0).mesh_size(), 0) << pRay->object().name();
    }
    // Every ray the frame hides with its quality switch is one of them.
    EXPECT_EQ(ObjectsMatching(pack, "bb_Ray.*").size(), rays.size());
}

TEST(ShippedPacks, SoundDummiesAndTheMetre)
{
    const ScenePack::Scene& pack = Pack("tarnholm.SSS");
    // Each sound group needs at least one dummy with a two-digit suffix.
    for (const char* group : {"Dummy_sound_woodpecker[0-9]{2}", "Dummy_sound_birds[0-9]{2}",
                              "Dummy_sound_crickets[0-9]{2}"})
        EXPECT_FALSE(ObjectsMatching(pack, group).empty()) << group;

    // Scene units are centimetres (the tuning's near plane of 11, fog from
    // 15,000 to 146,000): the two metre markers stand 100 units apart, at the
    // top level, where their keys are world positions.
    const ScenePack::GeomObject* pFirst = Object(pack, "Dummy_meter01");
    const ScenePack::GeomObject* pSecond = Object(pack, "Dummy_meter02");
    // Object has already reported a missing or duplicated marker, and this stops the test before
    // either pointer is used.
    ASSERT_TRUE(pFirst && pSecond);
    // A parent of "Scene Root" makes the first key a world position, so the two translations can
    // be compared directly.
    EXPECT_EQ(pFirst->object().parentname(), "Scene Root");
    EXPECT_EQ(pSecond->object().parentname(), "Scene Root");
    float a[3], b[3];
    Position(*pFirst, a);
    Position(*pSecond, b);
    // Plain Euclidean distance between the two first-key translations.
    const double distance = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                      (a[2] - b[2]) * (a[2] - b[2]));
    EXPECT_NEAR(distance, 100.0, 1e-3);
}

TEST(ShippedPacks, GrassGroundAndFourSamples)
{
    const ScenePack::Scene& pack = Pack("tarnholm.SSS");
    const ScenePack::GeomObject* pGround = Object(pack, "Grass_Surface01");
    ASSERT_NE(pGround, nullptr);
    ASSERT_EQ(pGround->meshframe_size(), 1);
    ASSERT_EQ(pGround->meshframe(0).mesh_size(), 1);
    EXPECT_TRUE(HasMap(MaterialOf(pack, pGround->meshframe(0).mesh(0)), "Light"));
    // The ground must be the only grass surface numbered 01 to 09.
    EXPECT_TRUE(ObjectsMatching(pack, "Grass_Surface0[2-9]").empty());

    for (int i = 1; i <= 4; ++i)
    {
        const std::string name = "Grass_Sample0" + std::to_string(i);
        SCOPED_TRACE(name);
        const ScenePack::GeomObject* pSample = Object(pack, name);
        ASSERT_NE(pSample, nullptr);
        ASSERT_EQ(pSample->meshframe_size(), 1);
        ASSERT_EQ(pSample->meshframe(0).mesh_size(), 1);
        const ScenePack::Material* pMaterial = MaterialOf(pack, pSample->meshframe(0).mesh(0));
        // HasMap tolerates a null material, so a missing material first fails here and then stops
        // at the ASSERT below.
        EXPECT_TRUE(HasMap(pMaterial, "DiffuseAlpha"));
        ASSERT_NE(pMaterial, nullptr);
        EXPECT_TRUE(pMaterial->twosided());
        // An alpha reference above zero means the alpha-tested parts of the texture are cut out.
        EXPECT_GT(pMaterial->alpharef(), 0);
    }
}

TEST(ShippedPacks, LeavesListNamesLeafObjectsOf40ByteVertices)
{
    const ScenePack::Scene& pack = Pack("tarnholm.SSS");
    std::vector<std::string> lines;
    LoadStringsFile("Leaves.txt", &lines);
    std::string section;
    int patterns = 0;
    for (const std::string& line : lines)
    {
        if (line.empty())
            continue;
        if (line[0] == '[')
        {
            // Strips the first and last characters, so "[Tree]" becomes "Tree". The closing
            // bracket is assumed to end the line.
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // Every other non-empty line is a regular expression matched against whole object names,
        // and it must sit under the Tree section.
        ++patterns;
        EXPECT_EQ(section, "Tree") << line;
        const std::vector<const ScenePack::GeomObject*> leaves = ObjectsMatching(pack, line);
        EXPECT_FALSE(leaves.empty()) << line;
        for (const ScenePack::GeomObject* pLeaves : leaves)
        {
            SCOPED_TRACE(pLeaves->object().name());
            ASSERT_EQ(pLeaves->meshframe_size(), 1);
            ASSERT_GT(pLeaves->meshframe(0).mesh_size(), 0);
            for (const auto& mesh : pLeaves->meshframe(0).mesh())
            {
                TMeshData data;
                ASSERT_TRUE(MeshDataFromMessage(mesh, pLeaves->object().name().c_str(), 0, &data));
                EXPECT_EQ(data.fvf, uint32_t(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2));
                // 40 bytes per vertex: 12 for position, 12 for the normal and 8 for each of the
                // two texture coordinate pairs.
                EXPECT_EQ(data.stride, 40u);
                const ScenePack::Material* pMaterial = MaterialOf(pack, mesh);
                EXPECT_TRUE(HasMap(pMaterial, "DiffuseAlpha"));
                ASSERT_NE(pMaterial, nullptr);
                EXPECT_GT(pMaterial->alpharef(), 0);
            }
        }
    }
    // An empty or header-only list would otherwise pass without checking anything.
    EXPECT_GT(patterns, 0);
}

TEST(ShippedPacks, SkyBoxesOfOneAndFiveMeshes)
{
    const struct
    {
        const char* pack;
        int meshes;
        const char* imageExtension;
    } cases[] = {{"Skybox2048.sss", 1, ".tga"}, {"Skybox1024.sss", 5, ".jpg"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pack);
        const ScenePack::Scene& pack = Pack(c.pack);
        const ScenePack::GeomObject* pSky = Object(pack, "Skybox01");
        ASSERT_NE(pSky, nullptr);
        ASSERT_EQ(pSky->meshframe_size(), 1);
        EXPECT_EQ(pSky->meshframe(0).mesh_size(), c.meshes);
        EXPECT_EQ(pack.material_size(), c.meshes);
        EXPECT_EQ(pack.textureimage_size(), c.meshes);
        for (const auto& image : pack.textureimage())
        {
            const std::string& name = image.name();
            // Guards the substr below, which takes the last four characters as the extension.
            ASSERT_GE(name.size(), 4u);
            std::string extension = name.substr(name.size() - 4);
            // The extension is lower-cased first, so ".TGA" or ".Jpg" also pass.
            for (char& ch : extension)
                ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(extension, c.imageExtension) << name;
        }
    }
}
