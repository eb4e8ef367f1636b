// Where the tuning panel draws in the running program: its texts go into the
// frame's text batch (drawn later in the frame) and its boxes are filled at
// once as screen rectangles, so the boxes lie behind the texts.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <string>

#include "Graphics/CachedText.h"
#include "Graphics/Font.h"
#include "Graphics/GlyphFont.h"
#include "Utils/TuningControl.h"

class CTuningPanelCanvas : public TuningControl::IPanelCanvas
{
public:
    // A null device is the render-state cache's.
    explicit CTuningPanelCanvas(CachedText& batch, IDirect3DDevice9* pDevice = nullptr)
        : m_Batch(batch), m_pDevice(pDevice)
    {
    }

    int AddText(const std::string& text, float x, float y, const float color[4], float scale) override
    {
        return m_Batch.AddText(text, x, y, color, scale);
    }
    void DrawRect(int left, int top, int right, int bottom, const float color[4]) override
    {
        Font::DrawRect(m_pDevice, left, top, right, bottom, color);
    }
    int GetLineHeight() const override
    {
        const GlyphFont* pFont = m_Batch.GetFont();
        return pFont ? pFont->GetLineHeight() : 0;
    }

private:
    CachedText& m_Batch;
    IDirect3DDevice9* m_pDevice;
};
