#pragma once

#include <optional>

namespace FIT_ROUTER {

// The fit router's set-up: host settings (ini variables read as they are, not as a router's options) that choose
// the graph and delay models a run builds, the runs it makes and the debug files it writes. The shell reads them
// when it is built; the run passes them on, so no set-up choice is written back into the host's settings.
struct FIT_ROUTER_SETUP_OPTIONS {
    bool read_in_db_and_crit = false;           // fit_router_read_in_db_and_crit: budgets from an outside run's file
    bool run_slack_allocator = true;            // fit_router_run_slack_allocator
    bool slack_allocator_multi_corner = false;  // fit_router_slack_allocator_enable_multi_corner: keep the fast
                                                // corner among the host's timing corners
    bool run_outside_ostrel = false;            // fit_router_run_outside_ostrel: exchange the job through files
    bool debug_commit = false;                  // fit_router_debug_commit: dump the routing at every step of the road
    bool debug_a2c_directives = false;          // fit_router_debug_a2c_directives
    bool dump_incoming_routing = false;         // fit_router_dump_incoming_routing
    bool dump_outgoing_routing = false;         // fit_router_dump_outgoing_routing
    bool uses_flat_graph = false;      // fit_router_uses_flat_graph: route on the flat graph, fixed-step models
    bool udm_graph = false;            // fit_router_udm_graph: route on the unified device model's graph
    bool simple_delay_models = false;  // dygr_rr_graph_use_simple_LA_and_delay_manager: fixed-step models on
                                       // the host graph
    // tarvon_fit_router_use_internal_dem_lookahead: the internal delay-model file's models; unset, on for the
    // device-model graph and off for the host graph.
    std::optional<bool> internal_dem_lookahead;
    bool xtalk_re_enter = false;  // tarvon_fit_router_xtalk_re_enter_fr: reroute late connections with crosstalk

    static FIT_ROUTER_SETUP_OPTIONS read();
};

}  // namespace FIT_ROUTER
