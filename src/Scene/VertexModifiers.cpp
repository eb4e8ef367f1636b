/*
 * Moves the vertices of a geometry object's meshes each frame around rest positions captured the
 * first time a modifier runs on that object. Both modifiers follow one path: Apply ignores
 * anything that is not a geometry object, and Initialise copies each mesh's vertex positions out
 * of its buffer, switching the buffer to dynamic usage. Initialise also derives per-vertex factors
 * from each vertex's distance to the origin. After that, every Apply computes new positions and
 * writes them back into the buffer. MaxNoiseModifier recomputes each frame from the rest positions
 * plus Perlin noise, while VertexFlutter steps each vertex from its current buffer position toward
 * a random offset and draws a new one on arrival. Stored state is indexed by mesh and vertex
 * order, and the loops stop at the smaller of the stored and current counts.
 */
#include "Scene/VertexModifiers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Graphics/BufferManager.h"
#include "Scene/ImprovedPerlinNoise.h"
#include "Utils/Random.h"

namespace
{
// Returns null for a null object or any other type, so either Apply returns at once for them.
GeomObject* AsGeometry(Object* pObject)
{
    return pObject && pObject->GetType() == OBJECT_TYPE_GEOMETRY ? static_cast<GeomObject*>(pObject) : nullptr;
}

// The positions of a mesh's vertices (the first twelve bytes of each) in
// its buffer's copy; the buffer is made dynamic, as it is rewritten often.
std::vector<D3DXVECTOR3> TakeRestPositions(Mesh* pMesh)
{
    std::vector<D3DXVECTOR3> positions;
    const std::shared_ptr<CManagedVertexBuffer>& pBuffer = pMesh->GetManagedVertexBuffer();
    const uint32_t stride = pMesh->GetStride();
    // A buffer too narrow to hold a position yields an empty list, so that mesh gets no rest
    // positions and later writes change nothing in it.
    if (!pBuffer || stride < sizeof(D3DXVECTOR3))
        return positions;
    pMesh->SetVertexUsage(pBuffer->GetUsage() | D3DUSAGE_DYNAMIC);
    // The buffer is fetched again after the usage change, so positions are read from whatever
    // buffer the mesh holds afterwards.
    const std::shared_ptr<CManagedVertexBuffer>& pDynamic = pMesh->GetManagedVertexBuffer();
    const uint8_t* pVertices = pDynamic ? pDynamic->Lock(false) : nullptr;
    if (!pVertices)
        return positions;
    // Only whole vertices count: 100 bytes at stride 32 gives 3 vertices, and the remaining 4
    // bytes are ignored.
    const uint32_t count = pDynamic->GetSize() / stride;
    positions.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&positions[i], pVertices + static_cast<size_t>(i) * stride, sizeof(D3DXVECTOR3));
    return positions;
}

// Per vertex |r| / the largest |r| of the mesh (0 when all lie at the origin).
std::vector<float> RelativeDistances(const std::vector<D3DXVECTOR3>& positions)
{
    std::vector<float> k(positions.size(), 0.0f);
    float largest = 0.0f;
    for (size_t i = 0; i < positions.size(); ++i)
    {
        k[i] = D3DXVec3Length(&positions[i]);
        largest = std::max(largest, k[i]);
    }
    for (float& v : k)
        v = largest > 0.0f ? v / largest : 0.0f;
    return k;
}

// Writes positions into the mesh's vertex copy, as far as both reach.
void WritePositions(Mesh* pMesh, const std::vector<D3DXVECTOR3>& positions)
{
    const std::shared_ptr<CManagedVertexBuffer>& pBuffer = pMesh->GetManagedVertexBuffer();
    const uint32_t stride = pMesh->GetStride();
    uint8_t* pVertices = pBuffer && stride >= sizeof(D3DXVECTOR3) ? pBuffer->Lock(true) : nullptr;
    if (!pVertices)
        return;
    // Writing stops at the shorter of the list and the buffer, so a smaller buffer is not overrun
    // and extra vertices in a larger one keep their values.
    const size_t count = std::min<size_t>(positions.size(), pBuffer->GetSize() / stride);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(pVertices + i * stride, &positions[i], sizeof(D3DXVECTOR3));
}
}  // namespace

// --- Noise ---------------------------------------------------------------------------

MaxNoiseModifier::MaxNoiseModifier(CTimer* pClock) : m_Timer(1.0f, 0.0f, pClock) {}

void MaxNoiseModifier::SetPhaseOffset(float offset)
{
    m_PhaseOffset = offset;
    // The next Apply runs Initialise again; with an unchanged mesh count it keeps the captured
    // rest positions and only recomputes the weights.
    m_Initialised = false;
}

void MaxNoiseModifier::SetStrength(float x, float y, float z)
{
    m_Strength[0] = x;
    m_Strength[1] = y;
    m_Strength[2] = z;
}

