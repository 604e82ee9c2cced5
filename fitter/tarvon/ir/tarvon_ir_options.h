#pragma once

#include <cstdint>
#include <string>

#include "fitter/tarvon/h/tarvon_rcv_cost.h"

namespace TARVON {

class ROUTER_SERVICES;

// The kelo (pipeline register) handling of a batch.
struct IR_KELO_OPTIONS {
    bool lock_p2c = false;             // tarvon_lock_p2c (default on for JEXOR devices): keep p2c kelos in place
    std::int32_t row_guardband = 0;    // tarvon_row_guardband: row-clock delay margin of a kelo choice
    std::int32_t spine_guardband = 0;  // tarvon_spine_guardband: spine-clock delay margin of a kelo choice
    bool uparam_adjust = false;        // tarvon_enable_uparam_adjust: adjust kelo delays by their uparams
    bool skew_aware_routing = false;   // tarvon_enable_skew_aware_routing: price the kelos' clock skews
};

// A search's heap-operation limit and A* factor; tarvon_max_heap_ops and tarvon_astar_fac, where set, replace
// every strategy's own.
struct IR_SEARCH_LIMITS {
    std::int32_t max_heap_ops = 0;
    float astar_fac = 0.0f;
};

// The routing strategies: which escalations run, and the parameters each one searches with.
struct IR_STRATEGY_OPTIONS {
    bool routing_strategies = true;              // tarvon_routing_strategies: escalate after a failed search
    bool lower_astar_for_hold_failures = false;  // tarvon_enable_lower_astar_strategy_for_hold_failures
    bool lower_astar_for_setup_failures = true;  // tarvon_enable_lower_astar_strategy_for_setup_failures
    bool higher_astar_for_no_routes = true;      // tarvon_enable_higher_astar_strategy_for_no_routes
    bool higher_crit_for_no_routes = false;      // tarvon_enable_higher_crit_strategy_for_no_routes
    bool sticky_strategy = false;  // tarvon_sticky_strategy: a connection starts with the strategy it last adopted
    // The RCV options (RCV_COST_PARAMS::read), with tarvon_rcv_mindb_quantization 150 and
    // tarvon_rcv_short_path_quad_coef 0.01 by default on JW devices.
    RCV_COST_PARAMS rcv_cost;
    std::int32_t forward_pruning_min_number_of_sinks = 100;  // tarvon_forward_pruning_min_number_of_sinks
    float cong_cost_factor = 1.0f;                           // tarvon_cong_cost_factor (0 or more)
    bool give_up_on_overspread = true;                       // tarvon_give_up_on_overspread
    std::int32_t budget_reduction_factor = 10;               // tarvon_budget_reduction_factor
    // tarvon_<strategy>_max_heap_ops and tarvon_<strategy>_astar_fac (0 or more) of each strategy.
    IR_SEARCH_LIMITS routability_default;     // routability_default: 10000, 0.3
    IR_SEARCH_LIMITS routability_aggressive;  // routability_aggressive: 100000, 5.0
    IR_SEARCH_LIMITS fast_pruning;            // fast_pruning: 5000, 0.3
    IR_SEARCH_LIMITS timing_default;          // timing_default: 100000, 0.3
    IR_SEARCH_LIMITS timing_higher_astar;     // timing_higher_astar_fac: 200000, 0.5
    IR_SEARCH_LIMITS timing_lower_astar;      // timing_lower_astar_fac: 200000, 0.1
    IR_SEARCH_LIMITS lower_cong_cost;         // no keys of its own: the base limits
    IR_SEARCH_LIMITS auto_ripup;              // auto_ripup: 200000, 0.1
    IR_SEARCH_LIMITS higher_crit;             // tarvon_higher_crit_max_heap_ops 200000, the base A* factor
    std::int32_t timing_higher_astar_forward_pruning_min_number_of_sinks =
        100000;                             // tarvon_timing_higher_astar_fac_forward_pruning_min_number_of_sinks
    float lower_cong_cost_factor = 0.001f;  // tarvon_lower_cong_cost_factor (0 or more)
    std::int32_t lower_cong_cost_forward_pruning_min_number_of_sinks =
        100000;                     // tarvon_lower_cong_cost_forward_pruning_min_number_of_sinks
    float higher_crit_max = 0.98f;  // tarvon_higher_crit_max: criticality floor of HIGHER_CRIT
};

// The incremental router's options: every key the router reads, with its default and meaning. The router reads
// the table when it is built (its graph, delay models and strategies), when a batch of connections starts (the
// batch's kelo handling and debug net) and when a routing run starts (everything a run prices and decides with),
// so that an ini change between runs takes effect at the next run as before.
struct IR_OPTIONS {
    // ---- the router's set-up ----
    bool use_flat_graph = false;               // tarvon_ir_use_flat_graph: search the flat graph where node ids agree
    bool enable_autonomous_ripup = false;      // tarvon_enable_autonomous_ripup: runs may tear up other nets
    bool output_rotation = false;              // tarvon_output_rotation: outputs may move between ALM outputs
    bool auto_ripup_add_conn = false;          // tarvon_auto_ripup_add_conn: added connections may tear up
    bool fake_delay_budgets = false;           // tarvon_ir_fake_db: connections without budgets get these two
    std::int32_t fake_min_delay_budget = 300;  // tarvon_ir_fake_mindb (read only with tarvon_ir_fake_db)
    std::int32_t fake_max_delay_budget = 600;  // tarvon_ir_fake_maxdb (likewise)
    bool diagnose_unroutable = false;          // tarvon_ir_diagnose_unroutable: say why a connection cannot route
    bool use_manhattan_delays = false;         // tarvon_ir_use_dygr_manhttan_delay_manager: simple delay models
    bool use_dumb_delays = false;              // tarvon_ir_use_dumb_delay_manager: the same
    bool xtalk_delay = true;                   // tarvon_ir_xtalk_delay: crosstalk pushout in path delays
    bool fanout_delay = true;                  // tarvon_ir_fanout_delay: fanout loading in path delays
    bool use_accurate_delays = false;          // tarvon_use_accurate_delays: tree delays of the routed net
    IR_STRATEGY_OPTIONS strategy;

