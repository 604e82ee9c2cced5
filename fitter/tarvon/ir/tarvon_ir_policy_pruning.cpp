// Which nodes and heap elements the incremental search drops: unreachable, forbidden and occupied nodes,
// fanout limits, runaway paths, kelo legality, and arrivals no cheaper than the best one at their node.

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/common/tarvon_routing_regions.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_parent_tree_fanout.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_gr_bounds.h"
#include "fitter/tarvon/ir/tarvon_ir_kelo_queries.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_ir_pruning_manager.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

namespace {

// The limit is compared with the parent's hop count by a strict greater-than, so a parent at 1000
// hops may still be expanded and one at 1001 may not.
constexpr std::int32_t MAX_ROUTE_HOPS = 1000;

// Arrivals compete for the best cost only when their keys are equal. With kelo node revisits
// allowed, an arrival with 0 kelos placed and one with 1 keep separate records at the same node;
// otherwise both get -1 and share one. Recording and lookup both build their key here, so the
// options it reads must not change during a search, or earlier records would no longer be found.
NODE_REVISIT_KEY revisit_key(const HEAP_ELEM* he, const PAYLOAD& payload, const IR_POLICY_STATE& ps)
{
    NODE_REVISIT_KEY key;
    key.kelo_here = ps.m_consider_has_kelo_in_node_revisit_key && payload.num_kelos > 0 && payload.has_kelo();
    key.num_kelos = ps.m_allow_kelo_node_revisit ? payload.num_kelos : -1;
    key.node = he->node_id;
    return key;
}

// The best recorded arrival at the element's revisit key, or null.
const NODE_REVISIT_RECORD* find_revisit_record(const HEAP_ELEM* he, const PAYLOAD& payload, const IR_POLICY_STATE& ps)
{
    return ps.m_node_revisit_table.find(revisit_key(he, payload, ps));
}

// A revisit that turns a hold violation at the node into a met hold is always worth keeping.
bool improves_hold(const PAYLOAD& payload, const NODE_REVISIT_RECORD& record, const IR_POLICY_STATE& ps)
{
    // A slack of exactly 0 counts as met. With a recorded slack of -5, an arrival at 0 qualifies,
    // but one at -1 does not, although it is better.
    return ps.m_allow_node_revisit_for_better_hold && payload.hold_slack >= 0 && record.hold_slack < 0;
}

bool is_outside_routing_regions(NODE_ID node, const IR_POLICY_STATE& ps)
{
    // The qualified name reaches the three-argument function of the enclosing namespace, which
    // this wrapper hides from ordinary unqualified lookup. The regions are tested by gid, so the
    // node id is translated first.
    return TARVON::is_outside_routing_regions(ps.m_driver_location_util, ps.m_routing_regions,
                                              ps.m_rr_graph->node_id_to_gid(node));
}

// A LAB line ending where the sink's fan-in cone is entered still leads to the sink, whatever the lookahead says.
bool ends_at_cone_entry(NODE_ID node, const ROUTER_STATE& rs, const IR_POLICY_STATE& ps)
{
    // Asked only after the lookahead has called a starting point unreachable. From then on the
    // reverse explorer and the sink's cached delays are required, and a missing one is an internal
    // error, not a "no".
    if (!ps.m_reverse_explorer) TARVON_INTERNAL_ERROR("policy_state.m_reverse_explorer");
    const SINK_INFO* sink_info = ps.m_reverse_explorer->find_cached_delays(rs.sink_node);
    if (!sink_info) TARVON_INTERNAL_ERROR("sink_info");
    return ps.m_rr_graph->is_lab_line(node) && FAST_PRUNING_CELL(ps.m_rr_graph->get_xy(node)) == sink_info->entry_point;
}

}  // namespace

