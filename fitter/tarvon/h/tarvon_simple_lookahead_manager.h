#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"

namespace TARVON {

class DEVICE_GRAPH;
class MESSAGE_MANAGER;
class REVERSE_EXPLORER;
struct SINK_INFO;

// The delay the reverse explorer recorded for a node of the target's fan-in cone; elsewhere the Manhattan
// distance from the far end of the node's wire to where the cone is entered, at a fixed delay per tile, plus the
// cone's fastest delay from that entry to the target.
// Nothing is owned; the explorer's records are only read, so calls may run concurrently.
class SIMPLE_LOOKAHEAD_MANAGER : public LOOKAHEAD_MANAGER {
public:
    static constexpr std::int32_t TILE_DELAY_PS = 100;

    SIMPLE_LOOKAHEAD_MANAGER(DEVICE_GRAPH* graph, MESSAGE_MANAGER* messages, REVERSE_EXPLORER* reverse_explorer);
    ~SIMPLE_LOOKAHEAD_MANAGER() override = default;

    // Zero for the target itself and for a target that was never explored.
    MINMAX_DELAY get_lookahead(NODE_ID node, NODE_ID target) const override;
    // The target's explored cone record; null when it was never explored.
    LOOKAHEAD_TARGET resolve_target(NODE_ID target) const override;
    MINMAX_DELAY get_resolved_lookahead(NODE_ID node, const LOOKAHEAD_TARGET& target) const override;
    // Only LAB-local nodes are tested: they reach the target exactly when they lie in its cone.
    bool is_reachable(NODE_ID node, NODE_ID target) const override;
    // The estimate is no ground for pruning on any node.
    bool is_lookahead_node(NODE_ID node) const override;

private:
    static MINMAX_DELAY interface_delay(const SINK_INFO& sink_info);

    DEVICE_GRAPH* m_graph;
    REVERSE_EXPLORER* m_reverse_explorer;
};

}  // namespace TARVON
