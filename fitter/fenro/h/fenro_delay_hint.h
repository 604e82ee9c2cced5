#pragma once
// What an interconnect delay estimate is asked about, and the four delays it answers, in the order the
// timing database stores an edge's delays.

#include <cstdint>

class CDB_ATOM_ITERM;

struct FENRO_4_DELAYS
{
    std::int32_t max_rise = 0;
    std::int32_t min_rise = 0;
    std::int32_t max_fall = 0;
    std::int32_t min_fall = 0;

    friend bool operator==(const FENRO_4_DELAYS&, const FENRO_4_DELAYS&) = default;
};

struct FENRO_DELAY_HINT
{
    // Grid coordinates of the driver and of the sink; -1 = not given.
    std::int32_t x1 = -1;
    std::int32_t y1 = -1;
    std::int32_t x2 = -1;
    std::int32_t y2 = -1;
    // LAB of the driver's and of the sink's location; a known LAB replaces the coordinates by its position.
    std::int32_t src_lab = -1;
    std::int32_t dst_lab = -1;
    // ALE of the driver and of the sink within its LAB.
    std::int32_t src_ale = -1;
    std::int32_t dst_ale = -1;
    // The sink; required.
    const CDB_ATOM_ITERM* iterm = nullptr;
    // Do not consult the current packing of the sink's register with its driving LUT.
    bool ignore_packing = false;
};
