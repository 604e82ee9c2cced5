// The fit policy's price of a search node and its judgement of reached sinks: the back metrics of the path
// so far, a lookahead estimate to the sink, the delay cost against the connection's first budget arc with an
// A* term, and congestion, weighted by the connection's criticality.

#include <algorithm>
#include <bit>
#include <optional>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/common/tarvon_path_metrics_trace.h"
#include "fitter/tarvon/fr/tarvon_fr_policy.h"
#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_delay_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "kcore/h/ktl_hash_mix.h"

namespace FIT_ROUTER {

namespace {

// The record resolved before the current connection's searches; null when it is another connection's (pricing
// outside the connection's searches). Pricing tests it once per child.
[[gnu::always_inline]] inline const FR_CONNECTION_COSTING* resolved_costing(const TARVON::ROUTER_STATE& rs,
                                                                            const FR_POLICY_STATE& ps)
{
    const FR_CONNECTION_COSTING& resolved = ps.m_connection_costing;
    return resolved.net == rs.net_id && resolved.sink_index == rs.sink_index ? &resolved : nullptr;
}

// The current connection's record looked up now, as the resolution before its searches makes it: for pricing
// outside them. Kept per thread until the thread's next look-up, so that pricing holds a record either way
// without making one on the stack for every child.
[[gnu::cold, gnu::noinline]] const FR_CONNECTION_COSTING& looked_up_costing(const TARVON::ROUTER_STATE& rs,
                                                                            const FR_POLICY_STATE& ps)
{
    static thread_local FR_CONNECTION_COSTING costing;
    costing = resolve_fr_connection_costing(rs.net_id, rs.sink_index, *ps.m_budget_manager);
    FIT_ROUTER_POLICY::complete_connection_costing(costing, rs, ps);
    return costing;
}

// The sink's rebate record: the connection's, else looked up now.
[[gnu::always_inline]] inline const TARVON::CONGESTION_REBATE_MANAGER::REBATE_RECORD* sink_rebate_record(
    TARVON::NODE_ID sink, const FR_CONNECTION_COSTING& costing, const FR_POLICY_STATE& ps)
{
    if (costing.rebate_sink == sink) return costing.rebate_record;
    return ps.m_rebate_manager.find_record(sink);
}

// What pricing a child worked out, for the trace of a traced run.
struct PRICED_CHILD {
    const TARVON::HEAP_ELEM* he;
    // By value: the step's delay stays in registers on the way that traces nothing.
    TARVON::MINMAX_DELAY step;
    TARVON::COST step_congestion;
    const PATH_METRICS& back;
    const PATH_METRICS& lookahead;
    TARVON::COST base;
    TARVON::COST rebate;
    const FR_CONNECTION_COSTING& costing;
    TARVON::COST astar;
};

// Fills the attempt trace's last hop, while it records the hops of a found route, with the child's wire and
// delays.
void record_priced_hop(const PRICED_CHILD& child, TARVON::ROUTER_SERVICES& mm, const FR_POLICY_STATE& ps)
{
    if (!mm.trace().is_recording_hops() || mm.trace().current_attempt().hops.empty()) return;
    TARVON::HOP_RECORD& hop = mm.trace().current_attempt().hops.back();
    const TARVON::NODE_LOCATION location = ps.m_graph->get_location(child.he->node_id);
    hop.wire_type = static_cast<std::int32_t>(location.element);
    hop.wire_x = location.x;
    hop.wire_y = location.y;
    hop.wire_index = location.index;
    hop.la_delay = static_cast<std::int32_t>(child.lookahead.delay.max_delay());
    hop.back_delay = static_cast<std::int32_t>(child.back.delay.max_delay());
}

// Records the child's hop in the attempt trace and writes its pricing to the hop dump and the RCV messages, in the
// order the pricing worked it out. Apart from the pricing itself, out of line: a timed run traces nothing and opens
// no stream per child.
[[gnu::cold, gnu::noinline]] void write_pricing_trace(const PRICED_CHILD& child, const TARVON::ROUTER_STATE& rs,
                                                      const FR_POLICY_STATE& ps)
{
    TARVON::ROUTER_SERVICES& mm = *ps.m_message_manager;
    record_priced_hop(child, mm, ps);
    if (!mm.is_enabled(TARVON::TARVON_DUMP_HOPS) && !mm.is_enabled(TARVON::IR_RCV)) return;
    // The step's own metrics, its red tax as the child's back metrics keep it.
    PATH_METRICS local;
    local.delay = child.step;
    local.redtax_value = child.back.redtax_value;
    local.congestion = child.step_congestion;
    local.set_hops(1);
    local.redtax_state = child.back.redtax_state;
    const TARVON::CONGESTION_MANAGER& congestion = *ps.m_congestion_manager;
    const TARVON::NODE_ID node = child.he->node_id;
    TARVON::MESSAGE_STREAM stream = FIT_ROUTER_POLICY::connection_stream(rs, ps, TARVON::TARVON_DUMP_HOPS);
    stream << "Local Congestion Cost: "
           << "hn=" << congestion.get_historical_cost(node) << ", pn=" << congestion.get_present_cost(node)
           << ", bn=" << child.base << ", rebate=" << child.rebate << ", congestion_cost=" << local.congestion << "\n";
    // The simplified route print leaves the metrics and the cost breakdown out.
    if (ps.m_options.print_route_simplified) return;
    TARVON::print_priced_metrics(stream, local, child.back, child.lookahead);

    TARVON::MESSAGE_STREAM rcv_stream = FIT_ROUTER_POLICY::connection_stream(rs, ps, TARVON::IR_RCV);
    const TARVON::MINMAX_DELAY total = child.back.delay + child.lookahead.delay;
    rcv_stream << "RCV cost (Whole path):\n";
    TARVON::COST delay_cost;
    {
        std::optional<TARVON::MESSAGE_INDENT_GUARD> indent;
        if (rcv_stream.is_enabled()) indent.emplace(&mm);
        delay_cost = TARVON::compute_rcv_delay_cost(TARVON::DELAY_PICOS(total.min_delay()),
                                                    TARVON::DELAY_PICOS(total.max_delay()), child.costing.min_db,
                                                    child.costing.max_db, ps.m_rcv_params, rcv_stream);
    }
    if (!stream.is_enabled()) return;
    const TARVON::COST congestion_cost = child.back.congestion + child.lookahead.congestion;
    const TARVON::MESSAGE_INDENT_GUARD indent(&mm);
    stream << "RCV delay cost: " << delay_cost << "\n"
           << "Criticality: " << child.costing.criticality << "\n"
           << "crit*delay_cost: " << delay_cost * child.costing.timing_weight << "\n"
           << "astar_fac_cost: " << child.astar << "\n"
           << "cong_cost=" << congestion_cost << " (" << child.back.congestion << "+" << child.lookahead.congestion
           << ")\n"
           << "(1-crit)*cong_cost: " << congestion_cost * child.costing.congestion_weight << "\n";
}

// What pricing reads of every fanout node apart from the graph's record, which the search prefetches (and with it
// the delay model's node part), with the lookahead's per-list checks made once. The lookahead memo's slot of a
// node also holds its best element's, which the test of each priced child reads.
template <class NODE>
void prefetch_fanout_records(std::span<const NODE> fanouts, const FR_POLICY_STATE& ps)
{
    const TARVON::CONGESTION_MANAGER& congestion = *ps.m_congestion_manager;
    for (const NODE fanout : fanouts) congestion.prefetch(TARVON::NODE_ID{fanout});
    ps.m_lookahead_memo.prefetch(*ps.m_lookahead_manager, fanouts);
}

// The hash of the connection's last route (0: none yet). A replica looks in its own routes of the iteration, then
// in the main state's of the iterations before, which stay as they are while the main state's of the iteration
// grow.
std::uint32_t previous_route_hash(const FR_POLICY_STATE& ps, TARVON::CONNECTION_ID connection)
{
    if (const auto own = ps.m_route_hashes.latest(connection)) return *own;
    if (ps.m_replica == nullptr || ps.m_replica->main_route_hashes == nullptr) return 0;
    return ps.m_replica->main_route_hashes->before_current_iteration(connection).value_or(0);
}

}  // namespace

FR_CONNECTION_COSTING resolve_fr_connection_costing(TARVON::NET_ID net, std::int32_t sink_index,
                                                    const TARVON::DELAY_BUDGET_MANAGER& budgets)
{
    FR_CONNECTION_COSTING costing;
    costing.net = net;
    costing.sink_index = sink_index;
    costing.criticality = budgets.get_criticality(net, sink_index);
    costing.timing_weight = TARVON::COST_WEIGHT(static_cast<double>(costing.criticality));
    costing.congestion_weight = TARVON::COST_WEIGHT(1.0 - static_cast<double>(costing.criticality));
    costing.min_db = budgets.get_arc_min_budget(net, sink_index, 0);
    costing.max_db = budgets.get_arc_max_budget(net, sink_index, 0);
    return costing;
}

FR_RESOLVED_COSTINGS::RESOLVED& FR_RESOLVED_COSTINGS::resolved(TARVON::NET_ID net, std::int32_t sink_index,
                                                               const TARVON::DELAY_BUDGET_MANAGER& budgets)
{
    if (net.value >= m_by_net.size()) m_by_net.resize(net.value + 1);
    std::vector<RESOLVED>& sinks = m_by_net[net.value];
    const auto sink = static_cast<std::size_t>(sink_index);
    if (sink >= sinks.size()) sinks.resize(sink + 1);
    RESOLVED& found = sinks[sink];
    if (found.costing.sink_index < 0) {
        found = {resolve_fr_connection_costing(net, sink_index, budgets), budgets.get_min_budget(net, sink_index),
                 budgets.get_max_budget(net, sink_index)};
    }
    return found;
}

TARVON::MESSAGE_STREAM FIT_ROUTER_POLICY::connection_stream(const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps,
                                                            TARVON::MESSAGE_ID id)
{
    return ps.m_message_manager->get_stream(id, rs.iteration, rs.net_id, rs.sink_index);
}

bool FIT_ROUTER_POLICY::prices_redtax(const FR_POLICY_STATE& ps)
{
    return ps.m_options.redtax_mode && ps.m_pti_delay_manager != nullptr &&
           ps.m_pti_delay_manager->get_redtax_mode() > 0;
}

namespace {

// The step's delay from the graph's delay manager; the accurate one, where it prices, is called directly: the
// step delay is asked for every child, and so this is inlined.
[[gnu::always_inline]] inline TARVON::MINMAX_DELAY managed_step_delay(const TARVON::HEAP_ELEM* parent,
                                                                      TARVON::NODE_ID node,
                                                                      const TARVON::ROUTER_STATE& rs,
                                                                      const FR_POLICY_STATE& ps)
{
    if (ps.m_pti_delay_manager != nullptr) return ps.m_pti_delay_manager->get_step_delay(parent, node, rs);
    if (ps.m_fixed_step_delay) return TARVON::SIMPLE_DELAY_MANAGER::step_delay();
    return TARVON::add_delay_components(ps.m_delay_manager->get_step_components(parent, node, rs));
}

}  // namespace

std::optional<TARVON::MINMAX_DELAY> FIT_ROUTER_POLICY::step_delay_before_pricing(const TARVON::HEAP_ELEM* parent,
                                                                                 TARVON::NODE_ID node,
                                                                                 const TARVON::ROUTER_STATE& rs,
                                                                                 const FR_POLICY_STATE& ps)
{
    if (prices_redtax(ps)) return std::nullopt;
    const TARVON::MINMAX_DELAY step = managed_step_delay(parent, node, rs, ps);
    if (!step.is_defined() || !(step.max_delay() >= 0)) return std::nullopt;
    return step;
}

void FIT_ROUTER_POLICY::complete_connection_costing(FR_CONNECTION_COSTING& costing, const TARVON::ROUTER_STATE& rs,
                                                    const FR_POLICY_STATE& ps)
{
    const bool after_first_iteration = rs.iteration > 0;
    // The congestion lookahead, when on, already prices the route's old way into the sink.
    costing.congestion_rebate = after_first_iteration && !ps.m_options.enable_congestion_lookahead &&
                                ps.m_options.enable_congestion_rebate && ps.m_rebate_manager.has_rebate(rs.sink_node);
    costing.rebate_sink = rs.sink_node;
    costing.rebate_record = ps.m_rebate_manager.find_record(rs.sink_node);
    costing.congestion_lookahead = after_first_iteration && ps.m_options.enable_congestion_lookahead;
    costing.redtax = prices_redtax(ps);
    // Whether a message or the attempt trace is on changes between connections only.
    TARVON::ROUTER_SERVICES& mm = *ps.m_message_manager;
    costing.traces_pricing =
        mm.is_enabled(TARVON::TARVON_DUMP_HOPS) || mm.is_enabled(TARVON::IR_RCV) || mm.trace().is_sql_enabled();
    // Pricing weighs every child of the connection by the criticality, which is checked here once.
    const float crit = costing.criticality;
    if (!(crit >= 0.01f && crit <= 0.99f)) TARVON_INTERNAL_ERROR("crit>=0.01f && crit<=0.99f");
}

namespace {

// The two metrics a lookahead estimates, apart from a whole record: pricing reads no other, and a record made for
// every child was cleared on the stack and copied there.
struct LOOKAHEAD_ESTIMATE {
    TARVON::MINMAX_DELAY delay;
    TARVON::COST congestion{0};

