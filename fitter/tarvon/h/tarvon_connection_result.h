#pragma once

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace TARVON {

// Delays of the route found for one connection, picoseconds, each as (min, max): one pair per timing
// arc, then the delay inside the sink's ALM and the delay inside the source's ALM. The default value,
// no arcs and (INT_MAX, INT_MAX) pairs, means no result.
struct CONNECTION_RESULT {
    using DELAY_PAIR = std::pair<std::int32_t, std::int32_t>;
    static constexpr DELAY_PAIR NO_DELAY{INT_MAX, INT_MAX};

    std::vector<DELAY_PAIR> arc_delays;
    DELAY_PAIR sink_cell_delay = NO_DELAY;
    DELAY_PAIR source_cell_delay = NO_DELAY;

    friend bool operator==(const CONNECTION_RESULT&, const CONNECTION_RESULT&) = default;
};

}  // namespace TARVON
