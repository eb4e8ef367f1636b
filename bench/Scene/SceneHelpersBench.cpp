// Figures of the scene model's helpers: the tangent generator on a tree-like
// mesh against a plain per-triangle tangent accumulation over the same data,
// the triangle-cube test on a million triangles against a plain bounding-box
// rejection of them, and the lights' per-frame slot update against setting
// the eight lights directly.
#include <windows.h>

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Graphics/StateManager.h"
#include "Scene/MeshMender.h"
#include "Scene/Scene.pb.h"
#include "Scene/TriangleCube.h"
#include "TestSupport/D3DCountingDevice.h"
#include "Utils/Random.h"

namespace
{
// The vertex type shared by the mender and the per-triangle baseline, so both read the same
// positions, normals and s/t coordinates from one vertex list.
typedef MeshMender::Vertex TVertex;

// ---------------------------------------------------------------------------
// A tree-like mesh of 47,110 vertices and 155,745 indices: 151 branches
// (9 rings of 12 sectors, the seam column doubled, an end cap whose ring
// repeats the last ring's positions), 2,045 leaf quads and 2,126 leaf grids
// of 2 x 2 cells hanging from branch vertices (their first corner at a branch
// position), the grids' halves mirrored, and a strip of 13 triangles.

struct TTree
{
    // Each vertex is stored separately; vertices with equal positions stay distinct entries, such
    // as seam columns, the cap ring and leaf corners at anchors.
    std::vector<TVertex> vertices;
    std::vector<uint32_t> indices;
    // Each branch adds the 12 distinct positions of its last ring, so after the first branch there
    // are always anchors to pick from.
    std::vector<D3DXVECTOR3> anchors;  // branch positions leaves hang from

