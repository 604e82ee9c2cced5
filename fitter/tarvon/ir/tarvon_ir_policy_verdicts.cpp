// Judging reached sinks and routes, the engine's small yes/no hooks of the incremental policy, and its
// debug names.

#include <algorithm>
#include <string>

#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_debug.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

namespace {

// The most that one reached sink can take from the revisit budget, however badly it misses setup.
constexpr std::int64_t MAX_REVISIT_SPEND = 200;
// Floor for the reduced heap-ops limit, so that a sink reached after very few operations still
// leaves room to look for a better route.
constexpr std::int64_t MIN_REDUCED_HEAP_OPS = 1000;

// Validity is tested first, so the slacks of an invalid satisfaction are never consulted. A slack
// of 0 counts as met.
bool meets_budgets(const DELAY_SATISFACTION& d)
{
    return d.m_valid && d.m_hold_worst_slack.value() >= 0 && d.m_setup_worst_slack.value() >= 0;
}

// 1 when slack a is better, -1 when b is, 0 when equal: a met slack beats a missed one; two missed slacks,
// and two met ones when `rank_met_slacks`, are ranked by size.
int compare_slack(std::int64_t a, std::int64_t b, bool rank_met_slacks)
{
    // The sign decides before size does: 5 against -1 gives 1, and 0 against -1 does as well.
    if ((a >= 0) != (b >= 0)) return a >= 0 ? 1 : -1;
    // Without ranking, met slacks of 10 and 500 are equal, which leaves the decision to the
    // caller's next criterion.
    if (a >= 0 && !rank_met_slacks) return 0;
    return a > b ? 1 : (a < b ? -1 : 0);
}

// Compares instead of subtracting, so that widely separated values cannot overflow.
int compare_value(std::int64_t a, std::int64_t b) { return a > b ? 1 : (a < b ? -1 : 0); }

}  // namespace

// Ranks two satisfactions by a chain of criteria, each used only when the ones before it tie; a
// positive result favours x. The order is meeting all budgets, validity, worst hold slack, worst
// setup slack, setup slack sum and hold slack sum.
int compare_delay_satisfaction(const DELAY_SATISFACTION& x, const DELAY_SATISFACTION& y, bool ignore_setup)
{
    const bool x_meets = meets_budgets(x);
    const bool y_meets = meets_budgets(y);
    if (x_meets != y_meets) return x_meets ? 1 : -1;
    // If one side is invalid here, neither meets its budgets, and the valid one wins. Two invalid
    // ones tie, so is_better_route falls back to cost.
    if (!x.m_valid || !y.m_valid) return x.m_valid == y.m_valid ? 0 : (x.m_valid ? 1 : -1);
    // Met hold slacks count as equal, so extra hold margin does not outweigh setup at this point.
    // Two missed ones are ranked: -3 beats -10.
    if (const int c = compare_slack(x.m_hold_worst_slack.value(), y.m_hold_worst_slack.value(), false); c != 0)
        return c;
    if (ignore_setup) return 0;
    // Unlike hold, met setup slacks are ranked by size, so 20 beats 5.
    if (const int c = compare_slack(x.m_setup_worst_slack.value(), y.m_setup_worst_slack.value(), true); c != 0) {
        return c;
    }
    if (const int c = compare_value(x.m_setup_slack_sum.value(), y.m_setup_slack_sum.value()); c != 0) return c;
    return compare_value(x.m_hold_slack_sum.value(), y.m_hold_slack_sum.value());
}

