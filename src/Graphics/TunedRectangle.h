// A render target shown on screen where the tuning tree says: a debugging aid
// for looking at intermediate textures while tuning.
#pragma once

#include <string>

class CRenderToTexture;
class TuningControl;

// When "<prefix>Enable" is not 0, draws the source's texture into the
// rectangle ("X", "Y") - ("X" + "Width", "Y" + "Height") with "Alpha",
// blended SRCALPHA / INVSRCALPHA. Missing values start as 200, 10, 300, 300
// and 255. A "." goes between prefix and name unless the prefix ends in one.
void DrawTunedRectangle(CRenderToTexture& source, TuningControl& tuning, const std::string& prefix);
