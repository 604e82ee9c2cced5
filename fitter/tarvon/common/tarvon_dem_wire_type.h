#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

// A routing wire type of the delay-model data file: direction code and length in tiles.
struct DEM_WIRE_TYPE_KEY {
    std::int32_t direction = 0;
    std::int32_t length = 0;

    friend bool operator==(const DEM_WIRE_TYPE_KEY&, const DEM_WIRE_TYPE_KEY&) = default;
};

struct DEM_WIRE_TYPE_KEY_OPS {
    static std::uint32_t hash(const DEM_WIRE_TYPE_KEY& key) noexcept
    {
        return (7u * static_cast<std::uint32_t>(key.direction) + static_cast<std::uint32_t>(key.length)) * 37u;
    }
    static bool equal(const DEM_WIRE_TYPE_KEY& a, const DEM_WIRE_TYPE_KEY& b) noexcept { return a == b; }
};

// Average delays of one wire type.
struct DEM_WIRE_TYPE {
    std::int32_t direction = 0;
    std::int32_t length = 0;
    bool is_long = false;
    MINMAX_DELAY driver_delay;       // driving onto a wire of this type
    MINMAX_DELAY full_length_delay;  // the whole wire, driver included
};

template <class ENTRY>
using DEM_WIRE_TYPE_TABLE = KTL::DENSE_HASH<DEM_WIRE_TYPE_KEY, ENTRY, DEM_WIRE_TYPE_KEY_OPS>;

}  // namespace TARVON