// Returns true to drop a starting point. The tests form one chain in which the first match
// decides, so the pruning manager is consulted only for nodes that passed all the earlier tests. A
// null reason at the end means the node is kept.
bool INCREMENTAL_ROUTER_DYGR_POLICY::skip_starting_subtree(HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    const NODE_ID node = he->node_id;
    const DYGR_GRAPH_WRAPPER& graph = *ps.m_rr_graph;
    MESSAGE_STREAM stream =
        ps.m_message_manager->get_stream(TARVON_STARTING_POINTS, rs.iteration, rs.net_id, rs.sink_index);
    const char* reason = nullptr;
    IR_CONNECTION_COSTING other;
    // The pairs are stored sink first, so the lookup must keep that order.
    if (ps.m_restricted_source_pairs_ref != nullptr &&
        ps.m_restricted_source_pairs_ref->contains({rs.sink_node, node})) {
        reason = " because forbidden\n";
    } else if (ps.m_kelo_manager != nullptr && search_meets_kelos(connection_costing(rs, ps, other)) &&
               ps.m_kelo_manager->is_kelo_incompatible(rs.net_id, rs.sink_index, node, payload_of(he, rs).num_kelos)) {
        reason = " because of KeLO\n";
    } else if (he->parent != nullptr && (graph.is_forbidden(node) || graph.get_subgraph(node) == SUBGRAPH_CLOCK)) {
        // An element without a parent is exempt, so a route may begin on a forbidden or clock node
        // but not pass through one further down.
        reason = " because dev_element\n";
    } else if (is_outside_routing_regions(node, ps)) {
        stream << "Pruned Node: outside of bounding box\n";
        return true;
    } else if (!ps.m_lookahead_manager->is_reachable(node, rs.sink_node) && !ends_at_cone_entry(node, rs, ps)) {
        reason = " because sink not reachable\n";
    } else if (IR_PRUNING_MANAGER* pruning = ps.m_pruning_manager; pruning != nullptr) {
        // Fast pruning takes precedence: when both modes are enabled, the forward test is not run
        // and the element is not priced here.
        if (pruning->is_fast_pruning_enabled()) {
            if (!ps.m_fast_prune_region.m_path_nodes.contains(node)) reason = " because fast pruning\n";
        } else if (pruning->is_forward_pruning_enabled()) {
            // Priced here, so the engine skips pricing the starting point again.
            compute_cost(he, rs.sink_node, rs, ps);
            if (pruning->is_forward_pruned(he, rs)) reason = " because forward prune\n";
        }
    }
    if (reason == nullptr) return false;
    if (stream.is_enabled()) stream << "Pruned node " << node << " " << graph.get_node_name(node) << reason;
    return true;
}

// Must stay true for just the case in which skip_starting_subtree takes its forward branch, since
// only there has the element been priced. A wider condition would leave starting points without a
// cost.
bool INCREMENTAL_ROUTER_DYGR_POLICY::skip_starting_point_cost(const IR_POLICY_STATE& ps) const
{
    return ps.m_pruning_manager != nullptr && ps.m_pruning_manager->is_forward_pruning_enabled() &&
           !ps.m_pruning_manager->is_fast_pruning_enabled();
}

// Here true means keep, the opposite of the prune and skip hooks. Under fast pruning a node on a
// path to an end point survives skip_starting_subtree, but only the end points themselves pass
// this filter.
bool INCREMENTAL_ROUTER_DYGR_POLICY::filter_initial_heap_elem(HEAP_ELEM* he, ROUTER_STATE& rs,
                                                              IR_POLICY_STATE& ps) const
{
    if (ps.m_pruning_manager == nullptr || !ps.m_pruning_manager->is_fast_pruning_enabled()) return true;
    const NODE_ID node = he->node_id;
    if (ps.m_fast_prune_region.m_endpoint_nodes.contains(node)) return true;
    MESSAGE_STREAM stream =
        ps.m_message_manager->get_stream(TARVON_STARTING_POINTS, rs.iteration, rs.net_id, rs.sink_index);
    if (stream.is_enabled())
        stream << "Pruned node " << node << " " << ps.m_rr_graph->get_node_name(node) << " because fast prune region\n";
    return false;
}

