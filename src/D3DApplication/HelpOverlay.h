// The hot-key help laid over the picture (F1): one on-screen message per key
// text and per description, line after line 0.1 s apart, the later lines
// leaving earlier. A second F1 while every line is fully shown moves them
// all to their fade-out; after 7 s the list is shown anew.
// Window thread only.
#pragma once

#include <windows.h>

#include <vector>

#include "D3DApplication/OnScreenMessages.h"

struct HotKey;

class CHelpOverlay
{
public:
    // Where and how the lines go: positions in the 1024 x 768 design space
    // scaled by the device layer's 2D factors.
    struct Layout
    {
        float scaleX, scaleY;
        int helpTop;
        float lineScale;
        float textScale;
        D3DCOLOR colour;    // alpha ignored: the lines are opaque
    };

    static constexpr float ShownSeconds = 7.0f;
    static constexpr float LineDelay = 0.1f;
    static constexpr float LineShortening = 0.25f;

    // The process-wide overlay, on the global timer.
    static CHelpOverlay& GetInstance();
    // An overlay of its own on the given clock (tests).
    explicit CHelpOverlay(CTimer* pClock);

    void Show(const std::vector<HotKey>& hotKeys, const Layout& layout, COnScreenMessages& messages);

    bool m_bFirstShow;
    float m_fLastDelay;
    float m_fLastDuration;
    CLocalTimer m_Timer;
};
