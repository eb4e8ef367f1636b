// The debug overlay: one process-wide object into which any part of the
// program drops debug geometry and text while it works (object axes and
// labels, normals, octree boxes, markers, the picked object's description),
// to be drawn over the scene.
//
// It collects 3D lines, screen lines and 3D triangles (each in a SimpleMesh),
// screen texts (deferred, or drawn at once), console lines, timed messages,
// 3D labels and named value graphs. The frame clears it once per frame; its
// immediate texts reach the screen as they are added, everything else only
// through Draw. Its texts use SmallFont.fnt (else NewFont.fnt) from the
// current folder; without either it draws no text at all.
//
// All drawing happens inside one push and pop of the render-state cache.
// Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Graphics/BufferManager.h"
#include "Graphics/CachedText.h"
#include "Graphics/GlyphFont.h"
#include "Utils/FormatString.h"
#include "Utils/Timer.h"

class CStateManager;
class TuningControl;

// A world-space vertex of the overlay's lines and triangles (FVF 0x42).
struct DebugWorldVertex
{
    float x, y, z;
    D3DCOLOR color;
    static constexpr DWORD Fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
};

// A screen-space vertex in pixels (FVF 0x44).
struct DebugScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    static constexpr DWORD Fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
};

// A growable list of vertices and 32-bit indices with Direct3D buffers of its
// own, which grow by a fifth beyond the need and never shrink. Every segment
// or triangle has vertices of its own.
template <class TVertex, D3DPRIMITIVETYPE Primitive>
class SimpleMesh
{
public:
    void Add(const TVertex& vertex)
    {
        vertices.push_back(vertex);
        indices.push_back(static_cast<uint32_t>(vertices.size() - 1));
    }
    // Empties the lists; buffers and capacities stay.
    void Clear()
    {
        vertices.clear();
        indices.clear();
    }
    // Uploads everything and draws it; nothing without vertices or indices.
    void Draw();

    const std::vector<TVertex>& GetVertices() const { return vertices; }
    const std::vector<uint32_t>& GetIndices() const { return indices; }
    uint32_t GetVertexCapacity() const { return vertexCapacity; }
    uint32_t GetIndexCapacity() const { return indexCapacity; }

private:
    std::vector<TVertex> vertices;
    std::vector<uint32_t> indices;
    IDirect3DDevice9* device = nullptr;
    std::shared_ptr<CManagedVertexBuffer> vertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> indexBuffer;
    CStateManager* states = nullptr;
    uint32_t vertexCapacity = 0;
    uint32_t indexCapacity = 0;
};

class CDebugInfo
{
public:
    struct Label3D
    {
        D3DXVECTOR3 position;
        std::string text;
        float color[4];
        float scale;
    };

    struct TimedMessage
    {
        float secondsLeft;
        std::string text;
    };

    // Formatted texts longer than this are cut.
    static constexpr int MaxFormattedLength = 2046;

    // The process-wide overlay, made on first use; never null.
    static CDebugInfo* GetInstance();

    // Loads the overlay's font from the current folder. The process-wide
    // object is GetInstance's; further ones serve tests and tools.
    CDebugInfo();
    ~CDebugInfo();
    CDebugInfo(const CDebugInfo&) = delete;
    CDebugInfo& operator=(const CDebugInfo&) = delete;