// Decides from the node and its parent alone, before a cost exists; true drops the node. The kelo
// tests come last because they need the parent's count of kelos already placed.
bool INCREMENTAL_ROUTER_DYGR_POLICY::prune_next_node(NODE_ID node, HEAP_ELEM* parent, NODE_ID sink, ROUTER_STATE& rs,
                                                     IR_POLICY_STATE& ps) const
{
    const DYGR_GRAPH_WRAPPER& graph = *ps.m_rr_graph;
    MESSAGE_STREAM stream = ps.m_message_manager->get_stream(TARVON_DUMP_HOPS, rs.iteration, rs.net_id, rs.sink_index);
    const auto prune = [&stream](const char* reason) {
        stream << reason;
        return true;
    };

    if (!ps.m_lookahead_manager->is_reachable(node, sink)) return prune("Pruned before cost: sink not reachable\n");
    // A virtual node needs only to reach the sink: occupancy, fanout, regions, hop limit and kelo
    // rules are all skipped for it.
    if (graph.is_virtual(node)) return false;
    if (graph.is_forbidden(node) || graph.get_subgraph(node) == SUBGRAPH_CLOCK) {
        return prune("Pruned before cost: prune dev element\n");
    }

    IR_CONNECTION_COSTING other;
    const IR_CONNECTION_COSTING& costing = connection_costing(rs, ps, other);
    const bool starting_point = rs.starting_points.contains(node);
    // Starting points bypass the occupancy and fanout tests, but not the region, hop and kelo
    // tests below.
    if (!starting_point) {
        const RR_NODE_FILTER& filter = *ps.m_rr_node_filter;
        // Three levels of occupancy: when routing through used nodes, only hard preserved ones
        // block; with rip-up alone, used nodes block unless freed; without rip-up the same holds,
        // but the tear-up state may be null. Autonomous rip-up therefore requires a tear-up state.
        if (ps.m_autonomous_ripup && ps.m_route_through_used_nodes) {
            if (filter.is_hard_preserved(node)) return prune("Pruned before cost: node is hard preserved\n");
        } else if (ps.m_autonomous_ripup) {
            if (filter.is_used(node) && !ps.m_tearup_state->is_freed(node)) {
                return prune("Pruned before cost: node is used (and was not freed)\n");
            }
        } else if (filter.is_used(node) && !(ps.m_tearup_state != nullptr && ps.m_tearup_state->is_freed(node))) {
            // Routing torn up before autonomous rip-up was switched off stays free.
            return prune("Pruned before cost: node is used\n");
        }
        // No children for a parent off the net's routing.
        const std::int64_t fanout = PARENT_TREE_FANOUT::of(parent, rs);
        // The fanout limit depends on whether the sink is a LUT6, so the costing must have found
        // the sink before the limit can be asked for.
        if (!costing.sink_is_known) TARVON_INTERNAL_ERROR("it!=m_sinks.end()");
        if (graph.exceeds_fanout_limit(parent->node_id, node, costing.sink_is_lut6, static_cast<int>(fanout))) {
            return prune("Pruned before cost: fanout limit\n");
        }
    }

    if (is_outside_routing_regions(node, ps)) return prune("Pruned before cost: outside of bounding box\n");
    if (is_outside_gr_bounds(node, ps)) return prune("Pruned before cost: outside of GR bounding box\n");

    const PAYLOAD& parent_payload = payload_of(parent, rs);
    if (parent_payload.num_hops > MAX_ROUTE_HOPS) return prune("Pruned before cost: Excessively long route found!\n");

    // With 2 kelos on the connection and 1 placed by the parent, the compatibility test below asks
    // about this node with a count of 2, while the placing test further down passes the parent's
    // count, 1.
    const std::int32_t num_kelos = costing.num_kelos;
    const std::int32_t placed = parent_payload.num_kelos;
    if (ps.m_kelo_manager != nullptr && search_meets_kelos(costing) &&
        ps.m_kelo_manager->is_kelo_incompatible(rs.net_id, rs.sink_index, node, placed + 1)) {
        return prune("Pruned before cost: KeLO legality (incompatible!)\n");
    }
    // Once all kelos are placed nothing more can be demanded of the node; a connection without
    // kelos leaves here every time.
    if (placed >= num_kelos) return false;
    // The connection's last kelo must sit at the sink, and a first kelo locked next to the source at its site.
    const bool must_place =
        node == sink || (ps.m_kelo_manager != nullptr &&
                         ps.m_kelo_manager->must_place_first_p2c_kelo(rs.net_id, rs.sink_index, placed, node));
    // A starting point cannot take a new kelo, so it is dropped wherever one must be placed,
    // without asking can_place_kelo.
    if (must_place && (starting_point || !can_place_kelo(ps.m_kelo_manager, rs.net_id, rs.sink_index, placed, node))) {
        return prune(node == sink ? "Pruned before cost: KeLO legality (must place!) (Sink)\n"
                                  : "Pruned before cost: KeLO legality (must place!)\n");
    }
    return false;
}

