#pragma once

#include <cstdint>
#include <tuple>

namespace TARVON {

// What a search asks of one node, in 16 bytes. Coordinates, sub-location, index and length fit 16
// bits on every device the generator builds; construction checks it.
struct FLAT_NODE {
    std::uint16_t element;      // device element enum; 0 for a virtual node
    std::uint8_t kind;          // 1 none, 2..5 wire direction, 6 ALM-output LAB_RE, 7 LEIM / ALM-input LAB_RE, 8 other
    std::int8_t subgraph;       // SUBGRAPH_CLASS
    std::uint8_t virtual_type;  // VIRTUAL_NODE_TYPE; UNDEFINED (70) for non-LAB_RE physical nodes
    std::uint8_t is_kelo;
    std::int16_t x;  // driver tile
    std::int16_t y;
    std::int16_t n;      // sub-location; ALM index of a virtual node
    std::int16_t index;  // index within the location; LAB index of a LAB_RE
    std::int16_t length;

    auto tie() const { return std::tie(element, kind, subgraph, virtual_type, is_kelo, x, y, n, index, length); }
    auto tie() { return std::tie(element, kind, subgraph, virtual_type, is_kelo, x, y, n, index, length); }
};
static_assert(sizeof(FLAT_NODE) == 16);

}  // namespace TARVON