// Judges a sink taken from the search and returns two flags: whether to go on searching, and
// whether the route is legal. On the way it may rewrite the heap element with a fixed-up route,
// lower the heap-ops limit and spend revisit budget, so a second call for the same arrival would
// charge twice.
std::pair<bool, bool> INCREMENTAL_ROUTER_DYGR_POLICY::evaluate_reached_sink(HEAP_ELEM* he, ROUTER_STATE& rs,
                                                                            IR_POLICY_STATE& ps) const
{
    if (!he) TARVON_INTERNAL_ERROR("heap_elem");
    ROUTER_SERVICES& mm = *ps.m_message_manager;
    MESSAGE_STREAM stream = mm.get_stream(TARVON_PRINT_ROUTE, rs.iteration, rs.net_id, rs.sink_index);

    bool legal = true;
    const std::int32_t needed = ps.m_kelo_manager->get_num_kelos(rs.net_id, rs.sink_index);
    const std::int32_t placed = payload_of(he, rs).num_kelos;
    // A wrong number of kelos makes the route illegal. Fix-up, delay evaluation and budget charge
    // are then skipped, and keep_searching stays true.
    if (needed != placed) {
        legal = false;
        mm.get_stream(KELO_SCHEDULING, rs.iteration, rs.net_id, rs.sink_index)
            << "Connection needs " << needed << " kelos but has " << placed << "\n";
    }
    PATH path = get_heap_elem_path(he);
    const std::int64_t heap_ops = rs.heap.get_heap_ops();
    // A sink among the starting points keeps the net's routing as it stands: the fix-up's elements would not
    // outlive the search, and the starting point must not hang below them.
    const auto start = rs.starting_points.find(he->node_id);
    if (legal && (start == rs.starting_points.end() || start->second != he)) {
        FIXUP_RESULT fixup;
        fixup_path(fixup, path, rs, ps);
        if (fixup.valid) {
            stream << "Using route from path_fixup!\n";
            path = std::move(fixup.path);
            const HEAP_ELEM* src_he = path.back();
            if (!src_he) TARVON_INTERNAL_ERROR("src_he");
            // The caller holds this element, so the fix-up's last element is copied into it and
            // not put in its place. Parent, cost, node and payload move together; leaving one out
            // would mix the old route with the new one. Putting the element back at the end of the
            // path keeps path and parent chain in agreement.
            he->parent = src_he->parent;
            he->cost = src_he->cost;
            he->node_id = src_he->node_id;
            payload_of(he, rs) = payload_of(src_he, rs);
            path.back() = he;
        }
    }

    DELAY_SATISFACTION satisfaction;
    bool keep_searching = true;
    if (!legal) {
        satisfaction.m_valid = false;
    } else {
        satisfaction = get_path_delay_satisfaction(path, rs, ps);
        keep_searching = !meets_budgets(satisfaction);
        // Reached only when hold is met and setup is missed. A route that misses hold neither
        // shrinks the limit nor triggers the overspread stop.
        if (satisfaction.m_valid && satisfaction.m_hold_worst_slack.value() >= 0 &&
            satisfaction.m_setup_worst_slack.value() < 0) {
            if (ps.m_budget_reduction_factor > 0) {
                // The remaining effort is scaled to what this arrival cost. With a factor of 3 and
                // a limit of 100000, arriving after 10000 operations lowers the limit to 30000;
                // arriving after 200 gives 600, which the floor lifts to 1000. A factor of 0
                // leaves the limit alone.
                const std::int64_t limit = std::max<std::int64_t>(
                    std::min<std::int64_t>(ps.m_default_max_heap_ops, ps.m_budget_reduction_factor * heap_ops),
                    MIN_REDUCED_HEAP_OPS);
                ps.m_default_max_heap_ops = static_cast<std::int32_t>(limit);
                stream << "Reduce heap-ops budget to " << limit << "\n";
            }
            // The same overspread test as in judge_route_for_strategy, applied during the search
            // so that it can stop early.
            if (satisfaction.m_window_excess_sum.value() > satisfaction.m_hold_slack_sum.value() &&
                ps.m_give_up_on_overspread) {
                stream << "Give up due to large spread (" << satisfaction.m_window_excess_sum << "ps)\n";
                keep_searching = false;
            }
        }
    }

    mm.stats().update_stat(CORE_ARRIVAL_HEAPOPS, heap_ops);
    // The check must precede the statistic below, which reads the numeric value of the cost.
    if (!he->cost.is_def()) TARVON_INTERNAL_ERROR("heap_elem->cost.is_def()");
    mm.stats().update_stat(CORE_ARRIVAL_COST, static_cast<std::int64_t>(he->cost.value()));

    if (legal) {
        const std::int64_t setup_tns = satisfaction.m_setup_tns.value();
        // The total can only be zero or negative. A positive one would add to the revisit budget
        // below, not draw on it.
        if (!(setup_tns <= 0)) TARVON_INTERNAL_ERROR("setup_tns<=0");
        if (setup_tns < 0) {
            // Each missed arrival is charged its violation, capped at 200. From a budget of 500,
            // arrivals at -350 leave 300, 100 and then -100, and the third stops the search. A
            // budget of exactly 0 still allows going on.
            ps.m_sink_revisit_budget += std::max(setup_tns, -MAX_REVISIT_SPEND);
            // The budget can only end a search; it never revives one that met its budgets or gave
            // up on overspread.
            keep_searching = keep_searching && ps.m_sink_revisit_budget >= 0;
        }
    }

    MESSAGE_STREAM attempts = mm.get_stream(TARVON_ATTEMPTS, rs.iteration, rs.net_id, rs.sink_index);
    // The guard avoids computing arc delays for a message nobody prints.
    if (attempts.is_enabled()) {
        attempts << "    "
                 << "ho=" << heap_ops << "," << (legal ? "legal" : "not_legal") << "," << path.size() << ","
                 << "[";
        for (const MINMAX_DELAY& arc : get_arc_delays(path, rs))
            attempts << arc.min_delay() << " " << arc.max_delay() << " ";
        attempts << "]"
                 << ","
                 << "hold_tns=" << satisfaction.m_hold_tns << ","
                 << "setup_tns=" << satisfaction.m_setup_tns << ","
                 << "cost=" << he->cost << "," << (keep_searching ? "continue" : "stop") << "\n";
    }
    return {keep_searching, legal};
}

