/*
 * Applies payload sizes across a router's allocators, reports its current position and memory use,
 * and extends a routed net to a second sink by adding the path to both the routing forest and the
 * starting points.
 */
#include "fitter/tarvon/h/tarvon_router_state.h"

namespace TARVON {

void ROUTER_STATE::set_payload_size(std::uint64_t payload_size)
{
    heap_elem_allocator.set_payload_size(payload_size);
    path_heap_elem_allocator.set_payload_size(payload_size);
    heap.allocator().set_payload_size(payload_size);
}

TINS ROUTER_STATE::current_tins() const
{
    return TINS{static_cast<std::int32_t>(task), iteration, net_id.value, sink_index};
}

std::uint64_t ROUTER_STATE::get_bytes_held() const
{
    return heap.get_bytes_held() + heap_elem_allocator.get_bytes_held() + path_heap_elem_allocator.get_bytes_held();
}

bool graft_second_sink_path(const std::vector<NODE_ID>& path, const DEVICE_GRAPH& graph, ROUTER_STATE& rs,
                            const std::function<void(HEAP_ELEM*)>& init_payload)
{
    if (!(path.size() > 1)) TARVON_INTERNAL_ERROR("path_to_second_sink.size() > 1");
    // Every edge is checked before anything changes, so a false return leaves the state as it was.
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (!graph.is_children_of(path[i], path[i - 1])) return false;
    }
    for (std::size_t i = 1; i < path.size(); ++i) {
        const NODE_ID parent = path[i - 1];
        const NODE_ID child = path[i];
        rs.routing_forest.add_node(rs.net_id, parent, child);
        // The first node has to be a starting point already; each later parent is found because
        // the previous round stored it as a child below.
        const auto parent_it = rs.starting_points.find(parent);
        if (!(parent_it != rs.starting_points.end())) {
            TARVON_INTERNAL_ERROR("parent_it != router_state.starting_points.end()");
        }
        HEAP_ELEM* parent_he = parent_it->second;
        if (!parent_he) TARVON_INTERNAL_ERROR("parent_he");
        HEAP_ELEM* he = rs.heap_elem_allocator.allocate();
        he->parent = parent_he;
        he->node_id = child;
        he->cost = COST::UNDEF;
        // Runs once parent, node and cost are set, so the callback can read them.
        init_payload(he);
        rs.starting_points[child] = he;
    }
    rs.routing_forest.add_sink(rs.net_id, path.back(), rs.sink_index);
    return true;
}

}  // namespace TARVON
