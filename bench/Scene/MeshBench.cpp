// Figures of the meshes: loading a 47,110-vertex two-set mesh with and
// without the vertex-cache reordering against the bare device path for the
// same bytes (and the two reordering calls alone), its tangent frames against
// the generator's run alone, and draw calls per Mesh::Render against the
// material's pass count.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Technique.h"
#include "Graphics/BufferManager.h"
#include "Graphics/StateManager.h"
#include "Scene/Scene.pb.h"
#include "Scene/MeshMender.h"
#include "Scene/MeshTestEffects.h"
#include "TestSupport/D3DCountingDevice.h"

namespace
{
const int VertexCount = 47110;
// 155,745 indices make 51,915 whole triangles; the count is a multiple of 3, so the loop below
// fills it exactly.
const int IndexCount = 155745;

// A wavy sheet of 0x212 vertices (position, normal, two sets) with a
// triangle list that visits the vertices in a scattered order.
ScenePack::Mesh MakeMesh()
{
    // Triangles start only from rows 0 to 215 and reach row 216 at most, so the 21 vertices of the
    // partial row are in no triangle, and every index stays below 47,089, which fits in 16 bits.
    const int side = 217;  // 217 x 217 = 47,089, the rest in a last row
    std::vector<float> floats;
    for (int i = 0; i < VertexCount; ++i)
    {
        // Ten floats, or 40 bytes, per vertex: the position, a normal of (0, 0, 1) and two texture
        // sets; TangentFigures reads vertices at this 40-byte stride.
        const float x = float(i % side), y = float(i / side);
        const float values[10] = {x, y, 0.1f * std::sin(x * 0.3f) * std::cos(y * 0.2f), 0, 0, 1,
                                  x / side, y / side, x * 0.5f, y * 0.5f};
        floats.insert(floats.end(), values, values + 10);
    }
    std::vector<uint16_t> indices;
    uint32_t state = 12345;
    while (indices.size() + 3 <= static_cast<size_t>(IndexCount))
    {
        // A fixed seed and the same update every run give the same scattered index order each
        // time.
        state = state * 1664525u + 1013904223u;
        // The higher bits of state pick one of the 216 * 216 quads.
        const int quad = static_cast<int>((state >> 8) % ((side - 1) * (side - 1)));
        // For example, quad 217 is row 1, column 1, so a = 218 and the triangle is 218, 435, 219.
        const uint16_t a = static_cast<uint16_t>((quad / (side - 1)) * side + quad % (side - 1));
        indices.insert(indices.end(), {a, static_cast<uint16_t>(a + side), static_cast<uint16_t>(a + 1)});
    }
    ScenePack::Mesh mesh;
    mesh.set_materialname("Bark");
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    mesh.set_numvertices(VertexCount);
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * 4));
    mesh.set_numindices(static_cast<int32_t>(indices.size()));
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return mesh;
}

// CreateVertexBuffer, CreateIndexBuffer, Lock, memcpy, Unlock.
void BarePath(IDirect3DDevice9* pDevice, const ScenePack::Mesh& mesh)
{
    IDirect3DVertexBuffer9* pVertices = nullptr;
    IDirect3DIndexBuffer9* pIndices = nullptr;
    void* p = nullptr;
    const UINT vertexBytes = static_cast<UINT>(mesh.vertices().size());
    const UINT indexBytes = static_cast<UINT>(mesh.indices().size());
    if (SUCCEEDED(pDevice->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, mesh.vertexformat(), D3DPOOL_DEFAULT,
                                              &pVertices, nullptr)) &&
        SUCCEEDED(pVertices->Lock(0, 0, &p, 0)))
    {
        std::memcpy(p, mesh.vertices().data(), vertexBytes);
        pVertices->Unlock();
    }
    if (SUCCEEDED(pDevice->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                             &pIndices, nullptr)) &&
        SUCCEEDED(pIndices->Lock(0, 0, &p, 0)))
    {
        std::memcpy(p, mesh.indices().data(), indexBytes);
        pIndices->Unlock();
    }
    // Whichever buffer was created is released, even when its lock failed.
    if (pVertices)
        pVertices->Release();
    if (pIndices)
        pIndices->Release();
}

// Loads the mesh and uploads it once.
void LoadMesh(const ScenePack::Mesh& pack, GeomObject* pOwner, bool optimise)
{
    boost::intrusive_ptr<Mesh> pMesh = Mesh::FromScenePack(pack, nullptr, pOwner, 0, optimise);
    if (pMesh)
    {
        // The results are dropped; these calls are made only so that the timed load includes the
        // work they do.
        pMesh->GetVertexBuffer();
        pMesh->GetManagedIndexBuffer()->GetBuffer();
    }
    // Both managers are released after every run, so each timed load starts without buffers left
    // over from the previous one.
    CVertexBufferManager::Release();
    CIndexBufferManager::Release();
}