void MaxNoiseModifier::SetWeightByDistance(bool weight)
{
    m_WeightByDistance = weight;
    // The weights depend on this flag, so they are rebuilt on the next Apply.
    m_Initialised = false;
}

void MaxNoiseModifier::SetCameraFade(bool fade, float nearDistance, float farDistance)
{
    m_CameraFade = fade;
    m_FadeNear = nearDistance;
    m_FadeFar = farDistance;
}

void MaxNoiseModifier::SetDrift(const D3DXVECTOR3& velocity, float speed)
{
    m_DriftVelocity = velocity;
    m_DriftSpeed = speed;
}

void MaxNoiseModifier::Initialise(GeomObject* pObject)
{
    // Rest positions are taken once: taken again they would start from
    // vertices the noise has already moved.
    if (m_Rest.size() != static_cast<size_t>(pObject->GetMeshCount()))
    {
        // Capture happens when the stored count differs from the mesh count, which includes the
        // first call; a changed count recaptures every mesh from its current, possibly displaced,
        // vertices.
        m_Rest.assign(pObject->GetMeshCount(), TMeshRest());
        for (int m = 0; m < pObject->GetMeshCount(); ++m)
            m_Rest[m].positions = TakeRestPositions(pObject->GetMesh(m));
    }
    for (TMeshRest& rest : m_Rest)
    {
        rest.weights = RelativeDistances(rest.positions);
        for (float& w : rest.weights)
            w = m_WeightByDistance ? w * w : 1.0f;
    }
    m_Initialised = true;
}

void MaxNoiseModifier::Apply(Object* pObject)
{
    GeomObject* pGeometry = AsGeometry(pObject);
    if (!pGeometry)
        return;
    if (!m_Initialised)
        Initialise(pGeometry);

    const double now = m_Timer.GetTime();
    // If the timer has not moved since the last Apply, nothing advances and nothing is written, so
    // applying twice in one frame does not double the phase or drift step.
    if (m_bTimed && std::fabs(now - m_LastTime) < 1.1920929e-7)
        return;
    // The phase grows by frame time times speed: at speed 2, a frame time of 0.016 adds 0.032.
    m_Phase += static_cast<float>(m_Timer.GetFrameTime()) * m_Speed;
    m_LastTime = now;
    m_bTimed = true;

    float fade = 1.0f;
    if (m_CameraFade)
    {
        // With fading on and no current camera, the phase has already advanced but the vertices
        // keep their last written positions this frame.
        if (!g_pCurrentCamera)
            return;
        const D3DXVECTOR3 offset = *pGeometry->GetWorldPosition() - *g_pCurrentCamera->GetWorldPosition();
        const float d = D3DXVec3Length(&offset);
        if (d > m_FadeNear)
        {
            if (d >= m_FadeFar)
                return;
            // Linear fade: with near 10, far 30 and distance 25, fade is (30 - 25) / 20 = 0.25. At
            // or inside near it stays 1; at or beyond far the method returns without writing, so
            // vertices stay where they were last put rather than returning to rest.
            fade = (m_FadeFar - d) / (m_FadeFar - m_FadeNear);
        }
    }
    // Drift grows by a fixed step once per frame that gets this far, regardless of frame time;
    // objects faded out entirely do not drift.
    m_Drift += m_DriftSpeed * m_DriftVelocity;

    const float t = m_Phase + m_PhaseOffset;
    std::vector<D3DXVECTOR3> moved;
    for (size_t m = 0; m < m_Rest.size() && m < static_cast<size_t>(pGeometry->GetMeshCount()); ++m)
    {
        const TMeshRest& rest = m_Rest[m];
        moved.resize(rest.positions.size());
        for (size_t i = 0; i < rest.positions.size(); ++i)
        {
            const D3DXVECTOR3& r = rest.positions[i];
            // Noise is sampled at the scaled rest position plus drift, so the scale sets how
            // quickly the noise changes across the mesh.
            const float sx = m_Scale * r.x + m_Drift.x;
            const float sy = m_Scale * r.y + m_Drift.y;
            const float sz = m_Scale * r.z + m_Drift.z;
            const float k = rest.weights[i] * fade;
            // Each axis uses noise of the other two coordinates, with the phase as the third
            // input. Every result starts from the rest position, so displacements never accumulate
            // from frame to frame.
            moved[i] = D3DXVECTOR3(r.x + ImprovedPerlinNoise(sy, sz, t) * m_Strength[0] * k,
                                   r.y + ImprovedPerlinNoise(sx, sz, t) * m_Strength[1] * k,
                                   r.z + ImprovedPerlinNoise(sx, sy, t) * m_Strength[2] * k);
        }
        WritePositions(pGeometry->GetMesh(static_cast<int>(m)), moved);
    }
}

// --- Flutter ---------------------------------------------------------------------------

