// The tuning panel drawn on the test device with the program's font: its
// texts land in the text batch and its boxes are filled behind them.
#include <windows.h>

#include <string>

#include "FontTestSupport.h"
#include "Graphics/CachedText.h"
#include "Graphics/GlyphFont.h"
#include "Graphics/TuningPanelCanvas.h"
#include "Utils/TuningControl.h"

using FontTest::TInk;

namespace
{
const D3DCOLOR Background = 0x00507050;

class TuningPanelCanvasTest : public CGraphicsTest
{
};
}  // namespace

TEST_F(TuningPanelCanvasTest, ThePanelOfTheBuiltInTreeIsDrawnAroundTheSelectedLine)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromResource());
    GlyphFont font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    CachedText batch;
    batch.SetFont(&font);

    TuningControl::CPanelSettings settings = tuning.ReadPanelSettings("Tuning");
    // The small test screen: a smaller font and the selected line higher up.
    settings.m_FontScale = 0.3f;
    settings.m_PosY = 120.0f;
    CTuningPanelCanvas canvas(batch);
    EXPECT_EQ(canvas.GetLineHeight(), font.GetLineHeight());

    const CD3DTestDevice::TPixels pixels = [&] {
        CD3DTestDevice::TPixels p;
        EXPECT_TRUE(FontTest::DrawFrame(m_pDevice, Background, [&] {
            tuning.DrawPanel(canvas, settings);
            batch.Draw();
        }, &p));
        return p;
    }();
    FontTest::SaveScreenshot(m_pRealDevice, "tuning-panel-small");

    // The selected line (ControlledCamera.Enable) sits at the position.
    ASSERT_EQ(tuning.GetCurPath(), "ControlledCamera.Enable");
    bool selectedAtPosition = false;
    for (const CachedText::TextEntry& entry : batch.GetEntries())
        selectedAtPosition |= entry.text == "Enable" && entry.y == settings.m_PosY + 0.5f;
    EXPECT_TRUE(selectedAtPosition);

    // Boxes of the background colour (black) lie behind the texts, which
    // are drawn over them.
    const int lineHeight = static_cast<int>(font.GetLineHeight() * settings.m_FontScale);
    const int top = static_cast<int>(settings.m_PosY) - static_cast<int>(settings.m_BackgroundDisplY);
    const TInk onBox = FontTest::FindInkIn(pixels, 0, static_cast<int>(settings.m_PosX), top, 256,
                                           static_cast<int>(settings.m_PosY) + lineHeight);
    EXPECT_GT(onBox.count, 0) << "text on the selected line's box";
    // The selected leaf stands at depth 2; its box reaches left of it.
    const int leafX = static_cast<int>(settings.m_PosX) + 2 * settings.m_TabShift;
    EXPECT_EQ(pixels.At(static_cast<UINT>(leafX - 1), static_cast<UINT>(settings.m_PosY) + 2), 0u);
    // Nothing is drawn beyond the shown lines below the selection.
    const float step = static_cast<float>(font.GetLineHeight()) * settings.m_FontScale;
    const int lastShown = static_cast<int>(settings.m_PosY + (settings.m_ShowedLines + 1) * step +
                                           settings.m_BackgroundDisplY);
    EXPECT_EQ(FontTest::FindInkIn(pixels, Background, 0, lastShown + 1, 256, 256).count, 0);
    EXPECT_EQ(m_pCache->GetFrameDepth(), 0u);
    ExpectCacheMatchesDevice();
}
