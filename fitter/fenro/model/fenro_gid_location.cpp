/*
 * Turns a gid into die coordinates: non-negative gids are looked up among the placement blocks and
 * negative ones among the routing elements, while -1 or a gid that finds nothing gives a
 * default-constructed location.
 */
#include "fitter/fenro/h/fenro_gid_location.h"

#include "host/dygr/h/dygr_die_info.h"

FENRO_GID_LOCATION fenro_place_block_location(const DYGR_PLACE_INFO& place, int gid)
{
    const DYGR_PLACE_BLOCK* block = gid >= 0 ? place.get_place_block(gid) : nullptr;
    if (block == nullptr)
        return {};
    return {block->get_x(), block->get_y(), block->get_z(), -1};
}

FENRO_GID_LOCATION fenro_gid_location(const DYGR_DIE_INFO& die, int gid)
{
    if (gid == -1)
        return {};
    if (gid >= 0)
        return fenro_place_block_location(*die.get_place_info(), gid);
    const DYGR_ROUTE_ELEMENT* element = die.get_route_info()->get_route_element(gid);
    if (element == nullptr)
        return {};
    return {element->get_x(), element->get_y(), element->get_z(), element->get_index()};
}
