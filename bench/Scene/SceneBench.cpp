// Figures of the scene-pack reader: parse throughput of the program's packs
// (carried here as resources, as in the program) through its own stream
// against protobuf's ParseFromArray on the same bytes, the pack sizes, and a
// minute of randomly damaged packs through the reader, the checked matrix
// and mesh reads, and the scene nodes made from them.
#include <windows.h>

#include <d3d9types.h>
#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "Engine/Camera.h"
#include "Scene/ScenePackTestSupport.h"
#include "Scene/ScenePackReader.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"

namespace
{
// ---------------------------------------------------------------------------
// A small pack with every kind of item for the damage loop: images,
// materials, objects with meshes of 32- and 40-byte vertices, markers, and
// cameras of 201 keys.

std::string RandomBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(RandomNext() & 0xFF);
    return bytes;
}

ScenePack::Scene MakeWoodland(int images, size_t imageBytes, int objects, int vertices, int cameras)
{
    SeedRandom(77);
    ScenePack::Scene scene;
    for (int i = 0; i < images; ++i)
    {
        ScenePack::TextureImage* pImage = scene.add_textureimage();
        pImage->set_name("texture" + std::to_string(i) + ".dds");
        pImage->set_data(RandomBytes(imageBytes << (i % 9)));
    }
    for (int m = 0; m < images; ++m)
        ScenePackTest::AddMaterial(&scene, "Material" + std::to_string(m), m % 3 == 0 ? "DiffuseAlpha" : "Diffuse",
                                   "texture" + std::to_string(m) + ".dds");
    for (int o = 0; o < objects; ++o)
    {
        ScenePack::GeomObject* pObject = scene.add_geomobject();
        ScenePackTest::AddFrames(pObject->mutable_object(), "Object" + std::to_string(o), 1, 0);
        if (o % 10 == 9)
            continue;  // a marker without meshes
        ScenePack::MeshFrame* pFrame = pObject->add_meshframe();
        pFrame->set_time(0);
        const int count = vertices / (1 + o % 5);
        std::vector<uint16_t> strip;
        for (int t = 0; t + 2 < count; ++t)
            for (int corner = 0; corner < 3; ++corner)
                strip.push_back(static_cast<uint16_t>(t + corner));
        ScenePackTest::AddMesh(pFrame, "Material" + std::to_string(o % images),
                               ScenePackTest::NormalFormat(o % 4 == 0 ? 2 : 1), count, strip);
    }
    for (int c = 1; c <= cameras; ++c)
    {
        ScenePack::Camera* pCamera = scene.add_camera();
        ScenePackTest::AddFrames(pCamera->mutable_object(), "Camera" + std::to_string(c), 201, 166);
        ScenePackTest::SetMatrix(pCamera->mutable_projectionmatrix(), 16, 0.5f);
    }
    ScenePackTest::SetColor(scene.mutable_environment()->mutable_ambient(), 255.0f, 255.0f, 255.0f, 1.0f);
    return scene;
}

// A pack of the program's resources, opened and parsed as the scene loader
// does, against ParseFromArray on the resource's bytes.
void ThroughputFigures(const char* name)
{
    Storage::CMetaStorage* pMain = Storage::GetMainStorage();
    Storage::IStorageFile* probe = pMain->OpenFile(name);
    if (!probe)
    {
        printf("scene: %s is not among the resources\n", name);
        return;
    }
    const int size = probe->GetSize();
    const void* pBytes = probe->GetData(size);
    Bench::PrintFigure(std::string("scene.pack_size.") + name, size / 1e6, "MB");

    // A new message each time, as the program parses each pack once; the two
    // take turns so that neither gains from going second. The file is opened
    // once: finding a resource by name is the storage's cost, not the reader's.
    Storage::IStorageFile* file = pMain->OpenFile(name);
    bool ok = true;
    double array = 1e30, reader = 1e30;
    for (int round = 0; round < 15; ++round)
    {
        array = std::min(array, Bench::BestOf(1, [&] {
            ScenePack::Scene scene;
            ok = scene.ParseFromArray(pBytes, size) && ok;
        }));
        reader = std::min(reader, Bench::BestOf(1, [&] {
            ScenePack::Scene scene;
            file->Seek(0);
            ok = ParseScenePack(file, name, &scene) && ok;
        }));
    }
    pMain->CloseFile(file);
    probe->ReleaseData();
    pMain->CloseFile(probe);
    if (!ok)
        printf("scene: %s did not parse\n", name);
    const double mb = size / 1e6;
    Bench::PrintFigure(std::string("scene.parse_from_array.") + name, mb / array, "MB/s");
    Bench::PrintFigure(std::string("scene.parse_through_reader.") + name, mb / reader, "MB/s");
    Bench::PrintRatio(std::string("scene.reader_throughput_vs_ParseFromArray.") + name, mb / reader, mb / array,
                      ">= 0.8");
}