    // ---- a batch ----
    IR_KELO_OPTIONS kelo;
    std::string debug_net_name;  // tarvon_ir_debug_net_name: debug messages for this net's connections

    // ---- a run ----
    std::int32_t default_max_heap_ops = 100000;     // tarvon_default_max_heap_ops: heap operations per search
    std::int32_t max_num_iterations = 100;          // tarvon_max_num_iterations: 1 to MAX_ROUTING_ITERATIONS
    std::int32_t force_expansion_near_source = 2;   // tarvon_force_expansion_near_source: hops always expanded
    bool node_duplication = true;                   // tarvon_node_duplication
    bool kelo_balancing = false;                    // tarvon_kelo_balancing
    bool allow_kelo_node_revisit = true;            // tarvon_allow_kelo_node_revisit
    bool enable_congestion_rebate_manager = false;  // tarvon_enable_congestion_rebate_manager
    bool enable_congestion_lookahead = true;        // tarvon_enable_congestion_lookahead
    // tarvon_consider_has_kelo_in_node_revisit_key: read only with kelo node revisits allowed, off without.
    bool consider_has_kelo_in_node_revisit_key = true;
    bool ignore_setup_in_delay_sat_compare = true;   // tarvon_ignore_setup_in_delay_sat_compare
    std::int32_t node_revisit_margin = 0;            // tarvon_node_revisit_margin (a negative one: internal error)
    bool use_ratio_in_cong_cost = true;              // tarvon_use_ratio_in_cong_cost
    float halo_cost_scaling_factor = 1.0f;           // tarvon_halo_cost_scaling_factor (0 or more)
    std::int32_t hold_guardband = 0;                 // tarvon_hold_guardband
    std::int32_t setup_guardband = 100;              // tarvon_setup_guardband
    std::int32_t forward_hold_guardband = 200;       // tarvon_forward_hold_guardband
    float forward_setup_coefficient = 2.0f;          // tarvon_forward_setup_coefficient
    std::int32_t forward_setup_guardband = 0;        // tarvon_forward_setup_guardband
    bool allow_node_revisit_for_better_hold = true;  // tarvon_allow_node_revisit_for_better_hold
    bool use_upstream_hold_slack = true;             // tarvon_use_upstream_hold_slack
    bool zero_mindb_meets_hold = false;              // tarvon_zero_mindb_meets_hold
    std::int32_t auto_ripup_cost_threshold = 100;    // tarvon_auto_ripup_cost_threshold
    std::int32_t auto_ripup_maxdb_violation_threshold = 10;  // tarvon_auto_ripup_maxdb_violation_threshold
    std::int32_t lab_re_penalty = 0;                         // tarvon_lab_re_penalty
    bool ir_kelo_fixup = false;                              // tarvon_ir_kelo_fixup: kelo moves for a reached sink
    bool ir_path_fixup = false;                              // tarvon_ir_path_fixup: detours for a reached sink
    std::int32_t fixup_depth = 5;                            // tarvon_fixup_depth: 0 to MAX_FIXUP_DEPTH
    bool halo_manager = true;                         // tarvon_ir_halo_manager: halo around near-hold-critical arcs
    std::int32_t default_halo_strength = 2;           // tarvon_default_halo_strength
    std::int32_t strong_halo_strength = 2;            // tarvon_strong_halo_strength
    bool forward_pruning = false;                     // tarvon_forward_pruning (not with the simple delay models)
    bool fast_pruning = false;                        // tarvon_fast_pruning (likewise)
    float forward_pruning_threshold = 2.0f;           // tarvon_forward_pruning_threshold
    std::int32_t fast_pruning_threshold = 500;        // tarvon_fast_pruning_threshold: starting points above which
                                                      // a connection's first search prunes fast
    bool lower_cong_cost_strategy = false;            // tarvon_enable_lower_cong_cost_strategy (default on for JEXOR)
    std::int32_t log_congestion_after_iter = 90;      // tarvon_log_congestion_after_iter: congestion messages from
                                                      // the end of this iteration on
    std::int32_t max_auto_ripped_up_conns = 1000000;  // tarvon_max_auto_ripped_up_conns: autonomous rip-up
                                                      // stops beyond this many
    std::int64_t sink_revisit_budget = 1000;          // tarvon_sink_revisit_budget (0 or more): each connection's
                                                      // allowance for reaching its sink again
    bool serial_update_before_connection = true;      // tarvon_serial_update_before_connection
    bool remove_source_cell_delay = true;             // tarvon_remove_source_cell_delay_from_ic_delay

    // Some defaults depend on the current device's base family.
    static IR_OPTIONS read(ROUTER_SERVICES& mm);
};

// Host switch tarvon_allow_multiple_iterm_tlps (default on): an input terminal may have several top-level ports
// in the port map; read when the port map is built.
bool read_allow_multiple_iterm_tlps();

}  // namespace TARVON
