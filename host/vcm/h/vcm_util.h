#pragma once
// Routing queries of the connection manager.

#include <vector>

class CDB_ATOM_ITERM;
class CDB_RE_ROUTING;
class DYGR_ROUTE_INFO;

struct VCM_UTIL
{
    // The other loads of the terminal's driver whose routing reaches them through the same top-level port
    // (the routing element right above the terminal's sink); empty when the terminal has no routing.
    // The stand-in reads the routing tree alone; the route information is not needed.
    static std::vector<CDB_ATOM_ITERM*> get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm, const CDB_RE_ROUTING& routing,
                                                              const DYGR_ROUTE_INFO* route_info);
};
