#pragma once

#include <algorithm>
#include <utility>

#include "host/device/h/dev_constants.h"

// Tile a routing element is driven from, given the low end (x, y) of its span and its length in tiles:
// the far end of a LEFT or DOWN wire, the tile before a RIGHT or UP wire, (x, y) itself without direction.
inline std::pair<int, int> dygr_driver_tile(int x, int y, int length, DEV_DIRECTION direction, int nx, int ny)
{
    const int tiles = std::max(length, 1);
    switch (direction)
    {
    case DEV_DIRECTION_LEFT: return {std::min(x + tiles - 1, nx - 1), y};
    case DEV_DIRECTION_RIGHT: return {std::max(x - 1, 0), y};
    case DEV_DIRECTION_UP: return {x, std::max(y - 1, 0)};
    case DEV_DIRECTION_DOWN: return {x, std::min(y + tiles, ny - 1)};
    default: return {x, y};
    }
}
