// A mouse-driven rotation and translation controller for looking at a model:
// left drag turns it (the mouse point carried over a sphere in front of the
// window), right drag moves it across the screen, middle drag towards or
// away from the viewer. Feed it the window's mouse messages.
#pragma once

#include <windows.h>

#include <d3dx9.h>

class ArcBall
{
public:
    ArcBall();

    // Back to no rotation and no translation.
    void Reset();
    // The window's client size and the sphere's radius (1: it touches the
    // nearer pair of edges).
    void SetWindow(int width, int height, float radius = 0.9f);
    // How far a drag across the whole window moves (halved: right drag moves
    // by twice the drag).
    void SetTranslationRadius(float radius) { m_fTranslationRadius = radius; }

    // WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN and
    // WM_MBUTTONDOWN; true when the message was one of these.
    bool HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    const D3DXMATRIX* GetRotationMatrix();
    const D3DXMATRIX* GetTranslationMatrix() const { return &m_Translation; }
    const D3DXQUATERNION& GetRotation() const { return m_Now; }
    bool IsDragging() const { return m_bDrag; }

private:
    D3DXVECTOR3 ScreenToSphere(int x, int y) const;

    int m_nWidth = 1;
    int m_nHeight = 1;
    float m_fRadius = 0.9f;
    float m_fTranslationRadius = 1.0f;
    D3DXQUATERNION m_Down;
    D3DXQUATERNION m_Now;
    D3DXVECTOR3 m_DragStart;
    bool m_bDrag = false;
    int m_nLastX = 0;
    int m_nLastY = 0;
    D3DXMATRIX m_Rotation;
    D3DXMATRIX m_Translation;
};
