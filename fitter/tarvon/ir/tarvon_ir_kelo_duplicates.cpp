// Forced-kelo duplicates: when an expansion shows that the pending kelo should have been placed already,
// copies of the expanded element and of its ancestors on the current arc are offered with the kelo on
// their nodes, so that the search also explores placing it earlier.

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_kelo_queries.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

// The copies are alternatives for one and the same kelo, number c, each with it on a different
// node. They join `children` beside the ordinary expansions, which are left as they are.
void INCREMENTAL_ROUTER_DYGR_POLICY::add_forced_kelo_duplicates(HEAP_ELEM* he, std::vector<HEAP_ELEM*>& children,
                                                                HEAP& heap, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    if (he == nullptr) TARVON_INTERNAL_ERROR("current_heap_element");
    const PAYLOAD& current = payload_of(he, rs);
    const KELO_MANAGER* kelos = ps.m_kelo_manager;
    const int c = current.num_kelos;
    if (current.has_kelo() || kelos == nullptr || c >= kelos->get_num_kelos(rs.net_id, rs.sink_index)) return;

    IR_CONNECTION_COSTING other;
    const IR_CONNECTION_COSTING& costing = connection_costing(rs, ps, other);
    const std::int64_t max_db = static_cast<std::size_t>(c) < costing.arc_budgets.size()
                                    ? costing.arc_budgets[static_cast<std::size_t>(c)].max_db
                                    : DELAY_PICOS::UNDEF_VALUE;
    // Three things call for the copies: a child already has the kelo, a child's delay went over
    // the current arc's maximum (with 1000 allowed, 1001 does and 1000 does not), or the graph
    // links the expanded node directly with the sink.
    bool needed = false;
    for (const HEAP_ELEM* child : children) {
        const PAYLOAD& payload = payload_of(child, rs);
        needed =
            needed || payload.has_kelo() || (max_db != DELAY_PICOS::UNDEF_VALUE && payload.delay.max_delay() > max_db);
    }
    needed = needed || ps.m_rr_graph->is_children_of(rs.sink_node, he->node_id);
    if (!needed) return;

    MESSAGE_STREAM stream = ps.m_message_manager->get_stream(TARVON_DUMP_HOPS, rs.iteration, rs.net_id, rs.sink_index);
    // The walk stops at the first element that has a kelo, since the current arc begins there, and
    // at a starting point. A node that cannot take the kelo is only skipped, because one further
    // back may be able to.
    for (HEAP_ELEM* e = he; e != nullptr; e = e->parent) {
        if (payload_of(e, rs).has_kelo() || rs.starting_points.contains(e->node_id)) break;
        if (!kelos->can_place_kelo(rs.net_id, rs.sink_index, c, e->node_id)) continue;
        HEAP_ELEM* copy = heap.allocator().copy_path(e, e->parent);
        // The decision has to be in the copy's payload before compute_cost runs, so that the copy
        // is costed with the kelo on it; `e` keeps its own decision and cost.
        payload_of(copy, rs).kelo_decision = FORCE_KELO;
        if (stream.is_enabled()) {
            stream << "Costing heap elem " << heap_elem_debug_name(copy) << " id:" << copy->node_id << " "
                   << get_node_name(copy->node_id, rs, ps) << " (Parent:"
                   << (copy->parent != nullptr ? heap_elem_debug_name(copy->parent) : std::string("NULL")) << ")\n"
                   << "Duplicate heap elem of " << heap_elem_debug_name(e) << " (Original cost: " << e->cost
                   << "), with forced kelo\n";
        }
        compute_cost(copy, rs.sink_node, rs, ps);
        if (stream.is_enabled()) {
            stream << "Final cost: " << copy->cost << "\n"
                   << "Decision: put duplicate heap elem on heap " << heap_elem_debug_name(copy) << " "
                   << get_node_name(copy->node_id, rs, ps) << " @ " << copy->cost << "\n";
        }
        children.push_back(copy);
    }
}

}  // namespace TARVON
