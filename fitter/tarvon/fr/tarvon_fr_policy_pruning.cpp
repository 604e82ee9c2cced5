// Which nodes and heap elements a fit-router search drops: the lookahead wave front and the best cost per node
// on the heap, the common tests before a fanout node is costed, and the tests of the net's tree as starting points.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/fr/tarvon_fr_policy.h"
#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_parent_tree_fanout.h"
#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_lookahead.h"

namespace FIT_ROUTER {

namespace {

// A path may grow to this many nodes; a longer one is a runaway search.
constexpr std::uint32_t FR_MAX_ROUTE_HOPS = 1000;

// The stream of `id` for the current connection, opened only when the message is on at all.
TARVON::MESSAGE_STREAM fr_pruning_stream(TARVON::MESSAGE_ID id, const TARVON::ROUTER_STATE& rs,
                                         const FR_POLICY_STATE& ps)
{
    TARVON::MESSAGE_MANAGER& mm = *ps.m_message_manager;
    if (!mm.is_enabled(id)) return TARVON::MESSAGE_STREAM();
    return mm.get_stream(id, rs.iteration, rs.net_id, rs.sink_index);
}

// dump_drop's writing, out of line.
template <class... TEXT>
[[gnu::noinline, gnu::cold]] void write_drop(const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps,
                                             const TEXT&... text)
{
    TARVON::MESSAGE_STREAM stream = fr_pruning_stream(TARVON::TARVON_DUMP_HOPS, rs, ps);
    (stream << ... << text);
}

// Writes why a node or an element was dropped to the current connection's hop dump. The test whether the dump is
// on is inline and the writing out of line: a search drops millions, and a timed run has the dump off.
template <class... TEXT>
[[gnu::always_inline]] inline void dump_drop(const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps,
                                             const TEXT&... text)
{
    if (ps.m_message_manager->is_enabled(TARVON::TARVON_DUMP_HOPS)) write_drop(rs, ps, text...);
}

// A fanout dropped before pricing, for `reason`.
[[gnu::always_inline]] inline bool pruned_before_cost(const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps,
                                                      const char* reason)
{
    dump_drop(rs, ps, reason);
    return true;
}

// The current search's sink record; internal error when the sink node ends no sink of the netlist.
const FR_NETLIST::SINK& fr_current_sink(const FR_POLICY_STATE& ps)
{
    if (ps.m_sink == nullptr) TARVON_INTERNAL_ERROR("it!=m_sinks.end()");
    return *ps.m_sink;
}

// A core route stays off the clock's subgraph and the other one: the two highest of the record's classes.
constexpr bool is_off_core_subgraph(TARVON::SUBGRAPH_CLASS subgraph)
{
    return subgraph == TARVON::SUBGRAPH_CLOCK || subgraph == TARVON::SUBGRAPH_OTHER;
}

// A global data route stays off lengthy core wires and the other subgraph.
bool is_wrong_subgraph_for_global(TARVON::NODE_ID node, const TARVON::DEVICE_GRAPH& graph)
{
    const TARVON::SUBGRAPH_CLASS subgraph = graph.get_subgraph(node);
    return subgraph == TARVON::SUBGRAPH_OTHER || (subgraph == TARVON::SUBGRAPH_CORE && graph.get_length(node) > 0);
}

// What a fanout decision reads of the node's own graph record. Every fanout considered asks: the host graph's
// record is read inline, where the graph interface costs a call per question.
[[gnu::always_inline]] inline TARVON::SUBGRAPH_CLASS node_subgraph(TARVON::NODE_ID node, const FR_POLICY_STATE& ps)
{
    if (ps.m_host_graph != nullptr) return ps.m_host_graph->get_subgraph(node);
    if (ps.m_flat_graph != nullptr)
        return static_cast<TARVON::SUBGRAPH_CLASS>(ps.m_flat_graph->node_record(node).subgraph);
    return ps.m_graph->get_subgraph(node);
}

// The flat graph holds no forbidden node.
[[gnu::always_inline]] inline bool is_node_forbidden(TARVON::NODE_ID node, const FR_POLICY_STATE& ps)
{
    if (ps.m_host_graph != nullptr) return ps.m_host_graph->is_forbidden(node);
    return ps.m_flat_graph == nullptr && ps.m_graph->is_forbidden(node);
}

// The host graph's record of a physical node, which tells both its subgraph and whether it is forbidden in one
// read; null for any other node and on another graph.
[[gnu::always_inline]] inline const TARVON::DYGR_PACKED_NODE* host_record(TARVON::NODE_ID node,
                                                                          const FR_POLICY_STATE& ps)
{
    const TARVON::DYGR_GRAPH_WRAPPER* host = ps.m_host_graph;
    if (host == nullptr ||
        static_cast<std::uint64_t>(node.value) >= static_cast<std::uint64_t>(host->get_num_physical_nodes())) {
        return nullptr;
    }
    return &host->get_physical_record(node);
}

// What a fanout decision and the test of an element ask the lookahead manager about a node. Inline, and the PTI
// lookahead without a virtual call: every fanout and every priced child asks. `record` the node's host_record where
// the caller has read it (else null), which answers for the PTI lookahead.
[[gnu::always_inline]] inline bool is_lookahead_node(TARVON::NODE_ID node, const TARVON::DYGR_PACKED_NODE* record,
                                                     const FR_POLICY_STATE& ps)
{
    if (ps.m_pti_lookahead != nullptr) {
        return record != nullptr ? TARVON::PTI_LOOKAHEAD::is_lookahead_record(*record)
                                 : ps.m_pti_lookahead->is_lookahead_node(node);
    }
    if (ps.m_simple_lookahead != nullptr) return ps.m_simple_lookahead->is_lookahead_node(node);
    return ps.m_lookahead_manager->is_lookahead_node(node);
}

// `record` the node's host_record: the PTI lookahead reads no graph record of its own for a node that has one.
// `kept` what the memo's keeps(sink) told.
[[gnu::always_inline]] inline bool is_sink_reachable(TARVON::NODE_ID node, const TARVON::DYGR_PACKED_NODE* record,
                                                     TARVON::NODE_ID sink, bool kept, FR_POLICY_STATE& ps)
{
    const auto ask = [&](const auto& manager, const auto&... node_facts) {
        return kept ? ps.m_lookahead_memo.is_kept_reachable(manager, node, node_facts...)
                    : manager.is_reachable(node, sink);
    };
    if (ps.m_pti_lookahead != nullptr)
        return record != nullptr ? ask(*ps.m_pti_lookahead, *record) : ask(*ps.m_pti_lookahead);
    if (ps.m_simple_lookahead != nullptr) return ask(*ps.m_simple_lookahead);
    return ask(*ps.m_lookahead_manager);
}

// The lookahead-pruning strategy offers the node's elements to the wave front; `record` as is_lookahead_node's.
[[gnu::always_inline]] inline bool is_judged_by_wave_front(TARVON::NODE_ID node, const TARVON::DYGR_PACKED_NODE* record,
                                                           const FR_POLICY_STATE& ps)
{
    return ps.m_strategy->current_strategy == FR_STRATEGY::ROUTABILITY_LA_PRUNING &&
           is_lookahead_node(node, record, ps);
}

// The larger maximum lookahead delay of the node as its elements' pricing keeps it; the node's lookahead must be
// kept for the search.
std::int64_t kept_lookahead_max(TARVON::NODE_ID node, TARVON::NODE_ID sink, const FR_POLICY_STATE& ps)
{
    PATH_METRICS priced;
    priced.set_lookahead_max(ps.m_lookahead_memo.find_kept(node, sink)->max_delay());
    return priced.get_lookahead_max();
}

// What the decisions on a parent's fanouts read that is the same for every fanout: of the parent, its graph node,
// the search's sink, its connection and the calling thread. Eight bytes, handed back in a register.
struct PARENT_DECISION_FACTS {
    int fanout_limit;  // INT_MAX also while the fanout limit is off
    bool global_route;
    bool runaway_path;  // the parent's path is longer than a route may grow
    bool kept;          // the lookahead memo keeps the search's estimates on the calling thread
    bool outprices;     // kept, and costing_bounds_cost tells: a fanout with a kept estimate may be outpriced
};

// The facts of the parent whose fanouts the calling thread decides on between the policy's begin and end of the
// decisions, worked out at the first decision; a decision outside a bracket works them out afresh.
struct PARENT_DECISIONS_BRACKET {
    const TARVON::HEAP_ELEM* parent = nullptr;  // the open bracket's; null outside one
    // The parent whose facts `facts` holds: the bracket's once its first decision has asked, null before. One
    // compare then tells a decision that they are its parent's.
    const TARVON::HEAP_ELEM* facts_parent = nullptr;
    PARENT_DECISION_FACTS facts{};
    std::optional<int> num_fanouts;
};

// Read for every fanout decision: in the static thread-local block a read needs no call.
[[gnu::tls_model("initial-exec")]] thread_local PARENT_DECISIONS_BRACKET t_decisions_bracket;

// The connection's costing record applies and bounds a child's cost by its path delay and congestion.
bool costing_bounds_cost(const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps)
{
    const FR_CONNECTION_COSTING& costing = ps.m_connection_costing;
    return costing.net == rs.net_id && costing.sink_index == rs.sink_index && !costing.min_db.is_defined() &&
           !costing.congestion_rebate;
}

[[gnu::noinline]] PARENT_DECISION_FACTS ask_decision_facts(const TARVON::HEAP_ELEM* parent, TARVON::NODE_ID sink,
                                                           const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps)
{
    const bool kept = ps.m_lookahead_memo.keeps(sink);
    const PARENT_DECISION_FACTS facts{
        ps.m_options.fanout_limit ? ps.m_graph->get_fanout_limit(parent->node_id) : INT_MAX,
        fr_current_sink(ps).is_global,
        FIT_ROUTER_POLICY::payload_of(parent, rs).hops > FR_MAX_ROUTE_HOPS,
        kept,
        kept && costing_bounds_cost(rs, ps),
    };
    if (PARENT_DECISIONS_BRACKET& bracket = t_decisions_bracket; bracket.parent == parent) {
        bracket.facts = facts;
        bracket.facts_parent = parent;
    }
    return facts;
}

// Inline: every fanout decision asks, and once the bracket's first has, the answer is two reads.
[[gnu::always_inline]] inline PARENT_DECISION_FACTS decision_facts(const TARVON::HEAP_ELEM* parent,
                                                                   TARVON::NODE_ID sink, const TARVON::ROUTER_STATE& rs,
                                                                   const FR_POLICY_STATE& ps)
{
    const PARENT_DECISIONS_BRACKET& bracket = t_decisions_bracket;
    if (bracket.facts_parent == parent) return bracket.facts;
    return ask_decision_facts(parent, sink, rs, ps);
}

int parent_fanout_count(const TARVON::HEAP_ELEM* parent, const TARVON::DEVICE_GRAPH& graph)
{
    PARENT_DECISIONS_BRACKET& bracket = t_decisions_bracket;
    if (bracket.parent != parent) return graph.get_num_fanouts(parent->node_id);
    if (!bracket.num_fanouts) bracket.num_fanouts = graph.get_num_fanouts(parent->node_id);
    return *bracket.num_fanouts;
}

// Every arrival at a node shares the node's lookahead terms, and a cost rises with the path's larger maximum delay
// (without a minimum budget the delay cost reads nothing else of the delay) and with its congestion, each step of the
// sum rounding monotonically. The step onto the node adds to at least one of the two maximum delays a non-negative
// amount (pricing refuses any other step) and adds at least the node's congestion at the smallest base: a child that
// loses on those bounds needs no step priced. Otherwise the step is priced as the child's pricing would price it, where
// that can be done without the child's element, and the child's exact path delay and congestion are compared. A rebate,
// which lowers the congestion, turns the test off. Where the wave front judges the node, a child is first offered to
// the front before it is compared with the node's best. A front with room for every fanout of the parent admits each
// offer of the expansion whatever their order, so the child can be offered before pricing (prune_next_node does); a
// front that may fill during the expansion could turn away a later child that pricing-order offers would have admitted,
// so its children are left to pricing. The recorded element's metrics and the node's kept lookahead are read on the
// search's own thread only, where they are written.
//
// The tests of is_outpriced_on_node that follow the node's kept lookahead. Inlined into the fanout decision, which
// asks for a third of the fanouts: called, they saved and restored registers the decision's frame holds already. The
// lookahead (by value) and the parent's path delay are read once, before the calls below, so that their definedness,
// tested once, holds for every sum: read again after a call, each was tested again in every sum.
[[gnu::always_inline]] inline bool outpriced_given_lookahead(TARVON::NODE_ID node,
                                                             const TARVON::DYGR_PACKED_NODE* record,
                                                             const TARVON::HEAP_ELEM* parent,
                                                             const TARVON::MINMAX_DELAY lookahead,
                                                             const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps)
{
    // The front's test first: it turns away more children than the lookup of the node's best.
    if (is_judged_by_wave_front(node, record, ps) &&
        !(static_cast<std::int64_t>(ps.m_wave_front.size()) + parent_fanout_count(parent, *ps.m_graph) <=
          ps.m_options.max_wave_front_size)) {
        return false;
    }
    const FR_BEST_ON_NODE* best = ps.best_on_node().find(node);
    if (best == nullptr) return false;
    const PATH_METRICS& recorded = FIT_ROUTER_POLICY::payload_of(best->he, rs);
    const PATH_METRICS& from = FIT_ROUTER_POLICY::payload_of(parent, rs);
    const TARVON::MINMAX_DELAY from_delay = from.delay;
    if (!recorded.delay.is_defined() || !from_delay.is_defined()) return false;
    const std::int64_t recorded_max_delay = (recorded.delay + lookahead).max_delay();

    // Bounds that need no step: cheap, but they tell only a child far dearer than the recorded element.
    const std::int64_t least_max_delay =
        std::min(from_delay.max_rise + lookahead.max_rise, from_delay.max_fall + lookahead.max_fall);
    if (least_max_delay >= recorded_max_delay) {
        const TARVON::COST least_step_congestion =
            ps.m_congestion_manager->get_congestion_cost(node, TARVON::COST(FIT_ROUTER_POLICY::MIN_CONGESTION_BASE));
        if (!(from.congestion + least_step_congestion < recorded.congestion)) return true;
    }
    // The child's own path delay and congestion, summed as its pricing sums them.
    const std::optional<TARVON::MINMAX_DELAY> step = FIT_ROUTER_POLICY::step_delay_before_pricing(parent, node, rs, ps);
    if (!step) return false;
    if (((from_delay + *step) + lookahead).max_delay() < recorded_max_delay) return false;
    const TARVON::COST step_congestion =
        ps.m_congestion_manager->get_congestion_cost(node, FIT_ROUTER_POLICY::congestion_base(*step));
    return !(from.congestion + step_congestion < recorded.congestion);
}

// is_outpriced_on_node where the child's cost is bounded, always inlined into the decision on every fanout: most
// fanouts are the first arrival at their node in the search, with no lookahead kept yet, and the call and its saved
// registers cost more than the tests that turn them away. `record` as is_lookahead_node's; `lookahead` the node's kept
// lookahead, null where none is kept.
[[gnu::always_inline]] inline bool outpriced_given_bounds(TARVON::NODE_ID node, const TARVON::DYGR_PACKED_NODE* record,
                                                          const TARVON::HEAP_ELEM* parent,
                                                          const TARVON::MINMAX_DELAY* lookahead,
                                                          const TARVON::ROUTER_STATE& rs, const FR_POLICY_STATE& ps)
{
    if (lookahead == nullptr || !lookahead->is_defined()) return false;
    return outpriced_given_lookahead(node, record, parent, *lookahead, rs, ps);
}

}  // namespace

bool FIT_ROUTER_POLICY::prune_before_cost(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    const TARVON::NODE_ID node = he->node_id;
    if (is_judged_by_wave_front(node, nullptr, ps)) {
        // As the element's costing estimated it towards this search's sink.
        const std::int64_t lookahead = payload_of(he, rs).get_lookahead_max();
        if (!ps.m_wave_front.admit(lookahead, ps.m_options.max_wave_front_size)) {
            ps.m_front_dropped = true;
            if (he->cost < ps.m_cheapest_front_drop) ps.m_cheapest_front_drop = he->cost;
            dump_drop(rs, ps, "Pruned before cost: LA=", lookahead,
                      " is worse than the worst LA allowed on heap=", ps.m_wave_front.worst(), "\n");
            return true;
        }
    }
    const FR_BEST_ON_NODE* best = ps.best_on_node().find(node);
    if (best != nullptr && best->he != he && !(he->cost < best->cost)) {
        dump_drop(rs, ps, "Decision: pruned because cost ", he->cost, " >= best_cost ", best->cost, "\n");
        return true;
    }
    return false;
}

bool FIT_ROUTER_POLICY::prune_next_node(TARVON::NODE_ID node, TARVON::HEAP_ELEM* parent, TARVON::NODE_ID sink,
                                        TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    const TARVON::DEVICE_GRAPH& graph = *ps.m_graph;
    const PARENT_DECISION_FACTS facts = decision_facts(parent, sink, rs, ps);

    // A node without a limit (most of them) takes any number of branches: its count in the net's tree, a
    // lookup in the routing forest, is not needed.
    if (const int limit = facts.fanout_limit; limit != INT_MAX) {
        const TARVON::NODE_ID from = parent->node_id;
        const std::int64_t fanout = TARVON::PARENT_TREE_FANOUT::of(parent, rs);
        // A tree already past the node's limit (a second-sink graft adds children unchecked) takes no more; the
        // graph treats such a count as broken, so it is not asked.
        if ((fanout > 0 && fanout > limit) ||
            graph.exceeds_fanout_limit(from, node, fr_current_sink(ps).has_second_sink, static_cast<int>(fanout))) {
            return pruned_before_cost(rs, ps, "Pruned before cost: fanout limit\n");
        }
    }
    if (node == sink) return false;
    // The tests on the node's own record come first: they are cheaper than the lookups of the pricing tables. A
    // core route from a physical node (nearly every fanout) passes them all in one test.
    const TARVON::DYGR_PACKED_NODE* record = host_record(node, ps);
    if (record == nullptr || facts.global_route || record->bars_core_route()) {
        if (facts.global_route) {
            if (is_wrong_subgraph_for_global(node, graph)) {
                return pruned_before_cost(rs, ps, "Pruned before cost: wrong subgraph for global data route");
            }
        } else if (is_off_core_subgraph(record != nullptr ? static_cast<TARVON::SUBGRAPH_CLASS>(record->subgraph)
                                                          : node_subgraph(node, ps))) {
            return pruned_before_cost(rs, ps, "Pruned before cost: wrong subgraph for core route");
        }
        if (record != nullptr ? record->forbidden : is_node_forbidden(node, ps))
            return pruned_before_cost(rs, ps, "Pruned before cost: prune dev element\n");
    }
    if (facts.runaway_path) return pruned_before_cost(rs, ps, "Pruned before cost: Excessively long route found!\n");
    if (facts.outprices && outpriced_given_bounds(node, record, parent, ps.m_lookahead_memo.find_kept(node), rs, ps)) {
        // Offered to the wave front as its pricing would have been: the front has room for every offer of this
        // expansion, so it admits the child now as it would have after pricing. The kept estimate is looked up
        // again: held across the outpriced test, it cost every decision a saved register.
        if (is_judged_by_wave_front(node, record, ps)) {
            ps.m_wave_front.admit(kept_lookahead_max(node, sink, ps), ps.m_options.max_wave_front_size);
        }
        return pruned_before_cost(rs, ps, "Pruned before cost: no cheaper than the best element on the node\n");
    }
    if (!is_sink_reachable(node, record, sink, facts.kept, ps))
        return pruned_before_cost(rs, ps, "Pruned before cost: sink not reachable\n");
    // Few nodes are used by the previous routing: the starting points are looked up for those only.
    if (ps.m_node_filter->is_used(node) && !rs.starting_points.contains(node)) {
        return pruned_before_cost(rs, ps, "Pruned before cost: node is used\n");
    }
    return false;
}

bool FIT_ROUTER_POLICY::is_outpriced_on_node(TARVON::NODE_ID node, const TARVON::HEAP_ELEM* parent,
                                             TARVON::NODE_ID sink, const TARVON::ROUTER_STATE& rs,
                                             const FR_POLICY_STATE& ps) const
{
    return costing_bounds_cost(rs, ps) &&
           outpriced_given_bounds(node, nullptr, parent, ps.m_lookahead_memo.find_kept(node, sink), rs, ps);
}

void FIT_ROUTER_POLICY::begin_fanout_decisions(const TARVON::HEAP_ELEM* parent) const
{
    TARVON::PARENT_TREE_FANOUT::begin(parent);
    // Field by field: a bracket assigned whole was made on the stack and copied in 16-byte loads that straddled
    // its 8-byte stores, each waiting for them to land.
    PARENT_DECISIONS_BRACKET& bracket = t_decisions_bracket;
    bracket.parent = parent;
    bracket.facts_parent = nullptr;
    bracket.num_fanouts.reset();
}

void FIT_ROUTER_POLICY::end_fanout_decisions() const
{
    TARVON::PARENT_TREE_FANOUT::end();
    t_decisions_bracket = {};
}

bool FIT_ROUTER_POLICY::skip_starting_subtree(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs,
                                              FR_POLICY_STATE& ps) const
{
    // A replica that gave the net up searches no further: the net's turn routes it again.
    if (ps.m_replica != nullptr && ps.m_replica->gave_up(rs.net_id)) return true;
    const TARVON::NODE_ID node = he->node_id;
    const TARVON::DEVICE_GRAPH& graph = *ps.m_graph;
    // Opened only for a node pruned: the walk asks about every node of the net's tree for every search.
    const auto prune = [&](const char* reason) {
        TARVON::MESSAGE_STREAM stream = fr_pruning_stream(TARVON::TARVON_STARTING_POINTS, rs, ps);
        if (stream.is_enabled()) stream << "Pruned node " << node << " " << graph.get_node_name(node) << reason;
        return true;
    };

    if (!fr_current_sink(ps).is_global && node_subgraph(node, ps) == TARVON::SUBGRAPH_CLOCK) {
        TARVON::MESSAGE_STREAM stream = fr_pruning_stream(TARVON::TARVON_STARTING_POINTS, rs, ps);
        stream << "Pruned node " << node << " because wrong subgraph\n";
        return true;
    }
    if (is_node_forbidden(node, ps)) return true;
    if (!ps.m_lookahead_manager->is_reachable(node, rs.sink_node)) {
        // A LAB line ending where the sink's fan-in cone is entered still leads to the sink.
        const TARVON::SINK_INFO* sink_info =
            ps.m_reverse_explorer != nullptr ? ps.m_reverse_explorer->find_cached_delays(rs.sink_node) : nullptr;
        if (sink_info == nullptr) TARVON_INTERNAL_ERROR("sink_info");
        if (!(graph.is_lab_line(node) && graph.get_xy(node) == sink_info->entry_point)) {
            return prune(" because sink not reachable\n");
        }
    }
    TARVON::PRUNING_MANAGER& pruning = ps.m_pruning_manager;
    if (pruning.is_fast_pruning()) {
        if (!ps.m_fast_prune_regions.m_path_nodes.contains(node)) return prune(" because fast pruning\n");
    } else if (pruning.is_forward_pruning_active()) {
        // Costed here, so the engine does not cost the starting point again.
        compute_cost(he, rs.sink_node, rs, ps);
        if (pruning.is_forward_pruned(he, ps.m_lookahead_manager)) return prune(" because forward prune\n");
    }
    return false;
}

bool FIT_ROUTER_POLICY::filter_initial_heap_elem(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs,
                                                 FR_POLICY_STATE& ps) const
{
    if (he->parent == nullptr) return true;
    const TARVON::NODE_ID node = he->node_id;
    const TARVON::DEVICE_GRAPH& graph = *ps.m_graph;
    // Opened only for a node dropped, like the skip test's.
    if (fr_current_sink(ps).is_global && is_wrong_subgraph_for_global(node, graph)) {
        TARVON::MESSAGE_STREAM stream = fr_pruning_stream(TARVON::TARVON_STARTING_POINTS, rs, ps);
        stream << "Pruned node " << node << " because wrong subgraph\n";
        auto& table = ps.m_pruning_manager.m_heap_pruning_table;
        if (const auto entry = table.find(node); entry != table.end()) {
            if (!entry->second.is_on_heap) {
                TARVON_INTERNAL_ERROR("policy_state.m_pruning_manager.m_heap_pruning_table[node_id].is_on_heap");
            }
            entry->second.is_on_heap = false;
        }
        return false;
    }
    if (ps.m_pruning_manager.is_fast_pruning() && !ps.m_fast_prune_regions.m_endpoint_nodes.contains(node)) {
        if (TARVON::MESSAGE_STREAM stream = fr_pruning_stream(TARVON::TARVON_STARTING_POINTS, rs, ps);
            stream.is_enabled()) {
            stream << "Pruned node " << node << " " << graph.get_node_name(node) << " because fast prune region\n";
        }
        return false;
    }
    return true;
}

}  // namespace FIT_ROUTER
