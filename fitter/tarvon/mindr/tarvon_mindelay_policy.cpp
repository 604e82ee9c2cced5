/*
 * Prices, prunes and records the nodes of a search for the route with the least worst-case delay.
 * Each heap element's payload holds the delay from the start of the search, so compute_cost needs
 * only the parent's payload, the local step and the lookahead to the sink.
 * update_before_connection prepares the sink's ALM graph and the routing bounds that
 * prune_next_node reads. The cheapest cost per node is shared by the recording and pruning methods
 * and emptied after a search. update_after_connection passes the finished route's delays to the
 * delay-budget manager.
 */
#include "fitter/tarvon/mindr/tarvon_mindelay_policy.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/common/tarvon_path_metrics_trace.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_route_cell_delays.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

namespace TARVON {

namespace {

MESSAGE_STREAM stream_of(MESSAGE_ID id, const ROUTER_STATE& rs, const MINDELAY_POLICY_STATE& ps)
{
    return ps.refs.message_manager->get_stream(id, rs.iteration, rs.net_id, rs.sink_index);
}

// The worst-case delay of a route: the larger maximum field of its last element's path delay.
std::int64_t worst_route_delay(const std::vector<HEAP_ELEM*>& route, const ROUTER_STATE& rs)
{
    // Every element is checked although only the last one is read. The route must not be empty,
    // which is_better_route ensures before calling.
    for (const HEAP_ELEM* he : route) {
        if (!he) TARVON_INTERNAL_ERROR("he");
    }
    return MINDELAY_ROUTER_POLICY::payload_of(route.back(), rs).delay.max_delay();
}

}  // namespace

// Options and RCV cost parameters are read once here, through the message manager, which therefore
// must not be null. Later configuration changes do not reach this state.
MINDELAY_POLICY_STATE::MINDELAY_POLICY_STATE(const MINDELAY_POLICY_REFERENCES& references)
    : refs(references), m_rcv_cost_params(RCV_COST_PARAMS::read(references.message_manager->config_manager(), {})),
      m_options(MINDR_OPTIONS::read(*references.message_manager))
{
}

void print_path_metrics(MESSAGE_STREAM& stream, const MINDELAY_PAYLOAD& metrics)
{
    if (!stream.is_enabled()) return;
    stream << "[" << metrics.delay << ", " << metrics.num_hops << " hops "
           << "]";
}

MINDELAY_PAYLOAD& MINDELAY_ROUTER_POLICY::payload_of(HEAP_ELEM* he, const ROUTER_STATE& rs)
{
    return checked_payload<PAYLOAD>(he, rs);
}

const MINDELAY_PAYLOAD& MINDELAY_ROUTER_POLICY::payload_of(const HEAP_ELEM* he, const ROUTER_STATE& rs)
{
    return checked_payload<PAYLOAD>(he, rs);
}

// The state can be moved but not copied, so the caller gives it up and takes it back as the return
// value.
MINDELAY_POLICY_STATE MINDELAY_ROUTER_POLICY::update_before_iteration(ROUTER_STATE& rs, POLICY_STATE ps) const
{
    ps.refs.message_manager->context().set_iteration(rs.iteration);
    return ps;
}

void MINDELAY_ROUTER_POLICY::update_before_net(ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    ps.refs.message_manager->context().set_net(rs.net_id);
}

void MINDELAY_ROUTER_POLICY::get_starting_points(ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    const NET_ID net = rs.net_id;
    const IR_NETLIST_WRAPPER& netlist = *ps.refs.netlist;
    MESSAGE_STREAM stream = stream_of(TARVON_STARTING_POINTS, rs, ps);
    const std::vector<NODE_ID> sources = netlist.get_net_sources(net);
    if (stream.is_enabled())
        stream << "For net " << net << ":" << netlist.get_net_name(net) << "getting starting points: ";
    for (const NODE_ID source : sources) {
        stream << "(" << source << ") ";
        HEAP_ELEM* he = rs.heap_elem_allocator.allocate();
        // A null parent marks a start of the search: compute_cost then begins from an empty path,
        // and compute_local_path_metrics prices no redtax crossing into it.
        he->parent = nullptr;
        he->cost = COST::UNDEF;
        he->node_id = source;
        init_heap_elem_payload(he, rs, ps);
        // Keyed by node, so a source listed twice would keep just its last element.
        rs.starting_points[source] = he;
        // The net's root must be in the forest before its sources are added under it.
        if (!rs.routing_forest.has_net_root(net)) TARVON_INTERNAL_ERROR("has_net_root(net)");
        rs.routing_forest.find_or_add_node(net, source);
    }
    stream << "\n";
}

void MINDELAY_ROUTER_POLICY::update_before_connection(ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    ROUTER_SERVICES& mm = *ps.refs.message_manager;
    const IR_NETLIST_WRAPPER& netlist = *ps.refs.netlist;
    const DYGR_GRAPH_WRAPPER& graph = *ps.refs.rr_graph;
    MESSAGE_STREAM stream = stream_of(TARVON_PRINT_ROUTE, rs, ps);

    ps.m_sink_revisit_budget = ps.m_options.sink_revisit_budget;
    if (stream.is_enabled()) {
        stream << "About to route connection between " << netlist.get_net_name(rs.net_id) << " and "
               << netlist.get_sink_name(rs.net_id, rs.sink_index) << "\n";
    }
    const MESSAGE_INDENT_GUARD indent(&mm);

    const std::vector<NODE_ID>& sources = netlist.get_net_sources(rs.net_id);
    if (sources.begin() == sources.end()) {
        TARVON_INTERNAL_ERROR("netlist->get_net_sources(net_id).begin() != netlist->get_net_sources(net_id).end()");
    }
    // A net may have several sources; the first one alone stands for it in the ALM graph, the
    // distance statistics and the messages here.
    const NODE_ID src_id = sources.front();
    if (src_id == INVALID_NODE_ID) TARVON_INTERNAL_ERROR("src_id != KGL::INVALID_ID");
    const NODE_ID dest_id = rs.sink_node;
    if (dest_id == INVALID_NODE_ID) TARVON_INTERNAL_ERROR("dest_id != KGL::INVALID_ID");
    if (stream.is_enabled()) {
        stream << "Source: " << graph.get_node_name(src_id) << "\n"
               << "Dest: " << graph.get_node_name(dest_id) << "\n";
        const std::vector<const CDB_ATOM_ITERM*> iterms = netlist.get_sink_iterms(dest_id);
        if (!iterms.empty()) stream << "Dest atom ID " << iterms.front()->get_my_node()->get_id() << "\n";
        stream << "Minimum-delay routing, ignoring delay budgets, kelos and congestion\n";
    }
    mm.context().set_sink_index(rs.sink_index);
    mm.trace().begin_attempt();
    // The pins inside the sink's ALM follow the batch's routed inputs; no routing is in the way here.
    ps.refs.rr_graph->set_alm_graph(src_id, dest_id, &netlist.get_routed_inputs(), nullptr);
    // The reverse explorer is optional in this method: with a null pointer the fan-in cone is not
    // explored.
    if (ps.refs.reverse_explorer != nullptr) {
        ps.refs.reverse_explorer->explore_fanin_cone(dest_id, rs.net_id, rs.sink_index, rs);
    }
    const auto [src_x, src_y] = graph.get_xy(src_id);
    const auto [sink_x, sink_y] = graph.get_xy(dest_id);
    mm.stats().update_stat(IR_STATS_DX, std::abs(src_x - sink_x));
    mm.stats().update_stat(IR_STATS_DY, std::abs(src_y - sink_y));
    const std::vector<const CDB_ATOM_ITERM*> sink_iterms = netlist.get_sink_iterms(dest_id);
    // A sink without input terminals passes null in place of its terminal. The boxes belong to
    // this one connection, so prune_next_node must not run for another sink before they are
    // computed again.
    ps.m_routing_bounds = get_connection_routing_regions(netlist.get_oterm(rs.net_id),
                                                         sink_iterms.empty() ? nullptr : sink_iterms.front(), stream);
    print_routing_bounds(stream, ps.m_routing_bounds);
    rs.heap.allocator().release_chunks();
}

void MINDELAY_ROUTER_POLICY::init_heap_elem_payload(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE&) const
{
    if (!he) TARVON_INTERNAL_ERROR("he");
    // A default payload has zero delay, no redtax and one hop, the node itself.
    payload_of(he, rs) = PAYLOAD{};
}

MINDELAY_PAYLOAD MINDELAY_ROUTER_POLICY::compute_local_path_metrics(const HEAP_ELEM* he, ROUTER_STATE& rs,
                                                                    POLICY_STATE& ps) const
{
    // The first part belongs to the edge into the node, the second to the node itself;
    // update_after_connection relies on the same order when it prints. The local hop count stays
    // at its default of 1, so adding it to the parent's path advances that by one node.
    const auto [edge, node] = ps.refs.delay_manager->get_delay_components(*he, rs);
    PAYLOAD local;
    local.delay = edge + node;
    if (ps.m_options.redtax_mode) {
        const PTI_DELAY_MANAGER* pti_delay_mgr = ps.refs.delay_manager;
        if (!pti_delay_mgr) TARVON_INTERNAL_ERROR("pti_delay_mgr");
        // Both the option and the delay manager's own mode must be on, and a start has no edge to
        // cross. When the branch is skipped, credit and direction stay at their defaults, and
        // whatever the parent carried ends here.
        if (he->parent != nullptr && pti_delay_mgr->get_redtax_mode() > 0) {
            const PAYLOAD& parent = payload_of(he->parent, rs);
            // The parent's payload must already be priced: its direction and credit go in, and the
            // new pair comes out for this node's children.
            const REDTAX_INFO redtax = pti_delay_mgr->get_redtax_delay(he->parent->node_id, he->node_id,
                                                                       parent.redtax_dir, parent.redtax_credit);
            local.redtax_credit = redtax.credit;
            local.redtax_dir = redtax.redtax_dir;
            local.delay += redtax.delay;
        }
    }
    return local;
}

COST MINDELAY_ROUTER_POLICY::compute_path_cost(const PAYLOAD& back, const PAYLOAD& lookahead, ROUTER_STATE& rs,
                                               POLICY_STATE& ps) const
{
    ROUTER_SERVICES& mm = *ps.refs.message_manager;
    MESSAGE_STREAM rcv_stream = stream_of(IR_RCV, rs, ps);
    rcv_stream << "RCV cost (Whole path):\n";
    // Optional, so that the indentation is opened only for an enabled stream yet lasts to the end
    // of the method.
    std::optional<MESSAGE_INDENT_GUARD> indent;
    if (rcv_stream.is_enabled()) indent.emplace(&mm);
    // The RCV cost sees the whole path, travelled and estimated. With maximum delays of 300 behind
    // and 200 ahead it is computed from a maximum of 500; an m_astar_fac of 0.5 then adds 200 *
    // 0.5 = 100 as the A* term.
    const MINMAX_DELAY total = back.delay + lookahead.delay;
    // The two empty values take the place of the delay budgets, which this router ignores.
    const COST delay_cost = compute_rcv_delay_cost(DELAY_PICOS(total.min_delay()), DELAY_PICOS(total.max_delay()),
                                                   DELAY_PICOS(), DELAY_PICOS(), ps.m_rcv_cost_params, rcv_stream);
    // A negative estimate is raised to 0, so that the A* term cannot turn into a discount for a
    // positive factor.
    const std::int64_t remaining = std::max<std::int64_t>(0, lookahead.delay.max_delay());
    const COST astar(static_cast<float>(remaining) * ps.m_rcv_cost_params.m_astar_fac);
    // Hops include the node itself, so with the default of 2 a source (1 hop) costs 0 and its
    // children (2 hops) are priced in full. A setting of 1 or less forces nothing. Only the cost
    // is zeroed: the payload keeps the real delay, on which the children build.
    if (back.num_hops < ps.m_options.force_expansion_near_source) {
        stream_of(TARVON_DUMP_HOPS, rs, ps) << "Force expansion\n";
        return COST(0);
    }
    return delay_cost + astar;
}

void MINDELAY_ROUTER_POLICY::compute_cost(HEAP_ELEM* he, NODE_ID sink, ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    MESSAGE_STREAM stream = stream_of(TARVON_DUMP_HOPS, rs, ps);
    PAYLOAD back;
    // A default payload already counts one hop, so without this reset a source would come out with
    // 2. As it is, a source gets 0 + 1 = 1 and its child 1 + 1 = 2.
    back.num_hops = 0;
    if (he->parent != nullptr) back = payload_of(he->parent, rs);
    PAYLOAD lookahead;
    // The estimate stands for no known nodes, so it adds no hops to the printed metrics.
    lookahead.num_hops = 0;
    lookahead.delay = ps.refs.lookahead_manager->get_lookahead(he->node_id, sink);
    const PAYLOAD local = compute_local_path_metrics(he, rs, ps);
    back.delay += local.delay;
    back.num_hops += local.num_hops;
    // Delay and hops add up along the path, but credit and direction are replaced: they describe
    // the latest step alone, and the next crossing is priced from them.
    back.redtax_credit = local.redtax_credit;
    back.redtax_dir = local.redtax_dir;
    payload_of(he, rs) = back;
    print_priced_metrics(stream, local, back, lookahead);
    he->cost = compute_path_cost(back, lookahead, rs, ps);
}

bool MINDELAY_ROUTER_POLICY::prune_next_node(NODE_ID node, HEAP_ELEM*, NODE_ID sink, ROUTER_STATE& rs,
                                             POLICY_STATE& ps) const
{
    const DYGR_GRAPH_WRAPPER& graph = *ps.refs.rr_graph;
    const char* reason = nullptr;
    // The tests run in this order and the first that matches supplies the message. A sink that
    // cannot be reached rules out virtual and physical nodes alike.
    if (!ps.refs.lookahead_manager->is_reachable(node, sink)) {
        reason = "Pruned before cost: sink not reachable\n";
    } else if (!graph.is_virtual(node) && (graph.is_forbidden(node) || graph.get_subgraph(node) == SUBGRAPH_CLOCK)) {
        // Virtual nodes are exempt from the forbidden and clock tests, but they still have to
        // reach the sink and lie within the routing bounds.
        reason = "Pruned before cost: prune dev element\n";
    } else if (is_outside_routing_regions(ps.refs.driver_location_util, ps.m_routing_bounds,
                                          graph.node_id_to_gid(node))) {
        reason = "Pruned before cost: outside of bounding box\n";
    }
    if (reason == nullptr) return false;
    stream_of(TARVON_DUMP_HOPS, rs, ps) << reason;
    return true;
}

bool MINDELAY_ROUTER_POLICY::skip_starting_subtree(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    const DYGR_GRAPH_WRAPPER& graph = *ps.refs.rr_graph;
    const NODE_ID node = he->node_id;
    const char* reason = nullptr;
    // An element without a parent is exempt from the forbidden and clock tests, so a net's own
    // source is dropped only when it cannot reach the sink.
    if (he->parent != nullptr && (graph.is_forbidden(node) || graph.get_subgraph(node) == SUBGRAPH_CLOCK)) {
        reason = " because dev_element\n";
    } else if (!ps.refs.lookahead_manager->is_reachable(node, rs.sink_node)) {
        reason = " because sink not reachable\n";
    }
    if (reason == nullptr) return false;
    MESSAGE_STREAM stream = stream_of(TARVON_STARTING_POINTS, rs, ps);
    if (stream.is_enabled()) stream << "Pruned node " << node << " " << graph.get_node_name(node) << reason;
    return true;
}

void MINDELAY_ROUTER_POLICY::record_heap_elem_on_node(HEAP_ELEM*, HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE& ps) const
{
    // An insert leaves an existing entry alone, so a lower cost has to be written by hand. Costs
    // of 50, 40 and 45 recorded at one node leave 40.
    const auto [it, inserted] = ps.m_best_costs.insert(he->node_id, he->cost);
    if (!inserted && he->cost < it->second) it->second = he->cost;
}

bool MINDELAY_ROUTER_POLICY::prune_before_cost(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    const auto it = ps.m_best_costs.find(he->node_id);
    // A node without a record passes, and so does an equal cost; otherwise the element that set
    // the record would be pruned by its own entry. With 40 on record, 45 is pruned and 40 goes on.
    if (it == ps.m_best_costs.end() || he->cost <= it->second) return false;
    MESSAGE_STREAM stream = stream_of(TARVON_DUMP_HOPS, rs, ps);
    if (stream.is_enabled()) {
        stream << "Decision: pruned he " << static_cast<const void*>(he) << "because cost " << he->cost
               << " >= best_cost " << it->second << "\n";
    }
    return true;
}

bool MINDELAY_ROUTER_POLICY::prune_after_cost(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    // The same record and the same strict comparison apply, so a tie with the node's best cost
    // survives here too.
    return prune_before_cost(he, rs, ps);
}

bool MINDELAY_ROUTER_POLICY::is_better_route(const PATH& path, const PATH& best, ROUTER_STATE& rs, POLICY_STATE&) const
{
    // The order matters: with no best route yet, even an empty path is accepted. Past both tests
    // neither route is empty, as worst_route_delay requires.
    if (best.empty()) return true;
    if (path.empty()) return false;
    // Delays are compared rather than element costs, because costs also hold the A* term and the
    // zeros forced near the source. 480 replaces 500, while another 500 does not.
    return worst_route_delay(path, rs) < worst_route_delay(best, rs);
}

void MINDELAY_ROUTER_POLICY::update_after_search(const PATH&, bool, ROUTER_STATE&, POLICY_STATE& ps) const
{
    // The recorded costs contain the estimate to one particular sink, so left in place they would
    // prune the next search wrongly. They are cleared whether or not the path was adopted.
    ps.m_best_costs.clear();
}

void MINDELAY_ROUTER_POLICY::update_after_connection(ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    const PATH& route = rs.best_path;
    // Without a route nothing is reported to the delay-budget manager for this connection.
    if (route.empty()) return;
    // Payload delays accumulate, so the last element alone gives the delay of the whole route,
    // kept as a single arc.
    const std::vector<MINMAX_DELAY> arcs{payload_of(route.back(), rs).delay};
    // The split works on this copy; the unsplit arc is still needed for the message below.
    std::vector<MINMAX_DELAY> ic_arcs = arcs;
    // The callback returns the delay accumulated up to an element, not that of its single step.
    const ROUTE_CELL_DELAYS cell = split_route_cell_delays(
        route, *ps.refs.rr_graph, *ps.refs.netlist, rs.net_id, rs.sink_node, ps.m_options.remove_source_cell_delay,
        [&rs](const HEAP_ELEM* he) { return payload_of(he, rs).delay; }, ic_arcs);
    ps.refs.delay_budget_manager->set_route_delays(rs.net_id, rs.sink_index, ic_arcs, cell.source, cell.sink);

    MESSAGE_STREAM stream = stream_of(IR_STA_CORRELATE, rs, ps);
    if (!stream.is_enabled()) return;
    stream << "Arc delays: ";
    for (const MINMAX_DELAY& arc : arcs) stream << arc.min_delay() << ":" << arc.max_delay() << " ";
    stream << "\n";
    const DELAY_MANAGER& delays = *ps.refs.delay_manager;
    // Each line pairs the node part of one element with the edge part of the next, so a route of
    // three nodes prints two lines and a route of one node prints none.
    for (std::size_t i = 1; i < route.size(); ++i) {
        const DELAY_COMPONENTS driver = delays.get_delay_components(*route[i - 1], rs);
        const DELAY_COMPONENTS wire = delays.get_delay_components(*route[i], rs);
        stream << get_node_name(route[i - 1]->node_id, rs, ps) << " Driver delay: " << driver.second
               << " Wire delay: " << wire.first << " Total: " << driver.second + wire.first << "\n";
    }
}

void MINDELAY_ROUTER_POLICY::print_heap_elem(MESSAGE_STREAM& stream, const HEAP_ELEM* he, ROUTER_STATE& rs,
                                             POLICY_STATE& ps) const
{
    if (!stream.is_enabled()) return;
    stream << heap_elem_debug_name(he) << " " << he->node_id << ":" << get_node_name(he->node_id, rs, ps)
           << ", Cost: " << he->cost
           << ", Parent: " << (he->parent != nullptr ? heap_elem_debug_name(he->parent) : std::string("NULL")) << "\n";
    stream << "  Back: ";
    print_path_metrics(stream, payload_of(he, rs));
    // The payload does not store the estimate, so it is looked up again for the connection's
    // current sink.
    PAYLOAD lookahead;
    lookahead.num_hops = 0;
    lookahead.delay = ps.refs.lookahead_manager->get_lookahead(he->node_id, rs.sink_node);
    stream << "\n"
           << "  LA: ";
    print_path_metrics(stream, lookahead);
    stream << "\n";
}

std::string MINDELAY_ROUTER_POLICY::get_node_name(NODE_ID node, const ROUTER_STATE&, const POLICY_STATE& ps) const
{
    return ps.refs.rr_graph->get_node_name(node);
}

}  // namespace TARVON
