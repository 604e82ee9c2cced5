#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

// One node of a traced routing path.
struct HOP_RECORD {
    std::int32_t heapcount = 0;
    NODE_ID node_id{0};
    std::int32_t wire_type = 0;
    std::int32_t wire_x = 0;
    std::int32_t wire_y = 0;
    std::int32_t wire_index = 0;
    COST total_cost = COST(0);
    std::int32_t la_delay = 0;
    std::int32_t back_delay = 0;
};

// A congested hop that the router chose to report for a traced path.
struct CONGESTED_HOP_RECORD {
    std::int32_t hop_index = 0;
    float hn = 0;
    float pn = 0;
    std::int32_t base_cost = 0;
    std::int32_t cong_cost = 0;
    std::int32_t cong_la = 0;
    std::int32_t upstream_cong = 0;
};

// One traced routing attempt of a connection: its routing context, the measures of the search and the
// path found. The message manager keeps the one being filled and hands it to the trace recorder.
struct ATTEMPT_RECORD {
    std::int32_t task = 0;
    std::uint64_t net = std::numeric_limits<std::uint64_t>::max();
    std::int32_t sink_index = 0;
    std::int32_t iteration = 0;
    std::int32_t length = 0;
    std::int32_t heapops = 0;
    std::int32_t sp_on_heap = 0;
    COST final_cost = COST(0);
    std::int32_t strategy = 0;
    std::int32_t mindb = 0;
    std::int32_t maxdb = 0;
    float criticality = 0;
    std::int32_t num_kelos = 0;
    std::int32_t route_hash = 0;
    std::vector<HOP_RECORD> hops;
    std::vector<CONGESTED_HOP_RECORD> congested_hops;
};

}  // namespace TARVON
