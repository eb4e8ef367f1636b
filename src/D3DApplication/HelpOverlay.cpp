/*
 * Lays out the hot-key list as timed on-screen messages and keeps its own timer, which counts from
 * the last full show. Show decides from that timer either to queue the whole list again (on the
 * first call, or once 7 s have passed) or to shift the lines already shown to their fade-out.
 * m_fLastDelay and m_fLastDuration carry the last line's timing from one call to the next.
 */
#include "D3DApplication/HelpOverlay.h"

#include "D3DApplication/ScreensaverApp.h"

namespace
{
const float KeyX = 37.0f;
const float TopOffset = 100.0f;
const float DescriptionIndent = 20.0f;
const float LineStep = 15.0f;
}  // namespace

CHelpOverlay& CHelpOverlay::GetInstance()
{
    static CHelpOverlay s_Instance(GetGlobalTimer());
    return s_Instance;
}

CHelpOverlay::CHelpOverlay(CTimer* pClock)
    : m_bFirstShow(true), m_fLastDelay(0.0f), m_fLastDuration(ShownSeconds), m_Timer(1.0f, 0.0f, pClock)
{
}

void CHelpOverlay::Show(const std::vector<HotKey>& hotKeys, const Layout& layout, COnScreenMessages& messages)
{
    if (m_bFirstShow || m_Timer.GetTime() > ShownSeconds)
    {
        m_bFirstShow = false;
        // The description column starts 20 design units to the right of the key column, both
        // scaled horizontally.
        const int keyX = static_cast<int>(KeyX * layout.scaleX);
        const int descriptionX = static_cast<int>(keyX + DescriptionIndent * layout.scaleX);
        int rowY = static_cast<int>((layout.helpTop + TopOffset) * layout.scaleY);
        // The row step grows with the line scale as well as the vertical scale.
        const int rowStep = static_cast<int>(LineStep * layout.scaleY + 2.0f * layout.lineScale);

        COnScreenMessages::Request request;
        // Red is taken from bits 16–23, green from 8–15 and blue from 0–7.
        request.colour[0] = ((layout.colour >> 16) & 0xFF) / 255.0f;
        request.colour[1] = ((layout.colour >> 8) & 0xFF) / 255.0f;
        request.colour[2] = (layout.colour & 0xFF) / 255.0f;
        request.colour[3] = 1.0f;
        request.scale = layout.textScale;
        request.delay = 0.0f;
        request.duration = ShownSeconds;
        for (const HotKey& key : hotKeys)
        {
            // Keys missing either text take no row and no delay.
            if (key.keyText.empty() || key.description.empty())
                continue;
            request.y = static_cast<float>(rowY);
            request.text = key.keyText;
            request.x = static_cast<float>(keyX);
            messages.Add(request);
            request.text = key.description;
            request.x = static_cast<float>(descriptionX);
            messages.Add(request);
            rowY += rowStep;
            // Each row starts 0.1 s later and lasts 0.25 s less. The third shown row has delay 0.2
            // and duration 6.5, so later rows end earlier.
            request.delay += LineDelay;
            request.duration -= LineShortening;
        }
        m_fLastDelay = request.delay;
        m_fLastDuration = request.duration;
        m_Timer.SetTime(0.0f);
        return;
    }

    // Shown less than 7 s ago: while every line is fully shown, all of them
    // jump to the start of their fade-out.
    const float t = static_cast<float>(m_Timer.GetTime());
    if (t > messages.fadeIn + m_fLastDelay && t < m_fLastDuration + m_fLastDelay - messages.fadeOut)
    {
        // With fadeIn 0.5, fadeOut 0.5, last delay 0.3, last duration 6.0 and t 2: the shift is
        // 6.0 − (2 − 0.8) − 0.5 = 4.3. Every message start moves 4.3 s earlier and the timer goes
        // to 6.3, so the next Show after the fade-out rebuilds the list.
        const float shift = m_fLastDuration - (t - (messages.fadeIn + m_fLastDelay)) - messages.fadeOut;
        for (OnScreenMessage& message : messages.messages)
            message.start -= shift;
        m_Timer.SetTime(t + shift);
    }
}
