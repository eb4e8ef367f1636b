// The debugging view of a scene node that carries geometry: tools ask it for
// its name, size and position, whether it lies under a pixel and whether it
// is visible, without knowing its class. Geometry objects take it as their
// second base; every instance is registered with the one
// CObjectInformationManager for its whole life.
//
// The manager keeps the registry in order of registration and a selected
// object (the controlled camera orbits it), picks objects at a pixel through
// the camera it was given, and prints the selection's details on the debug
// overlay. Window thread only.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Graphics/CachedText.h"
#include "Graphics/GlyphFont.h"

class Camera;
class GeomObject;

class CObjectInformation
{
public:
    // Registers with the manager (a copy is a new instance and registers too).
    CObjectInformation();
    CObjectInformation(const CObjectInformation&);
    CObjectInformation& operator=(const CObjectInformation&) { return *this; }
    // Unregisters, unless the manager is already gone at exit.
    virtual ~CObjectInformation();

    virtual const std::string& GetName() const = 0;
    virtual uint32_t GetVertexCount() const = 0;
    virtual uint32_t GetFaceCount() const = 0;
    virtual D3DXVECTOR3 GetPosition() const = 0;
    // True when the ray of the manager's camera through the pixel meets the
    // object in front of the camera; the distance of the nearest such hit
    // goes to pDistance when given.
    virtual bool PickAt(unsigned x, unsigned y, float* pDistance) = 0;
    virtual bool IsVisible() const = 0;

    // Objects that are not pickable are passed over by picks.
    bool m_Pickable = true;
};

class CObjectInformationManager
{
public:
    // The six debug-drawing bits a selected object shows.
    static const uint32_t SelectionDebugBits = 0x3F;
    static const int PickEvent = 0;
    static const int ToggleVisibilityEvent = 1;

    // Made on first use with the font "NewFont.fnt" from the current folder
    // (none, silently, when it is missing); deleted at program exit.
    static CObjectInformationManager* GetInstance();
    // The manager, or null before the first use and after exit.
    static CObjectInformationManager* GetExisting() { return s_pInstance; }

    void Register(CObjectInformation* pObject);
    // Removes the first entry of the object. The selection does not outlive
    // its object, and the pick cycle starts again.
    void Unregister(CObjectInformation* pObject);
    const std::vector<CObjectInformation*>& GetObjects() const { return m_Objects; }

    GeomObject* GetSelected() const { return m_pSelected; }
    // Moves the six debug bits from the old selection to the new one.
    void SetSelected(GeomObject* pObject);
    // The camera picks are made through (a null camera is ignored); its
    // matrices are copied now.
    void SetCamera(Camera* pCamera);
    Camera* GetCamera() const { return m_pCamera; }
    // A camera that goes is forgotten.
    void ForgetCamera(const Camera* pCamera);
    // The ray through a pixel of the viewport from the camera's eye, in
    // world space (direction of unit length); false without a camera or a
    // device to give the viewport.
    bool GetPickRay(unsigned x, unsigned y, D3DXVECTOR3* pOrigin, D3DXVECTOR3* pDirection) const;

    void ReloadFont();
    // Event 0 picks at the pixel: the nearest hit first, the next farther
    // one on each further pick at the same pixel; a pick of the selected
    // object alone deselects it. Event 1 turns the selection's visibility
    // round, with its geometry children.
    void HandlePick(int event, int x, int y);
    // The selection's details, a line each, on the debug overlay.
    void PrintInfo();

    int GetPickIndex() const { return m_PickIndex; }
    const GlyphFont& GetFont() const { return m_Font; }

private:
    CObjectInformationManager();
    ~CObjectInformationManager() = default;
    CObjectInformationManager(const CObjectInformationManager&) = delete;
    CObjectInformationManager& operator=(const CObjectInformationManager&) = delete;
    friend struct CObjectInformationManagerRelease;

    GlyphFont m_Font;
    CachedText m_Text;
    Camera* m_pCamera = nullptr;
    std::vector<CObjectInformation*> m_Objects;
    int m_PickIndex = -1;
    D3DXMATRIX m_CameraView;
    D3DXMATRIX m_CameraProjection;
    int m_LastPickX = 0;
    int m_LastPickY = 0;
    GeomObject* m_pSelected = nullptr;

    static CObjectInformationManager* s_pInstance;
};

// The words of a vertex format code: "S: POSITION NORMAL TEXCOORD0(2) ...".
std::string DescribeVertexFormat(DWORD fvf, bool tangents, bool separateBlendStream);
