#pragma once

#include <cstdint>
#include <span>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_flat_node.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"

namespace TARVON {

class MESSAGE_MANAGER;
class REVERSE_EXPLORER;
struct SINK_INFO;

// The delay the reverse explorer recorded for a node of the target's fan-in cone; elsewhere the Manhattan
// distance from the far end of the node's wire to where the cone is entered, at a fixed delay per tile, plus the
// cone's fastest delay from that entry to the target.
// Nothing is owned; the explorer's records are only read, so calls may run concurrently. Final, and its per-node
// questions inline: a router that holds it as what it is asks them for every fanout without a virtual call.
class SIMPLE_LOOKAHEAD_MANAGER final : public LOOKAHEAD_MANAGER {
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
    [[gnu::always_inline]] bool is_resolved_reachable(NODE_ID node, const LOOKAHEAD_TARGET& target) const override
    {
        return node == target.node || !is_lab_local(node) || is_in_cone(node, target.cone);
    }
    // The estimate is no ground for pruning on any node.
    bool is_lookahead_node(NODE_ID /*node*/) const override { return false; }
    // The cone's slots of the nodes, which the estimates and the reachability of LAB-local nodes read.
    void prefetch_nodes(std::span<const std::uint32_t> nodes, const LOOKAHEAD_TARGET& target) const override;

    // The graph's records of its nodes, by node id, when it keeps them as FLAT_NODE: from now on what the
    // questions read of a node comes from its record, which the search has read already, instead of through the
    // graph's interface. They must stay where they are while the manager answers.
    void read_node_records(std::span<const FLAT_NODE> records)
    {
        // Another router state of the same run hands over the same records: nothing is written while others read.
        if (records.data() != m_records.data() || records.size() != m_records.size()) m_records = records;
    }

private:
    static MINMAX_DELAY interface_delay(const SINK_INFO& sink_info);
    [[gnu::always_inline]] bool is_lab_local(NODE_ID node) const
    {
        if (static_cast<std::uint64_t>(node.value) < m_records.size()) return m_records[node.index()].is_lab_local();
        return m_graph->is_lab_local(node);
    }
    // The node lies in the cone of `sink_info`, which may be null (a target never explored).
    static bool is_in_cone(NODE_ID node, const SINK_INFO* sink_info);

    DEVICE_GRAPH* m_graph;
    REVERSE_EXPLORER* m_reverse_explorer;
    std::span<const FLAT_NODE> m_records;
};

}  // namespace TARVON
