// Tile grid of an alignment: full tiles of at most 1024 x 1024, one more across or down when the rest is
// wider than 256, the grid moved to the bottom edge and centred across.
#include <algorithm>

#include "reglib/reglib.h"

int32_t make_tile_grid(int32_t width, int32_t height, TileGrid* g) {
    *g = TileGrid{};
    if (width < 1 || height < 1) return 0;
    g->tileW = std::min(width, 1024);
    g->tileH = std::min(height, 1024);
    g->nx = width / g->tileW;
    g->ny = height / g->tileH;
    g->tilesX = g->nx + (width - g->nx * g->tileW > 256 ? 1 : 0);
    g->tilesY = g->ny + (height - g->ny * g->tileH > 256 ? 1 : 0);
    const int32_t last = g->count() - 1;
    const int32_t restY = height - g->tileH - g->originY(last);
    if (restY >= 1) g->offsetY = restY;
    const int32_t restX = width - g->tileW - g->originX(last);
    if (restX >= 16) g->offsetX = restX / 2;
    return g->count();
}
