// The overlay renderer with the capabilities Wine's DirectDraw does not
// report (overlay, overlay stretch, destination colour key); everything else
// is Wine's real DirectDraw.
#pragma once

#include "D3DApplication/RenderToDesktop.h"

class CCapableOverlay : public OverlayRenderer
{
protected:
    HRESULT GetOverlayCaps(DDCAPS* pCaps) override
    {
        const HRESULT hr = OverlayRenderer::GetOverlayCaps(pCaps);
        pCaps->dwCaps |= DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH;
        pCaps->dwCKeyCaps |= DDCKEYCAPS_DESTOVERLAY;
        return hr;
    }
};
