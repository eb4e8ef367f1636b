/*
 * Checks and copies matrix, colour and mesh data out of parsed pack messages. GetMeshVertexSize
 * derives a vertex stride from the format bits, and MeshDataFromMessage checks the mesh's byte
 * blocks and every index against that stride and the counts. On bad data, MatrixFromMessage and
 * MeshDataFromMessage log one line and return false rather than read outside the message.
 */
#include "Scene/ScenePackData.h"

#include <windows.h>

#include <d3d9types.h>

#include <string>

#include "Utils/FormatString.h"
#include "Utils/Log.h"

bool MatrixFromMessage(float* pDest, const ScenePack::Matrix& matrix, const char* owner)
{
    if (matrix.values_size() == 16)
    {
        for (int i = 0; i < 16; ++i)
            pDest[i] = matrix.values(i);
        return true;
    }
    // i % 5 == 0 holds for 0, 5, 10 and 15, the diagonal of a 4x4 matrix stored in 16 floats.
    for (int i = 0; i < 16; ++i)
        pDest[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    CLog::Printf(&g_Log, "ERROR: Object %s: a matrix of %d values instead of 16, identity used\n", owner ? owner : "",
                 matrix.values_size());
    return false;
}

D3DCOLORVALUE& ColorFromMessage(const ScenePack::Color& color, D3DCOLORVALUE& dest)
{
    dest.r = color.r();
    dest.g = color.g();
    dest.b = color.b();
    dest.a = color.a();
    return dest;
}

uint32_t GetMeshVertexSize(uint32_t fvf)
{
    // Any bit outside this mask, including the per-set texture-coordinate size bits, makes the
    // format unreadable.
    const uint32_t known = D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_DIFFUSE |
                           D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
    if (fvf & ~known)
        return 0;  // point sizes, reserved bits, texture sets of other than two floats
    uint32_t size = 0;
    // LASTBETA_UBYTE4 is kept with the position bits so that XYZB4 matches with or without it;
    // other position types such as XYZB1 or XYZRHW return 0.
    const uint32_t position = fvf & (D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4);
    if (position == D3DFVF_XYZ)
        size = 12;
    else if (position == D3DFVF_XYZB4 || position == (D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4))
        size = 12 + 16;
    else
        return 0;
    // The count field holds up to 15; more than eight sets is refused.
    const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8)
        return 0;
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_SPECULAR)
        size += 4;
    // Example: XYZ | NORMAL | TEX1 gives 12 + 12 + 8 = 32 bytes.
    return size + 8 * sets;
}

namespace
{
bool Refuse(const char* owner, uint32_t meshIndex, const std::string& reason)
{
    CLog::Printf(&g_Log, "ERROR: Object %s[%u]: %s, mesh skipped\n", owner ? owner : "", meshIndex, reason.c_str());
    return false;
}
}  // namespace

bool MeshDataFromMessage(const ScenePack::Mesh& mesh, const char* owner, uint32_t meshIndex, TMeshData* pData)
{
    *pData = TMeshData();
    const uint32_t fvf = static_cast<uint32_t>(mesh.vertexformat());
    const uint32_t stride = GetMeshVertexSize(fvf);
    if (stride == 0)
        return Refuse(owner, meshIndex, FormatString("vertex format 0x%x is not one meshes are read in", fvf));
    if (mesh.numvertices() < 0 || mesh.numindices() < 0)
        return Refuse(owner, meshIndex,
                      FormatString("negative count (%d vertices, %d indices)", mesh.numvertices(), mesh.numindices()));

    // Widened to 64 bits after the sign check, so vertexCount * stride cannot overflow in the size
    // comparison.
    const uint64_t vertexCount = static_cast<uint32_t>(mesh.numvertices());
    const uint64_t indexCount = static_cast<uint32_t>(mesh.numindices());
    if (mesh.vertices().size() != vertexCount * stride)
        return Refuse(owner, meshIndex,
                      FormatString("%u bytes of vertices for %u vertices of %u bytes",
                                   static_cast<unsigned>(mesh.vertices().size()), static_cast<unsigned>(vertexCount),
                                   stride));
    if (mesh.indices().size() != indexCount * 2)
        return Refuse(owner, meshIndex,
                      FormatString("%u bytes of indices for %u indices", static_cast<unsigned>(mesh.indices().size()),
                                   static_cast<unsigned>(indexCount)));

    TMeshData data;
    data.fvf = fvf;
    data.stride = stride;
    data.vertexCount = static_cast<uint32_t>(vertexCount);
    data.indexCount = static_cast<uint32_t>(indexCount);
    data.pVertices = reinterpret_cast<const uint8_t*>(mesh.vertices().data());
    data.pIndices = reinterpret_cast<const uint8_t*>(mesh.indices().data());
    // A failed check returns with pData still holding the default TMeshData written at the start.
    for (uint32_t i = 0; i < data.indexCount; ++i)
    {
        const uint16_t index = data.GetIndex(i);
        if (index >= data.vertexCount)
            return Refuse(owner, meshIndex,
                          FormatString("index %u at %u names no vertex (%u vertices)", index, i, data.vertexCount));
    }
    *pData = data;
    return true;
}
