#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <type_traits>

#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_delay.h"

namespace TARVON {
class MESSAGE_STREAM;
}  // namespace TARVON

namespace FIT_ROUTER {

// The fit router's heap-element payload. An element holds its "back" metrics, the totals from the start of
// its route to its node; the same record holds the lookahead estimate from a node to the sink.
struct PATH_METRICS {
    static constexpr int HOPS_BITS = 28;
    static constexpr std::uint32_t HOPS_MASK = (std::uint32_t{1} << HOPS_BITS) - 1;

    TARVON::MINMAX_DELAY delay = TARVON::MINMAX_DELAY::zero();
    // Red-tax credit of the delay manager handed on to the children (red-tax mode only, else 0).
    std::int64_t redtax_value = 0;
    TARVON::COST congestion{0};
    // The larger maximum delay of the lookahead to the sink as the element's costing estimated it, saturated
    // to 32 bits: the lookahead pruning reads it here instead of estimating again on the search's main thread.
    std::int32_t saturated_lookahead_max = 0;
    // Nodes on the path, modulo 2^28.
    std::uint32_t hops : HOPS_BITS = 0;
    // Red-tax direction state of the delay manager (red-tax mode only).
    std::uint32_t redtax_state : 4 = 0;

    void set_hops(std::uint64_t value) { hops = static_cast<std::uint32_t>(value) & HOPS_MASK; }
    // Estimates at or above INT32_MAX picoseconds (undefined ones among them) are kept as undefined.
    void set_lookahead_max(std::int64_t delay)
    {
        saturated_lookahead_max = static_cast<std::int32_t>(std::clamp<std::int64_t>(delay, INT32_MIN, INT32_MAX));
    }
    std::int64_t get_lookahead_max() const
    {
        return saturated_lookahead_max == INT32_MAX ? TARVON::MINMAX_DELAY::UNDEF_VALUE : saturated_lookahead_max;
    }
};

static_assert(sizeof(PATH_METRICS) == 56, "delay, red-tax value, congestion, lookahead and one word of counters");
static_assert(std::has_unique_object_representations_v<PATH_METRICS>, "no padding byte left undefined");

// "[" delay ", " hops " hops " ", " congestion " cost " "]", formatted first and written in one piece;
// nothing, not even the formatting, when the stream is disabled.
void print_path_metrics(TARVON::MESSAGE_STREAM& stream, const PATH_METRICS& metrics);

}  // namespace FIT_ROUTER
