#pragma once

// The search members of GENERIC_ROUTER; include tarvon_generic_router.h rather than this header.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_path_node_set.h"
#include "fitter/tarvon/h/tarvon_router_debug.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_worker_backoff.h"
#include "fitter/tarvon/h/tarvon_worker_group.h"

namespace TARVON {

// Ends a policy's bracket around the decisions on one element's fanouts, also when a decision throws. At namespace
// scope: a class local to the search's generic lambda loses its destructor in some compilers.
template <class POLICY>
struct FANOUT_DECISIONS_END {
    const POLICY& policy;
    ~FANOUT_DECISIONS_END() { policy.end_fanout_decisions(); }
};

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::add_net_routing_to_starting_points(NET_ID net, const POLICY& policy,
                                                                                STATE& state) const
{
    ROUTER_STATE& rs = state.router_state;
    const ROUTING_FOREST& forest = rs.routing_forest;
    const auto root = forest.net_roots().find(net);
    if (root == forest.net_roots().end()) return;

    // Tree positions are compared by forest id, not by node value: a graph node may well have the root's value 0.
    std::vector<std::pair<ROUTING_FOREST::FOREST_ID, HEAP_ELEM*>> stack{{root->second.root, nullptr}};
    const auto end = forest.net_nodes_end(net);
    for (auto position = forest.net_nodes_begin(net); !(position == end); ++position) {
        const NODE_ID node = *position;
        const ROUTING_FOREST::FOREST_ID parent_id = forest.tree()[position.forest_id()].parent;
        while (stack.size() > 1 && stack.back().first != parent_id) stack.pop_back();

        const auto existing = rs.starting_points.find(node);
        if (existing != rs.starting_points.end()) {
            stack.emplace_back(position.forest_id(), existing->second);
            continue;
        }
        HEAP_ELEM* he = rs.heap_elem_allocator.allocate();
        he->node_id = node;
        he->cost = COST::UNDEF;
        he->parent = stack.back().second;
        stack.emplace_back(position.forest_id(), he);
        policy.init_heap_elem_payload(he, rs, state.policy_state);
        rs.starting_points[node] = he;
    }
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::get_initial_heap_elems(STARTING_POINTS& starting_points, HEAP& /*heap*/,
                                                                    const POLICY& policy, STATE& state,
                                                                    HEAP_ELEM_EXPANSION& initial) const
{
    ROUTER_STATE& rs = state.router_state;
    POLICY_STATE& ps = state.policy_state;
    ROUTER_SERVICES& mm = *m_message_manager;
    ATTEMPT_STATUS& attempt_status = rs.attempt_status;
    MESSAGE_STREAM stream = mm.get_stream(TARVON_STARTING_POINTS, rs.iteration, rs.net_id, rs.sink_index);
    const auto write_evaluating = [&](const HEAP_ELEM* he) {
        if (stream.is_enabled()) {
            stream << "Evaluating starting point " << he->node_id << " " << policy.get_node_name(he->node_id, rs, ps)
                   << "\n";
        }
    };

    auto it = starting_points.find(rs.sink_node);
    if (it != starting_points.end()) {
        stream << "Sink was found in starting_points\n";
        HEAP_ELEM* sink_he = it->second;
        // Only the part of the chain that was never costed is costed now, top-most first.
        std::vector<HEAP_ELEM*> uncosted;
        for (HEAP_ELEM* he = sink_he; he != nullptr && !he->cost.is_def(); he = he->parent) uncosted.push_back(he);
        for (auto he = uncosted.rbegin(); he != uncosted.rend(); ++he) {
            write_evaluating(*he);
            cost_heap_elem(*he, rs.sink_node, policy, state);
        }
        attempt_status.found_route = true;
        attempt_status.sink_in_starting_points = true;
        ++attempt_status.num_path_to_sink;
        const auto [should_continue, legal] = policy.evaluate_reached_sink(sink_he, rs, ps);
        (void)should_continue;
        attempt_status.acceptable = legal;
        attempt_status.should_continue = false;
        stream << (legal ? "[Legal route to sink in starting points]\n"
                         : "[Illegal route to sink in starting points]\n");
        it = starting_points.find(rs.sink_node);
        if (it == starting_points.end()) TARVON_INTERNAL_ERROR("sink_he==it->second");
        TARVON_ASSERT(sink_he==it->second);
        return;
    }

    stream << "Initial heap elems:\n";
    std::optional<MESSAGE_INDENT_GUARD> indent;
    if (stream.is_enabled()) indent.emplace(&mm);
    initial.children.clear();

    // The walk visits only a node the predicate kept, the last node it asked about: the starting point it found
    // there is the visit's, without a second lookup. Null for a node without one.
    NODE_ID asked_node = INVALID_NODE_ID;
    HEAP_ELEM* asked_start = nullptr;
    const auto skip = [&](NODE_ID node) {
        const auto found = starting_points.find(node);
        asked_node = node;
        asked_start = found != starting_points.end() ? found->second : nullptr;
        // A node without starting point is not skipped, so that the walk reports it.
        return asked_start != nullptr && policy.skip_starting_subtree(asked_start, rs, ps);
    };
    const ROUTING_FOREST& forest = rs.routing_forest;
    forest.visit_pruned(rs.net_id, skip, [&](NODE_ID node) {
        TARVON_ASSERT(asked_node == node);
        if (asked_start == nullptr) {
            if (tarvon_debug_enabled(DEBUG_PRINT_LEVEL)) {
                std::string text;
                try_format(text, "Node ID {} in routing but not starting_points!", node);
                tarvon_msg_debug(DEBUG_PRINT_LEVEL, "%s", text.c_str());
            }
            TARVON_ASSERT(asked_start != nullptr);
        }
        HEAP_ELEM* he = asked_start;
        write_evaluating(he);
        // The walk comes to the node's first child next, whose pricing may ask the tree for this node's
        // branches: the lookup's lines load while this node is priced.
        forest.prefetch_node(rs.net_id, node);
        if (!policy.skip_starting_point_cost(ps)) cost_heap_elem(he, rs.sink_node, policy, state);
        if (policy.filter_initial_heap_elem(he, rs, ps)) {
            initial.children.push_back(he);
            if (he->parent != nullptr) policy.record_heap_elem_on_node(he->parent, he, rs, ps);
        }
    });
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
auto GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::route_source_to_sink(NODE_ID /*source*/, NODE_ID sink, const GRAPH& graph,
                                                                  const NETLIST& /*netlist*/,
                                                                  STARTING_POINTS& starting_points, HEAP& heap,
                                                                  int num_threads, const POLICY& policy,
                                                                  STATE& state) const -> PATH
{
    ROUTER_STATE& rs = state.router_state;
    POLICY_STATE& ps = state.policy_state;
    ROUTER_SERVICES& mm = *m_message_manager;
    ATTEMPT_STATUS& attempt_status = rs.attempt_status;
    MESSAGE_STREAM route_stream = mm.get_stream(TARVON_PRINT_ROUTE, rs.iteration, rs.net_id, rs.sink_index);

    attempt_status = ATTEMPT_STATUS();
    mm.stats().update_stat(CORE_START_POINTS, starting_points.size());
    route_stream << "Number of starting points: " << starting_points.size() << "\n";

    HEAP_ELEM_EXPANSION& initial = rs.initial_elems;
    get_initial_heap_elems(starting_points, heap, policy, state, initial);
    PATH result_route;
    if (attempt_status.sink_in_starting_points) {
        const auto sink_he_it = starting_points.find(sink);
        TARVON_ASSERT(sink_he_it != starting_points.end());
        // As after a search, only a path the sink check accepted is a route: the routing kept for the sink is
        // no route when the policy judged it illegal (a kelo stage missing, say), and the connection has none.
        if (attempt_status.acceptable) result_route = get_heap_elem_path(sink_he_it->second);
        TARVON_ASSERT(!attempt_status.should_continue);
    } else if (attempt_status.should_continue) {
        result_route = search_from(initial, sink, graph, starting_points, heap, num_threads, policy, state);
    }

    route_stream << attempt_status_text(attempt_status);
    TARVON_ASSERT(result_route.empty() || result_route.back()->node_id==sink);
    // Handed over by reference: a function object made of either lambda itself, for every search, allocated it.
    const auto recost = [&](HEAP_ELEM* he) { cost_heap_elem(he, sink, policy, state); };
    const auto print_elem = [&](MESSAGE_STREAM& stream, const HEAP_ELEM* he) {
        policy.print_heap_elem(stream, he, rs, ps);
    };
    print_path(mm, result_route, rs, std::cref(print_elem), std::cref(recost));
    record_path_hops(mm, result_route, rs, std::cref(recost));
    return result_route;
}

// Starts loading what expanding `he` reads first, for a graph that can say what that is: the expansion is a
// chain of dependent loads (node record, adjacency row, fanouts) that no later prefetch of the fanouts can overlap.
template <class GRAPH>
void prefetch_expansion(const GRAPH& graph, const HEAP_ELEM* he)
{
    if constexpr (requires { graph.prefetch_expansion(he->node_id); }) graph.prefetch_expansion(he->node_id);
}

// prefetch_expansion of a child the expansion just priced, whose first loads the graph may have started when the
// search asked for it as a fanout.
template <class GRAPH>
void prefetch_child_expansion(const GRAPH& graph, const HEAP_ELEM* child)
{
    if constexpr (requires { graph.prefetch_fanout_expansion(child->node_id); }) {
        graph.prefetch_fanout_expansion(child->node_id);
    } else {
        prefetch_expansion(graph, child);
    }
}

// The second step of prefetch_expansion, for a graph whose fanout list is found through what that step loads,
// and of a policy's loads for its test of a popped element: asked once the first step's loads have had a whole
// expansion's time to arrive.
template <class GRAPH, class POLICY, class POLICY_STATE>
void prefetch_next_pop(const GRAPH& graph, const POLICY& policy, const POLICY_STATE& ps, const HEAP_ELEM* he)
{
    if constexpr (requires { graph.prefetch_fanouts(he->node_id); }) graph.prefetch_fanouts(he->node_id);
    if constexpr (requires { policy.prefetch_pop_record(he, ps); }) policy.prefetch_pop_record(he, ps);
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
auto GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::search_from(const HEAP_ELEM_EXPANSION& initial, NODE_ID sink,
                                                         const GRAPH& graph, const STARTING_POINTS& starting_points,
                                                         HEAP& heap, int num_threads, const POLICY& policy,
                                                         STATE& state) const -> PATH
{
    ROUTER_STATE& rs = state.router_state;
    POLICY_STATE& ps = state.policy_state;
    ROUTER_SERVICES& mm = *m_message_manager;
    ATTEMPT_STATUS& attempt_status = rs.attempt_status;
    MESSAGE_STREAM route_stream = mm.get_stream(TARVON_PRINT_ROUTE, rs.iteration, rs.net_id, rs.sink_index);
    MESSAGE_STREAM cookie_stream = mm.get_stream(TARVON_COOKIES_PER_HOPS, rs.iteration, rs.net_id, rs.sink_index);
    MESSAGE_STREAM expansion_stream = mm.get_stream(TARVON_MAIN_EXPANSION, rs.iteration, rs.net_id, rs.sink_index);
    const auto node_name = [&](NODE_ID node) { return policy.get_node_name(node, rs, ps); };

    route_stream << "Heap expansion (Heap-ops budget: " << policy.get_heap_ops_budget(ps) << ")\n";
    const HEAP_ELEM_EXPAND_FN expand = [this, sink, &starting_points, &graph, &policy,
                                        &state](HEAP_ELEM* he, HEAP& target_heap, HEAP_ELEM_EXPANSION& expansion) {
        fill_expansion(he, sink, target_heap, starting_points, graph, policy, state, expansion);
    };
    const std::uint64_t num_workers = num_threads > 1 ? static_cast<std::uint64_t>(num_threads - 1) : 0;
    const std::uint64_t heap_ops_at_start = heap.get_heap_ops();
    bool may_join = num_workers > 0;  // until the join rule let the workers join, once
    // How many of the workers join follows how long earlier searches waited for theirs at the end: on a
    // machine without free cores, fewer or none.
    WORKER_BACKOFF& backoff = WORKER_BACKOFF::process_backoff();
    std::unique_ptr<WORKER_GROUP> workers;
    // What one step offers goes to the heap as one run: the starting points, then each expansion's children.
    const auto push = [&](HEAP_ELEM* he) { heap.offer_to_run(he, workers ? workers->push(he) : nullptr); };

    for (HEAP_ELEM* child : initial.children) push(child);
    heap.close_run();
    route_stream << "Initial heap size: " << heap.size() << "\n";
    mm.trace().current_attempt().sp_on_heap = static_cast<std::int32_t>(heap.size());

    // The main thread's own expansions, one at a time, in storage reused from one element to the next.
    HEAP_ELEM_EXPANSION main_expansion;
    PATH result_route;
    std::uint64_t skimway_count = 0;
    HEAP_ELEM* shortcut_he = nullptr;
    // The decisions on the children of `parent`'s expansion, the cheapest first. Made twice, with the expansion
    // message and without: asked once per expansion, its state leaves no test of the stream in the loop.
    const auto decide_on_children = [&]<bool WRITES>(const HEAP_ELEM_EXPANSION& expansion, HEAP_ELEM* parent,
                                                     COST reference_cost, std::bool_constant<WRITES>) {
        const auto write = [&](const auto&... text) {
            if constexpr (WRITES) (expansion_stream << ... << text);
        };
        for (HEAP_ELEM* child : expansion.children) {
            if constexpr (WRITES) {
                write("  Decision for expansion node ", heap_elem_debug_name(child), " ", node_name(child->node_id),
                      ": ");
            }
            if (policy.prune_after_cost(child, rs, ps)) {
                write("Prune after cost");
            } else {
                if (child->node_id == sink) {
                    write("Sink");
                } else if (rs.enable_skimway && shortcut_he == nullptr && child->cost.raw() < reference_cost.raw()) {
                    write("Skimway");
                    shortcut_he = child;
                    ++skimway_count;
                    // Expanded next instead of the top, whose fanout list was asked for: the rest of the
                    // decisions give this one's time to arrive.
                    prefetch_next_pop(graph, policy, ps, child);
                } else {
                    write("Push");
                    push(child);
                }
                policy.record_heap_elem_on_node(parent, child, rs, ps);
            }
            write(" @ ", child->cost, "\n");
        }
    };
    WORKER_JOIN_RULE join_rule(m_worker_join_limits.value_or(rs.worker_join_limits));
    while (attempt_status.should_continue) {
        if (may_join && join_rule.workers_join(heap.get_heap_ops() - heap_ops_at_start)) {
            may_join = false;
            const std::uint64_t borrowed = backoff.workers_to_borrow(num_workers);
            if (borrowed > 0) {
                workers = std::make_unique<WORKER_GROUP>(borrowed, expand, PAYLOAD_SIZE);
                mm.stats().update_stat(CORE_WORKERS_JOINED, 1);
            }
        }
        cookie_stream << "cookie: " << heap.get_cookie() << "\n";
        HEAP_ELEM* current_he = shortcut_he;
        HAND_OVER* hand_over = nullptr;
        const bool is_shortcut = shortcut_he != nullptr;
        shortcut_he = nullptr;
        if (!is_shortcut) {
            if (heap.empty()) {
                attempt_status.should_continue = false;
                attempt_status.heap_exhausted = true;
                break;
            }
            if (may_join) join_rule.note_pop(heap.pushes_since_top());
            current_he = heap.top();
            hand_over = heap.top_hand_over();
            heap.pop();
        }
        // The top is expanded next unless this expansion offers a cheaper child. After a shortcut too: the
        // siblings pushed with the shortcut may have made a new top, whose record nothing has loaded yet.
        if (!heap.empty()) {
            prefetch_expansion(graph, heap.top());
            if constexpr (requires { policy.prefetch_pop(current_he, ps); }) policy.prefetch_pop(heap.top(), ps);
        }
        TARVON_ASSERT(current_he);
        if (policy.prune_before_cost(current_he, rs, ps)) continue;

        if (expansion_stream.is_enabled()) {
            expansion_stream << "Expanding heap elem " << heap_elem_debug_name(current_he)
                             << " id:" << current_he->node_id << " " << node_name(current_he->node_id) << " @ "
                             << current_he->cost << ": \n";
        }
        std::optional<MESSAGE_INDENT_GUARD> indent;
        if (expansion_stream.is_enabled()) indent.emplace(&mm);

        // An expansion the main thread makes is its own; one a worker made stays the worker's. Rather than
        // wait for an element no worker has finished, the main thread expands it itself: an expansion depends
        // only on the element, so the search goes the same way.
        HEAP_ELEM_EXPANSION* he_exp_of_current = nullptr;
        if (workers) {
            he_exp_of_current = workers->take_or_claim(hand_over);
        }
        const bool own_expansion = he_exp_of_current == nullptr;
        if (own_expansion) {
            fill_expansion(current_he, sink, heap, starting_points, graph, policy, state, main_expansion);
            he_exp_of_current = &main_expansion;
        } else {
            prefetch_children(*he_exp_of_current, policy, ps);
        }
        const HEAP_ELEM_EXPANSION& expansion = *he_exp_of_current;
        // The top is expanded next unless a child of this expansion is cheaper.
        if (!heap.empty()) prefetch_next_pop(graph, policy, ps, heap.top());

        if (expansion.contains_sink) {
            for (HEAP_ELEM* child : expansion.children) {
                if (child->node_id != sink) continue;
                const auto [should_continue, legal] = policy.evaluate_reached_sink(child, rs, ps);
                // After the inspection, which may have hung the sink below a repaired route.
                PATH path = get_heap_elem_path(child);
                attempt_status.found_route = true;
                ++attempt_status.num_path_to_sink;
                attempt_status.acceptable = attempt_status.acceptable || legal;
                attempt_status.should_continue = attempt_status.should_continue && should_continue;
                expansion_stream << attempt_status_text(attempt_status);
                expansion_stream << "Sink " << (legal ? "(Legal)" : "(Not legal)") << "\n";
                if (expansion_stream.is_enabled()) policy.print_heap_elem(expansion_stream, path.back(), rs, ps);
                if (legal && policy.is_better_route(path, result_route, rs, ps)) {
                    result_route = std::move(path);
                    expansion_stream << "Replacing best path.\n";
                } else {
                    expansion_stream << "Keeping previous path.\n";
                }
            }
        }

        if (attempt_status.should_continue) {
            // Raw order: a starting point that kept an undefined cost sorts last, as on the heap.
            const COST reference_cost = heap.empty() ? COST::INF : heap.top()->cost;
            expansion_stream << "Processing expansion in main thread (" << expansion.children.size() << " nodes)\n";
            if (expansion_stream.is_enabled()) {
                decide_on_children(expansion, current_he, reference_cost, std::true_type{});
            } else {
                decide_on_children(expansion, current_he, reference_cost, std::false_type{});
            }
            heap.close_run();
        }

        if (heap.get_heap_ops() > policy.get_heap_ops_budget(ps)) {
            attempt_status.heap_op_limit_reached = true;
            attempt_status.should_continue = false;
            route_stream << "Max heap ops reached.\n";
        }
    }
    if (workers) {
        workers->stop();
        backoff.note_stop(workers->get_num_workers(), workers->get_stop_wait());
    }

    if (!result_route.empty()) {
        HEAP_ELEM* dest_he = rs.path_heap_elem_allocator.copy_path(result_route.back(), nullptr);
        TARVON_ASSERT(dest_he);
        result_route = get_heap_elem_path(dest_he);
    }
    const auto worker_count = [&](std::uint64_t (WORKER_GROUP::*counter)() const) {
        return workers ? static_cast<std::int64_t>(((*workers).*counter)()) : std::int64_t{0};
    };
    mm.stats().update_stat(CORE_WORKER_THREAD_STARVED, worker_count(&WORKER_GROUP::get_starvation_total));
    mm.stats().update_stat(CORE_WORKER_THREAD_FULL_BUFFER, worker_count(&WORKER_GROUP::get_full_buffer_count));
    // During the search the main thread never waits for a worker; at its end it waits for those in the middle
    // of an expansion.
    mm.stats().update_stat(CORE_MAIN_THREAD_WAITING_FOR_EXPANSION, worker_count(&WORKER_GROUP::get_stop_spins));
    mm.stats().update_stat(CORE_MAIN_THREAD_SKIMWAY, static_cast<std::int64_t>(skimway_count));
    rs.largest_search_bytes =
        std::max(rs.largest_search_bytes, heap.get_bytes_held() + (workers ? workers->get_bytes_held() : 0));
    workers.reset();
    route_stream << "End of heap expansion. Heap-ops: " << heap.get_heap_ops() << "\n";
    return result_route;
}

// A worker's children were written on another core: their loads are started together, before the decisions
// read them one by one, and so is what the policy reads to decide on them.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::prefetch_children(const HEAP_ELEM_EXPANSION& expansion,
                                                               const POLICY& policy, const POLICY_STATE& ps)
{
    constexpr std::size_t CACHE_LINE = 64;
    for (const HEAP_ELEM* child : expansion.children) {
        const auto* first = reinterpret_cast<const char*>(child);
        for (std::size_t offset = 0; offset < sizeof(HEAP_ELEM) + PAYLOAD_SIZE; offset += CACHE_LINE) {
            __builtin_prefetch(first + offset);
        }
    }
    if constexpr (requires(const HEAP_ELEM* he) { policy.prefetch_decision(he, ps); }) {
        for (const HEAP_ELEM* child : expansion.children) policy.prefetch_decision(child, ps);
    }
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
std::unique_ptr<HEAP_ELEM_EXPANSION> GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::expand_heap_elem(
    HEAP_ELEM* current, NODE_ID sink, HEAP& heap, const STARTING_POINTS& starting_points, const GRAPH& graph,
    const POLICY& policy, STATE& state) const
{
    auto he_exp = std::make_unique<HEAP_ELEM_EXPANSION>();
    fill_expansion(current, sink, heap, starting_points, graph, policy, state, *he_exp);
    return he_exp;
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::fill_expansion(HEAP_ELEM* current, NODE_ID sink, HEAP& heap,
                                                            const STARTING_POINTS& starting_points, const GRAPH& graph,
                                                            const POLICY& policy, STATE& state,
                                                            HEAP_ELEM_EXPANSION& he_exp) const
{
    ROUTER_STATE& rs = state.router_state;
    POLICY_STATE& ps = state.policy_state;
    ROUTER_SERVICES& mm = *m_message_manager;
    MESSAGE_STREAM stream = mm.get_stream(TARVON_DUMP_HOPS, rs.iteration, rs.net_id, rs.sink_index);

    he_exp.children.clear();
    he_exp.contains_sink = false;

    // Named once here: a thread-local variable named inside the per-fanout decision is looked up again for
    // every fanout. In the static thread-local block, which a library call does not have to find.
    [[gnu::tls_model("initial-exec")]] thread_local PATH_NODE_SET thread_path_nodes;
    PATH_NODE_SET& path_nodes = thread_path_nodes;
    // A child is priced where it will stay; one thrown away after pricing is given back to the allocator at
    // once, except while hops are dumped, so that the dump never names two elements by one address. The fanouts
    // are decided on in one loop: a call per fanout cost more than the tests that turn most of them away. The loop
    // is made twice, with the hop dump and without: asked once, the stream's state leaves no test, message or
    // indent guard in the loop of a search whose dump is off.
    // The children are written into room made for every fanout, an append without a call; returns their count.
    const auto consider_each = [&]<bool DUMPS_HOPS>(const auto& fanouts, std::bool_constant<DUMPS_HOPS>) {
        const auto dump = [&](const auto&... text) {
            if constexpr (DUMPS_HOPS) (stream << ... << text);
        };
        HEAP_ELEM** const room = he_exp.children.data();
        std::size_t num_children = 0;
        // Listed before the loop: nearly every expansion has a fanout that is no starting point.
        path_nodes.assign(current);
        for (const auto fanout : fanouts) {
            const NODE_ID node{fanout};
            // No guard at all without the dump: an empty one is still tested at the end of every fanout.
            std::conditional_t<DUMPS_HOPS, std::optional<MESSAGE_INDENT_GUARD>, std::monostate> indent;
            if constexpr (DUMPS_HOPS) {
                stream << "Evaluating next node " << node << " " << policy.get_node_name(node, rs, ps) << "\n";
                indent.emplace(&mm);
            }

            // A starting point is only re-entered from its own tree parent.
            if (const auto start = starting_points.find(node); start != starting_points.end()) {
                const HEAP_ELEM* tree_parent = start->second->parent;
                if (tree_parent == nullptr || tree_parent->node_id != current->node_id) {
                    dump("Decision: starting point.\n");
                    continue;
                }
            }
            if (path_nodes.contains(node)) {
                dump("Decision: on path.\n");
                continue;
            }
            if (policy.prune_next_node(node, current, sink, rs, ps)) {
                dump("Decision: pruned before cost.\n");
                continue;
            }

            // The payload derives from the parent's and depends on the node: both are set before it is filled,
            // by pricing alone where pricing writes all of it.
            constexpr bool PRICING_FILLS = policy_pricing_writes_payload<POLICY>();
            HEAP_ELEM* child = PRICING_FILLS ? heap.allocator().allocate_payload_unset()
                                             : heap.allocator().allocate_payload_of<PAYLOAD_SIZE>();
            child->parent = current;
            child->node_id = node;
            child->cost = COST::UNDEF;
            if constexpr (!PRICING_FILLS) policy.init_heap_elem_payload(child, rs, ps);
            cost_heap_elem(child, sink, policy, state, stream);
            if (node == sink) {
                dump("Marking as sink!\n");
                he_exp.contains_sink = true;
            }
            if (!child->cost.is_def() || child->cost.is_inf()) {
                dump("Decision: ignore because ", child->cost, " cost.\n");
                if constexpr (!DUMPS_HOPS) heap.allocator().release_last(child);
                continue;
            }
            room[num_children++] = child;
            dump("Decision: add to expansion.\n");
        }
        return num_children;
    };

    // A graph or policy that can prefetch what pricing reads of a node is asked to for every fanout first, so
    // that the fanouts' cache misses overlap instead of following one another; the policy once for the list.
    const auto consider_all = [&](const auto& fanouts) {
        if constexpr (requires { graph.prefetch_node(current->node_id); }) {
            for (const auto node : fanouts) graph.prefetch_node(NODE_ID{node});
        }
        if constexpr (requires { policy.prefetch_fanouts(fanouts, ps); }) policy.prefetch_fanouts(fanouts, ps);
        he_exp.children.resize(std::size(fanouts));
        const auto consider_each_as_dumped = [&] {
            return stream.is_enabled() ? consider_each(fanouts, std::true_type{})
                                       : consider_each(fanouts, std::false_type{});
        };
        std::size_t num_children = 0;
        if constexpr (requires { policy.begin_fanout_decisions(current); }) {
            policy.begin_fanout_decisions(current);
            const FANOUT_DECISIONS_END<POLICY> end{policy};
            num_children = consider_each_as_dumped();
        } else {
            num_children = consider_each_as_dumped();
        }
        // Cut to the children after the decisions.
        he_exp.children.resize(num_children);
    };
    // False when the node has no fanout: nothing is expanded.
    const auto decide_on = [&](const auto& fanouts) {
        if (fanouts.empty()) {
            stream << "No fanout\n";
            return false;
        }
        consider_all(fanouts);
        return true;
    };
    const auto copied_fanouts = [&]() -> const std::vector<NODE_ID>& {
        [[gnu::tls_model("initial-exec")]] thread_local std::vector<NODE_ID> fanouts;
        graph.get_fanouts(current->node_id, fanouts);
        return fanouts;
    };
    // A graph that exposes its adjacency is read in place, for all nodes or for those it can; any other node's
    // fanouts are copied out.
    bool expanded = false;
    if constexpr (requires { graph.fanout_span(current->node_id); }) {
        expanded = decide_on(graph.fanout_span(current->node_id));
    } else if constexpr (requires { graph.in_place_fanouts(current->node_id); }) {
        const auto in_place = graph.in_place_fanouts(current->node_id);
        expanded = in_place ? decide_on(*in_place) : decide_on(copied_fanouts());
    } else {
        expanded = decide_on(copied_fanouts());
    }
    if (!expanded) return;
    policy.on_node_expanded(current, he_exp.children, heap, rs, ps);
    sort_children_by_cost(he_exp.children);
    // The cheapest child is the one a search goes on with when it beats the heap's top.
    if (!he_exp.children.empty()) prefetch_child_expansion(graph, he_exp.children.front());
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::cost_heap_elem(HEAP_ELEM* he, NODE_ID sink, const POLICY& policy,
                                                            STATE& state) const
{
    const ROUTER_STATE& rs = state.router_state;
    MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_DUMP_HOPS, rs.iteration, rs.net_id, rs.sink_index);
    cost_heap_elem(he, sink, policy, state, stream);
}

template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
void GENERIC_ROUTER<GRAPH, NETLIST, POLICY>::cost_heap_elem(HEAP_ELEM* he, NODE_ID sink, const POLICY& policy,
                                                            STATE& state, MESSAGE_STREAM& stream) const
{
    ROUTER_STATE& rs = state.router_state;
    POLICY_STATE& ps = state.policy_state;
    ROUTER_SERVICES& mm = *m_message_manager;
    // A search prices every child here: with the stream off, nothing else is asked of it.
    if (!stream.is_enabled()) {
        policy.compute_cost(he, sink, rs, ps);
    } else {
        stream << "Costing heap elem " << heap_elem_debug_name(he) << ", id:" << he->node_id << " "
               << policy.get_node_name(he->node_id, rs, ps)
               << " (Parent:" << (he->parent != nullptr ? heap_elem_debug_name(he->parent) : std::string("NULL"))
               << ")\n";
        {
            const MESSAGE_INDENT_GUARD indent(&mm);
            policy.compute_cost(he, sink, rs, ps);
        }
        stream << "Final cost: " << he->cost << "\n";
    }
    TARVON_ASSERT(he->cost.is_def());
}

}  // namespace TARVON
