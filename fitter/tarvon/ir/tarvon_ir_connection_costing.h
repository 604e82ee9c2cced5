#pragma once

#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

class PTI_DELAY_MANAGER;

// The four budgets of one timing arc of a connection; undefined without a budget.
struct ARC_BUDGETS {
    std::int64_t min_db = DELAY_PICOS::UNDEF_VALUE;
    std::int64_t max_db = DELAY_PICOS::UNDEF_VALUE;
    std::int64_t downstream_min_db = DELAY_PICOS::UNDEF_VALUE;
    std::int64_t downstream_max_db = DELAY_PICOS::UNDEF_VALUE;
};

// What pricing and pruning read of the connection being searched, resolved once on the main thread before
// each search, so that a costed node makes no lookup in the kelo, budget and netlist tables and no cast.
// Valid for `net`, `sink_index` and `sink_node` during that search only (it is reset after the search): a
// caller pricing outside it looks the values up itself.
struct IR_CONNECTION_COSTING {
    NET_ID net{0};
    std::int32_t sink_index = -1;  // none outside a search
    NODE_ID sink_node = INVALID_NODE_ID;
    std::int32_t num_kelos = 0;
    bool net_has_kelos = false;  // the net has kelo registers (preserved or placed in this run)
    float criticality = 0.0f;
    bool sink_is_known = false;  // the netlist knows the sink node as a sink
    bool sink_is_lut6 = false;
    std::vector<ARC_BUDGETS> arc_budgets;                  // arcs 0 .. num_kelos
    const PTI_DELAY_MANAGER* pti_delay_manager = nullptr;  // null when the delay manager is another kind
};

}  // namespace TARVON
