#pragma once

#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_fit_route_statistics.h"
#include "host/fitcore/h/fit_arch.h"

class CDB_ATOM_NETLIST;

namespace FIT_ROUTER {

// Why a fit routing run that is not legal failed, for the user: one line naming the first connection without a
// path, or how many routing nodes stay shared after how many iterations. A routable design never gets here, so
// the text speaks of the design and the device, not of the router.
std::string route_failure_summary(const ROUTE_STATISTICS& run, const CDB_ATOM_NETLIST* atom_netlist,
                                  const FIT::ARCH& arch);

// The failure in detail, one line each: every connection without a path, then every overused node with the
// nets through it (terminals named "<atom path>.<port>").
std::vector<std::string> route_failure_details(const ROUTE_STATISTICS& run, const CDB_ATOM_NETLIST* atom_netlist,
                                               const FIT::ARCH& arch);

}  // namespace FIT_ROUTER
