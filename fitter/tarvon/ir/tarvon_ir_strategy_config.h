#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_rcv_cost.h"
#include "fitter/tarvon/ir/tarvon_ir_options.h"

namespace TARVON {

// The routing strategies a connection's searches run under, in the order of their statistics.
enum IR_ROUTING_STRATEGY : std::int32_t {
    BEGIN_STRATEGY = 0,              // no search run yet for the connection
    ROUTABILITY_DEFAULT = 1,         // first search when the run asks for routability
    ROUTABILITY_AGGRESSIVE = 2,      // larger search after a routability search without route
    FAST_PRUNING = 3,                // small first search for connections with many starting points
    TIMING_DEFAULT = 4,              // normal first timing-driven search
    TIMING_HIGHER_ASTAR = 5,         // larger A* factor after no route
    TIMING_LOWER_ASTAR = 6,          // smaller A* factor after a budget miss
    LOWER_CONG_COST = 7,             // congestion almost ignored, in later iterations after no route
    AUTO_RIPUP_MAXDB_VIOLATION = 8,  // may pass through other nets' routing, after a deep setup miss or no route
    AUTO_RIPUP_NO_ROUTE = 9,         // may pass through other nets' routing, after HIGHER_CRIT found no route
    HIGHER_CRIT = 10,                // the connection's criticality raised
    END_STRATEGY = 11,               // no further search
};

constexpr bool is_valid(IR_ROUTING_STRATEGY strategy)
{
    return strategy >= ROUTABILITY_DEFAULT && strategy <= HIGHER_CRIT;
}
const char* strategy_name(IR_ROUTING_STRATEGY strategy);

// What a strategy installs into the policy state for its search.
struct IR_STRATEGY_PARAMETERS {
    RCV_COST_PARAMS rcv_cost_params;  // its A* factor is the strategy's
    std::int32_t max_heap_ops = 100000;
    std::int32_t forward_pruning_min_number_of_sinks = 100;  // forward pruning for nets with this many sinks
    float cong_cost_factor = 1.0f;
    std::int32_t budget_reduction_factor = 10;
    bool fast_pruning = false;
    bool wire_map_enabled = false;  // the wire map's in-use flag during the search
    bool use_gr_bounds = false;
    bool give_up_on_overspread = true;
    bool auto_ripup = false;        // with rip-up requested, the search may pass through other nets' routing
    bool record_adopted = true;     // an adopted route under this strategy is remembered for stickiness
    float higher_crit_max = 0.98f;  // criticality floor of HIGHER_CRIT
};

// How the previous search of a connection went, as the decision graph reads it. The defaults describe
// "no search yet or no route".
struct STRATEGY_SEARCH_OUTCOME {
    bool found = false;
    bool hold_ok = false;
    bool setup_ok = false;
    bool met = false;
    bool overspread = false;  // meets hold, misses setup, and the window excess exceeds the hold slack
    bool deep = true;         // the setup miss is beyond the autonomous rip-up threshold
};

// What the decision graph reads of the run besides the outcome.
struct STRATEGY_RUN_CONDITIONS {
    bool give_up_on_overspread = false;  // the current strategy's setting
    bool autonomous_ripup = false;       // autonomous rip-up requested for this run
    bool lower_cong_cost = false;        // a later iteration where LOWER_CONG_COST is enabled
    bool fast_pruning = false;           // fast pruning enabled and the connection has many starting points
};

// (net, sink index) of a connection whose adopted strategy is remembered.
using STRATEGY_CONNECTION = std::pair<NET_ID, std::int32_t>;
using STRATEGY_PARAMETER_MAP = std::map<IR_ROUTING_STRATEGY, IR_STRATEGY_PARAMETERS>;

// The strategy options, the parameters of every strategy, the strategy state of the connection being
// routed and the adopted strategies remembered per connection. Lives as long as the incremental router,
// so a connection routed again in a later iteration or batch may start where it ended.
class IR_STRATEGY_CONFIG {
public:
    // `base_max_heap_ops`: the router's tarvon_default_max_heap_ops, the base parameters' limit.
    IR_STRATEGY_CONFIG(const IR_STRATEGY_OPTIONS& options, std::int32_t base_max_heap_ops);

    IR_STRATEGY_PARAMETERS make_base_parameters() const;
    // Internal error for an invalid strategy.
    IR_STRATEGY_PARAMETERS make_strategy_parameters(IR_ROUTING_STRATEGY strategy) const;
    STRATEGY_PARAMETER_MAP make_default_strategy_parameters() const;
    // Rebuilds the parameters so that every strategy carries the wire map's enable flag.
    void set_wire_map_enabled(bool enabled);

    // Start of a connection: no strategy run yet, defaults in force.
    void reset_for_connection();
    // The parameters in force for the current connection; internal error when the strategy has none.
    const IR_STRATEGY_PARAMETERS& current_parameters(IR_ROUTING_STRATEGY strategy) const;
    // The strategy that follows the current one after `outcome`; the remembered strategy of `connection`
    // before its first search when stickiness is on.
    IR_ROUTING_STRATEGY next_strategy(const STRATEGY_SEARCH_OUTCOME& outcome, const STRATEGY_RUN_CONDITIONS& run,
                                      const STRATEGY_CONNECTION& connection) const;
    // The current strategy's route was adopted; remembers it for the connection when that is asked for.
    void mark_adopted(const STRATEGY_CONNECTION& connection);

    IR_STRATEGY_OPTIONS m_options;
    std::int32_t m_base_max_heap_ops;
    IR_STRATEGY_PARAMETERS m_base_parameters;
    bool m_prefer_routability = false;
    bool m_wire_map_enabled = false;
    IR_ROUTING_STRATEGY m_current_strategy = BEGIN_STRATEGY;
    IR_ROUTING_STRATEGY m_adopted_strategy = BEGIN_STRATEGY;
    STRATEGY_PARAMETER_MAP m_default_strategy_parameters;
    STRATEGY_PARAMETER_MAP current_strategy_parameters;
    std::map<STRATEGY_CONNECTION, IR_ROUTING_STRATEGY> m_sticky_strategies;
};

}  // namespace TARVON
