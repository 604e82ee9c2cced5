/*
 * Files a net's starting points by grid cell and, for a sink position, gathers the nearby ones
 * with their paths back to the root. set_fast_prune_region drives this: it loads the net if
 * needed, queries the cells around the target and follows parent links. The net remembered by the
 * table decides both whether loading is skipped and whether add_best_path may extend it.
 */
#include "fitter/tarvon/common/tarvon_fast_pruning_table.h"

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_router_state.h"

namespace TARVON {

void FAST_PRUNING_TABLE::add(HEAP_ELEM* elem, const DEVICE_GRAPH& graph)
{
    const NODE_ID node = elem->node_id;
    if (m_added_nodes.contains(node)) return;
    // A node turned away here is not entered in m_added_nodes, so contains_node stays false for
    // it.
    if (graph.get_subgraph(node) != SUBGRAPH_CORE && !graph.is_lab_line(node)) return;
    const auto [x, y] = graph.get_xy(node);
    if (m_debug && tarvon_debug_enabled(DEBUG_PRINT_LEVEL))
        tarvon_debug_print("Added %p:%lld at %d,%d", static_cast<const void*>(elem), static_cast<long long>(node.value),
                           x, y);
    m_cells[{x, y}].push_back(elem);
    m_added_nodes.insert(node);
}

std::vector<HEAP_ELEM*> FAST_PRUNING_TABLE::query(std::int32_t x, std::int32_t y) const
{
    std::vector<HEAP_ELEM*> found;
    const bool debug = m_debug && tarvon_debug_enabled(DEBUG_PRINT_LEVEL);
    for (std::int32_t cx = x - QUERY_REACH; cx <= x + QUERY_REACH; ++cx) {
        for (std::int32_t cy = y - QUERY_REACH; cy <= y + QUERY_REACH; ++cy) {
            const auto it = m_cells.find({cx, cy});
            if (it == m_cells.end()) continue;
            if (debug) tarvon_debug_print("At %d,%d", cx, cy);
            for (HEAP_ELEM* elem : it->second) {
                if (debug) tarvon_debug_print("Returning %p", static_cast<const void*>(elem));
                found.push_back(elem);
            }
        }
    }
    return found;
}

void FAST_PRUNING_TABLE::load_net(const ROUTER_STATE& state, const DEVICE_GRAPH& graph)
{
    if (m_loaded_net == state.net_id) return;
    for (const auto& entry : state.starting_points) add(entry.second, graph);
    m_loaded_net = state.net_id;
}

void FAST_PRUNING_TABLE::add_best_path(const ROUTER_STATE& state, const DEVICE_GRAPH& graph)
{
    if (m_loaded_net != state.net_id) return;
    for (const HEAP_ELEM* elem : state.best_path) {
        // The path element supplies only its node id; the element stored is the starting point's,
        // and path nodes that are not starting points are passed over.
        const auto it = state.starting_points.find(elem->node_id);
        if (it != state.starting_points.end()) add(it->second, graph);
    }
}

void set_fast_prune_region(const ROUTER_STATE& state, const DEVICE_GRAPH& graph, FAST_PRUNING_CELL target,
                           FAST_PRUNING_TABLE& table, FAST_PRUNE_REGION& region)
{
    table.load_net(state, graph);
    region.m_path_nodes.clear();
    region.m_endpoint_nodes.clear();
    region.m_flags = 0;
    for (HEAP_ELEM* endpoint : table.query(target.first, target.second)) {
        if (endpoint == nullptr) TARVON_INTERNAL_ERROR("endpoint");
        region.m_endpoint_nodes.insert(endpoint->node_id);
        // Meeting a node already in the set ends the walk, as an earlier walk went on from there:
        // with paths R-A-B and R-A-C, the second adds C and stops at A.
        for (const HEAP_ELEM* e = endpoint; e != nullptr; e = e->parent)
            if (!region.m_path_nodes.insert(e->node_id).second) break;
    }
}

}  // namespace TARVON
