// The path fix-up of a reached sink for connections without kelos: short detours that leave the route at
// one node and rejoin it further on are priced, and the best-timed variant replaces the route.

#include <unordered_map>
#include <vector>

#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

namespace {

// A node of the detour search: the step it was reached from (-1 at the detour's start) and how many new
// nodes the detour holds up to it.
struct DETOUR_STEP {
    NODE_ID node;
    std::int32_t from;
    std::int32_t depth;
};

// The node already lies on the detour that ends at `step`: entering it again would close a loop.
bool is_on_detour(const std::vector<DETOUR_STEP>& steps, std::int32_t step, NODE_ID node)
{
    for (; step != -1; step = steps[static_cast<std::size_t>(step)].from) {
        if (steps[static_cast<std::size_t>(step)].node == node) return true;
    }
    return false;
}

// The detour's new nodes, from the one after its start down to `step`.
std::vector<NODE_ID> detour_nodes(const std::vector<DETOUR_STEP>& steps, std::int32_t step)
{
    std::vector<NODE_ID> nodes;
    for (; steps[static_cast<std::size_t>(step)].from != -1; step = steps[static_cast<std::size_t>(step)].from) {
        nodes.insert(nodes.begin(), steps[static_cast<std::size_t>(step)].node);
    }
    return nodes;
}

}  // namespace

