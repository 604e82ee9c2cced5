/*
 * Judges starting points by cost while handing the cheapest upstream lookahead cost from parent
 * entry to child entry, and passes fast pruning on to its table and region helpers.
 */
#include "fitter/tarvon/common/tarvon_pruning_manager.h"

#include <algorithm>

#include "fitter/tarvon/common/tarvon_common_options.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_router_services.h"

namespace TARVON {

PRUNING_MANAGER::PRUNING_MANAGER(ROUTER_SERVICES* messages)
    : m_forward_pruning_threshold(read_forward_pruning_threshold(messages->config_manager()))
{
}

bool PRUNING_MANAGER::is_forward_pruned(const HEAP_ELEM* elem, const LOOKAHEAD_MANAGER* lookahead)
{
    const NODE_ID node = elem->node_id;
    const COST cost = elem->cost;
    // The reference stays good below because the parent is looked up with find, which adds no
    // entry.
    HEAP_PRUNING_ENTRY& entry = m_heap_pruning_table[node];
    // A root is kept whatever its cost, which is not recorded: from a fresh entry, its children
    // find no reference and pass.
    if (elem->parent == nullptr) {
        entry.is_pruned = false;
        entry.is_on_heap = true;
        return false;
    }
    const auto parent_it = m_heap_pruning_table.find(elem->parent->node_id);
    if (parent_it == m_heap_pruning_table.end()) TARVON_INTERNAL_ERROR("find_it != m_heap_pruning_table.end()");
    const HEAP_PRUNING_ENTRY& parent = parent_it->second;
    const bool lookahead_node = lookahead->is_lookahead_node(node);
    if (parent.is_on_heap && parent.best_cost_upstream.is_def()) {
        const COST upstream = parent.best_cost_upstream;
        entry.best_cost_upstream = lookahead_node ? std::min(cost, upstream) : upstream;
        // Compares with the parent's minimum, not the one just stored: at threshold 2.0 and
        // upstream 100, a cost of 200 stays and 201 is pruned.
        const bool pruned = rose_too_far(cost, upstream, m_forward_pruning_threshold);
        entry.is_pruned = pruned;
        entry.is_on_heap = !pruned;
        return pruned;
    }
    // Without a usable parent reference the node passes, and a lookahead node starts a new minimum
    // with its own cost.
    entry.best_cost_upstream = lookahead_node ? cost : COST::UNDEF;
    entry.is_pruned = false;
    entry.is_on_heap = true;
    return false;
}

void PRUNING_MANAGER::set_fast_pruning_region(const ROUTER_STATE& state, const DEVICE_GRAPH& graph,
                                              FAST_PRUNING_CELL target, FAST_PRUNING_TABLE& table,
                                              FAST_PRUNE_REGION& region)
{
    // With fast pruning off, the region keeps whatever the caller put in it.
    if (m_fast_pruning) set_fast_prune_region(state, graph, target, table, region);
}

void PRUNING_MANAGER::update_fast_pruning_table(const ROUTER_STATE& state, const DEVICE_GRAPH& graph,
                                                FAST_PRUNING_TABLE& table) const
{
    table.add_best_path(state, graph);
}

}  // namespace TARVON
