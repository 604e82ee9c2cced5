#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_router_state.h"

namespace TARVON {

// What a policy adds so that the engine may route the nets of an iteration several at a time and still give
// exactly the routing, heap cookie and statistics of routing them one after another.
//
// The engine routes rounds of nets ahead, each on a replica of the policy state, then takes their results in net
// order on the main thread: a net's result is kept when every node state its routing read is, in its turn, the main
// state's (its routing would then decide as it did); otherwise the net is routed again in its turn. A replica routes
// one or more runs of nets in a round, each run in net order but the runs in any order, each net seeing the routing
// of the ones it routed before; it keeps what they deferred until their turns and is synced only after them. Replicas are kept for the whole run: at each iteration's start a replica is
// synced with the nodes changed since its last sync and then with what the iteration's end changed. The main state
// is left unchanged while replicas route or sync, so a replica may read it rather than copy it.
//
// | hook                                  | thread                    | contract                                      |
// |---------------------------------------|---------------------------|-----------------------------------------------|
// | may_route_nets_ahead(ps)              | main, once per iteration  | every state the searches read is the policy   |
// |                                       |                           | state's own (the hooks below can track it)    |
// | expects_reroute(rs, net, ps)          | main, before a round; a   | `net` is likely rerouted in its turn and      |
// |                                       | replica's thread, the     | taken (only such nets are routed ahead),      |
// |                                       | main state unchanged      | told by rs's forest and iteration and by      |
// |                                       |                           | `ps` (the main state or a replica's)          |
// | make_replica(ps)                      | main, once per replica    | a state that routes as `ps` does and whose    |
// |                                       | and run                   | searches write nothing another state reads    |
// | begin_replica_iteration(ps, replica)  | any, `ps` and other       | after `sync_replica` with the nodes the       |
// |                                       | replicas unchanged        | iteration changed: the replica routes as `ps` |
// |                                       | meanwhile; at a run's     | does in the iteration starting (what the      |
// |                                       | iteration start           | last iteration's end changed is brought over) |
// | sync_replica(ps, replica, nodes)      | any, `ps` and other       | the replica's state of `nodes` becomes `ps`'s;|
// |                                       | replicas unchanged        | drops what the replica deferred               |
// |                                       | meanwhile                 |                                               |
// | prepare_connection_ahead(rs,ps)       | main, in net order        | builds now what the connection's hooks would  |
// |                                       |                           | build lazily in objects states share (rs      |
// |                                       |                           | names the net, sink index and sink node)      |
// | clear_read_nodes(replica)             | the replica's thread      | starts a new read set                         |
// | take_read_nodes(replica, reads)       | the replica's thread      | every node state read since then, with what   |
// |                                       |                           | was read, moves into `reads` (a `NODE_READS`, |
// |                                       |                           | empty before; the replica may keep its        |
// |                                       |                           | storage for the next read set)                |
// | reads_hold(ps, reads)                 | any, `ps` unchanged       | every state in `reads` reads the same in `ps` |
// | mark_changes(ps)                      | main, at a round's start  | marks the node states changed from now on     |
// | put_unheld_reads_first(ps, reads)     | any, `ps` unchanged since | reorders `reads`, those that read another     |
// |                                       | mark_changes              | state in `ps` first; returns how many they are|
// | reads_hold(ps, reads, num_unheld)     | main, in the net's turn   | reads_hold(ps, reads), for reads whose first  |
// |                                       |                           | `num_unheld` were put first since the last    |
// |                                       |                           | mark_changes                                  |
// | passes_idle_turn(rs, ps)              | main, in the turn of a    | true when the turn's update_before_net and    |
// |                                       | net expects_reroute, asked| update_after_net would neither reroute the    |
// |                                       | since the last            | net rs names nor change the state, having     |
// |                                       | mark_changes, found not   | done what they would; false, having changed   |
// |                                       | rerouted                  | nothing: the turn runs them                   |
// | may_take_net_ahead(replica, net)      | main, in the net's turn   | false: the replica's routing of `net` may     |
// |                                       |                           | differ from its turn's beyond the read set    |
// | take_net_ahead(ps, replica, net)      | main, in the net's turn   | what routing `net` on the replica wrote for   |
// |                                       |                           | shared objects is written through `ps`        |
// | replay_net_ahead(rs, replica, old,    | the replica's thread      | the replica's state becomes what the turn of  |
// |                  new)                 |                           | the net rs names leaves when it takes a       |
// |                                       |                           | routing whose tree has the nodes `new` (null: |
// |                                       |                           | the tree stays), the tree before having `old` |
//
// Further, for the nets of one iteration: a net's routing (update_before_net through update_after_net) changes
// the state of the nodes of its old and new trees only; everything else these hooks read of the state stays as
// it was at the start of the iteration; and they write no warning or error message. A replica defers what it
// would write to objects the states share until the net's turn takes it; `sync_replica` drops what is left.
template <class POLICY>
concept NETS_AHEAD_POLICY =
    requires(const POLICY& policy, typename POLICY::POLICY_STATE& replica, const typename POLICY::POLICY_STATE& ps,
             ROUTER_STATE& rs, const std::vector<NODE_ID>& nodes, NET_ID net, typename POLICY::NODE_READS& reads) {
        {
            policy.may_route_nets_ahead(ps)
        } -> std::convertible_to<bool>;
        {
            policy.expects_reroute(rs, net, ps)
        } -> std::convertible_to<bool>;
        {
            policy.make_replica(ps)
        } -> std::same_as<typename POLICY::POLICY_STATE>;
        policy.begin_replica_iteration(ps, replica);
        policy.sync_replica(ps, replica, nodes);
        policy.prepare_connection_ahead(rs, replica);
        policy.clear_read_nodes(replica);
        {
            policy.passes_idle_turn(rs, replica)
        } -> std::convertible_to<bool>;
        {
            policy.may_take_net_ahead(ps, net)
        } -> std::convertible_to<bool>;
        policy.take_net_ahead(replica, ps, net);
        policy.replay_net_ahead(rs, replica, nodes, &nodes);
        policy.take_read_nodes(replica, reads);
        {
            policy.reads_hold(ps, reads)
        } -> std::convertible_to<bool>;
        policy.mark_changes(replica);
        {
            policy.put_unheld_reads_first(ps, reads)
        } -> std::convertible_to<std::size_t>;
        {
            policy.reads_hold(ps, reads, std::size_t{0})
        } -> std::convertible_to<bool>;
    };

// What a replica's routing of a net read, as its policy records it; nothing for a policy that routes no nets
// ahead.
template <class POLICY>
struct NODE_READS_OF {
    using type = std::vector<NODE_ID>;
};
template <class POLICY>
    requires NETS_AHEAD_POLICY<POLICY>
struct NODE_READS_OF<POLICY> {
    using type = typename POLICY::NODE_READS;
};

}  // namespace TARVON