void INCREMENTAL_ROUTER_DYGR_POLICY::fixup_path(FIXUP_RESULT& result, const PATH& path, ROUTER_STATE& rs,
                                                IR_POLICY_STATE& ps) const
{
    result = FIXUP_RESULT();
    IR_CONNECTION_COSTING other;
    // A route through kelos is mended by moving its kelos along it, not by detours.
    if (connection_costing(rs, ps, other).num_kelos >= 1) {
        if (ps.m_ir_kelo_fixup) fixup_kelo_path(result, path, rs, ps);
        return;
    }
    if (!ps.m_ir_path_fixup) return;

    const DYGR_GRAPH_WRAPPER& graph = *ps.m_rr_graph;
    const NODE_ID sink_id = rs.sink_node;
    if (!(sink_id == path.back()->node_id)) TARVON_INTERNAL_ERROR("sink_id == base_route.back()->node_id");
    const NODE_ID src_id = ps.m_netlist->get_net_sources(rs.net_id).front();
    if (!(src_id == path.front()->node_id)) TARVON_INTERNAL_ERROR("src_id == base_route.front()->node_id");

    const DELAY_SATISFACTION initial = get_path_delay_satisfaction(path, rs, ps);
    const bool hold_bad = !initial.m_valid || initial.m_hold_worst_slack.value() < 0;
    const bool setup_bad = !initial.m_valid || initial.m_setup_worst_slack.value() < 0;
    if (hold_bad && setup_bad) return;

    MESSAGE_MANAGER& mm = *ps.m_message_manager;
    MESSAGE_STREAM fixup_stream = mm.get_stream(TARVON_PATH_FIXUP, rs.iteration, rs.net_id, rs.sink_index);
    fixup_stream << "Attempting path fixup. Hold tns=" << initial.m_hold_tns << ", setup tns=" << initial.m_setup_tns
                 << "\n";
    HEAP_ELEM_ALLOCATOR& allocator = rs.heap.allocator();
    const PATH base = get_heap_elem_path(allocator.copy_path(path.back(), nullptr));
    std::unordered_map<NODE_ID, std::size_t> base_position;
    for (std::size_t i = 0; i < base.size(); ++i) base_position.emplace(base[i]->node_id, i);
    const auto position_on_base = [&base_position](NODE_ID node) {
        const auto it = base_position.find(node);
        return it == base_position.end() ? -1 : static_cast<std::int64_t>(it->second);
    };
    const auto print_names = [&](const std::vector<NODE_ID>& nodes) {
        for (const NODE_ID node : nodes) fixup_stream << "  " << graph.get_node_name(node) << "\n";
    };

    // Depth-first from every route node that is not a starting point; a detour rejoins the route below it.
    std::vector<HEAP_ELEM*> candidates;
    std::vector<DETOUR_STEP> steps;
    std::vector<std::int32_t> stack;
    std::vector<NODE_ID> fanouts;
    std::int64_t visited = 0;
    for (std::size_t h = 0; h + 1 < base.size(); ++h) {
        HEAP_ELEM* start = base[h];
        if (rs.starting_points.contains(start->node_id)) continue;
        steps.assign(1, DETOUR_STEP{start->node_id, -1, 0});
        stack.assign(1, 0);
        while (!stack.empty()) {
            const std::int32_t g = stack.back();
            stack.pop_back();
            ++visited;
            const DETOUR_STEP current = steps[static_cast<std::size_t>(g)];
            graph.get_fanouts(current.node, fanouts);
            for (const NODE_ID f : fanouts) {
                const std::int64_t i = position_on_base(f);
                if (i != -1 && (static_cast<std::size_t>(i) <= h || g == 0)) continue;
                if (i == -1) {
                    if (current.depth < ps.m_fixup_depth && !is_on_detour(steps, g, f)) {
                        steps.push_back(DETOUR_STEP{f, g, current.depth + 1});
                        stack.push_back(static_cast<std::int32_t>(steps.size() - 1));
                    }
                    continue;
                }
                const std::vector<NODE_ID> detour = detour_nodes(steps, g);
                if (fixup_stream.is_enabled()) {
                    fixup_stream << "Detour from " << start->node_id << " to " << f << "\n"
                                 << "Original:\n";
                    std::vector<NODE_ID> original;
                    for (std::size_t j = h; j < static_cast<std::size_t>(i); ++j) original.push_back(base[j]->node_id);
                    print_names(original);
                    fixup_stream << "Detour:\n";
                    std::vector<NODE_ID> taken{start->node_id};
                    taken.insert(taken.end(), detour.begin(), detour.end());
                    taken.push_back(f);
                    print_names(taken);
                }
                // The candidate shares the route down to the detour's start; its other elements are priced
                // when it is evaluated.
                HEAP_ELEM* tail = start;
                const auto append = [&](NODE_ID node) {
                    HEAP_ELEM* he = allocator.allocate();
                    he->parent = tail;
                    he->node_id = node;
                    if (!graph.is_children_of(he->node_id, he->parent->node_id)) {
                        TARVON_INTERNAL_ERROR(
                            "policy_state.m_rr_graph->is_children_of(curr_dup->node_id,curr_dup->parent->node_id)");
                    }
                    tail = he;
                };
                for (const NODE_ID node : detour) append(node);
                for (std::size_t j = static_cast<std::size_t>(i); j < base.size(); ++j) append(base[j]->node_id);
                candidates.push_back(tail);
            }
        }
    }

    PATH best = base;
    DELAY_SATISFACTION best_satisfaction = initial;
    std::int64_t accepted = 0;
    for (HEAP_ELEM* candidate : candidates) {
        const PATH route = get_heap_elem_path(candidate);
        if (!(route.front()->node_id == src_id)) TARVON_INTERNAL_ERROR("new_route.front()->node_id == src_id");
        if (!(route.back()->node_id == sink_id)) TARVON_INTERNAL_ERROR("new_route.back()->node_id == sink_id");
        bool rejected = false;
        for (const HEAP_ELEM* he : route) {
            const bool pruned = he->parent != nullptr && !he->cost.is_def() &&
                                prune_next_node(he->node_id, he->parent, sink_id, rs, ps);
            const bool occupied =
                ps.m_congestion_manager != nullptr && ps.m_congestion_manager->get_occupancy(he->node_id) > 0;
            if (pruned || occupied) {
                rejected = true;
                break;
            }
        }
        if (rejected) continue;
        // The shared part keeps its prices; the candidate's own elements are priced from the top down.
        for (HEAP_ELEM* he : route) {
            if (he->cost.is_def()) continue;
            payload_of(he, rs).kelo_decision = FORCE_NO_KELO;
            compute_cost(he, sink_id, rs, ps);
        }
        DELAY_SATISFACTION satisfaction = get_path_delay_satisfaction(route, rs, ps);
        const int c =
            compare_delay_satisfaction(satisfaction, best_satisfaction, ps.m_ignore_setup_in_delay_sat_compare);
        if (c > 0 || (c == 0 && route.back()->cost < best.back()->cost)) {
            best = route;
            best_satisfaction = std::move(satisfaction);
            ++accepted;
        }
    }

    MESSAGE_STREAM route_stream = mm.get_stream(TARVON_PRINT_ROUTE, rs.iteration, rs.net_id, rs.sink_index);
    route_stream << "Path fixup: " << (accepted > 0 ? "Success." : "Fail.") << "(" << accepted << "/"
                 << candidates.size() << " detours, " << visited << " nodes) ";
    if (accepted > 0) {
        route_stream << "hold tns: " << initial.m_hold_tns << " --> " << best_satisfaction.m_hold_tns << ", "
                     << "setup tns: " << initial.m_setup_tns << " --> " << best_satisfaction.m_setup_tns;
    }
    route_stream << "\n";
    result.path = std::move(best);
    result.valid = true;
}

}  // namespace TARVON
