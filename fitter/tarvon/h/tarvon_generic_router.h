#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_nets_ahead_policy.h"
#include "fitter/tarvon/h/tarvon_router_policy.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/h/tarvon_search_heap.h"
#include "fitter/tarvon/h/tarvon_worker_join_rule.h"

namespace TARVON {

class ROUTER_SERVICES;

// What the engine asks of a graph: the fanouts of a node, cleared and filled in the graph's order. Called on
// the search's worker threads, concurrently for different nodes. A graph that also has
// `fanout_span(node)` (its adjacency in the same order, in place) is read through that instead; one with
// `in_place_fanouts(node)` through that for the nodes it answers (an empty optional: copied out).
template <class GRAPH>
concept ROUTER_GRAPH =
    requires(const GRAPH& graph, NODE_ID node, std::vector<NODE_ID>& fanouts) { graph.get_fanouts(node, fanouts); };

// What the engine asks of a netlist wrapper: every net id once, in the wrapper's enumeration order; per net its
// source nodes (the first is every connection's source) and its sink nodes in sink-index order; a display name.
// A net id the wrapper does not know is the wrapper's own internal error.
template <class NETLIST>
concept ROUTER_NETLIST = requires(const NETLIST& netlist, NET_ID net) {
    {
        netlist.get_net_ids()
    } -> std::convertible_to<std::vector<NET_ID>>;
    {
        netlist.get_net(net).source_nodes.front()
    } -> std::convertible_to<NODE_ID>;
    {
        netlist.get_net(net).sink_nodes[0]
    } -> std::convertible_to<NODE_ID>;
    {
        netlist.get_net(net).sink_nodes.size()
    } -> std::convertible_to<std::size_t>;
    {
        netlist.get_net_name(net)
    } -> std::convertible_to<std::string>;
};

// The path-search engine every router binds to a graph, a netlist wrapper and a policy. It runs negotiation
// iterations over the nets, rips up overused routing, searches each connection best-first from the net's
// routing to its sink (on one or several threads) and keeps every net's routing as a tree. The engine knows
// nothing of devices, delays or congestion: every such decision is a policy hook. All per-run data lives in the
// state that route_all creates, moves through its members and returns.
//
// The routing loop is in tarvon_routing_loop.h, the search in tarvon_source_sink_search.h.
template <ROUTER_GRAPH GRAPH, ROUTER_NETLIST NETLIST, ROUTER_POLICY POLICY>
class GENERIC_ROUTER {
public:
    using POLICY_STATE = typename POLICY::POLICY_STATE;
    using STATE = ROUTER_AND_POLICY_STATE<POLICY_STATE>;
    using PATH = std::vector<HEAP_ELEM*>;
    static constexpr std::uint64_t PAYLOAD_SIZE = sizeof(typename POLICY::PAYLOAD);

    // The message manager is not owned; it must outlive every call.
    explicit GENERIC_ROUTER(ROUTER_SERVICES* message_manager) : m_message_manager(message_manager) {}

    // When workers join a search, in place of the run's options (tarvon_worker_join_heap_ops,
    // tarvon_worker_join_far_percent); tests lower the limits to make workers join small searches.
    void set_worker_join_limits(const WORKER_JOIN_RULE::LIMITS& limits) { m_worker_join_limits = limits; }

    // ---- routing loop ----
    // Iterates until the routing is legal, the policy asks to stop or its iteration limit is reached (at least
    // one iteration runs); returns the final state.
    STATE route_all(const GRAPH& graph, const NETLIST& netlist, const POLICY& policy,
                    POLICY_STATE initial_policy_state) const;
    // Visits every net once, in the (optionally shuffled) net order, and routes those the policy marks.
    // `crew` keeps what routing nets ahead carries from one iteration to the next.
    struct NETS_AHEAD_CREW;
    STATE route_iteration(std::int32_t iteration, const GRAPH& graph, const NETLIST& netlist, const POLICY& policy,
                          STATE state, NETS_AHEAD_CREW& crew) const;
    // Rips up the net's overused routing, rebuilds its starting points and routes each of its sinks.
    void route_net(NET_ID net, const GRAPH& graph, const NETLIST& netlist, const POLICY& policy, STATE& state) const;
    // Tries the policy's strategies for one connection and grafts the best route into the net's tree.
    void route_connection(NET_ID net, std::int32_t sink_index, const GRAPH& graph, const NETLIST& netlist,
                          STARTING_POINTS& starting_points, HEAP& heap, int num_threads, const POLICY& policy,
                          STATE& state) const;
    // Every net id of the netlist, reordered by `tarvon_shuffle_nets`.
    std::vector<NET_ID> get_shuffled_net_order(const NETLIST& netlist, std::int32_t iteration) const;

