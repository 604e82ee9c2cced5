#pragma once

#include <cstdint>

// How the per-connection step tightens maximum budgets.
struct BUDGET_TIGHTENING {
    bool tighten_max_db = false;  // tighten_max_db
    float ratio = 1.0f;           // tighten_max_db_ratio: the maximum budget is multiplied by it
    bool with_crit = false;       // tighten_max_db_with_crit: only for connections of criticality above 0.85
};

// The RACAD settings the allocator hands to the host's timing flow.
struct RACAD_ROUTER_SETTINGS {
    float scaling_factor = 0.85f;            // racad_router_scaling_factor
    bool dont_model_sp_edges = false;        // racad_router_dont_model_sp_edges
    std::int32_t relax_kelo_sp_wt = 9999;    // racad_router_relax_kelo_sp_wt
    float min_timing_ratio = 0.6f;           // racad_router_min_timing_ratio
    bool skew_opt_based_racad_mode = false;  // use_fenro_skew_opt_based_racad_mode
};

// The options of one slack allocator: host settings, read when the allocator is built, so that an ini change
// takes effect at the next fit route.
struct SLACK_ALLOCATOR_OPTIONS {
    // fit_router_slack_allocator_enable_*_debug_msg: debug lines of the allocation, the interconnect and cell
    // delays, and the final budgets.
    bool enable_debug_msg = false;
    bool enable_ic_delay_debug_msg = false;
    bool enable_cell_delay_debug_msg = false;
    bool enable_final_delay_budget_debug_msg = false;
    bool tdb_netlist_dump = false;                   // fit_router_slack_allocator_tdb_netlist_dump
    bool extra_edge_optimization_data_dump = false;  // fit_router_slack_allocator_extra_edge_optimization_data_dump
    bool enable_multi_corner = true;                 // fit_router_slack_allocator_enable_multi_corner
    bool enable_hold = true;                         // fit_router_slack_allocator_enable_hold: minimum budgets
    bool run_mindr = true;                           // fit_router_slack_allocator_run_mindr: minimum-delay route
    bool read_in_slow_ic_delays = false;             // fit_router_slack_allocator_read_in_slow_ic_delays
    bool compute_crit = true;                        // fit_router_slack_allocator_compute_crit
    bool dump_mindelays = false;                     // fit_router_dump_mindelays: write "fitrouter_mindelay.txt"
    BUDGET_TIGHTENING tightening;
    RACAD_ROUTER_SETTINGS racad;

    static SLACK_ALLOCATOR_OPTIONS read();
};

// Host switch timing_driven_FR (default on): the fit route gives its connections delay budgets; read when the
// fit router's inputs are built.
bool read_timing_driven_fit_route();