VertexFlutter::VertexFlutter(float amplitudeMin, float amplitudeMax, float speedMin, float speedMax, bool x, bool y,
                             bool z, CTimer* pClock)
    : m_AmplitudeMin(amplitudeMin),
      m_AmplitudeMax(amplitudeMax),
      m_SpeedMin(speedMin),
      m_SpeedMax(speedMax),
      m_Axes{x, y, z},
      m_Timer(1.0f, 0.0f, pClock)
{
}

float VertexFlutter::DrawOffset(float k, float sign) const
{
    return sign * (RandomFloat(0.0f, 1.0f) * (m_AmplitudeMax - m_AmplitudeMin) + m_AmplitudeMin) * k;
}

float VertexFlutter::DrawSpeed(float k) const
{
    // The same draw for speed; a vertex at the origin (k 0) gets speed 0 and offset 0.
    return (RandomFloat(0.0f, 1.0f) * (m_SpeedMax - m_SpeedMin) + m_SpeedMin) * k;
}

void VertexFlutter::Initialise(GeomObject* pObject)
{
    // Milliseconds, matching speeds given per millisecond; every axis starts its step clock here
    // so the first step is measured from initialisation.
    const double now = m_Timer.GetTime() * 1000.0;
    m_Meshes.assign(pObject->GetMeshCount(), TMesh());
    for (int m = 0; m < pObject->GetMeshCount(); ++m)
    {
        TMesh& mesh = m_Meshes[m];
        mesh.rest = TakeRestPositions(pObject->GetMesh(m));
        mesh.scale = RelativeDistances(mesh.rest);
        mesh.axes.resize(mesh.rest.size() * 3);
        for (size_t i = 0; i < mesh.rest.size(); ++i)
            for (int a = 0; a < 3; ++a)
                mesh.axes[i * 3 + a] = {DrawOffset(mesh.scale[i], 1.0f), DrawSpeed(mesh.scale[i]), now};
    }
    m_Initialised = true;
}

void VertexFlutter::Apply(Object* pObject)
{
    GeomObject* pGeometry = AsGeometry(pObject);
    if (!pGeometry)
        return;
    if (!m_Initialised)
        Initialise(pGeometry);
    const double now = m_Timer.GetTime() * 1000.0;
    std::vector<D3DXVECTOR3> moved;
    for (size_t m = 0; m < m_Meshes.size() && m < static_cast<size_t>(pGeometry->GetMeshCount()); ++m)
    {
        TMesh& mesh = m_Meshes[m];
        const std::shared_ptr<CManagedVertexBuffer>& pBuffer = pGeometry->GetMesh(static_cast<int>(m))->GetManagedVertexBuffer();
        const uint32_t stride = pGeometry->GetMesh(static_cast<int>(m))->GetStride();
        // Unlike the noise modifier, positions are read back from the buffer each frame, so each
        // step continues from where the vertex currently is.
        const uint8_t* pCurrent = pBuffer && stride >= sizeof(D3DXVECTOR3) ? pBuffer->Lock(false) : nullptr;
        if (!pCurrent)
            continue;
        const size_t count = std::min<size_t>(mesh.rest.size(), pBuffer->GetSize() / stride);
        moved.resize(count);
        for (size_t i = 0; i < count; ++i)
        {
            float position[3];
            std::memcpy(position, pCurrent + i * stride, sizeof(position));
            const float rest[3] = {mesh.rest[i].x, mesh.rest[i].y, mesh.rest[i].z};
            for (int a = 0; a < 3; ++a)
            {
                if (!m_Axes[a])
                    continue;
                TAxis& axis = mesh.axes[i * 3 + a];
                const float sign = axis.offset < 0.0f ? -1.0f : 1.0f;
                // The step is elapsed milliseconds times speed in the direction of the offset's
                // sign: 16 ms at 0.01 moves 0.16 units; an offset of exactly 0 counts as positive.
                position[a] += static_cast<float>(now - axis.lastStep) * sign * axis.speed;
                axis.lastStep = now;
                const float target = rest[a] + axis.offset;
                // On reaching or passing the target, the vertex is clamped to it and a new offset
                // of the opposite sign is drawn. A vertex with rest 0 and offset 0.5 stops at 0.5,
                // then heads below 0 toward a negative target.
                if ((sign > 0.0f && position[a] >= target) || (sign < 0.0f && position[a] <= target))
                {
                    position[a] = target;
                    axis.offset = DrawOffset(mesh.scale[i], -sign);
                    axis.speed = DrawSpeed(mesh.scale[i]);
                }
            }
            moved[i] = D3DXVECTOR3(position[0], position[1], position[2]);
        }
        // Disabled axes are written back with the value read, so only enabled axes change.
        WritePositions(pGeometry->GetMesh(static_cast<int>(m)), moved);
    }
}
