/*
 * Supplies the rules by which the router searches the grid: what a node costs, which search
 * elements are dropped and when the routing is legal. compute_cost adds a node's price to the
 * parent's total, record_heap_elem_on_node keeps the cheapest total per node, and prune_after_cost
 * drops elements that do not beat it. The net and iteration hooks pass finished routes to the
 * congestion manager, whose counts feed the price of later searches.
 */
#include "fitter/tarvon/gr/tarvon_gr_policy.h"

#include <cmath>
#include <cstdlib>

#include "fitter/tarvon/gr/tarvon_gr_congestion_manager.h"
#include "fitter/tarvon/gr/tarvon_gr_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_services.h"

namespace TARVON {

namespace {

void print_payload(MESSAGE_STREAM& stream, const GR_PAYLOAD& payload)
{
    stream << "[" << payload.delay << ", " << payload.cost << " cost "
           << "]";
}

// 2^64 as a float: the congestion factor of a node without capacity.
constexpr float NO_CAPACITY_FACTOR = 18446744073709551616.0f;
// The congestion base of a node without capacity.
constexpr float NO_CAPACITY_BASE = 999999.0f;

}  // namespace

GR_PAYLOAD& GR_POLICY::payload_of(HEAP_ELEM* he, const ROUTER_STATE& rs) { return checked_payload<PAYLOAD>(he, rs); }

const GR_PAYLOAD& GR_POLICY::payload_of(const HEAP_ELEM* he, const ROUTER_STATE& rs)
{
    return checked_payload<PAYLOAD>(he, rs);
}

GR_POLICY_STATE GR_POLICY::update_before_iteration(ROUTER_STATE& rs, POLICY_STATE ps) const
{
    // This selects the congested nets and counts the routes of the others, so it has to precede
    // the routing of the iteration's first net.
    ps.congestion_manager->update_before_iteration(rs.iteration, rs.routing_forest);
    ps.message_manager->context().set_iteration(rs.iteration);
    return ps;
}

GR_POLICY_STATE GR_POLICY::update_after_iteration(ROUTER_STATE& rs, POLICY_STATE ps) const
{
    ps.congestion_manager->update_after_iteration(rs.iteration);
    return ps;
}

bool GR_POLICY::is_routing_legal(const ROUTER_STATE&, const POLICY_STATE& ps) const
{
    // The manager starts out congested, so the routing reads as illegal until an iteration has
    // ended without over-full nodes.
    return !ps.congestion_manager->is_congested();
}

void GR_POLICY::update_before_net(ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    ps.message_manager->context().set_net(rs.net_id);
}

void GR_POLICY::update_after_net(ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    // Counting the route now makes its nodes dearer for the nets routed later in the same
    // iteration.
    ps.congestion_manager->update_after_net(rs.iteration, rs.net_id, rs.routing_forest);
}

void GR_POLICY::update_before_connection(ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    ps.message_manager->context().set_sink_index(rs.sink_index);
    ps.message_manager->trace().begin_attempt();
}

void GR_POLICY::record_heap_elem_on_node(HEAP_ELEM*, HEAP_ELEM* he, ROUTER_STATE&, POLICY_STATE& ps) const
{
    // An insert on a known node leaves the old cost in place, hence the separate lowering.
    const auto [it, inserted] = ps.best_cost.insert(he->node_id, he->cost);
    if (!inserted && he->cost < it->second) it->second = he->cost;
}

bool GR_POLICY::prune_after_cost(HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    const auto it = ps.best_cost.find(he->node_id);
    // Ties are pruned: with 10 recorded, another 10 is dropped and 9.5 goes on. An element must
    // therefore be tested before its own cost is recorded, or it would prune itself.
    if (it == ps.best_cost.end() || he->cost < it->second) return false;
    ps.message_manager->get_stream(TARVON_DUMP_HOPS, rs.iteration, rs.net_id, rs.sink_index)
        << "Decision: pruned because cost " << he->cost << " >= best_cost " << it->second << "\n";
    return true;
}

// The cost is delay * (pn * hn + bn). With capacity 4, one existing user, one present user and hn
// 1, pn and bn are both 0.5 and the cost equals the delay; two units of history raise hn to 3 and
// double it.
GR_PAYLOAD GR_POLICY::compute_node_cost(NODE_ID node, const POLICY_STATE& ps) const
{
    const GR_GRAPH& grid = *ps.grid;
    const GR_CONGESTION_MANAGER& congestion = *ps.congestion_manager;
    const std::int32_t m_delay = grid.get_node(node).is_long() ? LONG_DELAY : SHORT_DELAY;
    const float hn = congestion.default_historical_cost() + static_cast<float>(congestion.historical_congestion(node));
    const std::int32_t p = congestion.is_present_congestion_disabled() ? 0 : congestion.present_occupancy(node);
    // Disabling present congestion removes this run's users only; the use loaded into the grid
    // still counts.
    const std::int32_t occ = static_cast<std::int32_t>(grid.get_occupancy(node));
    const std::int32_t cap = grid.get_capacity(node);
    float pn = NO_CAPACITY_FACTOR;
    // Four users on capacity 4 give factor 1. A fifth takes the exponential branch, which
    // overflows float to infinity. Without capacity the factor stays 2^64, huge but finite, so
    // such a node is not marked unusable.
    if (cap > 0) {
        pn = occ + p > cap ? std::exp(NO_CAPACITY_FACTOR) * congestion.present_cost_factor()
                           : static_cast<float>(occ + p) / static_cast<float>(cap);
    }
    const float bn = cap > 0 ? static_cast<float>(p + occ) / static_cast<float>(cap) : NO_CAPACITY_BASE;
    // Written as negated comparisons so that a NaN fails the checks as well.
    if (!(m_delay > 0)) TARVON_INTERNAL_ERROR("pm.m_delay>0");
    if (!(hn >= 0)) TARVON_INTERNAL_ERROR("hn>=0");
    if (!(pn >= 0)) TARVON_INTERNAL_ERROR("pn>=0");
    if (!(bn >= 0)) TARVON_INTERNAL_ERROR("bn>=0");
    const double scale = static_cast<double>(pn) * static_cast<double>(hn) + static_cast<double>(bn);
    PAYLOAD payload;
    // An over-full node is never usable, also where no history weighs it (infinity times 0).
    payload.cost = std::isinf(pn) ? COST::INF : COST(m_delay) * scale;
    payload.delay = m_delay;
    return payload;
}

void GR_POLICY::compute_cost(HEAP_ELEM* he, NODE_ID, ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    PAYLOAD local = compute_node_cost(he->node_id, ps);
    // The parent's payload must already hold its own total. A root element pays just for its node.
    if (he->parent != nullptr) {
        const PAYLOAD& parent = payload_of(he->parent, rs);
        local.delay += parent.delay;
        local.cost += parent.cost;
    }
    payload_of(he, rs) = local;
    // The heap cost is the path cost so far, with no estimate of the remaining distance added.
    he->cost = local.cost;
}

void GR_POLICY::print_heap_elem(MESSAGE_STREAM& stream, const HEAP_ELEM* he, ROUTER_STATE& rs, POLICY_STATE& ps) const
{
    // Avoids pricing the node again when nothing will be printed.
    if (!stream.is_enabled()) return;
    const PAYLOAD& back = payload_of(he, rs);
    const GR_NODE& at = ps.grid->get_node(he->node_id);
    const GR_NODE& sink = ps.grid->get_node(rs.sink_node);
    PAYLOAD lookahead;
    // Tile distance times the long delay: 3 tiles across and 2 along y give 5 * LONG_DELAY. It
    // serves this printout and does not enter the element's cost.
    lookahead.delay = (std::abs(at.x - sink.x) + std::abs(at.y - sink.y)) * LONG_DELAY;
    PAYLOAD total = back;
    total.delay += lookahead.delay;
    total.cost += lookahead.cost;
    stream << heap_elem_debug_name(he) << ":" << he->node_id << " Local: ";
    print_payload(stream, compute_node_cost(he->node_id, ps));
    stream << " Back: ";
    print_payload(stream, back);
    stream << " LA: ";
    print_payload(stream, lookahead);
    stream << " Total: ";
    print_payload(stream, total);
    stream << " Cost: " << he->cost << "\n";
}

}  // namespace TARVON
