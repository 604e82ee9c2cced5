#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

SIMPLE_LOOKAHEAD_MANAGER::SIMPLE_LOOKAHEAD_MANAGER(DEVICE_GRAPH* graph, MESSAGE_MANAGER* /*no estimate consults it*/,
                                                   REVERSE_EXPLORER* reverse_explorer)
    : m_graph(graph), m_reverse_explorer(reverse_explorer)
{
}

LOOKAHEAD_TARGET SIMPLE_LOOKAHEAD_MANAGER::resolve_target(NODE_ID target) const
{
    TARVON_ASSERT(m_reverse_explorer);
    return {target, m_reverse_explorer->find_cached_delays(target)};
}

MINMAX_DELAY SIMPLE_LOOKAHEAD_MANAGER::get_lookahead(NODE_ID node, NODE_ID target) const
{
    if (node == target) return MINMAX_DELAY::zero();
    return get_resolved_lookahead(node, resolve_target(target));
}

MINMAX_DELAY SIMPLE_LOOKAHEAD_MANAGER::get_resolved_lookahead(NODE_ID node, const LOOKAHEAD_TARGET& target) const
{
    if (node == target.node) return MINMAX_DELAY::zero();
    const SINK_INFO* sink_info = target.cone;
    if (sink_info == nullptr) return MINMAX_DELAY::zero();
    if (const CONE_NODE_INFO* cone_info = sink_info->find_cone_node(node)) return cone_info->la.to_minmax();

    // Measured from where the node's wire ends, never beyond the grid's lower edges. Nodes without
    // length (pins inside an ALM among them, which have no direction) are measured where they are.
    int x = 0;
    int y = 0;
    int length = 0;
    WIRE_DIRECTION direction = WIRE_DIRECTION::NONE;
    if (static_cast<std::uint64_t>(node.value) < m_records.size()) {
        const FLAT_NODE& record = m_records[node.index()];
        x = record.x;
        y = record.y;
        length = record.length;
        direction = record.direction();
    } else {
        std::tie(x, y) = m_graph->get_xy(node);
        length = m_graph->get_length(node);
        if (length > 0) direction = m_graph->get_direction(node);
    }
    switch (length > 0 ? direction : WIRE_DIRECTION::NONE) {
    case WIRE_DIRECTION::LEFT: x = std::max(x - length, 0); break;
    case WIRE_DIRECTION::RIGHT: x += length; break;
    case WIRE_DIRECTION::DOWN: y = std::max(y - length, 0); break;
    case WIRE_DIRECTION::UP: y += length; break;
    default: break;
    }
    const auto [target_x, target_y] = sink_info->entry_point;
    const std::int32_t distance = std::abs(x - target_x) + std::abs(y - target_y);
    return MINMAX_DELAY(std::int64_t{distance * TILE_DELAY_PS}) + interface_delay(*sink_info);
}

// Outside the cone a route still has to enter it: without that part a wire next to the entry would look cheaper
// than the cone's own nodes, and the search would try every wire around the sink before stepping into the cone.
MINMAX_DELAY SIMPLE_LOOKAHEAD_MANAGER::interface_delay(const SINK_INFO& sink_info)
{
    // A cone entered at the sink itself has no LAB line to enter through.
    if (sink_info.fastest_interface_delay == COMPACT_MINMAX_DELAY::all_saturated()) return MINMAX_DELAY::zero();
    return sink_info.fastest_interface_delay.to_minmax();
}

bool SIMPLE_LOOKAHEAD_MANAGER::is_reachable(NODE_ID node, NODE_ID target) const
{
    if (node == target || !is_lab_local(node)) return true;
    TARVON_ASSERT(m_reverse_explorer);
    return m_reverse_explorer->find_cone_delays(node, target) != nullptr;
}

bool SIMPLE_LOOKAHEAD_MANAGER::is_in_cone(NODE_ID node, const SINK_INFO* sink_info)
{
    return sink_info != nullptr && sink_info->find_cone_node(node) != nullptr;
}

void SIMPLE_LOOKAHEAD_MANAGER::prefetch_nodes(std::span<const std::uint32_t> nodes,
                                              const LOOKAHEAD_TARGET& target) const
{
    if (target.cone == nullptr) return;
    for (const std::uint32_t node : nodes) target.cone->cone.prefetch(NODE_ID{node});
}

}  // namespace TARVON
