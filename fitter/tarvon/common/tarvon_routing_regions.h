#pragma once

#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "host/place/h/lregion_manager.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CUT_DEV_DRIVER_LOCATION_UTIL;

namespace TARVON {

class MESSAGE_STREAM;

using REGION_BOX = LREGION::REGION_BOX;

// The boxes a connection's routing must stay in: the region of the lowest instance that holds both
// ends, widened by the ends' own regions where they do not overlap it. Empty (no bound) when either
// terminal is null or that instance has no region. With the host setting "routing_region_dnc_vpins"
// the sink instance's own region, when it has one, is the answer.
std::vector<REGION_BOX> get_connection_routing_regions(const CDB_ATOM_OTERM* source, const CDB_ATOM_ITERM* sink,
                                                       MESSAGE_STREAM& stream);

// Whether the driver tile of a routing gid lies in one of the boxes; never for no gid or no boxes.
bool is_driver_location_in_regions(const CUT_DEV_DRIVER_LOCATION_UTIL& driver_location,
                                   const std::vector<REGION_BOX>& regions, ROUTING_GID gid);

// What a router's search asks: the connection has bounds and the gid's driver tile lies in none of them. A
// search with bounds needs the driver-location utility (internal error "m_driver_location_util").
bool is_outside_routing_regions(const CUT_DEV_DRIVER_LOCATION_UTIL* driver_location,
                                const std::vector<REGION_BOX>& regions, ROUTING_GID gid);

// `label` and "(x0,y0) -> (x1,y1)" per box, then a newline; nothing without boxes.
void print_routing_bounds(MESSAGE_STREAM& stream, const std::vector<REGION_BOX>& regions,
                          const char* label = "Bounds have been set: ");

}  // namespace TARVON
