// The incremental policy's price of a search node: the delay of the path so far plus a fraction of the
// remaining-delay estimate against the timing arc's budgets, an A* bias, and congestion weighted by the
// connection's criticality; and the per-arc delays of a finished path.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fitter/tarvon/common/tarvon_path_metrics_trace.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_rcv_cost.h"
#include "fitter/tarvon/ir/tarvon_halo_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_kelo_queries.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_tree_delay_manager.h"

namespace TARVON {

namespace {

// Marks a budget that is not set. It must be tested before a budget enters a subtraction, because
// the marker would otherwise pass for a real delay.
constexpr std::int64_t UNDEF = DELAY_PICOS::UNDEF_VALUE;
// Stands for unlimited room where a budget is missing. Divided by a delay estimate of up to this
// size it gives at least 1, so the cap at 1.0f makes the missing budget drop out of the fraction.
constexpr std::int64_t NO_SLACK_LIMIT = 1000000000;
// Floor of the congestion base when no rebate applies: a step of delay 40 is priced on 100, a step
// of delay 250 on 250. Without it a step of almost no delay would pass through congested nodes
// nearly free.
constexpr std::int64_t CONGESTION_BASE_COST = 100;

// The budgets of one timing arc of the current connection, looked up.
ARC_BUDGETS arc_budgets(const IR_POLICY_STATE& ps, const ROUTER_STATE& rs, std::int32_t arc)
{
    const DELAY_BUDGET_MANAGER* budgets = ps.m_delay_budget_manager;
    // Without a budget manager the caller gets a default-constructed record, so the functions
    // below need no null test of their own.
    if (budgets == nullptr) return {};
    return {budgets->get_arc_min_budget(rs.net_id, rs.sink_index, arc).value(),
            budgets->get_arc_max_budget(rs.net_id, rs.sink_index, arc).value(),
            budgets->get_arc_downstream_min_budget(rs.net_id, rs.sink_index, arc).value(),
            budgets->get_arc_downstream_max_budget(rs.net_id, rs.sink_index, arc).value()};
}

// Each field times `f` in single precision, truncated towards zero; a delay with an undefined field stays as it is.
MINMAX_DELAY scale(const MINMAX_DELAY& delay, float f)
{
    // Multiplying an undefined field would turn the marker into an ordinary number that later
    // tests no longer recognise.
    if (delay.any_undefined()) return delay;
    // Truncation means that the shares f and 1 - f need not add up to the whole: 7 split at 0.5
    // gives 3 and 3.
    const auto times = [f](std::int64_t v) { return static_cast<std::int64_t>(static_cast<float>(v) * f); };
    return {times(delay.min_rise), times(delay.min_fall), times(delay.max_rise), times(delay.max_fall)};
}

// The RCV delay cost of (smallest minimum, largest maximum) of `delay`, its lines one level indented.
COST rcv_cost(MESSAGE_MANAGER& mm, MESSAGE_STREAM& stream, const MINMAX_DELAY& delay, std::int64_t min_db,
              std::int64_t max_db, const RCV_COST_PARAMS& params)
{
    // The guard is declared outside the condition so that it lives until the function returns; the
    // lines written by compute_rcv_delay_cost therefore fall inside the indentation. With the
    // stream off no guard is made.
    std::optional<MESSAGE_INDENT_GUARD> indent;
    if (stream.is_enabled()) indent.emplace(&mm);
    return compute_rcv_delay_cost(DELAY_PICOS(delay.min_delay()), DELAY_PICOS(delay.max_delay()), DELAY_PICOS(min_db),
                                  DELAY_PICOS(max_db), params, stream);
}

// The budgets of arc `arc`: from the record while the arc is one it resolved.
ARC_BUDGETS budgets_of_arc(const IR_CONNECTION_COSTING& costing, const IR_POLICY_STATE& ps, const ROUTER_STATE& rs,
                           std::int32_t arc)
{
    // The record holds arcs 0 to num_kelos. With two kelos, arcs 0, 1 and 2 come from it, and arc
    // 3 is asked of the budget manager.
    if (arc >= 0 && static_cast<std::size_t>(arc) < costing.arc_budgets.size())
        return costing.arc_budgets[static_cast<std::size_t>(arc)];
    return arc_budgets(ps, rs, arc);
}

// "none" for an undefined delay, else the decimal number, left-padded to five characters.
std::string padded(std::int64_t value)
{
    const std::string text = value == UNDEF ? "none" : std::to_string(value);
    // Longer numbers are kept whole rather than cut, so 123456 widens its column while 42 gets
    // three leading blanks.
    return text.size() >= 5 ? text : std::string(5 - text.size(), ' ') + text;
}

}  // namespace

// Gathers once per connection what the pricing would otherwise look up for every node. Net, sink
// index and sink node double as the key by which connection_costing recognises the record.
IR_CONNECTION_COSTING INCREMENTAL_ROUTER_DYGR_POLICY::resolve_connection_costing(const ROUTER_STATE& rs,
                                                                                 const IR_POLICY_STATE& ps)
{
    IR_CONNECTION_COSTING costing;
    costing.net = rs.net_id;
    costing.sink_index = rs.sink_index;
    costing.sink_node = rs.sink_node;
    // Without a kelo manager the count is zero, which makes the whole connection a single arc.
    costing.num_kelos = ps.m_kelo_manager != nullptr ? ps.m_kelo_manager->get_num_kelos(rs.net_id, rs.sink_index) : 0;
    costing.net_has_kelos = ps.m_kelo_manager != nullptr && ps.m_kelo_manager->net_has_kelos(rs.net_id);
    if (ps.m_delay_budget_manager != nullptr)
        costing.criticality = ps.m_delay_budget_manager->get_criticality(rs.net_id, rs.sink_index);
    costing.sink_is_known = ps.m_netlist != nullptr && ps.m_netlist->is_sink(rs.sink_node);
    // The short circuit keeps the netlist from being used when it is null and from being asked
    // about a node that is no sink.
    costing.sink_is_lut6 = costing.sink_is_known && ps.m_netlist->sink_is_lut6(rs.sink_node);
    // The bound is inclusive because n kelos cut a connection into n + 1 arcs; the last one runs
    // from the last kelo to the sink.
    for (std::int32_t arc = 0; arc <= costing.num_kelos; ++arc) costing.arc_budgets.push_back(arc_budgets(ps, rs, arc));
    // The cast yields null when the delay manager is of another type. That is not reported here
    // but by compute_local_path_metrics, which cannot price a step without this manager.
    costing.pti_delay_manager = dynamic_cast<const PTI_DELAY_MANAGER*>(ps.m_delay_manager);
    return costing;
}

// The result refers either to the record in the policy state or to `other`, so the caller's
// `other` must live as long as the reference is used.
const IR_CONNECTION_COSTING& INCREMENTAL_ROUTER_DYGR_POLICY::connection_costing(const ROUTER_STATE& rs,
                                                                                const IR_POLICY_STATE& ps,
                                                                                IR_CONNECTION_COSTING& other)
{
    const IR_CONNECTION_COSTING& resolved = ps.m_connection_costing;
    // Only the connection's identity is compared. If budgets or kelos change for the same
    // connection, the stored record has to be resolved again, or the old values stay in use.
    if (resolved.net == rs.net_id && resolved.sink_index == rs.sink_index && resolved.sink_node == rs.sink_node)
        return resolved;
    // The fresh record is not stored in the policy state, so while the stored one belongs to
    // another connection each call repeats the whole lookup, budgets included.
    other = resolve_connection_costing(rs, ps);
    return other;
}

const char* kelo_decision_name(std::uint32_t decision)
{
    switch (decision) {
    case FORCE_KELO: return "FORCE_KELO";
    case FORCE_NO_KELO: return "FORCE_NO_KELO";
    case DECIDE_KELO: return "DECIDE_KELO";
    default: return "ERROR";
    }
}

// Of the two figures labelled "cost", the first is congestion and the second is the RCV cost of
// the arcs already closed by kelos.
void print_path_metrics(MESSAGE_STREAM& stream, const PAYLOAD& metrics)
{
    if (!stream.is_enabled()) return;
    stream << "[" << metrics.delay << ", " << metrics.num_kelos << " kelos"
           << ", " << metrics.num_hops << " hops "
           << ", " << metrics.congestion_cost << " cost "
           << ", " << metrics.upstream_rcv_cost << " cost "
           << "]";
}

// Returns the delay of the step into this element as an edge part and a node part. With accurate
// delays the whole step is put in the edge part and the node part is zero. The parent must have
// been priced before, since its stored delay is subtracted.
DELAY_COMPONENTS INCREMENTAL_ROUTER_DYGR_POLICY::get_local_delays(const HEAP_ELEM* he, ROUTER_STATE& rs,
                                                                  IR_POLICY_STATE& ps) const
{
    if (!ps.m_use_accurate_delays) return ps.m_delay_manager->get_delay_components(*he, rs);
    const DYGR_GRAPH_WRAPPER& graph = *ps.m_rr_graph;
    const bool parent_virtual = he->parent != nullptr && graph.is_virtual(he->parent->node_id);
    // A step with a virtual node at either end takes its delay from the graph's virtual edge and
    // never reaches the tree delay manager.
    if (graph.is_virtual(he->node_id) || parent_virtual) {
        if (he->parent == nullptr) return {MINMAX_DELAY::zero(), MINMAX_DELAY::zero()};
        return {graph.get_virtual_edge_delay(he->parent->node_id, he->node_id), MINMAX_DELAY::zero()};
    }
    if (ps.m_tree_delay_manager == nullptr) TARVON_INTERNAL_ERROR("policy_state.m_tree_delay_manager != nullptr");
    // A path's first element has no step behind it. This test also has to come before the
    // subtraction below, which reads the parent's payload.
    if (he->parent == nullptr) return {MINMAX_DELAY::zero(), MINMAX_DELAY::zero()};
    // The whole step from the tree's delay at the path's end, against what the path had reached before.
    const MINMAX_DELAY at_end = ps.m_tree_delay_manager->get_tree_delay(he, rs);
    ps.m_message_manager->get_stream(TARVON_DUMP_HOPS, rs.iteration, rs.net_id, rs.sink_index)
        << "Delay at end of path: " << at_end << "\n";
    // The tree gives the delay up to the path's end, not that of the step: with 420 at the end and
    // 300 stored in the parent, the step is 120.
    return {at_end - payload_of(he->parent, rs).delay, MINMAX_DELAY::zero()};
}

// Prices one search element from its parent's stored payload: settle the kelo decision, price the
// step, add it to the parent's totals, store the sums as the element's payload, then derive the
// cost that orders the search. Parents must be priced before their children, and the element's
// payload must already carry its kelo decision on entry.
void INCREMENTAL_ROUTER_DYGR_POLICY::compute_cost(HEAP_ELEM* he, NODE_ID sink, ROUTER_STATE& rs,
                                                  IR_POLICY_STATE& ps) const
{
    MESSAGE_STREAM stream = ps.m_message_manager->get_stream(TARVON_DUMP_HOPS, rs.iteration, rs.net_id, rs.sink_index);
    const auto [edge, node] = get_local_delays(he, rs, ps);

    PAYLOAD previous;
    std::optional<MINMAX_DELAY> previous_kelo_adjust;
    if (he->parent != nullptr) {
        previous = payload_of(he->parent, rs);
        // A kelo at the parent closed an arc, so the delay starts afresh from the downstream
        // adjustment. If the parent closed its arc at 900 and the adjustment is 50, a step of 120
        // gives 170 here, not 1020; otherwise the closed arc would count against the next arc's
        // budgets too. Only the local copy changes, so the parent keeps its 900 for
        // get_arc_delays.
        if (previous.has_kelo()) {
            previous.delay = get_kelo_delay_adjustments(ps.m_kelo_manager, rs.net_id, rs.sink_index,
                                                        previous.num_kelos - 1, he->parent->node_id)
                                 .downstream;
            previous_kelo_adjust = previous.delay;
        }
    }

    PAYLOAD lookahead;
    lookahead.delay = ps.m_lookahead_memo.get_lookahead(*ps.m_lookahead_manager, he->node_id, sink);
    // The first iteration runs without a congestion estimate, even when the lookahead is switched
    // on.
    if (rs.iteration > 0 && ps.m_enable_congestion_lookahead)
        lookahead.congestion_cost = ps.m_congestion_rebate_manager.get_congestion_lookahead(sink, he->node_id);

    const bool starting_point = rs.starting_points.contains(he->node_id);
    const std::uint32_t own_decision = payload_of(he, rs).kelo_decision;
    std::uint32_t decision = own_decision;
    // At a starting point the kelo question is already answered by what the net has at that node,
    // so the element's own decision is overridden and decide_kelo is not asked.
    if (starting_point) {
        IR_CONNECTION_COSTING other;
        const bool kelo = net_has_kelo_at_node(ps.m_kelo_manager, connection_costing(rs, ps, other), he->node_id);
        stream << (kelo ? "starting_point with kelo\n" : "starting_point without kelo\n");
        decision = kelo ? FORCE_KELO : FORCE_NO_KELO;
    } else if (decision == DECIDE_KELO) {
        // The open decision is settled here, before pricing, so DECIDE_KELO is never what ends up
        // in the stored payload.
        decision = decide_kelo(he, edge + node, previous, lookahead, rs, ps) ? FORCE_KELO : FORCE_NO_KELO;
    }
    stream << "Kelo status: " << kelo_decision_name(own_decision) << " --> " << kelo_decision_name(decision)
           << (starting_point ? "(SP)" : "") << "\n";

    const PAYLOAD local = compute_local_path_metrics(he, edge, node, decision == FORCE_KELO, rs, ps);
    // Starting from the parent's values carries its totals along. Delay, counts and costs are then
    // added up, whereas the redtax fields are replaced, because the step has already worked them
    // out from the parent's.
    PAYLOAD back = previous;
    back.delay += local.delay;
    back.set_num_kelos(previous.num_kelos + local.num_kelos);
    back.set_num_hops(previous.num_hops + local.num_hops);
    back.congestion_cost += local.congestion_cost;
    back.upstream_rcv_cost += local.upstream_rcv_cost;
    back.redtax_credit = local.redtax_credit;
    back.redtax_dir = local.redtax_dir;
    back.kelo_decision = decision;

    // The adjustment has two sides: the upstream part lengthens the arc just closed, the
    // downstream part belongs to the next arc and so goes to the estimate. The kelo's index is the
    // new count less one, so the second kelo on the path has index 1.
    if (local.num_kelos == 1) {
        const KELO_DELAY_ADJUSTMENTS adjust =
            get_kelo_delay_adjustments(ps.m_kelo_manager, rs.net_id, rs.sink_index, back.num_kelos - 1, he->node_id);
        back.delay += adjust.upstream;
        lookahead.delay += adjust.downstream;
        stream << "Kelo upstream adjust: " << adjust.upstream << " lookahead adjust: " << adjust.downstream << "\n";
    }
    // The payload must be stored before compute_total_cost runs, because that call writes the hold
    // slack into the same payload; storing afterwards would overwrite it.
    payload_of(he, rs) = back;

    print_priced_metrics(stream, local, back, lookahead);
    if (previous_kelo_adjust) stream << "Previous kelo adjust: " << *previous_kelo_adjust << "\n";
    he->cost = compute_total_cost(back, lookahead, he, rs, ps);
}

// Prices the step into this node alone, leaving the adding up to compute_cost. The exception is
// the upstream RCV cost, which at a kelo covers the whole arc that ends here, since only now is
// its length known.
PAYLOAD INCREMENTAL_ROUTER_DYGR_POLICY::compute_local_path_metrics(const HEAP_ELEM* he, const MINMAX_DELAY& edge,
                                                                   const MINMAX_DELAY& node, bool kelo_here,
                                                                   ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    MESSAGE_MANAGER& mm = *ps.m_message_manager;
    const PAYLOAD* parent = he->parent != nullptr ? &payload_of(he->parent, rs) : nullptr;
    IR_CONNECTION_COSTING other;
    const IR_CONNECTION_COSTING& costing = connection_costing(rs, ps, other);
    PAYLOAD local;

    // A kelo the net already has at this node counts as well, even when the decision passed in is
    // against placing one.
    if (kelo_here || net_has_kelo_at_node(ps.m_kelo_manager, costing, he->node_id)) {
        // A kelo here closes the arc: it ends before the kelo node's own wire.
        local.set_num_kelos(1);
        local.delay = edge;
        // The arc's delay runs from its own start: a parent at 300 and an edge of 80 give 380, but
        // if the parent holds a kelo the arc began there and only the 80 counts.
        const MINMAX_DELAY full = parent != nullptr && !parent->has_kelo() ? parent->delay + edge : edge;
        // The parent's kelo count is also the index of the arc being closed: with one kelo behind
        // it, this one ends arc 1.
        const std::int32_t k = parent != nullptr ? parent->num_kelos : 0;
        const ARC_BUDGETS budgets = budgets_of_arc(costing, ps, rs, k);
        MESSAGE_STREAM rcv_stream = mm.get_stream(IR_RCV, rs.iteration, rs.net_id, rs.sink_index);
        rcv_stream << "RCV cost (Upstream of Kelo):\n";
        // Charged once, at the kelo. compute_cost then carries the amount along the path, so later
        // elements need not price the closed arc again.
        local.upstream_rcv_cost = rcv_cost(mm, rcv_stream, full, budgets.min_db, budgets.max_db, ps.m_rcv_cost_params);
    } else {
        local.delay = edge + node;
    }

    if (ps.m_congestion_manager != nullptr) {
        MESSAGE_STREAM stream = mm.get_stream(TARVON_DUMP_HOPS, rs.iteration, rs.net_id, rs.sink_index);
        const CONGESTION_MANAGER& congestion = *ps.m_congestion_manager;
        const class CONGESTION_REBATE_MANAGER& rebates = ps.m_congestion_rebate_manager;
        // Near a sink with a rebate map the route's old way in is refunded; the congestion lookahead, when
        // on, already prices that way, so the two never apply together.
        const bool rebate_branch = rs.iteration > 0 && !ps.m_enable_congestion_lookahead &&
                                   ps.m_enable_congestion_rebate_manager && rebates.has_rebate(rs.sink_node);
        COST base = rebates.base_cost();
        COST rebate(0);
        if (!rebate_branch) {
            const std::int64_t delay_base = std::max(CONGESTION_BASE_COST, local.delay.max_delay());
            if (!(delay_base >= 0)) TARVON_INTERNAL_ERROR("i>=0");
            base = COST(delay_base);
        } else {
            rebate = rebates.get_rebate(rs.sink_node, he);
        }
        // Outside the rebate branch the rebate is zero, so one formula serves both cases. The cost
        // factor below scales the result after the refund, and thus the refund too.
        const COST cost = congestion.get_congestion_cost(he->node_id, base) - rebate;
        if (stream.is_enabled()) {
            stream << "Local Congestion Cost: "
                   << "hn=" << congestion.get_historical_cost(he->node_id)
                   << ", pn=" << congestion.get_present_cost(he->node_id) << ", bn=" << base << ", rebate=" << rebate;
        }
        local.congestion_cost = cost * static_cast<double>(ps.m_congestion_cost_factor);
        stream << ", congestion_cost=" << local.congestion_cost << "\n";
    }

    // Every element counts as one hop, a path's first one included; compute_total_cost compares
    // the sum with the forced-expansion limit.
    local.set_num_hops(1);

    if (costing.pti_delay_manager == nullptr) TARVON_INTERNAL_ERROR("pti_delay_mgr");
    const PTI_DELAY_MANAGER& pti_delay_mgr = *costing.pti_delay_manager;
    // The redtax of a step depends on the direction and credit its parent ended with, so a path's
    // first element has none.
    if (parent != nullptr && pti_delay_mgr.get_redtax_mode() > 0) {
        const REDTAX_INFO redtax =
            pti_delay_mgr.get_redtax_delay(he->parent->node_id, he->node_id, parent->redtax_dir, parent->redtax_credit);
        local.redtax_credit = redtax.credit;
        local.redtax_dir = redtax.redtax_dir;
        // Added only after the kelo's RCV cost and the congestion base were taken from the delay,
        // so neither contains it; moving this block up would change both prices.
        local.delay += redtax.delay;
    }
    return local;
}

// Turns the path so far and the estimate of the rest into the cost that orders the search: RCV
// cost, A* term, weighted congestion and two local surcharges. It also writes the element's hold
// slack. The surcharges enter only this total, not the payload, so children do not inherit them.
COST INCREMENTAL_ROUTER_DYGR_POLICY::compute_total_cost(const PAYLOAD& back, const PAYLOAD& lookahead, HEAP_ELEM* he,
                                                        ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    MESSAGE_MANAGER& mm = *ps.m_message_manager;
    MESSAGE_STREAM rcv_stream = mm.get_stream(IR_RCV, rs.iteration, rs.net_id, rs.sink_index);
    MESSAGE_STREAM stream = mm.get_stream(TARVON_DUMP_HOPS, rs.iteration, rs.net_id, rs.sink_index);
    const RCV_COST_PARAMS& params = ps.m_rcv_cost_params;
    PAYLOAD& payload = payload_of(he, rs);

    const bool kelo_here = back.has_kelo();
    // Index of the arc this element belongs to. A kelo here is already in the count but ends the
    // arc before it: a count of 2 means arc 1 with a kelo here and arc 2 without.
    const std::int32_t k = back.num_kelos - (kelo_here ? 1 : 0);
    IR_CONNECTION_COSTING other;
    const IR_CONNECTION_COSTING& costing = connection_costing(rs, ps, other);
    const std::int32_t num_kelos = costing.num_kelos;
    TARVON_ASSERT(ps.m_delay_budget_manager != nullptr);
    const float crit = costing.criticality;
    const ARC_BUDGETS budgets = budgets_of_arc(costing, ps, rs, k);

    const std::int64_t bmin = back.delay.min_delay();
    const std::int64_t bmax = back.delay.max_delay();
    // Negative estimates are raised to zero for the fractions and the A* term; the RCV costs below
    // still use the estimate as it came.
    const std::int64_t lmin = std::max<std::int64_t>(0, lookahead.delay.min_delay());
    const std::int64_t lmax = std::max<std::int64_t>(0, lookahead.delay.max_delay());

    COST rcv{0};
    if (kelo_here) {
        // The element ends arc k; what follows belongs to the next arc.
        rcv_stream << "RCV cost (Downstream of kelo):\n";
        // The arc ending here was charged in compute_local_path_metrics, so only the estimate for
        // what follows is priced, against the downstream budgets.
        rcv = rcv_cost(mm, rcv_stream, lookahead.delay, budgets.downstream_min_db, budgets.downstream_max_db, params);
        payload.hold_slack = budgets.min_db == UNDEF ? NO_HOLD_SLACK : bmin - budgets.min_db;
    } else {
        // The share of the remaining-delay estimate that belongs to the current arc.
        const std::int64_t h = budgets.min_db == UNDEF ? 0 : std::max<std::int64_t>(0, budgets.min_db - bmin);
        // Room left below the arc's maximum budget, for example 600 for a budget of 1500 with 900
        // used; zero once it is exceeded.
        const std::int64_t s =
            budgets.max_db == UNDEF ? NO_SLACK_LIMIT : std::max<std::int64_t>(0, budgets.max_db - bmax);
        std::int64_t m = budgets.downstream_min_db;
        // A small positive downstream minimum is lifted to the quantization step; zero, negative
        // and undefined values stay as they are.
        if (m != UNDEF && m >= 1 && m < params.m_mindb_quantization) m = params.m_mindb_quantization;
        // What the current arc may take of the estimate while leaving the arcs after it their
        // minimum: an estimate of 800 and a minimum of 600 leave 200.
        const std::int64_t g = m == UNDEF ? NO_SLACK_LIMIT : std::max<std::int64_t>(0, lmin - m);
        float f = 1.0f;
        // Both estimates must be positive, as they are divisors below. With no kelo left to place,
        // f stays 1 and the whole estimate goes to the current arc.
        if (lmin > 0 && lmax > 0 && k != num_kelos) {
            const float fmin = static_cast<float>(lmin);
            const float fmax = static_cast<float>(lmax);
            // The arc takes what its minimum budget still demands, or more if both its own maximum
            // and the next arc's minimum allow it. With the needs and rooms 300, 600 and 200 and
            // estimates of 800 and 1000, that is the larger of 0.375 and min(0.6, 1, 0.25), so f
            // is 0.375.
            f = std::max(std::min(static_cast<float>(h) / fmin, 1.0f),
                         std::min({static_cast<float>(s) / fmax, 1.0f, static_cast<float>(g) / fmin}));
        }
        // The explorer's best delay to the sink bounds how much of the estimate the current arc can need;
        // the rest is priced against the next arc below. Without a positive estimate, or with no kelo left
        // to place (no next arc to take the rest), that bound means nothing: lowering f there would drop
        // the estimate from the cost, leaving only the A* term to guide the search.
        if (f > 0 && lmin > 0 && k != num_kelos && ps.m_reverse_explorer != nullptr) {
            const CONE_NODE_INFO* cone = ps.m_reverse_explorer->find_cone_delays(he->node_id, rs.sink_node);
            const MINMAX_DELAY e = (cone != nullptr ? cone->la : CONE_NODE_INFO{}.la).to_minmax();
            // The share of the estimate in excess of the explorer's delay: 800 against 600 gives
            // 0.25, which lowers an f of 0.375 to 0.25. An explorer delay above the estimate makes
            // x negative, hence the clamp to zero below.
            const float x = static_cast<float>(lmin - e.min_delay()) / static_cast<float>(lmin);
            rcv_stream << "delay_from_last_kelo_to_sink= " << e << "\n"
                       << "downstream_mindelay= " << lmin << "\n"
                       << "x_max " << x << "\n";
            if (f > x) {
                rcv_stream << "Updating LA_fraction " << f << " -> " << x << "\n";
                f = std::max(x, 0.0f);
            }
        }
        rcv_stream << (k == num_kelos ? "RCV cost (Until sink, LA fraction="
                                      : "RCV cost (Until next kelo, LA fraction=")
                   << f << "):\n";
        // With 700 on the path and a quarter of an 800 estimate, the current arc is priced as if
        // it ended at 900.
        const MINMAX_DELAY total = back.delay + scale(lookahead.delay, f);
        rcv = rcv_cost(mm, rcv_stream, total, budgets.min_db, budgets.max_db, params);
        if (k != num_kelos) {
            rcv_stream << "RCV cost (After next kelo):\n";
            // The remaining share, 600 of the 800 in that example, is priced as the next arc,
            // using the lifted minimum. For the last arc f is 1 and nothing would be left, so the
            // step is skipped.
            rcv += rcv_cost(mm, rcv_stream, scale(lookahead.delay, 1.0f - f), m, budgets.downstream_max_db, params);
        }
        // This slack is a forecast, as it includes the arc's share of the estimate: 900 against a
        // minimum of 1000 gives -100.
        payload.hold_slack = budgets.min_db == UNDEF ? NO_HOLD_SLACK : total.min_delay() - budgets.min_db;
    }

    // The hold slack of the path is the worst of the arcs that kelos upstream closed.
    if (ps.m_use_upstream_hold_slack) {
        // With no kelo closed upstream the walk is skipped. It starts at the parent because the
        // element's own slack is already in the payload.
        std::int32_t remaining = k;
        for (const HEAP_ELEM* up = he->parent; up != nullptr && remaining > 0; up = up->parent) {
            const PAYLOAD& up_payload = payload_of(up, rs);
            if (up_payload.has_kelo() && up_payload.hold_slack < payload.hold_slack) {
                payload.hold_slack = up_payload.hold_slack;
                --remaining;
            }
        }
    }

    // Uses the larger, maximum estimate, so elements with much delay still ahead rank behind those
    // close to the sink.
    const COST astar(static_cast<float>(lmax) * params.m_astar_fac);
    COST timing = back.upstream_rcv_cost + rcv + astar;
    // Close to the source timing is left out, so congestion and the surcharges alone rank the
    // elements. A limit of 3 affects hop counts 1 and 2. The payload keeps its RCV cost, which
    // counts again beyond the limit.
    if (back.num_hops < ps.m_force_expansion_near_source) {
        timing = COST(0);
        stream << "Force expansion\n";
    }
    stream << "astar_fac_cost: " << astar << "\n";

    // The weights below divide by the criticality, so it must not be zero, and staying below 1
    // keeps a little congestion cost on even the most critical connection.
    if (!(crit >= 0.01f && crit <= 0.99f)) TARVON_INTERNAL_ERROR("crit>=0.01 && crit<=0.99");
    const COST congestion = back.congestion_cost + lookahead.congestion_cost;
    // At a criticality of 0.8 the ratio form weighs congestion with 0.25 and the plain form with
    // 0.2; at 0.01 the ratio form reaches 99, the plain one just 0.99.
    const float weight = ps.m_use_ratio_in_cong_cost ? (1.0f - crit) / crit : 1.0f - crit;
    const COST weighted = congestion * static_cast<double>(weight);
    stream << "crit=" << crit << ", cong_cost=" << congestion << " (" << back.congestion_cost << "+"
           << lookahead.congestion_cost << ")"
           << ", cong_cost_with_crit=" << weighted << "\n";

    COST total = timing + weighted;
    // Near-hold-critical routing keeps room around it: less critical connections pay to enter its halo.
    if (ps.m_halo_manager != nullptr && ps.m_halo_manager->is_in_halo(he->node_id)) {
        // The ratio form is used here whichever weight congestion has. With a scaling factor of 1,
        // a criticality of 0.8 pays 25 and one of 0.2 pays 400.
        const COST halo = COST(100) * static_cast<double>((1.0f - crit) / crit * ps.m_halo_cost_scaling_factor);
        stream << "halo_cost: " << halo << "\n";
        total += halo;
    }
    // A penalty of zero switches the surcharge off before the starting points and the graph are
    // consulted.
    if (ps.m_lab_re_penalty != 0 && rs.starting_points.contains(he->node_id) &&
        ps.m_rr_graph->is_alm_input_lab_re(he->node_id)) {
        if (!(ps.m_lab_re_penalty >= 0)) TARVON_INTERNAL_ERROR("i>=0");
        stream << "  lab_re is a starting point. Adding penalty " << ps.m_lab_re_penalty << "\n";
        total += COST(ps.m_lab_re_penalty);
    }
    return total;
}

// Reads the delay of each arc back from the payloads that compute_cost left along the path, so
// these must not have been overwritten since. A path with n kelos gives n + 1 delays.
std::vector<MINMAX_DELAY> INCREMENTAL_ROUTER_DYGR_POLICY::get_arc_delays(const PATH& path, const ROUTER_STATE& rs) const
{
    // An empty path gives an empty list, not a single arc of zero delay.
    if (path.empty()) return {};
    const HEAP_ELEM* he = path.back();
    if (!he) TARVON_INTERNAL_ERROR("he");
    const PAYLOAD& last = payload_of(he, rs);
    std::vector<MINMAX_DELAY> arcs(static_cast<std::size_t>(last.num_kelos) + 1);
    for (const HEAP_ELEM* element : path) {
        const PAYLOAD& payload = payload_of(element, rs);
        // A kelo's payload holds the full delay of the arc it closed, and its count less one is
        // that arc's index. An element with more kelos than the last one would make at() throw.
        if (payload.has_kelo()) arcs.at(static_cast<std::size_t>(payload.num_kelos - 1)) = payload.delay;
    }
    // The last entry is the stretch after the final kelo. A kelo at 900 followed by a last element
    // at 170 gives 900 and 170; a kelo on the last element itself leaves nothing behind it, hence
    // zero.
    arcs.back() = last.has_kelo() ? MINMAX_DELAY::zero() : last.delay;
    return arcs;
}

// Judges a finished path by its stored arc delays alone; unlike the search cost, no lookahead
// estimate enters.
DELAY_SATISFACTION INCREMENTAL_ROUTER_DYGR_POLICY::get_path_delay_satisfaction(const PATH& path, const ROUTER_STATE& rs,
                                                                               const IR_POLICY_STATE& ps) const
{
    TARVON_ASSERT(ps.m_delay_budget_manager != nullptr);
    return ps.m_delay_budget_manager->get_delay_satisfaction(rs.net_id, rs.sink_index, get_arc_delays(path, rs));
}

void INCREMENTAL_ROUTER_DYGR_POLICY::print_delay_satisfaction(MESSAGE_STREAM& stream,
                                                              const DELAY_SATISFACTION& satisfaction)
{
    if (!stream.is_enabled()) return;
    stream << "  Num arcs: " << satisfaction.m_num_arcs << "\n"
           << "  |  Arc | minDB     minD |  maxD    maxDB | \n";
    // The list of minimum budgets sets the number of rows; the other lists must be at least as
    // long, or at() throws.
    for (std::size_t i = 0; i < satisfaction.m_arc_min_dbs.size(); ++i) {
        const std::int64_t min_db = satisfaction.m_arc_min_dbs[i].value();
        const std::int64_t max_db = satisfaction.m_arc_max_dbs.at(i).value();
        const std::int64_t min_d = satisfaction.m_arc_min_delays.at(i).value();
        const std::int64_t max_d = satisfaction.m_arc_max_delays.at(i).value();
        // A ">!" marks a broken budget, and meeting it exactly still passes. A minimum budget of
        // 450 with a delay of 400 is flagged, and its slack below is -50.
        const char* hold = min_db == UNDEF ? "    " : (min_d < min_db ? " >! " : " <= ");
        const char* setup = max_db == UNDEF ? "    " : (max_db < max_d ? " >! " : " <= ");
        const std::int64_t hs = min_db == UNDEF ? UNDEF : min_d - min_db;
        // Setup slack is counted the other way round from hold, budget less delay, so that a
        // negative figure means a violation in both columns.
        const std::int64_t ss = max_db == UNDEF ? UNDEF : max_db - max_d;
        stream << "  |" << padded(static_cast<std::int64_t>(i)) << " | " << padded(min_db) << hold << padded(min_d)
               << " | " << padded(max_d) << setup << padded(max_db) << " | "
               << "hs=" << padded(hs) << ", ss=" << padded(ss) << "\n";
    }
    stream << "  hold wns= " << padded(satisfaction.m_hold_wns.value())
           << ", setup wns=" << padded(satisfaction.m_setup_wns.value()) << "\n"
           << "  hold tns= " << padded(satisfaction.m_hold_tns.value())
           << ", setup tns=" << padded(satisfaction.m_setup_tns.value()) << "\n";
}

}  // namespace TARVON