    // --- Collecting ---
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float color[4]);
    void AddLine2D(float x1, float y1, float x2, float y2, const float color[4]);
    void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const float color[4]);
    // Immediate: drawn at once on its own; deferred: kept for Draw.
    void AddText(unsigned x, unsigned y, const std::string& text, const float color[4], bool immediate);
    void AddTextAligned(unsigned x, unsigned y, float alignX, float alignY, const std::string& text,
                        const float color[4], bool immediate);
    int GetTextWidth(const std::string& text) const;
    int GetLineHeight() const { return font.GetLineHeight(); }
    void Printf(const char* format, ...) TARNHOLM_PRINTF(2, 3);
    void PrintfTimed(float seconds, const char* format, ...) TARNHOLM_PRINTF(3, 4);
    void AddLabel3D(const D3DXVECTOR3& position, const std::string& text, const float color[4], float scale);
    void AddGraphValue(const std::string& name, float value);
    void DrawGraph(int x, int y, int width, int height, const std::string& name, float scale,
                   const float barColor[4], const float frameColor[4]);
    void SetTextArea(int x, int y, int lineStep);
    // Keeps the text area on the tuning values "Debug.Console.x",
    // "Debug.Console.y" and "Debug.Console.LineHeight" (each truncated):
    // set now, and again whenever the panel changes one of them.
    void BindTextArea(TuningControl& tuning);
    bool HasConsoleLines() const { return !consoleLines.empty(); }
    // One white line of the console at the text area's cursor.
    void PrintLine(const std::string& text);

    // --- Shapes (lines, except AddArrow's triangles) ---
    void AddBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ, const float color[4]);
    void AddBoxCorners(const D3DXVECTOR3 corners[8], const float color[4]);
    void AddOrientedBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& sizes, const D3DXMATRIX& matrix,
                        const float color[4]);
    void AddDiamond(const D3DXVECTOR3& centre, float size, const float color[4]);
    void AddAxisCircle(const D3DXVECTOR3& centre, const D3DXVECTOR3& axis, const float color[4], float radius);
    void AddWireSphere(const D3DXVECTOR3& centre, const float color[4], float radius);
    void AddCircle(const D3DXVECTOR3& point, const D3DXVECTOR3& normal, float hubDistance, const float color[4],
                   float radius);
    void AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float radius, float height, bool spokesToTop,
                     bool spokesToBase, const float color[4], float startAngle);
    void AddGrid(const D3DXVECTOR3& centre, float width, float height, int columns, int rows, const float color[4]);
    void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float color[4]);

    // A world point in screen pixels through the cached view and projection;
    // z is the projected depth (not divided): in front of the camera when > 0.
    D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& point);

    // --- Frame ---
    void Draw();
    void Clear();
    // The line and triangle states of Draw, on their own.
    void SetLineStates();
    // Counts down the timed messages by the frame time and prints those left.
    void UpdateTimedMessages();

    // --- Inspection ---
    const GlyphFont& GetFont() const { return font; }
    const CachedText& GetText() const { return text; }
    const CachedText& GetImmediateText() const { return immediateText; }
    const SimpleMesh<DebugWorldVertex, D3DPT_LINELIST>& GetLines3D() const { return lines3D; }
    const SimpleMesh<DebugScreenVertex, D3DPT_LINELIST>& GetLines2D() const { return lines2D; }
    const SimpleMesh<DebugWorldVertex, D3DPT_TRIANGLELIST>& GetTriangles3D() const { return triangles3D; }
    const std::vector<Label3D>& GetLabels() const { return labels; }
    const std::map<std::string, std::vector<float>>& GetGraphs() const { return graphs; }
    const std::list<std::string>& GetConsoleLines() const { return consoleLines; }
    const std::vector<TimedMessage>& GetTimedMessages() const { return timedMessages; }
    int GetAreaX() const { return areaX; }
    int GetAreaY() const { return areaY; }
    int GetAreaWidth() const { return areaWidth; }
    int GetLineStep() const { return lineStep; }
    int GetCursorY() const { return cursorY; }
    CLocalTimer& GetTimer() { return timer; }

private:
    // Without a font there is nothing to draw text with: texts are skipped.
    bool HasFont() const { return font.HasGlyphs() && font.GetTexture(); }
    // The two vectors perpendicular to a unit axis that span its circles.
    static void PlaneVectors(const D3DXVECTOR3& axis, D3DXVECTOR3* pU, D3DXVECTOR3* pV);

    CStateManager* states;
    IDirect3DDevice9* device = nullptr;
    SimpleMesh<DebugWorldVertex, D3DPT_LINELIST> lines3D;
    SimpleMesh<DebugScreenVertex, D3DPT_LINELIST> lines2D;
    SimpleMesh<DebugWorldVertex, D3DPT_TRIANGLELIST> triangles3D;
    GlyphFont font;
    CachedText text;
    CachedText immediateText;
    CachedText labelText;
    std::vector<Label3D> labels;
    std::map<std::string, std::vector<float>> graphs;
    int32_t areaX = 0;
    int32_t areaY = 0;
    int32_t areaWidth = 0;
    int32_t lineStep = 0;
    int32_t cursorY = 0;
    std::list<std::string> consoleLines;
    std::vector<TimedMessage> timedMessages;
    CLocalTimer timer;
};

// True when any of the eight corners of the cube (centre plus or minus the
// half size on each axis) lies inside the camera's frustum.
bool IsCubeInFrustum(Camera* pCamera, const D3DXVECTOR3& centre, float halfSize);
