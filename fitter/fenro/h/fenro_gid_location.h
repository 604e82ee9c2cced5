#pragma once
// Device coordinates of a location id (gid): a placement block (gid >= 0) has x, y and z; a routing
// element (gid < -1) also has its index; -1 is no location.

#include <cstdint>

class DYGR_DIE_INFO;
class DYGR_PLACE_INFO;

struct FENRO_GID_LOCATION
{
    std::int32_t x = -1;
    std::int32_t y = -1;
    std::int32_t z = -1;
    std::int32_t index = -1;

    friend bool operator==(const FENRO_GID_LOCATION&, const FENRO_GID_LOCATION&) = default;
};

// Any gid; a gid that names nothing on the die gives four -1.
FENRO_GID_LOCATION fenro_gid_location(const DYGR_DIE_INFO& die, int gid);
// Placement gids only: any negative or unknown gid gives four -1; a block's index is -1.
FENRO_GID_LOCATION fenro_place_block_location(const DYGR_PLACE_INFO& place, int gid);
