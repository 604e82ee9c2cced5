#pragma once

#include <vector>

#include "fitter/tarvon/h/tarvon_fit_route_statistics.h"
#include "fitter/tarvon/h/tarvon_fit_router_budgets.h"
#include "fitter/tarvon/h/tarvon_fit_router_setup_options.h"
#include "host/device/h/dev_constants.h"
#include "host/fitcore/h/fit_arch.h"
#include "host/fitcore/h/fit_terminals.h"

class CDB_ATOM_NETLIST;
class CDB_RE_ROUTING;
class DYGR_ROUTE_GRAPH;
class FITCC_ENV;
class U2B2_TIMING_UTIL;

namespace TARVON {
class DEVICE_GRAPH;
}  // namespace TARVON

namespace FIT_ROUTER {
struct FIT_ROUTER_INPUTS;
struct RESULT;
}  // namespace FIT_ROUTER

// The host's entry to the fit router: routes the whole placed design from scratch and commits the routing, the
// pin assignments and the cell settings back into the host. The host builds one shell and calls run when the
// design is to be routed; the shell keeps the fitter architecture, the device route graph and the optional
// logical-port budget table that every step of the road reads. Copyable member by member; no virtual operation.
class FIT_ROUTER_SHELL {
public:
    // Reads the architecture and the route graph of the current device and the set-up options; with
    // `fit_router_read_in_db_and_crit` on, the budget file too (an unreadable one is an internal error).
    FIT_ROUTER_SHELL();

    // Checks the host, routes and commits the routing. With `fit_router_run_outside_ostrel` on, the routing is
    // done by a separate process: without a result file the shell writes the job's files and ends this process
    // (status 0); with one it commits the result read back. Always true: a design the device cannot route raises HOST_INPUT_ERROR naming why
    // (the run's statistics keep the details), every other failure on the road is an internal error; both are
    // raised before anything is committed unless the commit itself fails.
    bool run();

    // The debug switches of the last run (`fit_router_debug_commit`, `fit_router_debug_a2c_directives`): taken
    // from the shell's set-up at the start of every run, they hold for every step of the road until the next run.
    static bool is_debug_commit_on();
    static bool is_debug_a2c_directives_on();

    const FIT::ARCH& get_arch() const { return m_arch; }
    const DYGR_ROUTE_GRAPH* get_route_graph() const { return m_route_graph; }
    const FIT_ROUTER::DB_AND_CRIT_TABLE& get_logical_port_db_and_crit() const { return m_logical_port_to_db_and_crit; }
    bool reads_in_db_and_crit() const { return m_setup.read_in_db_and_crit; }
    bool runs_slack_allocator() const { return m_setup.run_slack_allocator; }
    // What each routing run of the last run measured (the main run first, then any re-entry runs).
    const std::vector<FIT_ROUTER::ROUTE_STATISTICS>& get_run_statistics() const { return m_run_statistics; }

    // The router's inputs for one routing graph, gathered from the host's netlist, routing and timing. On the
    // flat graph it also adds the graph's ALM virtual nodes.
    FIT_ROUTER::FIT_ROUTER_INPUTS prepare_input_to_fit_router(const CDB_RE_ROUTING* previous_routing,
                                                              const CDB_ATOM_NETLIST* atom_netlist,
                                                              const U2B2_TIMING_UTIL* timing_util,
                                                              DEV_FAMILY_ENUM family,
                                                              TARVON::DEVICE_GRAPH* graph) const;
    // The sink terminal is on a cell in six-input LUT mode.
    bool is_sixlut(const FIT::ITERM& iterm, const CDB_ATOM_NETLIST* atom_netlist,
                   const U2B2_TIMING_UTIL* timing_util) const;

private:
    // Routes inside the host process and answers the result merged into the host's routing, in device gids.
    FIT_ROUTER::RESULT run_in_ostrel_with_dygr(const CDB_RE_ROUTING* previous_routing,
                                               const CDB_ATOM_NETLIST* atom_netlist,
                                               const U2B2_TIMING_UTIL* timing_util, DEV_FAMILY_ENUM family);
    // The outside-host mode: answers the result read back merged into the host's routing, or writes the job and
    // ends the process.
    FIT_ROUTER::RESULT run_outside_ostrel(const CDB_RE_ROUTING* previous_routing, const CDB_ATOM_NETLIST* atom_netlist,
                                          const U2B2_TIMING_UTIL* timing_util, DEV_FAMILY_ENUM family);
    // The host's delays are annotated for the slow corner, and unless multi-corner slack allocation is asked
    // for, the fast corner is dropped from the host's timing corners.
    static void change_default_dat_to_slow_corner(FITCC_ENV& environment, bool multi_corner);

    FIT::ARCH m_arch;
    const DYGR_ROUTE_GRAPH* m_route_graph = nullptr;
    FIT_ROUTER::FIT_ROUTER_SETUP_OPTIONS m_setup;
    FIT_ROUTER::DB_AND_CRIT_TABLE m_logical_port_to_db_and_crit;
    std::vector<FIT_ROUTER::ROUTE_STATISTICS> m_run_statistics;
};
