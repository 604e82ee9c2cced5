/*
 * Decides which search a connection runs next and gives each strategy its printed name. Both
 * functions are free of state: the caller passes in the current strategy with the outcome of the
 * last search, and stores the answer itself. Repeated calls reach END_STRATEGY after at most three
 * searches.
 */
#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"

#include <array>

namespace FIT_ROUTER {

namespace {

// Indexed by the enum's numeric value, so the order here must follow FR_STRATEGY.
constexpr std::array<const char*, 5> FR_STRATEGY_NAMES = {"BEGIN_STRATEGY", "DEFAULT", "FAST_PRUNING",
                                                          "ROUTABILITY_LA_PRUNING", "END_STRATEGY"};

}  // namespace

const char* fr_strategy_name(FR_STRATEGY strategy)
{
    const auto index = static_cast<std::int32_t>(strategy);
    if (index < 0 || index >= static_cast<std::int32_t>(FR_STRATEGY_NAMES.size())) return "INVALID";
    return FR_STRATEGY_NAMES[static_cast<std::size_t>(index)];
}

FR_STRATEGY next_fr_strategy(FR_STRATEGY current, bool last_search_legal, bool front_dropped, bool fast_pruning,
                             std::size_t num_starting_points, std::int64_t fast_pruning_threshold)
{
    switch (current) {
    case FR_STRATEGY::BEGIN_STRATEGY:
        // The comparison is strict: with a threshold of 100, 100 starting points give
        // ROUTABILITY_LA_PRUNING and 101 give FAST_PRUNING.
        return fast_pruning && static_cast<std::int64_t>(num_starting_points) > fast_pruning_threshold
                   ? FR_STRATEGY::FAST_PRUNING
                   : FR_STRATEGY::ROUTABILITY_LA_PRUNING;
    case FR_STRATEGY::FAST_PRUNING:
        return last_search_legal ? FR_STRATEGY::END_STRATEGY : FR_STRATEGY::ROUTABILITY_LA_PRUNING;
    case FR_STRATEGY::ROUTABILITY_LA_PRUNING:
        return last_search_legal || !front_dropped ? FR_STRATEGY::END_STRATEGY : FR_STRATEGY::DEFAULT;
    default: return FR_STRATEGY::END_STRATEGY;
    }
}

}  // namespace FIT_ROUTER