void LoadFigures(IDirect3DDevice9* pDevice, const ScenePack::Mesh& pack)
{
    GeomObject owner("Oak01");
    const double bare = Bench::BestOf(5, [&] { BarePath(pDevice, pack); });
    const double plain = Bench::BestOf(5, [&] { LoadMesh(pack, &owner, false); });
    Bench::PrintFigure("Mesh load, 47,110 vertices, not reordered", plain * 1000.0, "ms");
    Bench::PrintRatio("Mesh load vs bare device path", plain, bare, "<= 4");

    std::vector<uint16_t> indices(pack.numindices());
    // The raw bytes from the pack are copied into 16-bit indices, two bytes each, for the two
    // reordering calls.
    std::memcpy(indices.data(), pack.indices().data(), indices.size() * 2);
    const UINT faces = static_cast<UINT>(indices.size() / 3);
    std::vector<DWORD> faceRemap(faces), vertexRemap(VertexCount);
    const double calls = Bench::BestOf(5, [&] {
        // FALSE selects 16-bit indices for D3DXOptimizeFaces.
        D3DXOptimizeFaces(indices.data(), faces, VertexCount, FALSE, faceRemap.data());
        OrderVerticesByFirstUse(indices.data(), faces, VertexCount, FALSE, vertexRemap.data());
    });
    const double optimised = Bench::BestOf(5, [&] { LoadMesh(pack, &owner, true); });
    Bench::PrintFigure("Mesh load, 47,110 vertices, reordered", optimised * 1000.0, "ms");
    Bench::PrintRatio("Reordered mesh load vs bare path plus the two reordering calls", optimised, bare + calls,
                      "<= 1.5");
    // Checks the face remap from the last timed run: any face not mapped to itself means the order
    // changed.
    bool identity = true;
    for (UINT k = 0; k < faces; ++k)
        identity = identity && faceRemap[k] == k;
    std::printf("D3DXOptimizeFaces changed the face order: %s\n", identity ? "no" : "yes");
}

void TangentFigures(const ScenePack::Mesh& pack)
{
    GeomObject owner("Oak01");
    boost::intrusive_ptr<Mesh> pMesh = Mesh::FromScenePack(pack, nullptr, &owner, 0, false);
    if (!pMesh)
        return;
    // An unchanged copy of the mesh, so the generator baseline reads the same vertex and index
    // data.
    const Mesh source(*pMesh);
    const double frames = Bench::BestOf(3, [&] {
        // Each run clones the mesh, so every BuildTangentFrames call works on a fresh copy.
        boost::intrusive_ptr<Mesh> pCopy(pMesh->Clone());
        pCopy->BuildTangentFrames();
    });
    const double generator = Bench::BestOf(3, [&] {
        std::vector<MeshMender::Vertex> records(VertexCount);
        const uint8_t* pData = source.GetVertexData().data();
        for (int i = 0; i < VertexCount; ++i)
        {
            // Copies 24 bytes of each 40-byte vertex, starting at the record's position field, and
            // the 8 bytes at offset 24, the first texture set, into s; this relies on the record's
            // layout matching those bytes.
            std::memcpy(&records[i].position, pData + 40 * i, 24);
            std::memcpy(&records[i].s, pData + 40 * i + 24, 8);
        }
        // The indices are widened to 32 bits for the generator.
        std::vector<uint32_t> indices(source.GetIndexData().begin(), source.GetIndexData().end());
        std::vector<uint32_t> remap;
        MeshMender mender;
        mender.BuildTangentSpace(records, indices, remap);
    });
    Bench::PrintFigure("Mesh::BuildTangentFrames, 47,110 vertices", frames * 1000.0, "ms");
    Bench::PrintRatio("Tangent frames vs the generator alone", frames, generator, "<= 1.5");
    CVertexBufferManager::Release();
    CIndexBufferManager::Release();
}

void DrawFigures(IDirect3DDevice9* pDevice)
{
    CD3DCountingDevice* pCounting = new CD3DCountingDevice(pDevice);
    CStateManager::Instance()->SetDevice(pCounting);
    {
        GeomObject owner("Oak01");
        ScenePack::Mesh pack;
        pack.set_materialname("Bark");
        pack.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        pack.set_numvertices(3);
        // Three zeroed vertices of 32 bytes each, which is position, normal and one texture set.
        pack.set_vertices(std::string(3 * 32, '\0'));
        pack.set_numindices(3);
        pack.set_indices(std::string("\0\0\1\0\2\0", 6));
        boost::intrusive_ptr<Mesh> pMesh = Mesh::FromScenePack(pack, nullptr, &owner, 0, false);
        Material material("Bark");
        // The material lives on the stack, so pMesh is reset below, before the material is
        // destroyed at the end of this block.
        pMesh->SetMaterial(&material);
        for (int passes : {1, 2, 4})
        {
            MeshTestEffects::Choose(material, passes, false);
            pCounting->ResetCounts();
            pMesh->Render(pCounting);
            // Draw calls per pass count; 1.00 means one DrawIndexedPrimitive per pass.
            Bench::PrintRatio("DrawIndexedPrimitive per Mesh::Render, " + std::to_string(passes) + " passes",
                              pCounting->GetCount(ED3DCall::DrawIndexedPrimitive), passes, "= 1.00");
        }
        pMesh.reset();
        CVertexBufferManager::Release();
        CIndexBufferManager::Release();
    }
    // The cache goes back to the real device before the proxy is released.
    CStateManager::Instance()->SetDevice(pDevice);
    pCounting->Release();
}
}  // namespace

int main()
{
    IDirect3DDevice9* pDevice = Bench::CreateDevice(256, 256);
    if (!pDevice)
    {
        std::printf("MeshBench: no Direct3D device, no figures\n");
        // Without a device it prints no figures and exits with 0.
        return 0;
    }
    CStateManager::Instance()->SetDevice(pDevice);
    // The effects are installed before any mesh using the Bark material is made.
    MeshTestEffects::Install("MeshBenchEffects");
    const ScenePack::Mesh pack = MakeMesh();
    LoadFigures(pDevice, pack);
    TangentFigures(pack);
    DrawFigures(pDevice);
    // The effect manager is destroyed before the device is released.
    EffectManager::DestroyInstance();
    Bench::ReleaseDevice();
    return 0;
}
