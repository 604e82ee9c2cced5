#pragma once

#include <cstdint>

namespace TARVON {

class ROUTER_SERVICES;

// The global router's options, read once per route_on_grid.
struct GR_OPTIONS {
    // Cost options, through the run's option reader (each 0 or more).
    float present_cost_factor = 0.5f;              // tarvon_present_cost_factor: weight of present congestion
    float present_cost_factor_growth_rate = 1.5f;  // tarvon_present_cost_factor_growth_rate: its growth per iteration
    float default_historical_cost = 1.0f;          // tarvon_default_historical_cost: weight of a node's history
    bool present_congestion_disabled = false;      // tarvon_disable_present_congestion: price without present use
    // Limits, from the host's settings directly.
    std::int32_t max_heap_ops = 100000;  // tarvon_gr_policy_max_heap_ops_budget: heap operations per search
    std::int32_t max_iterations = 100;   // tarvon_gr_policy_max_num_iterations: 1 to MAX_ROUTING_ITERATIONS

    // Also checks tarvon_default_present_cost and tarvon_historical_cost_factor, which nothing on the grid
    // prices with, so that a bad value is refused as in the other routers.
    static GR_OPTIONS read(ROUTER_SERVICES& mm);
};

// tarvon_global_router_enabled (host setting, default off): read when the grid is built.
bool read_global_router_enabled();

}  // namespace TARVON