bool INCREMENTAL_ROUTER_DYGR_POLICY::is_better_route(const PATH& path, const PATH& best, ROUTER_STATE& rs,
                                                     IR_POLICY_STATE& ps) const
{
    // This test comes first, so anything, even an empty path, replaces an empty best route. The
    // two checks also protect the back() calls at the end.
    if (best.empty()) return true;
    if (path.empty()) return false;
    const int c =
        compare_delay_satisfaction(get_path_delay_satisfaction(path, rs, ps), get_path_delay_satisfaction(best, rs, ps),
                                   ps.m_ignore_setup_in_delay_sat_compare);
    if (c != 0) return c > 0;
    // Cost decides only between routes whose delays tie. The comparison is strict, so at equal
    // cost the route found earlier stays.
    return path.back()->cost < best.back()->cost;
}

void INCREMENTAL_ROUTER_DYGR_POLICY::print_kelo_configuration(MESSAGE_STREAM& stream, const PATH& route,
                                                              const std::vector<std::size_t>& kelo_positions,
                                                              const DELAY_SATISFACTION& satisfaction)
{
    if (!stream.is_enabled()) return;
    std::size_t kelo = 0;
    for (std::size_t i = 0; i < route.size(); ++i) {
        // Kelos are numbered in route order, other nodes by their position in the route. A route
        // of four nodes with kelo positions 1 and 3 prints as w0 K0 w2 K1.
        if (std::find(kelo_positions.begin(), kelo_positions.end(), i) != kelo_positions.end()) {
            stream << "K" << kelo++ << " ";
        } else {
            stream << "w" << i << " ";
        }
    }
    stream << "\n";
    print_delay_satisfaction(stream, satisfaction);
}

void INCREMENTAL_ROUTER_DYGR_POLICY::on_node_expanded(HEAP_ELEM* he, std::vector<HEAP_ELEM*>& children, HEAP& heap,
                                                      ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    if (ps.m_node_duplication) add_forced_kelo_duplicates(he, children, heap, rs, ps);
}

// Asked while a net is rerouted, after its own occupancy was taken out: the occupancy the node had with
// the net still on it tells whether the net shares it. (What is left now only counts the other nets, so
// a node two nets share would never be ripped up and their conflict never resolved.)
bool INCREMENTAL_ROUTER_DYGR_POLICY::is_node_overused(NODE_ID node, const IR_POLICY_STATE& ps) const
{
    return ps.m_congestion_manager->get_previous_occupancy(node) > 1;
}

bool INCREMENTAL_ROUTER_DYGR_POLICY::is_routing_legal(const ROUTER_STATE& /*rs*/, const IR_POLICY_STATE& ps) const
{
    // Both conditions are needed: a net still listed as ripped up makes the routing illegal even
    // when no node is overused.
    return ps.m_ripped_up_nets.empty() && !ps.m_congestion_manager->has_overuse();
}

bool INCREMENTAL_ROUTER_DYGR_POLICY::needs_reroute(const ROUTER_STATE& /*rs*/, const IR_POLICY_STATE& ps) const
{
    return ps.m_net_needs_reroute;
}

void INCREMENTAL_ROUTER_DYGR_POLICY::print_heap_elem(MESSAGE_STREAM& stream, const HEAP_ELEM* he, ROUTER_STATE& rs,
                                                     IR_POLICY_STATE& ps) const
{
    const PAYLOAD& payload = payload_of(he, rs);
    stream << heap_elem_line(he, get_node_name(he->node_id, rs, ps), payload.has_kelo(),
                             rs.starting_points.contains(he->node_id));
}

std::string INCREMENTAL_ROUTER_DYGR_POLICY::get_node_name(NODE_ID node, const ROUTER_STATE& /*rs*/,
                                                          const IR_POLICY_STATE& ps) const
{
    return ps.m_rr_graph->get_node_name(node);
}

std::int64_t INCREMENTAL_ROUTER_DYGR_POLICY::get_node_occupancy(NODE_ID node, const ROUTER_STATE& /*rs*/,
                                                                const IR_POLICY_STATE& ps) const
{
    // Reports the present occupancy, whereas is_node_overused looks at the previous one.
    return ps.m_congestion_manager->get_occupancy(node);
}

}  // namespace TARVON
