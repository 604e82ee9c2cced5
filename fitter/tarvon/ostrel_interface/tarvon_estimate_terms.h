#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_delay.h"

namespace TARVON {

// The terms of a PTI lookahead estimate, summed in this order. The cone's part is compact, as the fan-in cone
// records it.
struct ESTIMATE_TERMS {
    MINMAX_DELAY first_hop;
    MINMAX_DELAY dem;
    MINMAX_DELAY io_column;
    COMPACT_MINMAX_DELAY cone_part;
    MINMAX_DELAY penalty;

    // sum_in_order of the terms, bit for bit. A compact delay's fields lie well within the bound under which that
    // sum adds fields directly, so only the other terms are tested before their fields are added directly. Always
    // inlined into the estimate, which sums the terms of most priced nodes.
    [[gnu::always_inline]] MINMAX_DELAY sum() const
    {
        // No larger than sum_in_order's: terms within it are summed exactly, in any order.
        constexpr std::uint64_t BOUND = std::uint64_t{1} << 40;
        const auto beyond_bound = [](const MINMAX_DELAY& d) {
            const auto shifted = [](std::int64_t f) { return static_cast<std::uint64_t>(f) + BOUND; };
            return (shifted(d.min_rise) | shifted(d.min_fall) | shifted(d.max_rise) | shifted(d.max_fall)) >> 41;
        };
        const MINMAX_DELAY cone = cone_part.to_minmax();
        if ((beyond_bound(first_hop) | beyond_bound(dem) | beyond_bound(io_column) | beyond_bound(penalty)) != 0)
            return summed_in_order(first_hop, dem, io_column, cone, penalty);
        return MINMAX_DELAY(first_hop.min_rise + dem.min_rise + io_column.min_rise + cone.min_rise + penalty.min_rise,
                            first_hop.min_fall + dem.min_fall + io_column.min_fall + cone.min_fall + penalty.min_fall,
                            first_hop.max_rise + dem.max_rise + io_column.max_rise + cone.max_rise + penalty.max_rise,
                            first_hop.max_fall + dem.max_fall + io_column.max_fall + cone.max_fall + penalty.max_fall);
    }

private:
    // Out of line, and so given the terms by value: the sum beyond the bound is rare, and the terms' address, taken
    // for it inline, kept every estimate's terms in memory.
    [[gnu::noinline]] static MINMAX_DELAY summed_in_order(MINMAX_DELAY first_hop, MINMAX_DELAY dem,
                                                          MINMAX_DELAY io_column, MINMAX_DELAY cone_part,
                                                          MINMAX_DELAY penalty)
    {
        return sum_in_order(first_hop, dem, io_column, cone_part, penalty);
    }
};

}  // namespace TARVON
