// Helpers that turn the generator's geometry and pictures into scene-pack
// messages: meshes in the flexible vertex formats the program reads,
// materials with their maps, objects with their one matrix frame.
#pragma once
#include "Math3.h"
#include "Scene.pb.h"

#include <cstdint>
#include <string>
#include <vector>

// Flexible vertex formats used by the packs.
constexpr int kFvfPosNormalTex1 = 0x112; // 32 bytes
constexpr int kFvfPosNormalTex2 = 0x212; // 40 bytes

// Sampler address modes as the texture maps store them: U mode - 1 in bits
// 2-3, V mode - 1 in bits 4-5 (1 wrap, 3 clamp).
constexpr int kAddressWrap = 0;
constexpr int kAddressClamp = ((3 - 1) << 2) | ((3 - 1) << 4); // 40

struct Vertex {
    V3 pos;
    V3 normal;
    double u0 = 0, v0 = 0;
    double u1 = 0, v1 = 0;
};

// Triangles are listed so that they face the viewer clockwise, as the
// program's default culling expects of front faces.
struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;

    uint32_t Add(const Vertex& v)
    {
        vertices.push_back(v);
        return static_cast<uint32_t>(vertices.size() - 1);
    }
    // A triangle whose front is the side from which `a, b, c` appear
    // counter-clockwise; stored reversed.
    void Tri(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, c, b}); }
    // A triangle whose front side faces along `front`.
    void TriFacing(uint32_t a, uint32_t b, uint32_t c, const V3& front)
    {
        V3 n = Cross(vertices[b].pos - vertices[a].pos, vertices[c].pos - vertices[a].pos);
        if (Dot(n, front) >= 0)
            Tri(a, b, c);
        else
            Tri(a, c, b);
    }
    void Append(const MeshData& other);
};

ScenePack::Color MakeColor(double r, double g, double b, double a);
void SetMatrix(ScenePack::Matrix* out, const M4& m);

// Fills a pack mesh; false when the mesh needs more than 16-bit indices.
bool FillMesh(ScenePack::Mesh* out, const MeshData& mesh, int fvf, const std::string& material);

struct MapDesc {
    std::string type;     // "Diffuse", "DiffuseAlpha", "Light", "Alpha"
    std::string texture;  // image name in the pack
    int channel = 0;
    int addressModes = kAddressWrap;
    int width = 0;
    int height = 0;
};

ScenePack::Material* AddMaterial(ScenePack::Scene& scene, const std::string& name, bool twoSided, int alphaRef,
                                 const std::vector<MapDesc>& maps);

// A geometry object with its one matrix frame at time 0 and no mesh frame yet
// (a marker object unless the caller adds one).
ScenePack::GeomObject* AddGeomObject(ScenePack::Scene& scene, const std::string& name, const M4& world);

void AddEnvironment(ScenePack::Scene& scene);
