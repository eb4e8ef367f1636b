#include "AtlasPacker.h"

#include <algorithm>
#include <numeric>

bool PackAtlas(std::vector<SAtlasRect>& rects, int width, int height, int spacing)
{
	std::vector<size_t> order(rects.size());
	std::iota(order.begin(), order.end(), 0);
	// Tallest first keeps each shelf's wasted strip small; the stable sort and
	// the index as the last key keep the placement reproducible.
	std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
		if (rects[a].height != rects[b].height)
			return rects[a].height > rects[b].height;
		return rects[a].width > rects[b].width;
	});

	int penX = spacing, shelfY = spacing, shelfHeight = 0;
	for (size_t i : order)
	{
		SAtlasRect& r = rects[i];
		if (r.width <= 0 || r.height <= 0)
		{
			r.x = r.y = 0;
			continue;
		}
		if (penX + r.width + spacing > width)
		{
			shelfY += shelfHeight + spacing;
			penX = spacing;
			shelfHeight = 0;
		}
		if (penX + r.width + spacing > width || shelfY + r.height + spacing > height)
			return false;
		r.x = penX;
		r.y = shelfY;
		penX += r.width + spacing;
		shelfHeight = std::max(shelfHeight, r.height);
	}
	return true;
}
