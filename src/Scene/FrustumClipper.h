// Cuts the triangles of one indexed mesh at a camera's view frustum into new
// vertex and index buffers: triangles wholly inside are kept as they are,
// the others are clipped plane by plane and written back as fans, with new
// vertices appended after a copy of the source's. Nothing in the renderer
// calls it yet; it works on the pools' system-memory copies.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Scene/GeometryHelpers.h"

class Camera;

class FrustumClipper
{
public:
    FrustumClipper();
    ~FrustumClipper();
    FrustumClipper(const FrustumClipper&) = delete;
    FrustumClipper& operator=(const FrustumClipper&) = delete;

    // The camera whose view and projection cut (not owned; null: Clip does
    // nothing).
    void SetCamera(Camera* pCamera) { m_pCamera = pCamera; }
    Camera* GetCamera() const { return m_pCamera; }

    // Takes the source mesh: its format, counts and a copy of its 16-bit
    // indices; makes output buffers of 1.5 times the source's vertices and
    // indices (system memory, dynamic, exclusive, "FrustumClipping").
    void Init(const std::shared_ptr<CManagedVertexBuffer>& pVertexSource,
              const std::shared_ptr<CManagedIndexBuffer>& pIndexSource);

    // Clips the mesh placed by world. Does nothing without a camera, without
    // the source's vertices or when an output buffer has no room to write.
    // New vertices carry position, normal and up to three two-float texture
    // sets, interpolated. A triangle whose pieces no longer fit the output
    // buffers (or 16-bit indices) is dropped: one log line per clip.
    void Clip(const D3DXMATRIX& world);

    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_pVertexBuffer; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return m_pIndexBuffer; }
    uint32_t GetVertexCount() const { return m_OutputVertexCount; }
    uint32_t GetIndexCount() const { return m_OutputIndexCount; }
    uint32_t GetVertexCapacity() const { return m_VertexCapacity; }
    uint32_t GetIndexCapacity() const { return m_IndexCapacity; }

private:
    // The polygon of one triangle after clipping, as vertex indices into the
    // output. False when it needed more vertices than there is room for.
    bool ClipTriangle(const uint16_t* triangle, const D3DXPLANE* planes, uint8_t* pVertices, uint32_t* pPolygon,
                      uint32_t* pCount);

    Camera* m_pCamera = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexSource;
    std::vector<uint16_t> m_SourceIndices;
    uint32_t m_SourceVertexCount = 0;
    uint32_t m_SourceIndexCount = 0;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    uint32_t m_VertexCapacity = 0;
    uint32_t m_IndexCapacity = 0;
    uint32_t m_OutputVertexCount = 0;
    uint32_t m_OutputIndexCount = 0;
    VertexLayout m_Layout = {};
    uint32_t m_Stride = 0;
};
