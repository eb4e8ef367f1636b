/*
 * Reads a rectangle and an opacity from tuning values named after a prefix and draws a render
 * target's texture there. It does nothing while the enable value is 0.
 */
#include "Graphics/TunedRectangle.h"

#include "Graphics/DXUtil.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/StateManager.h"
#include "Utils/TuningControl.h"

namespace
{
// Tuning values are typed in by hand: keep them where a pixel position can be.
LONG Pixel(float value)
{
    // NaN is the only value that compares unequal to itself, so it maps to 0. Values beyond a
    // million either way are pinned before the cast, so 3.0e9 gives 1000000.
    return value != value ? 0 : value < -1.0e6f ? -1000000 : value > 1.0e6f ? 1000000 : static_cast<LONG>(value);
}
}  // namespace

void DrawTunedRectangle(CRenderToTexture& source, TuningControl& tuning, const std::string& prefix)
{
    // An empty prefix stays empty, so the names are looked up bare. "A" becomes "A.", and "A." is
    // kept as it is.
    const std::string base = prefix.empty() || prefix.back() == '.' ? prefix : prefix + ".";
    if (*tuning.GetValue(base + "Enable", 0.0f) == 0.0f)
        return;
    const float x = *tuning.GetValue(base + "X", 200.0f);
    const float y = *tuning.GetValue(base + "Y", 10.0f);
    const float width = *tuning.GetValue(base + "Width", 300.0f);
    const float height = *tuning.GetValue(base + "Height", 300.0f);
    const float alpha = *tuning.GetValue(base + "Alpha", 255.0f);

    RECT rect;
    rect.left = Pixel(x);
    rect.top = Pixel(y);
    rect.right = Pixel(x + width);
    rect.bottom = Pixel(y + height);
    // NaN and values of 0 or less give 0, 128.7 truncates to 128, and 300 is capped at 255.
    const DWORD level = !(alpha > 0.0f) ? 0 : alpha >= 255.0f ? 255 : static_cast<DWORD>(alpha);
    DXUtil::DrawTexturedRectAlpha(CStateManager::Instance()->GetDevice(), rect, source.GetTexture(), level, 0, true,
                          0xFFFFFFFF);
}
