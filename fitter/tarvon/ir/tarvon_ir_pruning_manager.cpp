/*
 * Keeps, for each recorded tree node, the lowest lookahead cost met on the way from the root, and
 * uses it to decide whether a node has become too expensive to keep. Elements must arrive parents
 * first, because each entry is derived from that of the parent. The decision records the element
 * and then compares its cost with the parent's entry, writing the reason to the PRUNING message.
 * Fast pruning is separate: its table and region belong to the caller and are only passed through
 * here.
 */
#include "fitter/tarvon/ir/tarvon_ir_pruning_manager.h"

#include <algorithm>

#include "fitter/tarvon/common/tarvon_pruning_manager.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/ir/tarvon_ir_options.h"

namespace TARVON {

namespace {

// Costs in the pruning lines print as plain unsigned numbers and must be defined.
std::uint64_t printed(COST cost)
{
    if (!cost.is_def()) TARVON_INTERNAL_ERROR("is_def()");
    return cost.value();
}

}  // namespace

IR_PRUNING_MANAGER::IR_PRUNING_MANAGER(MESSAGE_MANAGER* messages, const IR_OPTIONS& options,
                                       const LOOKAHEAD_MANAGER* lookahead, const DEVICE_GRAPH* graph)
    : m_message_manager(messages), m_lookahead(lookahead), m_graph(graph), m_forward_pruning(options.forward_pruning),
      m_fast_pruning(options.fast_pruning), m_forward_pruning_threshold(options.forward_pruning_threshold)
{
}

// For example, below a source a lookahead node of cost 100 records 100, a non-lookahead child of
// cost 90 inherits 100, and a further lookahead node of cost 80 records 80.
void IR_PRUNING_MANAGER::record_node(const HEAP_ELEM* elem)
{
    // This accessor keeps the entry write-locked until the function returns, while the parent's
    // entry is read under a second lock. An element and its parent must therefore name different
    // nodes, or the thread would wait for itself.
    PRUNING_TABLE::accessor node_entry;
    m_pruning_table.insert(node_entry, elem->node_id);
    // Also resets an entry left by an earlier recording of the node. For a source this is the
    // final value.
    node_entry->second = COST::UNDEF;
    if (elem->parent == nullptr) return;
    PRUNING_TABLE::const_accessor parent_entry;
    if (!m_pruning_table.find(parent_entry, elem->parent->node_id))
        TARVON_INTERNAL_ERROR("heap_pruning_table.find(parent_ca, parent_node_id)");
    const COST upstream = parent_entry->second;
    if (!m_lookahead->is_lookahead_node(elem->node_id))
        node_entry->second = upstream;
    else
        node_entry->second = upstream.is_def() ? std::min(elem->cost, upstream) : elem->cost;
}

bool IR_PRUNING_MANAGER::is_forward_pruned(const HEAP_ELEM* elem, const ROUTER_STATE& state)
{
    // Recording comes before the verdict, so even a pruned node has an entry and its children can
    // still be looked up.
    record_node(elem);
    const NODE_ID node = elem->node_id;
    const COST cost = elem->cost;
    MESSAGE_STREAM stream = m_message_manager->get_stream(PRUNING, state.iteration, state.net_id, state.sink_index);
    if (elem->parent == nullptr) {
        // Evaluated outside the stream check, so a source without a defined cost is an internal
        // error even when messages are off.
        const std::uint64_t c = printed(cost);
        if (stream.is_enabled())
            stream << " + Adding source node " << node << " " << m_graph->get_node_name(node) << ", cost = " << c
                   << "\n";
        return false;
    }
    const NODE_ID parent = elem->parent->node_id;
    COST upstream;
    {
        // The inner scope releases the parent's lock before any message is written.
        PRUNING_TABLE::const_accessor parent_entry;
        if (!m_pruning_table.find(parent_entry, parent))
            TARVON_INTERNAL_ERROR("m_pruning_table.find(parent_ca, parent_id)");
        upstream = parent_entry->second;
    }
    // The reference is the parent's entry, since the node's own may already include its own cost.
    // With no lookahead node upstream there is nothing to compare with, and the node is kept.
    if (upstream.is_def() && rose_too_far(cost, upstream, m_forward_pruning_threshold)) {
        if (stream.is_enabled())
            stream << "Pruned node " << node << " " << m_graph->get_node_name(node)
                   << " because of big rise in cost, cost = " << printed(cost)
                   << ", best_cost_upstream = " << printed(upstream) << ", parent = " << m_graph->get_node_name(parent)
                   << "\n";
        return true;
    }
    if (upstream.is_def()) {
        const COST own = get_best_cost_upstream(node);
        if (stream.is_enabled())
            stream << "Adding node " << node << " " << m_graph->get_node_name(node) << ", cost = " << printed(cost)
                   << ", best cost upstream = " << printed(own) << ", parent = " << m_graph->get_node_name(parent)
                   << "\n";
        return false;
    }
    if (stream.is_enabled())
        stream << "Adding node " << node << " " << m_graph->get_node_name(node) << ", cost = " << printed(cost)
               << ", best cost upstream = UNDEF, parent = " << m_graph->get_node_name(parent) << "\n";
    return false;
}

COST IR_PRUNING_MANAGER::get_best_cost_upstream(NODE_ID node) const
{
    PRUNING_TABLE::const_accessor entry;
    // An absent node and one recorded without a defined cost look the same to the caller.
    if (!m_pruning_table.find(entry, node)) return COST::UNDEF;
    return entry->second;
}

void IR_PRUNING_MANAGER::set_fast_pruning_region(const ROUTER_STATE& state, FAST_PRUNING_CELL target,
                                                 FAST_PRUNING_TABLE& table, FAST_PRUNE_REGION& region)
{
    // With the switch off, table and region keep their previous contents.
    if (m_fast_pruning) set_fast_prune_region(state, *m_graph, target, table, region);
}

void IR_PRUNING_MANAGER::update_fast_pruning_table(const ROUTER_STATE& state, FAST_PRUNING_TABLE& table) const
{
    // Does not depend on the fast-pruning switch, so best paths are added under strategies that do
    // not prune as well.
    table.add_best_path(state, *m_graph);
}

}  // namespace TARVON