// The damaged pack's objects and cameras as scene nodes, played for a few
// frames of the debug clock.
void PlayObjects(const ScenePack::Scene& scene)
{
    Object root("SceneRoot");
    std::vector<std::unique_ptr<Object>> nodes;
    for (const auto& object : scene.geomobject())
        nodes.emplace_back(new Object(object.object()));
    for (const auto& camera : scene.camera())
        nodes.emplace_back(new Camera(camera));
    for (const auto& pNode : nodes)
        root.AddChild(pNode.get());
    CTimer* pClock = GetGlobalTimer();
    pClock->SetTime(0.0f);
    root.StartAnimation(0, 400, 1.0f, -1, true, false, 0);
    for (int frame = 0; frame < 5; ++frame)
    {
        pClock->SetTime(0.137f * static_cast<float>(frame + 1));
        root.Update();
    }
}

// Damage: flipped bytes, cuts, random insertions, a copied range, a varint
// or length rewritten; about a minute of it.
void MutationLoop(const std::string& seed, double seconds)
{
    google::protobuf::LogSilencer quiet;  // protobuf's own report of every failure
    SeedRandom(4242);
    EnableDebugTimer();
    long long rounds = 0, parsed = 0, refused = 0;
    // The log keeps every line in memory; a minute of failures is not worth keeping.
    g_Log.SetLineLimit(0);
    const double start = Bench::Now();
    while (Bench::Now() - start < seconds)
    {
        for (int batch = 0; batch < 100; ++batch, ++rounds)
        {
            std::string bytes = seed;
            const int edits = RandomInt(1, 8);
            for (int e = 0; e < edits && !bytes.empty(); ++e)
            {
                const int at = RandomInt(0, int(bytes.size()) - 1);
                switch (RandomInt(0, 4))
                {
                case 0:
                    bytes[at] = static_cast<char>(RandomInt(0, 255));
                    break;
                case 1:
                    bytes.resize(at);
                    break;
                case 2:
                    bytes.insert(at, RandomBytes(RandomInt(1, 16)));
                    break;
                case 3:
                {
                    const int from = RandomInt(0, int(bytes.size()) - 1);
                    bytes.insert(at, bytes.substr(from, RandomInt(1, 64)));
                    break;
                }
                default:
                    // A byte with the high bit flipped turns a varint or length into another.
                    bytes[at] = static_cast<char>(bytes[at] ^ 0x80);
                    break;
                }
            }
            ScenePack::Scene scene;
            if (!ScenePackTest::ParseBytes(bytes, &scene, "damaged.sss"))
                continue;
            ++parsed;
            refused += ScenePackTest::CheckedReads(scene);
            PlayObjects(scene);
        }
    }
    g_Log.SetLineLimit(-1);
    Bench::PrintFigure("scene.mutation.seconds", Bench::Now() - start, "s");
    Bench::PrintFigure("scene.mutation.rounds", double(rounds), "packs");
    Bench::PrintFigure("scene.mutation.parsed", double(parsed), "packs");
    Bench::PrintFigure("scene.mutation.refused_matrices_and_meshes", double(refused), "parts");
}
}  // namespace

int main()
{
    for (const char* pack : {"tarnholm.SSS", "Skybox2048.sss", "Skybox1024.sss"})
        ThroughputFigures(pack);

    const std::string seed = MakeWoodland(3, 64, 8, 12, 2).SerializeAsString();
    Bench::PrintFigure("scene.mutation.seed_size", seed.size() / 1e3, "kB");
    MutationLoop(seed, 60.0);
    return 0;
}
