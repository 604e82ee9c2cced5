#pragma once

#include <cstddef>
#include <cstdint>

namespace TARVON {
class MESSAGE_MANAGER;
}

namespace FIT_ROUTER {

// The searches a fit-router connection may run, from the most pruned to the least; a connection falls back to
// the next only while no legal route has been found.
enum class FR_STRATEGY : std::int32_t {
    BEGIN_STRATEGY = 0,          // no search yet for the connection
    DEFAULT = 1,                 // no strategy-specific pruning
    FAST_PRUNING = 2,            // the search stays inside the fast-pruning region around the sink
    ROUTABILITY_LA_PRUNING = 3,  // the heap admits only the best lookahead estimates (the wave front)
    END_STRATEGY = 4,            // no further search
};

// DEFAULT, FAST_PRUNING or ROUTABILITY_LA_PRUNING.
constexpr bool is_valid(FR_STRATEGY strategy)
{
    return strategy >= FR_STRATEGY::DEFAULT && strategy <= FR_STRATEGY::ROUTABILITY_LA_PRUNING;
}

// The strategy's name as messages and statistics print it; "INVALID" outside the list.
const char* fr_strategy_name(FR_STRATEGY strategy);

// The strategy after `current`: the first search takes FAST_PRUNING when fast pruning is on and the connection has
// more starting points than its threshold, else ROUTABILITY_LA_PRUNING; FAST_PRUNING falls back to
// ROUTABILITY_LA_PRUNING and that to DEFAULT while the last search found no legal route; DEFAULT is the last.
// A ROUTABILITY_LA_PRUNING search whose wave front dropped nothing pruned exactly as DEFAULT does, so DEFAULT would
// only repeat it: the sequence ends there.
FR_STRATEGY next_fr_strategy(FR_STRATEGY current, bool last_search_legal, bool front_dropped, bool fast_pruning,
                             std::size_t num_starting_points, std::int64_t fast_pruning_threshold);

// The strategy of the running search and the one of the connection's best route so far. Owned by the route and
// shared with the policy state; reset for every connection.
struct FR_ROUTING_STRATEGY {
    FR_STRATEGY current_strategy = FR_STRATEGY::BEGIN_STRATEGY;
    FR_STRATEGY adopted_strategy = FR_STRATEGY::END_STRATEGY;
    TARVON::MESSAGE_MANAGER* message_manager = nullptr;
};

}  // namespace FIT_ROUTER