// The policy holds no state of its own, so the parent being expanded is announced to
// PARENT_TREE_FANOUT, which prune_next_node asks for that parent's fanout.
void INCREMENTAL_ROUTER_DYGR_POLICY::begin_fanout_decisions(const HEAP_ELEM* parent) const
{
    PARENT_TREE_FANOUT::begin(parent);
}

void INCREMENTAL_ROUTER_DYGR_POLICY::end_fanout_decisions() const { PARENT_TREE_FANOUT::end(); }

void INCREMENTAL_ROUTER_DYGR_POLICY::record_heap_elem_on_node(HEAP_ELEM* /*parent*/, HEAP_ELEM* he, ROUTER_STATE& rs,
                                                              IR_POLICY_STATE& ps) const
{
    const PAYLOAD& payload = payload_of(he, rs);
    // The hold slack is stored beside the cost because both pruning hooks compare later arrivals
    // with the two. The margin is left out and added at each comparison.
    ps.m_node_revisit_table.keep_cheapest(revisit_key(he, payload, ps), {he->cost, payload.hold_slack});
}

// Drops an arrival that costs at least the record plus the margin: with a record of 100 and a
// margin of 5, 104 is kept and 105 is dropped unless it repairs hold. The first arrival at a key
// has no record and is kept.
bool INCREMENTAL_ROUTER_DYGR_POLICY::prune_after_cost(HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    const PAYLOAD& payload = payload_of(he, rs);
    const NODE_REVISIT_RECORD* record = find_revisit_record(he, payload, ps);
    if (record == nullptr) return false;
    if (he->cost < record->cost + ps.m_node_revisit_margin) return false;
    if (improves_hold(payload, *record, ps)) return false;
    MESSAGE_STREAM stream = ps.m_message_manager->get_stream(TARVON_DUMP_HOPS, rs.iteration, rs.net_id, rs.sink_index);
    stream << "Decision: pruned because cost " << he->cost << " >= best_cost " << record->cost << " + margin "
           << ps.m_node_revisit_margin << "\n";
    return true;
}

bool INCREMENTAL_ROUTER_DYGR_POLICY::prune_before_cost(HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    const PAYLOAD& payload = payload_of(he, rs);
    const NODE_REVISIT_RECORD* record = find_revisit_record(he, payload, ps);
    if (record == nullptr) return false;
    // Looser than prune_after_cost by the case of equality: with a record of 100 and a margin of
    // 5, 105 still passes here. This matters at margin 0, where the element that set the record
    // equals it and would otherwise be dropped by its own entry.
    return !(he->cost <= record->cost + ps.m_node_revisit_margin) && !improves_hold(payload, *record, ps);
}

}  // namespace TARVON
