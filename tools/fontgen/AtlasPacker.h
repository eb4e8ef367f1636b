#pragma once
// Packs glyph rectangles into one texture in rows ("shelves"), tallest first.
// The result depends only on the sizes and their order, so equal inputs give
// equal atlases.
#include <vector>

struct SAtlasRect
{
	int width = 0, height = 0; // in: size to place (0 x 0 places nothing)
	int x = 0, y = 0;          // out: top-left corner
};

// Places every rectangle inside width x height with `spacing` empty texels
// between rectangles and along the texture's edges. False when they do not fit.
bool PackAtlas(std::vector<SAtlasRect>& rects, int width, int height, int spacing);
