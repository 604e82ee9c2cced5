#pragma once

#include <cstdint>

namespace TARVON {
class CONFIG_MANAGER;
}  // namespace TARVON

namespace FIT_ROUTER {

// The fit router's routing options, read once per run when the run's policy state is built.
struct FIT_ROUTER_OPTIONS {
    std::int32_t max_heap_ops = 500000;              // tarvon_default_max_heap_ops: heap operations per search
    std::int32_t max_num_iterations = 100;           // tarvon_max_num_iterations: 1 to MAX_ROUTING_ITERATIONS
    bool min_delay_mode = false;                     // tarvon_min_delay_mode: overuse leaves a routing legal
    bool enable_congestion_rebate = true;            // tarvon_enable_congestion_rebate_manager: own use rebated
    bool enable_congestion_lookahead = true;         // tarvon_enable_congestion_lookahead: price congestion ahead
    bool forward_pruning = true;                     // tarvon_forward_pruning: prune the starting points of big trees
    std::int32_t forward_pruning_sp_threshold = 50;  // tarvon_forward_pruning_sp_threshold: starting points above
                                                     // which forward pruning runs
    bool fanout_limit = true;                        // tarvon_fanout_limit: prune runaway fanout
    bool print_route_simplified = false;             // tarvon_print_route_simplified_in_fit_router: short route text
    std::int32_t max_wave_front_size = 1000;         // tarvon_fr_max_wave_front_size: lookahead delays kept per search
    bool redtax_mode = false;                        // tarvon_redtax_mode above 0: price the redtax crossings
    bool xtalk_during_routing = true;                // tarvon_fit_router_xtalk_during_routing: crosstalk pushout
                                                     // from the second iteration on
    std::int32_t log_congestion_after_iter = 90;     // tarvon_log_congestion_after_iter: congestion messages from
                                                     // the end of this iteration on
    std::int32_t print_route_after_iter = 9999;      // tarvon_print_route_after_iter: route messages likewise
    bool remove_source_cell_delay = true;            // tarvon_remove_source_cell_delay_from_ic_delay: report the
                                                     // source's in-ALM delay apart from the interconnect delay
    bool fast_pruning = false;                       // tarvon_fast_pruning: first search of a big tree keeps to the
                                                     // regions around the tree
    std::int32_t fast_pruning_threshold = 500;       // tarvon_fast_pruning_threshold: starting points above which
                                                     // fast pruning runs

    // In this order, which is the order of the option log.
    static FIT_ROUTER_OPTIONS read(const TARVON::CONFIG_MANAGER& config);
};

// tarvon_udm_xy_type (default 1): how the device-model graph places a node at x, y; read when the graph is built.
std::int32_t read_udm_xy_type(const TARVON::CONFIG_MANAGER& config);

}  // namespace FIT_ROUTER