    // ---- source-to-sink search ----
    // Makes every node of the net's routing tree a starting point (nodes already starting points stay).
    void add_net_routing_to_starting_points(NET_ID net, const POLICY& policy, STATE& state) const;
    // Fills `initial` (cleared first) with the costed starting points to search from, unless the sink already is
    // a starting point, which the attempt status then tells.
    void get_initial_heap_elems(STARTING_POINTS& starting_points, HEAP& heap, const POLICY& policy, STATE& state,
                                HEAP_ELEM_EXPANSION& initial) const;
    // One search for the current connection: the best legal path found (starting point first, sink last), copied
    // so that it outlives the search, or empty. `attempt_status` tells how the search ended.
    PATH route_source_to_sink(NODE_ID source, NODE_ID sink, const GRAPH& graph, const NETLIST& netlist,
                              STARTING_POINTS& starting_points, HEAP& heap, int num_threads, const POLICY& policy,
                              STATE& state) const;
    // Starts loading the children of a worker's expansion and what the policy decides them by.
    static void prefetch_children(const HEAP_ELEM_EXPANSION& expansion, const POLICY& policy, const POLICY_STATE& ps);
    // The costed children of `current`, cheapest first, made in `heap`'s allocator; runs on worker threads too.
    std::unique_ptr<HEAP_ELEM_EXPANSION> expand_heap_elem(HEAP_ELEM* current, NODE_ID sink, HEAP& heap,
                                                          const STARTING_POINTS& starting_points, const GRAPH& graph,
                                                          const POLICY& policy, STATE& state) const;
    // Fills `he_exp` (cleared first) with the costed children of `current`, cheapest first; runs on worker
    // threads too.
    void fill_expansion(HEAP_ELEM* current, NODE_ID sink, HEAP& heap, const STARTING_POINTS& starting_points,
                        const GRAPH& graph, const POLICY& policy, STATE& state, HEAP_ELEM_EXPANSION& he_exp) const;
    // Lets the policy price the element; the cost must be defined afterwards.
    void cost_heap_elem(HEAP_ELEM* he, NODE_ID sink, const POLICY& policy, STATE& state) const;

private:
    // cost_heap_elem with the hop-dump stream already resolved, so that pricing a child opens no stream. Always
    // inlined: every priced child passed through it as a call of its own.
    [[gnu::always_inline]] inline void cost_heap_elem(HEAP_ELEM* he, NODE_ID sink, const POLICY& policy, STATE& state,
                                                      MESSAGE_STREAM& stream) const;
    // Steps of the search once the initial elements are known.
    PATH search_from(const HEAP_ELEM_EXPANSION& initial, NODE_ID sink, const GRAPH& graph,
                     const STARTING_POINTS& starting_points, HEAP& heap, int num_threads, const POLICY& policy,
                     STATE& state) const;
    // Adds the found route to the net's tree; its new nodes become starting points for the net's later sinks.
    void graft_best_path(NET_ID net, std::int32_t sink_index, STARTING_POINTS& starting_points, STATE& state) const;
    // Writes the intermediate routing file of the iteration when the host asks for it.
    void write_intermediate_routing(const POLICY& policy, STATE& state) const;

    // ---- routing nets ahead (tarvon_nets_ahead_routing.h) ----
    struct NET_AHEAD;
    struct REPLICA;
    // The nets may be routed ahead: the policy allows it, the run has several threads and asks for it, and nothing
    // it does depends on the moment a net is routed (debug output, attempt traces, debug reroutes).
    bool may_route_nets_ahead(const POLICY& policy, const STATE& state) const;
    // Routes the nets of `order` in rounds, each round ahead on replicas, then in order on `state`; returns
    // the nets rerouted. The same routing, cookie and statistics as routing them one after another.
    std::int64_t route_nets_ahead(const std::vector<NET_ID>& order, int num_threads, const GRAPH& graph,
                                  const NETLIST& netlist, const POLICY& policy, STATE& state,
                                  NETS_AHEAD_CREW& crew) const;
    // Brings the replica's state of `changed`, of the nodes its own routing changed and of the trees its forest
    // holds back to `state`'s; on the replica's thread, while `state` stays as it is.
    void sync_replica(const POLICY& policy, const STATE& state, REPLICA& replica,
                      std::span<const NODE_ID> changed) const;
    // Routes one net on a replica whose forest holds the net's tree, writing only the replica and `ahead`; with
    // `first_wave`, the net's first-wave routing, takes its tree instead where its reads hold. True when it routed.
    bool route_net_ahead(NET_ID net, const GRAPH& graph, const NETLIST& netlist, const POLICY& policy, REPLICA& replica,
                         NET_AHEAD& ahead, const NET_AHEAD* first_wave = nullptr) const;
    // Brings the net's turn as the first wave routed it onto the replica's state, from the trees' nodes alone.
    void replay_net_ahead(NET_ID net, const POLICY& policy, REPLICA& replica, const NET_AHEAD& first) const;
    // A search of the net routed ahead would have exited early in the net's turn.
    bool exits_early(const NET_AHEAD& ahead, const ROUTER_STATE& rs) const;
    // Takes a net routed ahead as the net's routing in its turn.
    void take_net_ahead(NET_ID net, const POLICY& policy, const REPLICA& replica, NET_AHEAD& ahead, STATE& state) const;

    ROUTER_SERVICES* m_message_manager;
    std::optional<WORKER_JOIN_RULE::LIMITS> m_worker_join_limits;
    // A replica routes nets ahead on a pool thread: its searches use one thread and it leaves the message
    // manager's indentation alone.
    bool m_replica = false;
};

}  // namespace TARVON

#include "fitter/tarvon/h/tarvon_nets_ahead_routing.h"
#include "fitter/tarvon/h/tarvon_routing_loop.h"
#include "fitter/tarvon/h/tarvon_source_sink_search.h"
