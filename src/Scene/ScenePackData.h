// Checked reading of the counts and sizes inside pack messages. A parsed pack
// is a valid encoding with its required fields, nothing more: a matrix may
// hold any number of values and a mesh's byte blocks may disagree with its
// counts. Readers take matrices and meshes through these functions, which
// refuse such data with one log line instead of reading outside it.
#pragma once

#include <windows.h>

#include <d3d9types.h>

#include <cstdint>

#include "Scene/Scene.pb.h"

// Copies the 16 values of a matrix (row-major, row vectors) into pDest[16].
// Any other count writes the identity, logs one line naming the owner and
// returns false.
bool MatrixFromMessage(float* pDest, const ScenePack::Matrix& matrix, const char* owner);

// Copies r, g, b, a as stored (no clamping) and returns the destination.
D3DCOLORVALUE& ColorFromMessage(const ScenePack::Color& color, D3DCOLORVALUE& dest);

// A pack mesh's vertices and indices, checked against each other. The
// pointers lead into the message and live as long as it does.
struct TMeshData
{
    uint32_t fvf = 0;
    uint32_t stride = 0;  // bytes per vertex, from the format
    uint32_t vertexCount = 0;
    // Three per triangle; one or two left over belong to no triangle.
    uint32_t indexCount = 0;
    const uint8_t* pVertices = nullptr;  // vertexCount x stride bytes
    const uint8_t* pIndices = nullptr;   // indexCount little-endian 16-bit values

    uint16_t GetIndex(uint32_t i) const { return static_cast<uint16_t>(pIndices[2 * i] | (pIndices[2 * i + 1] << 8)); }
};

// Bytes per vertex of the vertex formats meshes are read in: a position (XYZ,
// or XYZB4 with the three blend weights and four bone bytes that skinned
// meshes carry), an optional normal, diffuse and specular colour, and up to
// eight 2D texture-coordinate sets. 0 for any other format.
uint32_t GetMeshVertexSize(uint32_t fvf);

// Fills pData when the mesh is whole: a vertex format of GetMeshVertexSize,
// exactly numVertices x stride vertex bytes, exactly 2 x numIndices index
// bytes, and every index naming one of the vertices. Otherwise logs one line
// naming the owner and the mesh's position and returns false: the caller
// skips that mesh.
bool MeshDataFromMessage(const ScenePack::Mesh& mesh, const char* owner, uint32_t meshIndex, TMeshData* pData);
