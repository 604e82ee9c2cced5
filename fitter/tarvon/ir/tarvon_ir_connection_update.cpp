// Per-connection preparation and digestion of the incremental policy: heap-element payloads, the
// updates before a connection, the net's starting points, and the bookkeeping of the chosen route.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <oneapi/tbb/task_group.h>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/common/tarvon_routing_regions.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_profile_section.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_kelo_queries.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_ir_pruning_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_strategy_config.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "fitter/tarvon/ir/tarvon_route_cell_delays.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_tree_delay_manager.h"
#include "host/netlist/h/cdb_re_routing.h"

namespace TARVON {

namespace {

MESSAGE_STREAM route_stream(const ROUTER_STATE& rs, IR_POLICY_STATE& ps, MESSAGE_ID id)
{
    return ps.m_message_manager->get_stream(id, rs.iteration, rs.net_id, rs.sink_index);
}

}  // namespace

// Both overloads go through checked_payload with the router state, so payload reads and writes in
// these methods share one access path.
PAYLOAD& INCREMENTAL_ROUTER_DYGR_POLICY::payload_of(HEAP_ELEM* he, const ROUTER_STATE& rs)
{
    return checked_payload<PAYLOAD>(he, rs);
}

const PAYLOAD& INCREMENTAL_ROUTER_DYGR_POLICY::payload_of(const HEAP_ELEM* he, const ROUTER_STATE& rs)
{
    return checked_payload<PAYLOAD>(he, rs);
}

// Derives an element's payload from its parent's. The element's parent and node_id must be set
// before the call, and the parent must already have its own payload. The kelo count runs from the
// root down to and including this node, which is what lets schedule_route_kelos turn it back into
// a kelo index.
void INCREMENTAL_ROUTER_DYGR_POLICY::init_heap_elem_payload(HEAP_ELEM* he, ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    // The copy carries over each field not overwritten below. A root has no parent and starts from
    // a default payload, so its hop count is one above the default.
    PAYLOAD payload = he->parent != nullptr ? payload_of(he->parent, rs) : PAYLOAD{};
    payload.set_num_hops(payload.num_hops + 1);
    // Filled in when the values kept for the current search do not apply. Starting points and
    // second-sink elements also get their payloads here, and update_after_search clears the kept
    // values.
    IR_CONNECTION_COSTING other;
    if (net_has_kelo_at_node(ps.m_kelo_manager, connection_costing(rs, ps, other), he->node_id)) {
        // The node counts itself: below a parent with one kelo, a kelo node gets two, and its own
        // index is 2 - 1 = 1.
        payload.set_num_kelos(payload.num_kelos + 1);
        payload.kelo_decision = FORCE_KELO;
    } else {
        payload.kelo_decision = DECIDE_KELO;
    }
    // Hold slack is the one value deliberately not inherited; left alone, the copy above would
    // pass the parent's slack off as this node's.
    payload.hold_slack = NO_HOLD_SLACK;
    payload_of(he, rs) = payload;
}

// Prepares the shared policy state for one connection. It expects rs.starting_points to be filled
// already, because the sink test and the rebate map read it. Steps that write separate data may
// run as TBB tasks while the calling thread goes on with the others, and the final wait joins them
// before the method returns.
void INCREMENTAL_ROUTER_DYGR_POLICY::update_before_connection(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    const PROFILE_SECTION profile("IR::update_before_connection");
    ROUTER_SERVICES& mm = *ps.m_message_manager;
    const IR_NETLIST_WRAPPER& netlist = *ps.m_netlist;
    const DYGR_GRAPH_WRAPPER& graph = *ps.m_rr_graph;
    mm.context().set_sink_index(rs.sink_index);
    mm.trace().begin_attempt();
    MESSAGE_STREAM stream = route_stream(rs, ps, TARVON_PRINT_ROUTE);

    // The budget restarts from the option here, so whatever the previous connection left of it has
    // no influence on this one.
    ps.m_sink_revisit_budget = ps.m_options.sink_revisit_budget;

    if (stream.is_enabled()) {
        stream << "Net name: " << netlist.get_net_name(rs.net_id) << "\n"
               << "Sink name:" << netlist.get_sink_name(rs.net_id, rs.sink_index) << "\n";
    }
    const MESSAGE_INDENT_GUARD indent(&mm);

    const std::vector<NODE_ID>& sources = netlist.get_net_sources(rs.net_id);
    if (sources.begin() == sources.end()) {
        TARVON_INTERNAL_ERROR("netlist->get_net_sources(net_id).begin() != netlist->get_net_sources(net_id).end()");
    }
    // Only the first source stands for the net here: it supplies the name in the messages, the
    // coordinates for the distance statistics and the source end of the ALM graph.
    const NODE_ID src_id = sources.front();
    const NODE_ID dest_id = rs.sink_node;
    if (src_id == INVALID_NODE_ID) TARVON_INTERNAL_ERROR("src_id != KGL::INVALID_ID");
    if (dest_id == INVALID_NODE_ID) TARVON_INTERNAL_ERROR("dest_id != KGL::INVALID_ID");
    const int num_kelos = ps.m_kelo_manager->get_num_kelos(rs.net_id, rs.sink_index);

    if (stream.is_enabled()) {
        stream << "Source: " << graph.get_node_name(src_id) << "\n"
               << "Dest: " << graph.get_node_name(dest_id) << "\n";
        if (ps.m_delay_budget_manager != nullptr) {
            stream << "Arc DBs: ";
            ps.m_delay_budget_manager->print_db(stream, rs.net_id, rs.sink_index, false);
            stream << "\n"
                   << "Criticality: " << ps.m_delay_budget_manager->get_criticality(rs.net_id, rs.sink_index) << "\n";
        }
        stream << "Number of kelos = " << num_kelos << "\n";
    }

    // The updates touch disjoint data; they run as tasks unless their output must not interleave.
    const bool serial = mm.is_enabled(TARVON_PRINT_ROUTE) || mm.is_enabled(TARVON_FANIN_CONE) ||
                        mm.is_enabled(CONGESTION_REBATE_MANAGER) || mm.is_enabled(TARVON_VIRTUAL_GRAPH) ||
                        ps.m_options.serial_update_before_connection;
    // Tasks in this group capture locals of this method by reference, so the method must not
    // return before the group has been waited for.
    oneapi::tbb::task_group group;
    // In serial mode the update finishes before run returns; otherwise the task group keeps its
    // own copy of the function object. The copy protects the callable, not what it captured by
    // reference, so captured variables must live until the next wait.
    const auto run = [&](const std::function<void()>& update) {
        if (serial) {
            update();
        } else {
            group.run(update);
        }
    };

    // True when the net's existing routing already reaches the sink. There is then nothing to
    // search backwards from it, so both the cone and the rebate map are skipped.
    const bool sink_is_start = rs.starting_points.contains(dest_id);
    // A sink in use that is not one of this net's starting points is only reported, and
    // preparation carries on. The test is confined to the first iteration.
    if (rs.iteration == 0 && ps.m_rr_node_filter->is_used(dest_id) && !sink_is_start) {
        MESSAGE_STREAM warning = mm.get_stream(TARVON_WARNING);
        if (warning.is_enabled()) {
            warning << "Sink node is used but is not a starting point!!\n"
                    << "    Net name: " << netlist.get_net_name(rs.net_id) << "\n"
                    << "    Sink name:" << netlist.get_sink_name(rs.net_id, rs.sink_index) << "\n"
                    << "    Number of kelos = " << num_kelos << "\n"
                    << "    Source: " << graph.get_node_name(src_id) << "\n"
                    << "    Dest: " << graph.get_node_name(dest_id) << "\n";
        }
    }

    // 1. The sink's fan-in cone, which the cost's lookahead fraction reads.
    if (!sink_is_start) {
        const auto [src_x, src_y] = graph.get_xy(src_id);
        const auto [sink_x, sink_y] = graph.get_xy(dest_id);
        // Done on the calling thread before the cone task is launched. This is the same object as
        // graph, which the steps below keep reading while tasks run.
        ps.m_rr_graph->set_alm_graph(src_id, dest_id, &netlist.get_routed_inputs(), ps.m_rr_node_filter);
        // The coordinates are captured by value because they belong to this if block and are gone
        // once it ends, while the task may still be running. The names captured by reference live
        // until the method returns.
        run([&, src_x, src_y, sink_x, sink_y] {
            if (ps.m_reverse_explorer != nullptr) {
                ps.m_reverse_explorer->explore_fanin_cone(dest_id, rs.net_id, rs.sink_index, rs);
            }
            // Rerouting in later iterations does not add the distance again. A source at (10, 4)
            // and a sink at (7, 9) record 3 and 5.
            if (rs.iteration == 0) {
                mm.stats().update_stat(IR_STATS_DX, std::abs(src_x - sink_x));
                mm.stats().update_stat(IR_STATS_DY, std::abs(src_y - sink_y));
            }
        });
    }
    // 2. The connection's kelos: placements forgotten, a LUTRAM or core-to-periphery last kelo locked. It
    // may explore the sink's cone, so it runs after the cone task is done. 3. The accurate delays mirror the
    // net's routing as it stands before this connection; the routing regions of the connection's ends bound its search.
    if (num_kelos > 0) group.wait();
    // Without kelos there was no wait above, so this call may overlap with the cone task; with
    // kelos the cone is complete by now.
    ps.m_kelo_manager->prepare_connection_kelos(rs.net_id, rs.sink_index, dest_id, rs);
    const std::vector<const CDB_ATOM_ITERM*> sink_iterms = netlist.get_sink_iterms(dest_id);
    // Null when the node has no sink iterms. The delay tree and the routing regions both receive
    // this pointer, so both have to cope with null.
    const CDB_ATOM_ITERM* first_sink_iterm = sink_iterms.empty() ? nullptr : sink_iterms.front();
    const CDB_ATOM_OTERM* oterm = netlist.get_oterm(rs.net_id);
    if (ps.m_use_accurate_delays && ps.m_tree_delay_manager != nullptr)
        ps.m_tree_delay_manager->build_tree(rs, rs.net_id, oterm, first_sink_iterm);
    MESSAGE_STREAM route = route_stream(rs, ps, TARVON_PRINT_ROUTE);
    ps.m_routing_regions = get_connection_routing_regions(oterm, first_sink_iterm, route);
    print_routing_bounds(route, ps.m_routing_regions);

    if (ps.m_strategy_config != nullptr) ps.m_strategy_config->reset_for_connection();

    // 4. The sink's rebate map, from the net's routing as it stands.
    if (rs.iteration > 0 && ps.m_enable_congestion_rebate_manager && !sink_is_start &&
        graph.supports_congestion_rebate(dest_id)) {
        // The task reads rs.starting_points by reference, so nothing may add or remove starting
        // points until the group has been waited for.
        run([&] { ps.m_congestion_rebate_manager.set_rebate_map(dest_id, rs.starting_points, 0, rs.iteration); });
    }
    // 5. The attempt line.
    run([&] {
        MESSAGE_STREAM attempts = route_stream(rs, ps, TARVON_ATTEMPTS);
        if (!attempts.is_enabled()) return;
        attempts << rs.task << "," << rs.iteration << "," << rs.net_id << "," << rs.sink_index << ","
                 << graph.get_node_name(src_id) << "," << graph.get_node_name(dest_id) << ",";
        // Without a budget manager the field stays empty but its commas remain, so the columns
        // keep their places: source, destination, nothing, then for instance "2 kelos".
        if (ps.m_delay_budget_manager != nullptr) {
            ps.m_delay_budget_manager->print_db(attempts, rs.net_id, rs.sink_index, true);
        }
        attempts << "," << num_kelos << " kelos"
                 << "\n";
    });
    // Joins the remaining tasks, so the search sees finished results and no task outlives the
    // locals it refers to.
    group.wait();
}

// Rebuilds the net's existing tree as heap elements in three passes: the sources, the paths from
// virtual sources to their TLPs, then the previous routing. Each pass hangs nodes below elements
// that are already in starting_points, so the passes cannot be reordered. The routing forest
// receives the same edges alongside. The map must be empty on entry and the forest must already
// hold a root for the net.
void INCREMENTAL_ROUTER_DYGR_POLICY::get_starting_points(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    const NET_ID net = rs.net_id;
    const IR_NETLIST_WRAPPER& netlist = *ps.m_netlist;
    const DYGR_GRAPH_WRAPPER& graph = *ps.m_rr_graph;
    STARTING_POINTS& starting_points = rs.starting_points;
    ROUTING_FOREST& forest = rs.routing_forest;
    if (!starting_points.empty()) TARVON_INTERNAL_ERROR("starting_points.empty()");
    if (!forest.has_net_root(net)) TARVON_INTERNAL_ERROR("has_net_root(net)");
    MESSAGE_STREAM stream = route_stream(rs, ps, TARVON_STARTING_POINTS);
    if (stream.is_enabled())
        stream << "For net " << net << ":" << netlist.get_net_name(net) << "getting starting points:\n";

    // Parent and node are set before the payload is initialised because the payload is computed
    // from both. The map holds plain pointers to elements from the router's allocator. Adding a
    // node again replaces its map entry, while children created earlier keep pointing at the
    // former element.
    const auto add_starting_point = [&](HEAP_ELEM* parent, NODE_ID node) {
        HEAP_ELEM* he = rs.heap_elem_allocator.allocate();
        he->parent = parent;
        he->node_id = node;
        // Starting points are not priced here; they only carry an undefined cost.
        he->cost = COST::UNDEF;
        init_heap_elem_payload(he, rs, ps);
        starting_points[node] = he;
    };

    const std::vector<NODE_ID>& sources = netlist.get_net_sources(net);
    std::size_t num_virtual_sources = 0;
    for (const NODE_ID source : sources) {
        if (stream.is_enabled()) stream << "Adding starting point: Source node " << graph.get_node_name(source) << "\n";
        add_starting_point(nullptr, source);
        forest.find_or_add_node(net, source);
        if (graph.is_virtual(source)) ++num_virtual_sources;
    }
    stream << "\n";

    const CDB_RE_ROUTING* previous_routing = ps.m_previous_routing;
    if (num_virtual_sources > 0) {
        stream << "Adding routing from virtual source node to TLP into starting_points\n";
        // A net has either only virtual sources or none. Two sources of which one is virtual stop
        // here.
        if (!(num_virtual_sources == sources.size())) TARVON_INTERNAL_ERROR("num_virtual_sources==net_sources.size()");
        const CDB_ATOM_OTERM* oterm = netlist.get_oterm(net);
        if (!oterm) TARVON_INTERNAL_ERROR("oterm");
        // Without previous routing, or without a source element in it, the index is -1 and no TLP
        // paths are added; the sources alone remain from this part.
        const int root_re = previous_routing != nullptr ? previous_routing->get_source_re(oterm) : -1;
        if (root_re != -1) {
            if (!previous_routing->is_port_re(root_re)) TARVON_INTERNAL_ERROR("root_node.is_atom_port()");
            std::vector<NODE_ID> source_tlp_vect;
            // Walks the direct children of the port element through the sibling links and keeps
            // the routing elements, which are the TLPs where the earlier routing left the port.
            for (int child = previous_routing->get_first_child_re(root_re); child != -1;
                 child = previous_routing->get_next_sibling_re(child)) {
                if (previous_routing->is_routing_re(child))
                    source_tlp_vect.push_back(NODE_ID{previous_routing->get_node_id(child)});
            }
            // Without any: every connection of the net was ripped up, which leaves its bare source element,
            // and the net starts from its sources alone.
            for (const NODE_ID tlp : source_tlp_vect) {
                const std::vector<NODE_ID> path = graph.get_virtual_source_to_tlp_path(tlp, sources);
                // Starts at 1 because path[0] must already be a starting point. For a path S, V,
                // T, the node V is hung below S and then T below V, so each lookup finds the
                // element added one step before.
                for (std::size_t i = 1; i < path.size(); ++i) {
                    const auto parent_it = starting_points.find(path[i - 1]);
                    if (parent_it == starting_points.end()) TARVON_INTERNAL_ERROR("parent_it!=starting_points.end()");
                    add_starting_point(parent_it->second, path[i]);
                    if (stream.is_enabled()) {
                        stream << "Adding starting point: TLP or output-side virtual node "
                               << graph.get_node_name(path[i]) << "\n";
                    }
                    forest.add_node(net, path[i - 1], path[i]);
                }
            }
        }
    }

    stream << "Putting previous routing of net " << net << " into starting_points: \n";
    const auto [first, last] = netlist.get_previous_routing(net);
    // Relies on parents coming before their children in this range. A child met first would not
    // find its parent in starting_points and would be dropped.
    for (auto it = first; !(it == last); ++it) {
        const NODE_ID node{*it};
        // Sources and TLPs added above appear here again and must keep the elements they have;
        // freed nodes no longer belong to the net's tree.
        if (starting_points.contains(node) || ps.m_tearup_state->is_freed(node)) continue;
        // The position is the element's index within the previous routing, which is a different
        // numbering from the node id obtained by dereferencing the iterator.
        const int parent_re_id = previous_routing->get_parent_re(it.position());
        if (!(parent_re_id >= 0)) TARVON_INTERNAL_ERROR("parent_re_id >= 0");
        // A node hangs below its routing parent only when that parent is a starting point, so the
        // subtree below a freed node is left out as a whole.
        if (!previous_routing->is_routing_re(parent_re_id)) continue;
        const NODE_ID parent{previous_routing->get_node_id(parent_re_id)};
        const auto parent_it = starting_points.find(parent);
        // With a chain A, B, C where B was freed, B is skipped above and C ends here, since B
        // never entered the map.
        if (parent_it == starting_points.end()) continue;
        add_starting_point(parent_it->second, node);
        forest.add_node(net, parent, node);
        if (stream.is_enabled()) stream << "    (Parent " << parent << ": child " << node << ")\n";
    }
    stream << "\n";
}

// Clears what was kept for one search, whether or not its path was adopted. An adopted path also
// marks the current strategy for this connection, which update_after_connection later reports and
// counts.
void INCREMENTAL_ROUTER_DYGR_POLICY::update_after_search(const PATH& /*path*/, bool adopted, ROUTER_STATE& rs,
                                                         IR_POLICY_STATE& ps) const
{
    IR_STRATEGY_CONFIG* config = ps.m_strategy_config;
    if (adopted && config != nullptr) {
        route_stream(rs, ps, TARVON_PRINT_ROUTE)
            << "Strategy: Marking " << strategy_name(config->m_current_strategy) << " as adopted\n";
        config->mark_adopted({rs.net_id, rs.sink_index});
    }
    ps.m_node_revisit_table.clear();
    ps.m_lookahead_memo.end_search();
    // The default object has sink index -1, so values resolved for this sink cannot be taken for
    // those of another connection.
    ps.m_connection_costing = IR_CONNECTION_COSTING();
    route_stream(rs, ps, TARVON_ATTEMPTS) << "  end of strategy,ho=" << rs.heap.get_heap_ops() << "\n";
}

// Digests the final result of a connection once its searches are over. Kelo placements and delays
// are taken from best_path first, and the extension to a second LUT input comes last, so the
// recorded figures describe the route to the connection's own sink.
void INCREMENTAL_ROUTER_DYGR_POLICY::update_after_connection(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    IR_STRATEGY_CONFIG* config = ps.m_strategy_config;
    // BEGIN_STRATEGY means that no strategy was adopted, so it has to be ruled out before the
    // validity check.
    if (rs.best_attempt_status.found_route && config != nullptr && config->m_adopted_strategy != BEGIN_STRATEGY) {
        if (!is_valid(config->m_adopted_strategy)) TARVON_INTERNAL_ERROR("is_valid(adopted_strategy)");
        // Maps strategies onto consecutive statistics: value 1 lands on
        // STRATEGY_ROUTABILITY_DEFAULT, value 2 on the next one. The statistic ids must therefore
        // keep the same order as the strategy values.
        ps.m_message_manager->stats().update_stat(STRATEGY_ROUTABILITY_DEFAULT - 1 + config->m_adopted_strategy, 1);
        route_stream(rs, ps, TARVON_PRINT_ROUTE)
            << "Strategy: Final strategy adopted: " << strategy_name(config->m_adopted_strategy) << "\n";
    }
    if (ps.m_pruning_manager != nullptr) ps.m_pruning_manager->update_fast_pruning_table(rs, ps.m_recorded_heap_elems);
    schedule_route_kelos(rs, ps);
    record_route_delays(rs, ps);
    // The attempt trace holds one row per connection routed in an iteration.
    if (ps.m_message_manager->trace().is_sql_enabled()) ps.m_message_manager->trace().record_current_attempt();
    // A connection without a route (the run goes on past it when tarvon_exit_on_no_route is off) has no
    // path to extend to a second LUT input.
    if (!rs.stop_routing && !rs.best_path.empty()) add_second_lut6_sink(rs, ps);
}

// Writes the kelo nodes of the chosen path back to the kelo manager. An empty path leaves the
// placements as they are.
void INCREMENTAL_ROUTER_DYGR_POLICY::schedule_route_kelos(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    if (rs.best_path.empty()) return;
    MESSAGE_STREAM stream = route_stream(rs, ps, KELO_SCHEDULING);
    const int num_kelos = ps.m_kelo_manager->get_num_kelos(rs.net_id, rs.sink_index);
    int num_kelos_found = 0;
    for (std::size_t i = 0; i < rs.best_path.size(); ++i) {
        const HEAP_ELEM* he = rs.best_path[i];
        const PAYLOAD& payload = payload_of(he, rs);
        if (!payload.has_kelo()) continue;
        // The payload count includes the node itself. Along a path with counts 0, 1, 1, 2 and
        // kelos at the second and fourth nodes, the indices are 0 and 1.
        const int k = payload.num_kelos - 1;
        if (stream.is_enabled()) {
            stream << "Reused kelo " << k << " at hop " << i << " " << get_node_name(he->node_id, rs, ps) << "\n";
        }
        set_kelo_placement(ps.m_kelo_manager, rs.net_id, rs.sink_index, k, he->node_id);
        ++num_kelos_found;
    }
    // A found route must place exactly as many kelos as the connection requires. Without a found
    // route, a path holding fewer is tolerated.
    if (rs.best_attempt_status.found_route && !(num_kelos == num_kelos_found)) {
        TARVON_INTERNAL_ERROR("k==num_kelos_found");
    }
}

// Hands the delays of the chosen path to the budget manager and updates the slack statistics. The
// route is ordered from source to sink, as the hop printout at the end relies on.
void INCREMENTAL_ROUTER_DYGR_POLICY::record_route_delays(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    const PATH& route = rs.best_path;
    if (route.empty()) return;
    const DYGR_GRAPH_WRAPPER& graph = *ps.m_rr_graph;
    const IR_NETLIST_WRAPPER& netlist = *ps.m_netlist;
    ROUTER_SERVICES& mm = *ps.m_message_manager;
    const std::vector<MINMAX_DELAY> arcs = get_arc_delays(route, rs);
    // The split below changes this copy. The full arcs are still needed, because satisfaction is
    // judged with the cell delays included while the budget manager stores them apart.
    std::vector<MINMAX_DELAY> ic_arcs = arcs;

    // The in-ALM delays leave the interconnect arcs; an undefined side leaves or makes an arc undefined.
    const ROUTE_CELL_DELAYS cell = split_route_cell_delays(
        route, graph, netlist, rs.net_id, rs.sink_node, ps.m_options.remove_source_cell_delay,
        [&rs](const HEAP_ELEM* he) { return payload_of(he, rs).delay; }, ic_arcs);

    if (ps.m_delay_budget_manager == nullptr) return;
    DELAY_BUDGET_MANAGER& budgets = *ps.m_delay_budget_manager;
    budgets.set_route_delays(rs.net_id, rs.sink_index, ic_arcs, cell.source, cell.sink);

    mm.stats().update_stat(MIN_DB, budgets.get_min_budget(rs.net_id, rs.sink_index).value());
    mm.stats().update_stat(MAX_DB, budgets.get_max_budget(rs.net_id, rs.sink_index).value());
    const DELAY_SATISFACTION satisfaction = budgets.get_delay_satisfaction(rs.net_id, rs.sink_index, arcs);
    mm.stats().update_stat(MIN_DELAY, satisfaction.m_min_delay.value());
    mm.stats().update_stat(MAX_DELAY, satisfaction.m_max_delay.value());
    mm.stats().update_stat(WORST_HOLD_SLACK, satisfaction.m_hold_wns.value());
    mm.stats().update_stat(WORST_SETUP_SLACK, satisfaction.m_setup_wns.value());
    // An invalid result counts as both a hold and a setup failure. A worst slack of exactly 0
    // passes; -1 fails.
    if (!satisfaction.m_valid || satisfaction.m_hold_worst_slack.value() < 0) {
        mm.stats().update_stat(HOLD_FAILING_ROUTE, 1);
        mm.stats().update_stat(GLOBAL_TNS, satisfaction.m_hold_tns.value());
    }
    if (!satisfaction.m_valid || satisfaction.m_setup_worst_slack.value() < 0)
        mm.stats().update_stat(SETUP_FAILING_ROUTE, 1);

    MESSAGE_STREAM stream = route_stream(rs, ps, IR_STA_CORRELATE);
    if (!stream.is_enabled()) return;
    stream << "Arc delays: ";
    for (const MINMAX_DELAY& arc : arcs) stream << arc.min_delay() << ":" << arc.max_delay() << " ";
    stream << "\n";
    for (std::size_t i = 1; i < route.size(); ++i) {
        // Each hop joins the driver part of the earlier node with the wire part of the later one:
        // 40 and 25 print a total of 65. A route of n nodes gives n - 1 rows.
        const DELAY_COMPONENTS driver = get_local_delays(route[i - 1], rs, ps);
        const DELAY_COMPONENTS wire = get_local_delays(route[i], rs, ps);
        stream << get_node_name(route[i - 1]->node_id, rs, ps) << " Driver delay: " << driver.second
               << " Wire delay: " << wire.first << " Total: " << driver.second + wire.first << "\n";
    }
}

// Extends the finished route to a second LUT input when the sink belongs to a LUT6. Each early
// return leaves the route as the search produced it.
void INCREMENTAL_ROUTER_DYGR_POLICY::add_second_lut6_sink(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    const DYGR_GRAPH_WRAPPER& graph = *ps.m_rr_graph;
    const IR_NETLIST_WRAPPER& netlist = *ps.m_netlist;
    MESSAGE_STREAM stream = route_stream(rs, ps, TARVON_MULTIPLE_TLP);
    const NODE_ID sink = rs.sink_node;
    if (!graph.is_virtual(sink) && !graph.is_alm_input_lab_re(sink)) {
        stream << "Not routing to an ALM lab_re.\n";
        return;
    }
    // Must precede the LUT6 query: a node that passed the graph test but is unknown to the netlist
    // as a sink is an internal error, not an ordinary skip.
    if (!netlist.is_sink(sink)) TARVON_INTERNAL_ERROR("it!=m_sinks.end()");
    if (!netlist.sink_is_lut6(sink)) {
        stream << "Not a LUT6. No 2nd TLP.\n";
        return;
    }
    const std::vector<NODE_ID> path_to_second_sink = graph.get_path_to_second_sink(rs.best_path);
    if (path_to_second_sink.empty()) return;
    // The callback gives grafted elements the same payload as searched ones, so the graft has to
    // set parent and node before calling it. A refused graft is only logged and does not fail the
    // connection.
    if (!graft_second_sink_path(path_to_second_sink, graph, rs,
                                [&](HEAP_ELEM* he) { init_heap_elem_payload(he, rs, ps); })) {
        stream << "The path to the second sink takes an edge the graph does not have. No 2nd TLP.\n";
    }
}

}  // namespace TARVON
