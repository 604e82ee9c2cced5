#pragma once
// Where routing elements are driven from, for the current device.

#include <utility>

class DYGR_ROUTE_INFO;

class CUT_DEV_DRIVER_LOCATION_UTIL
{
public:
    // Reads the current device; without one every gid answers (-1, -1).
    CUT_DEV_DRIVER_LOCATION_UTIL();

    // Driver tile of a routing gid; (-1, -1) for a gid that names no routing element.
    std::pair<int, int> get_driver_location(int gid) const;

private:
    const DYGR_ROUTE_INFO* m_route_info = nullptr;
};
