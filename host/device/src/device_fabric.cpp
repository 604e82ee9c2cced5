/*
 * Looks up routing elements and place blocks by grid position in flat arrays, and reports the
 * memory they take. Each tile owns a contiguous run of ids; tiles refer to route layouts by
 * number, and a layout gives the offset of each element group within the run. A failed lookup
 * gives -1.
 */
#include "host/device/h/device_fabric.h"

const DEVICE_ELEMENT_GROUP* DEVICE_TILE_LAYOUT::find(DEV_ELEMENT_ENUM element, int n) const
{
    for (const auto& group : groups)
        if (group.element == element && group.n == n)
            return &group;
    return nullptr;
}

int64_t DEVICE_FABRIC::find_route_element(DEV_ELEMENT_ENUM element, int x, int y, int n, int index) const
{
    if (!in_grid(x, y) || index < 0)
        return -1;
    size_t tile = tile_of(x, y);
    const DEVICE_ELEMENT_GROUP* group = route_layouts[tile_route_layout[tile]].find(element, n);
    if (!group || static_cast<uint32_t>(index) >= group->count)
        return -1;
    // If the tile's ids start at 1000 and the group's offset is 20, index 3 is element 1023.
    return tile_first_route[tile] + group->offset + static_cast<uint32_t>(index);
}

int64_t DEVICE_FABRIC::find_place_block(DEV_ELEMENT_ENUM element, int x, int y, int z) const
{
    if (!in_grid(x, y))
        return -1;
    size_t tile = tile_of(x, y);
    // A tile's blocks end where the next tile's begin, so tile_first_place needs one entry more
    // than there are tiles.
    for (uint32_t b = tile_first_place[tile]; b < tile_first_place[tile + 1]; ++b)
        if (place_element[b] == element && place_z[b] == z)
            return b;
    return -1;
}

// Matches on z alone and passes over LAB blocks, so a LAB with the same z is not returned.
int64_t DEVICE_FABRIC::find_place_block_at(int x, int y, int z) const
{
    if (!in_grid(x, y))
        return -1;
    size_t tile = tile_of(x, y);
    for (uint32_t b = tile_first_place[tile]; b < tile_first_place[tile + 1]; ++b)
        if (place_element[b] != DEV_ELEMENT_LAB && place_z[b] == z)
            return b;
    return -1;
}

size_t DEVICE_FABRIC::memory_bytes() const
{
    // Counts reserved capacity, not just the elements in use. The operand of sizeof is not
    // evaluated, so v[0] is fine on an empty array.
    auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    size_t total = bytes(route_element) + bytes(route_x) + bytes(route_y) + bytes(route_index) + bytes(route_n) +
                   bytes(route_length) + bytes(route_direction) + bytes(route_flags) + bytes(fanout_begin) +
                   bytes(fanout_target) + bytes(fanin_begin) + bytes(fanin_source) + bytes(tile_route_layout) +
                   bytes(tile_first_route) + bytes(place_element) + bytes(place_x) + bytes(place_y) + bytes(place_z) +
                   bytes(place_is_lab_kelo) + bytes(tile_first_place);
    for (const auto& layout : route_layouts)
        total += bytes(layout.groups);
    return total;
}
