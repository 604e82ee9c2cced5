#pragma once

#include <cstdint>
#include <tuple>

#include "fitter/tarvon/h/tarvon_device_graph.h"

namespace TARVON {

// What a search asks of one node, in 16 bytes. Coordinates, sub-location, index and length fit 16
// bits on every device the generator builds; construction checks it.
struct FLAT_NODE {
    static constexpr std::uint8_t IS_KELO = 1;
    // A LAB line or another LAB-local element, or an ALM-input LAB_RE: the node reaches a sink only from inside
    // the sink's fan-in cone.
    static constexpr std::uint8_t IS_LAB_LOCAL = 2;

    std::uint16_t element;      // device element enum; 0 for a virtual node
    std::uint8_t kind;          // 1 none, 2..5 wire direction, 6 ALM-output LAB_RE, 7 LEIM / ALM-input LAB_RE, 8 other
    std::int8_t subgraph;       // SUBGRAPH_CLASS
    std::uint8_t virtual_type;  // VIRTUAL_NODE_TYPE; UNDEFINED (70) for non-LAB_RE physical nodes
    std::uint8_t flags;         // IS_KELO, IS_LAB_LOCAL
    std::int16_t x;             // driver tile
    std::int16_t y;
    std::int16_t n;      // sub-location; ALM index of a virtual node
    std::int16_t index;  // index within the location; LAB index of a LAB_RE
    std::int16_t length;

    bool is_kelo() const { return (flags & IS_KELO) != 0; }
    bool is_lab_local() const { return (flags & IS_LAB_LOCAL) != 0; }
    // The wire's direction from its kind; NONE for a node that is no wire.
    WIRE_DIRECTION direction() const
    {
        if (kind >= static_cast<std::uint8_t>(WIRE_DIRECTION::LEFT) &&
            kind <= static_cast<std::uint8_t>(WIRE_DIRECTION::UP))
            return static_cast<WIRE_DIRECTION>(kind);
        return WIRE_DIRECTION::NONE;
    }

    auto tie() const { return std::tie(element, kind, subgraph, virtual_type, flags, x, y, n, index, length); }
    auto tie() { return std::tie(element, kind, subgraph, virtual_type, flags, x, y, n, index, length); }
};
static_assert(sizeof(FLAT_NODE) == 16);

}  // namespace TARVON
