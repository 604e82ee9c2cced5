#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"

namespace TARVON {

class DYGR_GRAPH_WRAPPER;

// Manhattan distance between node and target at a fixed delay per tile, on the host routing graph. A LAB
// line only reaches a target in its own tile. The graph is not owned.
class DYGR_MANHATTAN_LOOKAHEAD_MANAGER : public LOOKAHEAD_MANAGER {
public:
    static constexpr std::int32_t TILE_DELAY_PS = 100;

    explicit DYGR_MANHATTAN_LOOKAHEAD_MANAGER(const DYGR_GRAPH_WRAPPER* graph) : m_graph(graph) {}
    ~DYGR_MANHATTAN_LOOKAHEAD_MANAGER() override = default;

    MINMAX_DELAY get_lookahead(NODE_ID node, NODE_ID target) const override;
    // Physical nodes only.
    bool is_reachable(NODE_ID node, NODE_ID target) const override;

private:
    const DYGR_GRAPH_WRAPPER* m_graph;
};

}  // namespace TARVON
