#pragma once

#include <cstdint>

namespace TARVON {

class CONFIG_MANAGER;

// The options of the pieces every router shares (congestion, delay budgets, lookaheads, pruning, wire map, node
// filter), each key with its one default. Each piece reads its own part when it is built, or at the use named
// below, so that a router built after an override sees it.

// The negotiated-congestion costs: the cost factors are 0 or more (CONFIG_MANAGER::get_cost_factor).
struct CONGESTION_OPTIONS {
    float present_cost_factor = 0.5f;              // tarvon_present_cost_factor: price of sharing a node now
    float present_cost_factor_growth_rate = 1.1f;  // tarvon_present_cost_factor_growth_rate: per iteration
    float historical_cost_factor = 1.0f;           // tarvon_historical_cost_factor: weight of past overuse
    float default_present_cost = 0.05f;            // tarvon_default_present_cost
    float default_historical_cost = 1.0f;          // tarvon_default_historical_cost
    float historical_cost_growth_rate = 1.0f;      // tarvon_historical_cost_growth_rate
    bool disable_present_congestion = false;       // tarvon_disable_present_congestion
    std::int32_t congestion_mode = 1;              // tarvon_congestion_mode
    float cong_weight = 1.0f;                      // tarvon_cong_weight: weight of congestion against delay

    // In the order above, when the congestion manager is built.
    static CONGESTION_OPTIONS read(const CONFIG_MANAGER& config);
};

// tarvon_congestion_details: the congestion reports list each congested group; read at every report.
bool read_congestion_details(const CONFIG_MANAGER& config);
// tarvon_congestion_analyser_dot (default on): the analyser draws the congested nets; read when it is built.
bool read_congestion_analyser_dot(const CONFIG_MANAGER& config);
// tarvon_congestion_analyser_color: 0 a gradient step per sink, 1 (default) per net; read at every drawing.
std::int32_t read_congestion_analyser_colour_mode(const CONFIG_MANAGER& config);
// tarvon_congestion_analyser_color_coef (default 0.6): how much lighter each further sink of a net is drawn.
float read_congestion_analyser_colour_coefficient(const CONFIG_MANAGER& config);

// How a delay budget manager normalises the budgets it is given; read when it is built.
struct DELAY_BUDGET_OPTIONS {
    bool treat_undef_maxdb_as_zero = false;  // tarvon_treat_undef_maxdb_as_zero
    float default_criticality = 0.6f;        // tarvon_default_criticality: of a connection without one
    float maxdb_scaling_factor = 1.1f;       // tarvon_maxDB_scaling_factor
    std::int32_t mindb_limit = 5000;         // tarvon_minDB_limit: picoseconds

    static DELAY_BUDGET_OPTIONS read(const CONFIG_MANAGER& config);
};

// The reverse explorer's fan-in walk; read when it is built.
struct REVERSE_EXPLORER_OPTIONS {
    std::int32_t fanin_before_ll = 1;     // tarvon_fanin_before_ll: fan-in levels before the LAB lines
    std::int32_t fanin_depth_limit = 40;  // tarvon_fanin_depth_limit

    static REVERSE_EXPLORER_OPTIONS read(const CONFIG_MANAGER& config);
};

// The delay-model lookaheads (internal and host), read when a lookahead is built.
bool read_use_long_wire_lookahead(const CONFIG_MANAGER& config);       // tarvon_use_long_wire_lookahead (on)
bool read_dem_includes_avg_ll_and_leim(const CONFIG_MANAGER& config);  // tarvon_dem_includes_avg_ll_and_leim

// tarvon_forward_pruning_threshold (default 2.0): how far a starting point may lie behind before forward pruning
// drops it; read when a pruning manager is built.
float read_forward_pruning_threshold(const CONFIG_MANAGER& config);
// tarvon_enable_wire_map (default on): wire affinity of the incremental routers; read when the map is built.
bool read_enable_wire_map(const CONFIG_MANAGER& config);
// tarvon_ir_autonomous_tearup_fanout_limit (default 1000000): nets of a larger fanout are hard preserved against
// autonomous tear-up; read when the node filter collects them.
std::int32_t read_autonomous_tearup_fanout_limit(const CONFIG_MANAGER& config);
// Host switch routing_region_dnc_vpins: a connection's routing regions are its sink's only.
bool read_routing_region_dnc_vpins();

}  // namespace TARVON
