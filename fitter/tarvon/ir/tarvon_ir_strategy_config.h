#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_rcv_cost.h"

namespace TARVON {

class MESSAGE_MANAGER;

// The routing strategies a connection's searches may run under.
enum IR_ROUTING_STRATEGY : std::int32_t {
    BEGIN_STRATEGY = 0,
    TIMING_DEFAULT = 4,
    END_STRATEGY = 11,
};

const char* strategy_name(IR_ROUTING_STRATEGY strategy);

// What a strategy installs into the policy state for its search.
struct IR_STRATEGY_PARAMETERS {
    RCV_COST_PARAMS rcv_cost_params;
    std::int32_t max_heap_ops = 100000;
    float cong_cost_factor = 1.0f;
    bool give_up_on_overspread = true;
    std::int32_t budget_reduction_factor = 10;
    bool auto_ripup = false;
    bool fast_pruning = false;                      // keep only the tree near the sink as starting points
    std::int32_t forward_pruning_min_sinks = 100;   // forward pruning for nets with at least this many sinks
};

// The strategy settings of a routing run. Every connection is searched once, under the timing strategy.
class IR_STRATEGY_CONFIG {
public:
    // Reads the timing strategy's options.
    explicit IR_STRATEGY_CONFIG(MESSAGE_MANAGER& message_manager);

    const IR_STRATEGY_PARAMETERS& parameters(IR_ROUTING_STRATEGY strategy) const;

    // Reset for every connection.
    IR_ROUTING_STRATEGY m_current_strategy = BEGIN_STRATEGY;
    IR_ROUTING_STRATEGY m_adopted_strategy = BEGIN_STRATEGY;

private:
    IR_STRATEGY_PARAMETERS m_timing_default;
};

}  // namespace TARVON
