/*
 * Finds the tile that drives a routing element by handing the element's start, length and
 * direction, with the grid size, to dygr_driver_tile.
 */
#include "host/place/h/cut_dev_driver_location_util.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_driver_tile.h"
#include "host/dygr/h/dygr_route.h"

CUT_DEV_DRIVER_LOCATION_UTIL::CUT_DEV_DRIVER_LOCATION_UTIL()
{
    // The device is looked up only here, so an object built without one answers (-1, -1) for good,
    // and one must be made anew after the device changes.
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    DEV_DIE_INFO* die = device ? device->get_die_info() : nullptr;
    DYGR_DIE_INFO* dygr_die = die ? die->get_dygr_die_info() : nullptr;
    m_route_info = dygr_die ? dygr_die->get_route_info() : nullptr;
}

std::pair<int, int> CUT_DEV_DRIVER_LOCATION_UTIL::get_driver_location(int gid) const
{
    const DYGR_ROUTE_ELEMENT* element = m_route_info ? m_route_info->get_route_element(gid) : nullptr;
    if (element == nullptr)
        return {-1, -1};
    const DYGR_ROUTE_NODE node = element->get_route_node();
    return dygr_driver_tile(node.x, node.y, node.length, node.direction, m_route_info->get_nx(),
                            m_route_info->get_ny());
}