    // Appends a vertex with the given position, normal and s/t, and returns its index in the list;
    // the tangent and binormal are left for the tangent code to fill.
    uint32_t Add(const D3DXVECTOR3& p, const D3DXVECTOR3& n, float s, float t)
    {
        TVertex v;
        v.position = p;
        v.normal = n;
        v.s = s;
        v.t = t;
        vertices.push_back(v);
        return static_cast<uint32_t>(vertices.size() - 1);
    }
    // Appends the three indices in the given order, so the caller's order sets the winding.
    void Triangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
};

// y is drawn from 0.2 to 1, so the vector is never zero and normalises to a unit direction that
// always points upward.
D3DXVECTOR3 RandomUnit()
{
    D3DXVECTOR3 v(RandomFloat(-1, 1), RandomFloat(0.2f, 1), RandomFloat(-1, 1));
    D3DXVec3Normalize(&v, &v);
    return v;
}

// Builds 9 rings of 13 vertices (the 13th repeats the first position with s = 1), 16 triangles per
// ring gap, and a fan cap of 1 + 13 vertices: 131 vertices and 612 indices per branch, 151 of them
// giving 19,781 and 92,412.
void AddBranch(TTree& tree, const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float length, float radius)
{
    const int rings = 9, sectors = 12;
    D3DXVECTOR3 side, up(0, 0, 1);
    // side and other are at right angles to the axis and span each ring's plane, so every ring
    // normal n is perpendicular to the branch.
    D3DXVec3Cross(&side, &axis, &up);
    D3DXVec3Normalize(&side, &side);
    D3DXVECTOR3 other;
    D3DXVec3Cross(&other, &axis, &side);
    // Index of the branch's first vertex, since all of the branch's triangles index from it.
    const uint32_t first = static_cast<uint32_t>(tree.vertices.size());
    for (int r = 0; r < rings; ++r)
    {
        // Ring 0 sits at base and ring 8 at base + axis * length.
        const D3DXVECTOR3 centre = base + axis * (length * r / (rings - 1));
        // The radius tapers linearly to 40% of the base radius at the last ring.
        const float ringRadius = radius * (1.0f - 0.6f * r / (rings - 1));
        for (int s = 0; s <= sectors; ++s)
        {
            // s % sectors makes sector 12 use angle 0, the same position as sector 0, while its s
            // coordinate is 1 rather than 0: the doubled seam column.
            const float angle = 6.2831853f * (s % sectors) / sectors;
            const D3DXVECTOR3 n = side * std::cos(angle) + other * std::sin(angle);
            // t runs from 0 to 4 along the branch, so the texture repeats four times lengthwise.
            tree.Add(centre + n * ringRadius, n, s / float(sectors), r / float(rings - 1) * 4.0f);
            // Only sectors 0 to 11 of the last ring become anchors, so the seam duplicate is never
            // picked twice.
            if (r == rings - 1 && s < sectors)
                tree.anchors.push_back(centre + n * ringRadius);
        }
    }
    for (int r = 0; r + 1 < rings; ++r)
    {
        for (int s = 0; s < sectors; ++s)
        {
            // Rings are 13 vertices apart. For example r = 0, s = 11 gives a = first + 11, b =
            // first + 12 (the seam), c = first + 24, d = first + 25.
            const uint32_t a = first + r * (sectors + 1) + s, b = a + 1, c = a + sectors + 1, d = c + 1;
            tree.Triangle(a, b, c);
            tree.Triangle(b, d, c);
        }
    }
    // The cap: a centre and the last ring's positions again, mapped flat.
    const D3DXVECTOR3 tip = base + axis * length;
    // The cap centre lies at the tip with the axis as normal and the middle of the texture.
    const uint32_t centre = tree.Add(tip, axis, 0.5f, 0.5f);
    // Start of ring 8, first + 104, whose positions the cap copies.
    const uint32_t lastRing = first + (rings - 1) * (sectors + 1);
    for (int s = 0; s <= sectors; ++s)
    {
        // s % sectors makes the 13th cap vertex repeat the position of sector 0.
        const TVertex& v = tree.vertices[lastRing + s % sectors];
        // The position is copied before Add, because push_back may reallocate the vector and leave
        // the reference v dangling.
        const D3DXVECTOR3 position = v.position;
        const float angle = 6.2831853f * s / sectors;
        tree.Add(position, axis, 0.5f + 0.5f * std::cos(angle), 0.5f + 0.5f * std::sin(angle));
    }
    // The fan's vertices are centre + 1 to centre + 13; triangle s uses the neighbouring pair
    // centre + 1 + s and centre + 2 + s.
    for (int s = 0; s < sectors; ++s)
        tree.Triangle(centre, centre + 1 + s, centre + 2 + s);
}

// Four vertices and two triangles per quad: 2,045 quads give 8,180 vertices and 12,270 indices.
// The first corner duplicates the anchor's position but is a separate vertex.
void AddLeafQuad(TTree& tree, const D3DXVECTOR3& anchor)
{
    // d is a random upward direction of length 0.3 and e a fixed edge, so quads differ only in
    // their tilt.
    const D3DXVECTOR3 d = RandomUnit() * 0.3f, e(0.15f, 0, 0.05f);
    const D3DXVECTOR3 n(0, 1, 0);
    const uint32_t a = tree.Add(anchor, n, 0, 0), b = tree.Add(anchor + e, n, 1, 0),
                   c = tree.Add(anchor + d, n, 0, 1), f = tree.Add(anchor + d + e, n, 1, 1);
    tree.Triangle(a, b, c);
    tree.Triangle(b, f, c);
}

// A 3 x 3 grid of vertices with 8 triangles: 2,126 grids give 19,134 vertices and 51,024 indices.
void AddLeafGrid(TTree& tree, const D3DXVECTOR3& anchor)
{
    const D3DXVECTOR3 d = RandomUnit() * 0.15f, e(0.1f, 0.02f, 0);
    const D3DXVECTOR3 n(0, 0, 1);
    uint32_t v[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)  // the right half mirrored: s runs back
            v[j][i] = tree.Add(anchor + e * float(i) + d * float(j), n, i == 2 ? 0.0f : i * 0.5f, j * 0.5f);
    for (int j = 0; j < 2; ++j)
    {
        for (int i = 0; i < 2; ++i)
        {
            // Each cell is split along the diagonal from (i + 1, j) to (i, j + 1), with the same
            // winding for both halves.
            tree.Triangle(v[j][i], v[j][i + 1], v[j + 1][i]);
            tree.Triangle(v[j][i + 1], v[j + 1][i + 1], v[j + 1][i]);
        }
    }
}

// The fixed seed gives the same tree on every run, so figures from different runs describe the
// same mesh.
TTree MakeTree()
{
    SeedRandom(47110);
    TTree tree;
    D3DXVECTOR3 base(0, 0, 0);
    for (int b = 0; b < 151; ++b)
    {
        const D3DXVECTOR3 axis = RandomUnit();
        AddBranch(tree, base, axis, RandomFloat(1.0f, 3.0f), RandomFloat(0.05f, 0.3f));
        // Each later branch starts at a random anchor of the branches made so far, so the branches
        // form a connected chain from the origin.
        base = tree.anchors[RandomInt(0, static_cast<int>(tree.anchors.size()) - 1)];
    }
    for (int l = 0; l < 2045; ++l)
        AddLeafQuad(tree, tree.anchors[RandomInt(0, static_cast<int>(tree.anchors.size()) - 1)]);
    for (int l = 0; l < 2126; ++l)
        AddLeafGrid(tree, tree.anchors[RandomInt(0, static_cast<int>(tree.anchors.size()) - 1)]);
    // A strip of 13 triangles.
    const uint32_t first = static_cast<uint32_t>(tree.vertices.size());
    // 15 vertices in two rows: even k at y = 0 and odd k at y = 0.1, with x stepping 0.2 for every
    // pair. k = 5, for example, is at (5.4, 0.1, 0) with s = 0.2 and t = 1.
    for (int k = 0; k < 15; ++k)
        tree.Add(D3DXVECTOR3(5.0f + 0.2f * (k / 2), 0.1f * (k % 2), 0), D3DXVECTOR3(0, 0, -1), 0.1f * (k / 2),
                 float(k % 2));
    // Odd triangles swap their last two corners so the strip keeps one winding. k = 0 gives (0, 1,
    // 2) and k = 1 gives (1, 3, 2), offset by first.
    for (uint32_t k = 0; k < 13; ++k)
        tree.Triangle(first + k, first + k + 1 + (k % 2), first + k + 2 - (k % 2));
    return tree;
}

// The baseline: every triangle's gradient added to its three vertices, then
// every vertex's sums normalised.
void AccumulateTangents(std::vector<TVertex>& vertices, const std::vector<uint32_t>& indices)
{
    // The sums start from zero, since the copied vertices may carry tangents from elsewhere.
    for (TVertex& v : vertices)
    {
        v.tangent = D3DXVECTOR3(0, 0, 0);
        v.binormal = D3DXVECTOR4(0, 0, 0, 0);
    }
    // Steps by whole triangles; a trailing one or two indices would be ignored.
    for (size_t k = 0; k + 3 <= indices.size(); k += 3)
    {
        TVertex& v0 = vertices[indices[k]];
        TVertex& v1 = vertices[indices[k + 1]];
        TVertex& v2 = vertices[indices[k + 2]];
        const D3DXVECTOR3 e1 = v1.position - v0.position, e2 = v2.position - v0.position;
        const float ds1 = v1.s - v0.s, ds2 = v2.s - v0.s, dt1 = v1.t - v0.t, dt2 = v2.t - v0.t;
        // The reciprocal of the determinant of the two s/t edges, which solves the edge equations
        // for the s and t directions t and b.
        const float r = 1.0f / (dt2 * ds1 - ds2 * dt1);
        const D3DXVECTOR3 t = (e1 * dt2 - e2 * dt1) * r, b = (e2 * ds1 - e1 * ds2) * r;
        for (TVertex* v : {&v0, &v1, &v2})
        {
            v->tangent += t;
            // While summing, the binormal is kept as a 4-vector with w = 0; the w of 1 is only set
            // after normalising.
            v->binormal += D3DXVECTOR4(b.x, b.y, b.z, 0);
        }
    }
    for (TVertex& v : vertices)
    {
        D3DXVec3Normalize(&v.tangent, &v.tangent);
        D3DXVECTOR3 b(v.binormal.x, v.binormal.y, v.binormal.z);
        D3DXVec3Normalize(&b, &b);
        v.binormal = D3DXVECTOR4(b.x, b.y, b.z, 1);
    }
}

// Both timings use the best of five runs. The printed ratio is mender time over baseline time,
// with a target of at most 30.
void TangentFigures()
{
    const TTree tree = MakeTree();
    std::printf("tree mesh: %u vertices, %u indices\n", static_cast<unsigned>(tree.vertices.size()),
                static_cast<unsigned>(tree.indices.size()));
    size_t outputVertices = 0;
    const double mender = Bench::BestOf(5, [&] {
        // Each run starts from fresh copies of the tree, so no run sees an earlier run's output.
        std::vector<TVertex> vertices = tree.vertices;
        std::vector<uint32_t> indices = tree.indices;
        std::vector<uint32_t> map;
        MeshMender().BuildTangentSpace(vertices, indices, map);
        // The vertex count is taken after BuildTangentSpace and printed as its output size, to set
        // beside the input count printed above.
        outputVertices = vertices.size();
    });
    const double plain = Bench::BestOf(5, [&] {
        // Only the vertices are copied, since AccumulateTangents reads the indices without
        // changing them.
        std::vector<TVertex> vertices = tree.vertices;
        AccumulateTangents(vertices, tree.indices);
    });
    Bench::PrintFigure("MeshMender::BuildTangentSpace", mender * 1000.0, "ms");
    Bench::PrintFigure("MeshMender output vertices", static_cast<double>(outputVertices), "");
    Bench::PrintRatio("MeshMender vs per-triangle accumulation", mender, plain, "<= 30");
}

// ---------------------------------------------------------------------------
// A million triangles of sizes 0.02 to 1.5 placed around the cube.

void OverlapFigures()
{
    SeedRandom(1000000);
    // Nine floats per triangle: three corners of x, y, z.
    std::vector<float> triangles(9 * 1000000);
    for (size_t t = 0; t < 1000000; ++t)
    {
        // Centres fall in [-1.3, 1.3] on each axis, so many triangles lie wholly outside the
        // unit-wide cube and others cross it.
        const float c[3] = {RandomFloat(-1.3f, 1.3f), RandomFloat(-1.3f, 1.3f), RandomFloat(-1.3f, 1.3f)};
        const float size = RandomFloat(0.02f, 1.5f);
        for (int k = 0; k < 9; ++k)
            triangles[9 * t + k] = c[k % 3] + size * RandomFloat(-1.0f, 1.0f);
    }
    int meeting = 0, boxes = 0;
    const double test = Bench::BestOf(3, [&] {
        meeting = 0;
        for (size_t t = 0; t < 1000000; ++t)
        {
            const float* v = &triangles[9 * t];
            // A triangle counts as meeting the cube where TriangleCubeIntersection returns 0.
            meeting += TriangleCubeIntersection(v, v + 3, v + 6) == 0 ? 1 : 0;
        }
    });
    const double box = Bench::BestOf(3, [&] {
        boxes = 0;
        for (size_t t = 0; t < 1000000; ++t)
        {
            const float* v = &triangles[9 * t];
            bool overlaps = true;
            for (int axis = 0; axis < 3; ++axis)
            {
                const float lo = std::min(v[axis], std::min(v[3 + axis], v[6 + axis]));
                const float hi = std::max(v[axis], std::max(v[3 + axis], v[6 + axis]));
                // Bounding-box rejection against [-0.5, 0.5] on every axis: the box overlaps
                // unless on some axis it lies wholly below or above that range.
                overlaps = overlaps && lo <= 0.5f && hi >= -0.5f;
            }
            boxes += overlaps ? 1 : 0;
        }
    });
    Bench::PrintFigure("TriangleCubeIntersection, 1e6 triangles", test * 1000.0, "ms");
    std::printf("triangles meeting the cube: %d, boxes overlapping it: %d\n", meeting, boxes);
    Bench::PrintRatio("TriangleCubeIntersection vs box rejection", test, box, "<= 10");
}
// ---------------------------------------------------------------------------
// Eight enabled point lights, each frame through the manager, against eight
// SetLight calls straight to the device.

void LightFigures()
{
    // The light figures need a real device; without one the function prints a line and returns.
    IDirect3DDevice9* pDevice = Bench::CreateDevice(256, 256);
    if (!pDevice)
    {
        std::printf("SceneHelpersBench: no Direct3D device, no light figures\n");
        return;
    }
    CStateManager* pCache = CStateManager::Instance();
    std::vector<Light*> lights;
    {
        CLightManager manager;
        for (int i = 0; i < 8; ++i)
        {
            // Eight identical point lights with range 100 and constant attenuation 1, differing
            // only in name, so the manager's work does not depend on which light is which.
            ScenePack::Light record;
            record.mutable_object()->set_name("Omni" + std::to_string(i));
            record.set_type(ScenePack::Light::POINT);
            for (ScenePack::Color* pColor : {record.mutable_diffuse(), record.mutable_specular(), record.mutable_ambient()})
            {
                pColor->set_r(1.0f);
                pColor->set_g(0.5f);
                pColor->set_b(0.25f);
                pColor->set_a(1.0f);
            }
            record.set_range(100.0f);
            record.set_attenconst(1.0f);
            // The lights are owned by the local vector and deleted after the manager is gone.
            Light* pLight = new Light(record);
            pLight->Enable();
            lights.push_back(pLight);
            manager.AddLight(pLight);
        }

        // The first update through the counting device sets up the slots; after the counts are
        // reset, the second update shows what a frame with nothing changed still sends.
        CD3DCountingDevice* pCounting = new CD3DCountingDevice(pDevice);
        pCache->SetDevice(pCounting);
        manager.UpdateDeviceLights();
        pCounting->ResetCounts();
        manager.UpdateDeviceLights();
        const unsigned calls = pCounting->GetCount(ED3DCall::SetLight) + pCounting->GetCount(ED3DCall::LightEnable);
        // The state manager goes back to the real device before the counting wrapper is released,
        // so it never holds a released device.
        pCache->SetDevice(pDevice);
        pCounting->Release();
        Bench::PrintFigure("CLightManager::UpdateDeviceLights, 8 lights", calls, "device calls per frame");

        const int frames = 2000;
        const double update = Bench::BestOf(5, [&] {
            for (int f = 0; f < frames; ++f)
                manager.UpdateDeviceLights();
        });
        // The baseline sets all eight slots every frame straight on the device, with no enabling
        // and no state manager.
        const double direct = Bench::BestOf(5, [&] {
            for (int f = 0; f < frames; ++f)
                for (DWORD slot = 0; slot < 8; ++slot)
                    pDevice->SetLight(slot, &lights[slot]->GetD3DLight());
        });
        // The best total over 2,000 frames, turned into microseconds per frame.
        Bench::PrintFigure("CLightManager::UpdateDeviceLights", update / frames * 1e6, "us per frame");
        Bench::PrintRatio("UpdateDeviceLights vs 8 direct SetLight calls", update, direct, "<= 4");
    }
    for (Light* pLight : lights)
        delete pLight;
    Bench::ReleaseDevice();
}
}  // namespace

// The three groups run in turn, each with its own random seed, and only the last needs a device.
int main()
{
    TangentFigures();
    OverlapFigures();
    LightFigures();
    return 0;
}
