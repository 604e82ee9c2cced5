#pragma once

#include <concepts>
#include <cstdint>
#include <list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_message_stream.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/h/tarvon_search_heap.h"
#include "fitter/tarvon/h/tarvon_worker_join_rule.h"

namespace TARVON {

// What a router front end's policy must provide to the engine. A policy object is const and stateless: every
// hook receives the router state (RS) and the policy's own state (PS) explicitly. Hooks marked "worker" may run
// on several search threads at once for different elements; every other hook runs on the main thread.
//
//   types      PAYLOAD (fixed-size per-element record; every allocator of the engine is set to its size; no
//              padding bytes, since the heap cookie hashes the record's raw bytes),
//              POLICY_STATE (all mutable data of the policy; moved, never copied)
//   run        get_max_iterations(PS)                       iterations allowed (at least one runs)
//              update_before_iteration(RS, PS&&) -> PS      update_after_iteration(RS, PS&&) -> PS
//              early_exit_requested(RS)                     is_routing_legal(RS, PS)
//   net        update_before_net(RS, PS)   needs_reroute(RS, PS)   update_after_net(RS, PS)
//              is_node_overused(node, PS)                   rip-up test of a tree node
//              release_kelos_off_route(net, removed nodes, PS, RS)
//              get_starting_points(RS, PS)                  may add starting points before the kept routing
//   connection update_before_connection(RS, PS)   update_after_connection(RS, PS)
//              get_heap_ops_budget(PS)                      budget of the current search
//              update_before_search(RS, PS)    update_after_search(path, kept, RS, PS)
//              has_next_strategy(path, RS, PS)
//   search     skip_starting_subtree(elem, RS, PS)   skip_starting_point_cost(PS)
//              filter_initial_heap_elem(elem, RS, PS)    record_heap_elem_on_node(parent, elem, RS, PS)
//              prune_before_cost(elem, RS, PS)           prune_after_cost(child, RS, PS)
//              evaluate_reached_sink(elem, RS, PS) -> {continue, legal}
//              is_better_route(path, best, RS, PS)       true when best is empty; false when path is empty
//   worker     init_heap_elem_payload(elem, RS, PS)      compute_cost(elem, sink, RS, PS): cost defined after
//              prune_next_node(node, elem, sink, RS, PS) on_node_expanded(elem, children, heap, RS, PS)
//   debug      print_heap_elem(stream, elem, RS, PS)     get_node_name(node, RS, PS)
//   optional   prefetch_fanouts(fanouts, PS)   worker, read-only: called once per expanded element with its fanout
//              list (a std::span<const std::uint32_t> of node indexes where the graph lends its adjacency, else
//              a std::vector<NODE_ID>) before any of them is priced, so that a policy can start loading its
//              per-node data with its per-list checks made once; a policy without it is used as it is
//              prefetch_decision(elem, PS)   main, read-only: called on every child of a worker's expansion
//              before the decisions on them, so that a policy can start loading what prune_after_cost and
//              record_heap_elem_on_node read
//              prefetch_pop(elem, PS) prefetch_pop_record(elem, PS)   main, read-only: called on the heap's top,
//              the first when the element before it is popped, the second once that element is expanded, so that a
//              policy can load what prune_before_cost reads of the top in two dependent steps
//              begin_fanout_decisions(elem) end_fanout_decisions()   worker: bracket, on the calling thread, the
//              prune_next_node calls on one element's fanouts, so that a policy can work out what they share
//              about the element once
//              WORKER_JOIN_LIMITS   static constexpr WORKER_JOIN_RULE::LIMITS: when workers join the policy's
//              searches where the run's options do not say; a policy without it has the engine's defaults
//              PRICING_WRITES_PAYLOAD   static constexpr bool: compute_cost writes the whole payload of a child it
//              prices before it reads any of it, so that a search makes the children it prices at once without
//              clearing or initialising their payload; a policy without it has them cleared and initialised
template <class POLICY>
concept ROUTER_POLICY = requires(const POLICY& policy, ROUTER_STATE& rs, typename POLICY::POLICY_STATE& ps,
                                 HEAP_ELEM* he, std::vector<HEAP_ELEM*>& path, NODE_ID node, NET_ID net,
                                 const std::list<NODE_ID>& removed, HEAP& heap, MESSAGE_STREAM& stream) {
    typename POLICY::PAYLOAD;
    requires std::has_unique_object_representations_v<typename POLICY::PAYLOAD>;
    requires std::movable<typename POLICY::POLICY_STATE>;
    {
        policy.get_max_iterations(ps)
    } -> std::convertible_to<std::int64_t>;
    {
        policy.update_before_iteration(rs, std::move(ps))
    } -> std::same_as<typename POLICY::POLICY_STATE>;
    {
        policy.update_after_iteration(rs, std::move(ps))
    } -> std::same_as<typename POLICY::POLICY_STATE>;
    {
        policy.early_exit_requested(rs)
    } -> std::convertible_to<bool>;
    {
        policy.is_routing_legal(rs, ps)
    } -> std::convertible_to<bool>;
    policy.update_before_net(rs, ps);
    {
        policy.needs_reroute(rs, ps)
    } -> std::convertible_to<bool>;
    policy.update_after_net(rs, ps);
    {
        policy.is_node_overused(node, ps)
    } -> std::convertible_to<bool>;
    policy.release_kelos_off_route(net, removed, ps, rs);
    policy.get_starting_points(rs, ps);
    policy.update_before_connection(rs, ps);
    policy.update_after_connection(rs, ps);
    {
        policy.get_heap_ops_budget(ps)
    } -> std::convertible_to<std::int64_t>;
    policy.update_before_search(rs, ps);
    policy.update_after_search(path, true, rs, ps);
    {
        policy.has_next_strategy(path, rs, ps)
    } -> std::convertible_to<bool>;
    {
        policy.skip_starting_subtree(he, rs, ps)
    } -> std::convertible_to<bool>;
    {
        policy.skip_starting_point_cost(ps)
    } -> std::convertible_to<bool>;
    {
        policy.filter_initial_heap_elem(he, rs, ps)
    } -> std::convertible_to<bool>;
    policy.record_heap_elem_on_node(he, he, rs, ps);
    {
        policy.prune_before_cost(he, rs, ps)
    } -> std::convertible_to<bool>;
    {
        policy.prune_after_cost(he, rs, ps)
    } -> std::convertible_to<bool>;
    {
        policy.evaluate_reached_sink(he, rs, ps)
    } -> std::convertible_to<std::pair<bool, bool>>;
    {
        policy.is_better_route(path, path, rs, ps)
    } -> std::convertible_to<bool>;
    policy.init_heap_elem_payload(he, rs, ps);
    policy.compute_cost(he, node, rs, ps);
    {
        policy.prune_next_node(node, he, node, rs, ps)
    } -> std::convertible_to<bool>;
    policy.on_node_expanded(he, path, heap, rs, ps);
    policy.print_heap_elem(stream, he, rs, ps);
    {
        policy.get_node_name(node, rs, ps)
    } -> std::convertible_to<std::string>;
};

// When workers join a search of `POLICY`'s where the run's options do not say.
template <class POLICY>
constexpr WORKER_JOIN_RULE::LIMITS policy_worker_join_limits()
{
    if constexpr (requires { POLICY::WORKER_JOIN_LIMITS; }) {
        return POLICY::WORKER_JOIN_LIMITS;
    } else {
        return WORKER_JOIN_RULE::LIMITS{};
    }
}

// Whether the children a search prices at once may be made with their payload unset (PRICING_WRITES_PAYLOAD).
template <class POLICY>
constexpr bool policy_pricing_writes_payload()
{
    if constexpr (requires { POLICY::PRICING_WRITES_PAYLOAD; }) {
        return POLICY::PRICING_WRITES_PAYLOAD;
    } else {
        return false;
    }
}

// Removes the branches a rip-up left dead at the branch points of `net` and lets the policy release what it
// placed on the removed nodes. Skipped when rerouted nets are ripped up whole.
template <ROUTER_POLICY POLICY>
void prune_dead_branches(NET_ID net, const POLICY& policy, ROUTER_STATE& rs, typename POLICY::POLICY_STATE& ps,
                         const std::list<NODE_ID>& branch_points)
{
    if (rs.ripup_entire_net) {
        return;
    }
    const std::list<NODE_ID> removed = rs.routing_forest.remove_dead_branches(net, branch_points);
    policy.release_kelos_off_route(net, removed, ps, rs);
}

}  // namespace TARVON