    PATH_METRICS metrics() const
    {
        PATH_METRICS metrics;
        metrics.delay = delay;
        metrics.congestion = congestion;
        return metrics;
    }
};

// compute_lookahead_metrics, always inlined into pricing, which asks it for every child: called, the estimate came
// back through memory.
[[gnu::always_inline]] inline LOOKAHEAD_ESTIMATE lookahead_metrics(const TARVON::HEAP_ELEM* he, TARVON::NODE_ID sink,
                                                                   const FR_CONNECTION_COSTING& costing,
                                                                   FR_POLICY_STATE& ps)
{
    LOOKAHEAD_ESTIMATE lookahead{ps.m_lookahead_memo.get_lookahead(*ps.m_lookahead_manager, he->node_id, sink)};
    if (costing.congestion_lookahead)
        lookahead.congestion = TARVON::CONGESTION_REBATE_MANAGER::get_congestion_lookahead(
            sink_rebate_record(sink, costing, ps), he->node_id);
    return lookahead;
}

// Writes a child's path delay, its parent's plus the step's, to `back` and returns its whole estimate, that plus
// the lookahead, summed as operator+ sums them. While every field of the three lies in [0, 2^61), as priced delays
// do, none is undefined and no sum reaches the undefined value: one test of all twelve fields lets them add as plain
// numbers, where each sum tested both its operands. The back delay is stored field by field: copied whole, it was
// put together on the stack in 8-byte stores and read back in 16-byte loads, which wait for the stores to land.
[[gnu::always_inline]] inline TARVON::MINMAX_DELAY add_child_delays(TARVON::MINMAX_DELAY& back,
                                                                    const TARVON::MINMAX_DELAY& parent,
                                                                    const TARVON::MINMAX_DELAY& step,
                                                                    const TARVON::MINMAX_DELAY& lookahead)
{
    const auto fields = [](const TARVON::MINMAX_DELAY& d) {
        return static_cast<std::uint64_t>(d.min_rise | d.min_fall | d.max_rise | d.max_fall);
    };
    if (((fields(parent) | fields(step) | fields(lookahead)) >> 61) == 0) [[likely]] {
        const std::int64_t min_rise = parent.min_rise + step.min_rise;
        const std::int64_t min_fall = parent.min_fall + step.min_fall;
        const std::int64_t max_rise = parent.max_rise + step.max_rise;
        const std::int64_t max_fall = parent.max_fall + step.max_fall;
        back.min_rise = min_rise;
        back.min_fall = min_fall;
        back.max_rise = max_rise;
        back.max_fall = max_fall;
        return TARVON::MINMAX_DELAY(min_rise + lookahead.min_rise, min_fall + lookahead.min_fall,
                                    max_rise + lookahead.max_rise, max_fall + lookahead.max_fall);
    }
    back = parent + step;
    return back + lookahead;
}

// Sets the child's back metrics and cost with its connection's record. Always inlined, into compute_cost alone:
// with a second copy, or called from two places, the compiler kept the lookahead memo's append as a call.
[[gnu::always_inline]] inline void price_child(TARVON::HEAP_ELEM* he, TARVON::NODE_ID sink, TARVON::ROUTER_STATE& rs,
                                               FR_POLICY_STATE& ps, const FR_CONNECTION_COSTING& costing)
{
    // Read in place: a copy of the parent's metrics cost more than the reads.
    static constexpr PATH_METRICS ROUTE_START{};
    const PATH_METRICS& parent = he->parent != nullptr ? FIT_ROUTER_POLICY::payload_of(he->parent, rs) : ROUTE_START;
    // Taken with the parent's, before any store, so that the payload size is checked once.
    PATH_METRICS& back = FIT_ROUTER_POLICY::payload_of(he, rs);
    const LOOKAHEAD_ESTIMATE lookahead = lookahead_metrics(he, sink, costing, ps);

    // The step onto the node, kept in locals: a metrics record on the stack is stored and read back.
    TARVON::MINMAX_DELAY step = managed_step_delay(he->parent, he->node_id, rs, ps);
    std::int64_t redtax_value = 0;
    std::uint32_t redtax_state = 0;
    if (costing.redtax && he->parent != nullptr) {
        const TARVON::REDTAX_INFO redtax = ps.m_pti_delay_manager->get_redtax_delay(
            he->parent->node_id, he->node_id, static_cast<std::int32_t>(parent.redtax_state),
            std::bit_cast<TARVON::COMPACT_MINMAX_DELAY>(parent.redtax_value));
        step += redtax.delay;
        redtax_value = std::bit_cast<std::int64_t>(redtax.credit);
        redtax_state = static_cast<std::uint32_t>(redtax.redtax_dir) & 0xfu;
    }
    const std::int64_t largest = step.max_delay();
    if (!(largest >= 0)) TARVON_INTERNAL_ERROR("i>=0");
    const TARVON::COST base = FIT_ROUTER_POLICY::congestion_base(step);
    TARVON::COST step_congestion = ps.m_congestion_manager->get_congestion_cost(he->node_id, base);
    // Most connections have no rebate: nothing to take off.
    TARVON::COST rebate(0);
    if (costing.congestion_rebate) {
        rebate = ps.m_rebate_manager.get_rebate(sink_rebate_record(rs.sink_node, costing, ps), he);
        step_congestion -= rebate;
    }

    // Every field is written in place: a copy assembled on the stack is read back before its stores land.
    const TARVON::MINMAX_DELAY total = add_child_delays(back.delay, parent.delay, step, lookahead.delay);
    back.redtax_value = redtax_value;
    back.congestion = parent.congestion + step_congestion;
    back.set_lookahead_max(lookahead.delay.max_delay());
    back.set_hops(std::uint64_t{parent.hops} + 1);
    back.redtax_state = redtax_state;

    // The whole path's delay against the first budget arc.
    const TARVON::COST delay_cost =
        TARVON::rcv_delay_cost(TARVON::DELAY_PICOS(total.min_delay()), TARVON::DELAY_PICOS(total.max_delay()),
                               costing.min_db, costing.max_db, ps.m_rcv_params);
    const TARVON::COST astar(static_cast<double>(ps.m_rcv_params.m_astar_fac) *
                             static_cast<double>(lookahead.delay.max_delay()));
    const TARVON::COST congestion_cost = back.congestion + lookahead.congestion;
    he->cost = (delay_cost * costing.timing_weight + astar) + congestion_cost * costing.congestion_weight;

    // While nothing traces pricing (always, on a timed run) no stream is opened. The trace makes the step's own
    // metrics: their red-tax state stored here too kept the compiler from storing the child's two counters at once.
    if (costing.traces_pricing) [[unlikely]]
        write_pricing_trace({he, step, step_congestion, back, lookahead.metrics(), base, rebate, costing, astar}, rs,
                            ps);
}

}  // namespace

PATH_METRICS FIT_ROUTER_POLICY::compute_lookahead_metrics(const TARVON::HEAP_ELEM* he, TARVON::NODE_ID sink,
                                                          const TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    const FR_CONNECTION_COSTING* resolved = resolved_costing(rs, ps);
    return lookahead_metrics(he, sink, resolved != nullptr ? *resolved : looked_up_costing(rs, ps), ps).metrics();
}

void FIT_ROUTER_POLICY::prefetch_fanouts(std::span<const std::uint32_t> fanouts, const FR_POLICY_STATE& ps) const
{
    prefetch_fanout_records(fanouts, ps);
}

void FIT_ROUTER_POLICY::prefetch_fanouts(std::span<const TARVON::NODE_ID> fanouts, const FR_POLICY_STATE& ps) const
{
    prefetch_fanout_records(fanouts, ps);
}

void FIT_ROUTER_POLICY::compute_cost(TARVON::HEAP_ELEM* he, TARVON::NODE_ID sink, TARVON::ROUTER_STATE& rs,
                                     FR_POLICY_STATE& ps) const
{
    // The resolved record applies to every child the connection's searches price: tested once, here.
    const FR_CONNECTION_COSTING* resolved = resolved_costing(rs, ps);
    price_child(he, sink, rs, ps, resolved != nullptr ? *resolved : looked_up_costing(rs, ps));
}

void FIT_ROUTER_POLICY::record_heap_elem_on_node(TARVON::HEAP_ELEM* /*parent*/, TARVON::HEAP_ELEM* he,
                                                 TARVON::ROUTER_STATE& /*rs*/, FR_POLICY_STATE& ps) const
{
    // A new node's record is made from a constant and then written field by field: made whole on the stack, the
    // record was stored in two 8-byte halves and read back in one 16-byte load, which waited for both stores.
    static constexpr FR_BEST_ON_NODE UNRECORDED{};
    const auto [best, inserted] = ps.best_on_node().try_emplace(he->node_id, UNRECORDED);
    if (inserted || he->cost < best->cost) {
        best->cost = he->cost;
        best->he = he;
    }
}

std::uint32_t FIT_ROUTER_POLICY::route_hash(const PATH& path)
{
    std::uint32_t hash = KTL::FNV1A32_OFFSET_BASIS;
    for (const TARVON::HEAP_ELEM* he : path) {
        const auto node = static_cast<std::uint64_t>(he->node_id.value);
        for (const std::uint32_t half : {static_cast<std::uint32_t>(node), static_cast<std::uint32_t>(node >> 32)}) {
            hash = KTL::fnv1a32_step(hash, half);
        }
    }
    return hash;
}

std::pair<bool, bool> FIT_ROUTER_POLICY::evaluate_reached_sink(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs,
                                                               FR_POLICY_STATE& ps) const
{
    if (!he) TARVON_INTERNAL_ERROR("heap_elem");
    TARVON::ROUTER_SERVICES& mm = *ps.m_message_manager;
    const std::int64_t heap_ops = rs.heap.get_heap_ops();
    mm.stats().update_stat(TARVON::CORE_ARRIVAL_HEAPOPS, heap_ops);
    if (!he->cost.is_def()) TARVON_INTERNAL_ERROR("heap_elem->cost.is_def()");
    mm.stats().update_stat(TARVON::CORE_ARRIVAL_COST, static_cast<std::int64_t>(he->cost.raw()));

    const TARVON::CONNECTION_ID connection = rs.current_connection();
    const std::uint32_t previous_hash = previous_route_hash(ps, connection);
    const PATH path = TARVON::get_heap_elem_path(he);
    const std::uint32_t hash = route_hash(path);
    const bool sink_in_starting_points = rs.attempt_status.sink_in_starting_points;
    if (rs.iteration > 0 && hash != previous_hash && !sink_in_starting_points)
        mm.stats().update_stat(TARVON::ROUTE_CHANGED, 1);
    ps.m_route_hashes.record(connection, hash);
    if (ps.m_replica != nullptr)
        ps.m_replica->deferred.add(FR_DEFERRED_WRITES::ROUTE_HASH{rs.net_id, connection, hash});

    ps.m_front_dropped_cheaper_route = ps.m_cheapest_front_drop < he->cost;
    const PATH_METRICS& metrics = payload_of(he, rs);
    connection_stream(rs, ps, TARVON::TARVON_ATTEMPTS)
        << "    ho=" << heap_ops << ",legal," << path.size() << ",[" << metrics.delay.min_delay() << ","
        << metrics.delay.max_delay() << ",],cost=" << he->cost << ",hash=" << hash << ",stop\n";
    if (!sink_in_starting_points && mm.trace().is_sql_enabled()) {
        const FR_CONNECTION_COSTING* resolved = resolved_costing(rs, ps);
        TARVON::ATTEMPT_RECORD& attempt = mm.trace().current_attempt();
        attempt.route_hash = static_cast<std::int32_t>(hash);
        attempt.strategy = static_cast<std::int32_t>(ps.m_strategy->current_strategy);
        attempt.criticality = resolved != nullptr ? resolved->criticality : looked_up_costing(rs, ps).criticality;
        attempt.maxdb =
            static_cast<std::int32_t>(ps.m_budget_manager->get_max_budget(rs.net_id, rs.sink_index).value());
        attempt.mindb =
            static_cast<std::int32_t>(ps.m_budget_manager->get_min_budget(rs.net_id, rs.sink_index).value());
    }
    return {false, true};
}

std::vector<TARVON::MINMAX_DELAY> FIT_ROUTER_POLICY::get_path_delays(const PATH& path, const TARVON::ROUTER_STATE& rs)
{
    if (path.empty()) return {};
    const TARVON::HEAP_ELEM* last = path.back();
    if (!last) TARVON_INTERNAL_ERROR("he");
    return {payload_of(last, rs).delay};
}

bool FIT_ROUTER_POLICY::is_better_route(const PATH& path, const PATH& best, TARVON::ROUTER_STATE& rs,
                                        FR_POLICY_STATE& ps) const
{
    if (best.empty()) return true;
    if (path.empty()) return false;
    // The default search runs after a found route only when the wave front may have cut off a cheaper one; its
    // route, the cheapest there is, replaces the other whatever their delays.
    if (ps.m_strategy->current_strategy == FR_STRATEGY::DEFAULT) return true;
    const std::vector<TARVON::MINMAX_DELAY> best_delays = get_path_delays(best, rs);
    const std::vector<TARVON::MINMAX_DELAY> new_delays = get_path_delays(path, rs);
    if (!(best_delays.size() == 1 && new_delays.size() == 1))
        TARVON_INTERNAL_ERROR("cur_delays.size() == 1 && new_delays.size() == 1");
    return new_delays.front().max_delay() < best_delays.front().max_delay();
}

bool FIT_ROUTER_POLICY::is_node_overused(TARVON::NODE_ID node, const FR_POLICY_STATE& ps) const
{
    // The rip-up asks about the nodes of a net whose occupancy update_before_net has just taken off: the count
    // before that removal still holds the net itself. Without it, two nets sharing a node would each see the
    // node as theirs alone, keep it, and never negotiate it away.
    return ps.m_congestion_manager->get_previous_occupancy(node) > 1;
}

}  // namespace FIT_ROUTER
