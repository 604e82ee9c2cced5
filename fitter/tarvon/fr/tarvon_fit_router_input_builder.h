#pragma once
// Builds the fit router's input record for one routing graph from the host's view of a placed design:
// which terminals become connections, which graph nodes each starts from and must reach (virtual nodes
// inside the ALMs included), which terminals are tied to constants, the per-ALM edge masks, and the
// budgets and criticalities. On the flat graph it also completes the graph: the ALM virtual nodes the
// masks allow are added, the graph is finalised and its ALM virtual graph released.

#include "fitter/tarvon/h/tarvon_fit_router_budgets.h"
#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "host/fitcore/h/fit_arch.h"

class CDB_ATOM_NETLIST;
class CDB_RE_ROUTING;
class U2B2_TIMING_UTIL;

namespace TARVON {
class DEVICE_GRAPH;
}

namespace FIT_ROUTER {

// What the shell hands the builder besides the host databases.
struct FIT_INPUT_SETTINGS {
    const FIT::ARCH* arch = nullptr;
    // The shell's debug-commit switch: also dumps the incoming routing and lets the extraction print.
    bool debug_commit = false;
    bool read_in_db_and_crit = false;
    bool run_slack_allocator = true;
    bool dump_incoming_routing = false;  // the host's routing is dumped as it came in
    // Read only when read_in_db_and_crit is set.
    const DB_AND_CRIT_TABLE* logical_port_to_db_and_crit = nullptr;
    // Empty: connections keep their default budgets.
    SLACK_ALLOCATOR_FACTORY make_slack_allocator;
};

FIT_ROUTER_INPUTS build_fit_router_inputs(const FIT_INPUT_SETTINGS& settings, const CDB_RE_ROUTING* routing,
                                          const CDB_ATOM_NETLIST* atom_netlist, const U2B2_TIMING_UTIL* timing_util,
                                          TARVON::DEVICE_GRAPH* graph);

// The routing with every live routing element's host gid replaced by the graph's node id of its low 32
// bits (all ones when the graph has no such node); other payloads and freed elements unchanged. The
// caches are left as they were.
FIT::ROUTING routing_convert_gids_to_tarvon(FIT::ROUTING routing, const TARVON::DEVICE_GRAPH& graph);

// Timing data in seconds to budget picoseconds: saturating at 2147483647 above 0.002147483647 s, else
// the value times 1e12 truncated toward zero.
std::int32_t seconds_to_budget_ps(float seconds);
// A criticality from timing data, clamped to [0.011, 0.989].
float clamp_criticality(float criticality);

}  // namespace FIT_ROUTER
