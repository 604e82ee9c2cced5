#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/device/h/dev_constants.h"

// The generated fabric of one device, as structure of arrays: route elements (records, kelo flags,
// fanouts and fanins in CSR form) and place blocks. Ids are dense and follow the generation order
// (tiles in x then y order; inside a tile the tile layout's groups in order). Immutable once built:
// every query is const and safe for concurrent readers.

// A run of elements of one enum and sub-location inside a tile, with consecutive indexes 0..count-1.
struct DEVICE_ELEMENT_GROUP
{
    DEV_ELEMENT_ENUM element = 0;
    uint8_t n = 0;
    uint32_t offset = 0; // first element, relative to the tile's first element
    uint32_t count = 0;
};

// Which groups a tile holds; tiles of the same kind share one layout.
struct DEVICE_TILE_LAYOUT
{
    std::vector<DEVICE_ELEMENT_GROUP> groups;
    uint32_t size = 0;

    // The group of (element, n), or null.
    const DEVICE_ELEMENT_GROUP* find(DEV_ELEMENT_ENUM element, int n) const;
};

// Bits of DEVICE_FABRIC::route_flags.
enum DEVICE_ROUTE_FLAG : uint8_t
{
    DEVICE_ROUTE_FLAG_KELO = 1,         // a routing kelo site
    DEVICE_ROUTE_FLAG_KELO_FLAVOUR = 2, // the site's flavour flag
};

struct DEVICE_FABRIC
{
    int nx = 0;
    int ny = 0;
    DEV_FAMILY_ENUM base_family = DEV_FAMILY_INVALID;

    // ---- route elements, one entry per element ----
    std::vector<uint16_t> route_element;
    std::vector<uint16_t> route_x;
    std::vector<uint16_t> route_y;
    std::vector<uint16_t> route_index;
    std::vector<uint8_t> route_n;
    std::vector<uint8_t> route_length;
    std::vector<uint8_t> route_direction; // DEV_DIRECTION
    std::vector<uint8_t> route_flags;     // DEVICE_ROUTE_FLAG bits

    std::vector<uint32_t> fanout_begin; // size + 1 entries
    std::vector<uint32_t> fanout_target;
    std::vector<uint32_t> fanin_begin; // size + 1 entries
    std::vector<uint32_t> fanin_source;

    std::vector<DEVICE_TILE_LAYOUT> route_layouts;
    std::vector<uint8_t> tile_route_layout; // per tile (x * ny + y)
    std::vector<uint32_t> tile_first_route; // per tile, plus one end entry

    // ---- place blocks, one entry per block; the index is the placement gid ----
    std::vector<uint16_t> place_element;
    std::vector<uint16_t> place_x;
    std::vector<uint16_t> place_y;
    std::vector<uint16_t> place_z;
    std::vector<uint8_t> place_is_lab_kelo;
    std::vector<uint32_t> tile_first_place; // per tile, plus one end entry

    uint32_t num_route_elements() const { return static_cast<uint32_t>(route_element.size()); }
    uint32_t num_place_blocks() const { return static_cast<uint32_t>(place_element.size()); }
    size_t tile_of(int x, int y) const { return static_cast<size_t>(x) * static_cast<size_t>(ny) + y; }
    bool in_grid(int x, int y) const { return x >= 0 && y >= 0 && x < nx && y < ny; }

    std::span<const uint32_t> fanouts(uint32_t element) const
    {
        return {fanout_target.data() + fanout_begin[element], fanout_begin[element + 1] - fanout_begin[element]};
    }
    std::span<const uint32_t> fanins(uint32_t element) const
    {
        return {fanin_source.data() + fanin_begin[element], fanin_begin[element + 1] - fanin_begin[element]};
    }

    // Route-element index of (element, x, y, n, index), or -1.
    int64_t find_route_element(DEV_ELEMENT_ENUM element, int x, int y, int n, int index) const;

    // Place block of (element, x, y, z), or -1.
    int64_t find_place_block(DEV_ELEMENT_ENUM element, int x, int y, int z) const;

    // Place block at (x, y, z) among the cell, register and LAB-kelo sites (not the LAB block
    // itself), or -1.
    int64_t find_place_block_at(int x, int y, int z) const;

    // Bytes held by the arrays (capacity), for the build benchmark.
    size_t memory_bytes() const;
};
