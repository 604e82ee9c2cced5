#pragma once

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
    // Fills the word before the counters. A named member so that every copy writes zeros there: the heap
    // cookie hashes the payload's raw bytes.
    std::uint32_t unused = 0;
    // Nodes on the path, modulo 2^28.
    std::uint32_t hops : HOPS_BITS = 0;
    // Red-tax direction state of the delay manager (red-tax mode only).
    std::uint32_t redtax_state : 4 = 0;

    void set_hops(std::uint64_t value) { hops = static_cast<std::uint32_t>(value) & HOPS_MASK; }
};

static_assert(sizeof(PATH_METRICS) == 56, "delay, red-tax value, congestion, filler and one word of counters");
static_assert(std::has_unique_object_representations_v<PATH_METRICS>, "no padding byte left undefined");

// "[" delay ", " hops " hops " ", " congestion " cost " "]", formatted first and written in one piece;
// nothing, not even the formatting, when the stream is disabled.
void print_path_metrics(TARVON::MESSAGE_STREAM& stream, const PATH_METRICS& metrics);

}  // namespace FIT_ROUTER
