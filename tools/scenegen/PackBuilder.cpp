/*
 * Builds scene-pack protobuf messages from MeshData, M4 matrices and MapDesc lists. FillMesh packs
 * vertices and indices into little-endian byte strings. AddMaterial and AddGeomObject append a new
 * scene entry and return it so the caller can extend it.
 */
#include "PackBuilder.h"

#include <cstring>

void MeshData::Append(const MeshData& other)
{
    // Indices of the appended mesh are shifted by the vertex count held before the append: with 10
    // vertices here, its index 2 becomes 12.
    uint32_t base = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    for (uint32_t i : other.indices)
        indices.push_back(base + i);
}

ScenePack::Color MakeColor(double r, double g, double b, double a)
{
    ScenePack::Color c;
    c.set_r(static_cast<float>(r));
    c.set_g(static_cast<float>(g));
    c.set_b(static_cast<float>(b));
    c.set_a(static_cast<float>(a));
    return c;
}

void SetMatrix(ScenePack::Matrix* out, const M4& m)
{
    out->clear_values();
    // Any old values are cleared, then the matrix goes out row by row as 16 floats, m[0][0] to
    // m[0][3] first.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->add_values(static_cast<float>(m.m[i][j]));
}

namespace {

void PutFloat(std::string& s, double v)
{
    float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    // Bytes go out least significant first, so the output is little-endian on any host.
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

} // namespace

bool FillMesh(ScenePack::Mesh* out, const MeshData& mesh, int fvf, const std::string& material)
{
    // Indices are written as two bytes each below, so larger meshes are refused before anything is
    // filled.
    if (mesh.vertices.size() > 65535)
        return false;
    std::string vb, ib;
    vb.reserve(mesh.vertices.size() * 40);
    for (const Vertex& v : mesh.vertices) {
        PutFloat(vb, v.pos.x);
        PutFloat(vb, v.pos.y);
        PutFloat(vb, v.pos.z);
        PutFloat(vb, v.normal.x);
        PutFloat(vb, v.normal.y);
        PutFloat(vb, v.normal.z);
        PutFloat(vb, v.u0);
        PutFloat(vb, v.v0);
        // Eight floats (32 bytes) per vertex, plus the second texture coordinates (40 bytes) only
        // for the two-channel format; any other fvf gets the 32-byte layout.
        if (fvf == kFvfPosNormalTex2) {
            PutFloat(vb, v.u1);
            PutFloat(vb, v.v1);
        }
    }
    ib.reserve(mesh.indices.size() * 2);
    for (uint32_t i : mesh.indices) {
        ib.push_back(static_cast<char>(i & 0xFF));
        ib.push_back(static_cast<char>((i >> 8) & 0xFF));
    }
    out->set_materialname(material);
    out->set_vertexformat(fvf);
    out->set_numvertices(static_cast<int32_t>(mesh.vertices.size()));
    out->set_vertices(vb);
    out->set_numindices(static_cast<int32_t>(mesh.indices.size()));
    out->set_indices(ib);
    return true;
}

ScenePack::Material* AddMaterial(ScenePack::Scene& scene, const std::string& name, bool twoSided, int alphaRef,
                                 const std::vector<MapDesc>& maps)
{
    ScenePack::Material* m = scene.add_material();
    m->set_name(name);
    *m->mutable_diffuse() = MakeColor(1, 1, 1, 1);
    *m->mutable_ambient() = MakeColor(1, 1, 1, 1);
    *m->mutable_specular() = MakeColor(0, 0, 0, 1);
    *m->mutable_emissive() = MakeColor(0, 0, 0, 1);
    m->set_power(10.f);
    m->set_twosided(twoSided);
    // With alphaRef 0 or below the field is left unset rather than stored as 0.
    if (alphaRef > 0)
        m->set_alpharef(alphaRef);
    for (const MapDesc& map : maps) {
        ScenePack::TextureMap* t = m->add_texturemap();
        t->set_typename_(map.type);
        t->set_addressmodes(map.addressModes);
        t->set_texcoordchannel(map.channel);
        t->set_width(map.width);
        t->set_height(map.height);
        t->add_texture(map.texture);
    }
    return m;
}

ScenePack::GeomObject* AddGeomObject(ScenePack::Scene& scene, const std::string& name, const M4& world)
{
    ScenePack::GeomObject* g = scene.add_geomobject();
    ScenePack::ObjectProperties* o = g->mutable_object();
    o->set_name(name);
    // The object hangs from the scene root with an animation range of 0 to 0, so the single frame
    // at time 0 is its fixed placement.
    o->set_parentname("Scene Root");
    o->set_animtimestart(0);
    o->set_animtimeend(0);
    ScenePack::MatrixFrame* f = o->add_matrixframe();
    f->set_time(0);
    SetMatrix(f->mutable_matrix(), world);
    return g;
}

void AddEnvironment(ScenePack::Scene& scene)
{
    *scene.mutable_environment()->mutable_ambient() = MakeColor(255, 255, 255, 1);
}
