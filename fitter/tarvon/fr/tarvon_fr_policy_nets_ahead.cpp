// The fit policy's replicas for routing the nets of an iteration several at a time: each replica negotiates
// congestion on its own copy and leaves every write to a shared object for its net's turn.

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/fr/tarvon_fr_policy.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_nets_ahead_policy.h"
#include "fitter/tarvon/ostrel_interface/tarvon_xtalk_delay_manager.h"

namespace FIT_ROUTER {

namespace {

const FR_REPLICA_PARTS& replica_parts(const FR_POLICY_STATE& replica)
{
    if (replica.m_replica == nullptr) TARVON_INTERNAL_ERROR("replica.m_replica");
    return *replica.m_replica;
}

}  // namespace

bool FIT_ROUTER_POLICY::may_route_nets_ahead(const FR_POLICY_STATE& ps) const
{
    const TARVON::XTALK_DELAY_MANAGER* xtalk = ps.m_graph->get_xtalk_delay_manager();
    return xtalk == nullptr || !xtalk->reads_congestion();
}

bool FIT_ROUTER_POLICY::expects_reroute(const TARVON::ROUTER_STATE& rs, TARVON::NET_ID net,
                                        const FR_POLICY_STATE& ps) const
{
    TARVON::CONGESTION_MANAGER& congestion = *ps.m_congestion_manager;
    return rs.iteration == 0 || congestion.is_marked_for_reroute(net) ||
           congestion.is_net_overused_recalled(net, rs.routing_forest);
}

FR_POLICY_STATE FIT_ROUTER_POLICY::make_replica(const FR_POLICY_STATE& ps) const
{
    auto parts = std::make_unique<FR_REPLICA_PARTS>();
    parts->congestion_manager = ps.m_congestion_manager->make_replica();
    parts->congestion_manager->log_reads_into(&parts->read_nodes);
    parts->strategy = std::make_unique<FR_ROUTING_STRATEGY>(*ps.m_strategy);
    FR_POLICY_STATE replica(ps.m_graph, ps.m_routing, ps.m_node_filter, ps.m_netlist, ps.m_budget_manager,
                            parts->congestion_manager.get(), ps.m_message_manager, ps.m_constant_signal_iterms,
                            parts->strategy.get());
    replica.m_options = ps.m_options;
    replica.m_rcv_params = ps.m_rcv_params;
    replica.m_rebate_manager.share_fanin_lists(ps.m_rebate_manager);
    replica.m_route_hashes.start_iteration();
    replica.m_replica = std::move(parts);
    return replica;
}

void FIT_ROUTER_POLICY::begin_replica_iteration(const FR_POLICY_STATE& ps, FR_POLICY_STATE& replica) const
{
    FR_REPLICA_PARTS& parts = *replica.m_replica;
    parts.congestion_manager->sync_replica_costs();
    *parts.strategy = *ps.m_strategy;
    parts.main_route_hashes = &ps.m_route_hashes;
    replica.m_route_hashes.forget_current_iteration();
}

// The replica's congestion manager reads the main manager's state of every node it has not written itself, so
// dropping what it wrote syncs every node, `nodes` among them.
void FIT_ROUTER_POLICY::sync_replica(const FR_POLICY_STATE& /*ps*/, FR_POLICY_STATE& replica,
                                     const std::vector<TARVON::NODE_ID>& /*nodes*/) const
{
    FR_REPLICA_PARTS& parts = *replica.m_replica;
    parts.congestion_manager->sync_replica();
    parts.deferred = FR_DEFERRED_WRITES();
    parts.nets_given_up.clear();
}

// Every sink's cone is explored before iteration 0 (`update_before_iteration`); a replica that still meets a
// sink without one gives its net up (`may_take_net_ahead`) rather than explore on a shared explorer.
void FIT_ROUTER_POLICY::prepare_connection_ahead(TARVON::ROUTER_STATE& /*rs*/, FR_POLICY_STATE& /*ps*/) const {}

void FIT_ROUTER_POLICY::clear_read_nodes(FR_POLICY_STATE& replica) const
{
    replica.m_replica->congestion_manager->restart_read_log();
}

// Swapped rather than copied: a read set runs to tens of thousands of reads, and the record that takes it was
// emptied with its storage kept, which the replica's next reads reuse.
void FIT_ROUTER_POLICY::take_read_nodes(FR_POLICY_STATE& replica, NODE_READS& reads) const
{
    if (replica.m_replica == nullptr) TARVON_INTERNAL_ERROR("replica.m_replica");
    reads.swap(replica.m_replica->read_nodes);
}

bool FIT_ROUTER_POLICY::reads_hold(const FR_POLICY_STATE& ps, const NODE_READS& reads) const
{
    return ps.m_congestion_manager->reads_hold(reads);
}

void FIT_ROUTER_POLICY::mark_changes(FR_POLICY_STATE& ps) const { ps.m_congestion_manager->mark_writes_from_now(); }

std::size_t FIT_ROUTER_POLICY::put_unheld_reads_first(const FR_POLICY_STATE& ps, NODE_READS& reads) const
{
    return ps.m_congestion_manager->put_unheld_reads_first(reads);
}

bool FIT_ROUTER_POLICY::reads_hold(const FR_POLICY_STATE& ps, const NODE_READS& reads, std::size_t num_unheld) const
{
    return ps.m_congestion_manager->reads_hold(reads, num_unheld);
}

// The net's tree was not overused at the marks and stays as it is until its turn: only another net joining one of
// its nodes can make it overused, and a net is marked for reroute only in its own turn.
bool FIT_ROUTER_POLICY::passes_idle_turn(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    const TARVON::CONGESTION_MANAGER& congestion = *ps.m_congestion_manager;
    const TARVON::NET_ID net = rs.net_id;
    if (rs.iteration == 0 || congestion.net_joined_since_mark(net) || congestion.is_marked_for_reroute(net))
        return false;
    ps.m_message_manager->context().set_net(net);
    ps.m_reroute_net = false;
    update_after_net(rs, ps);
    return true;
}

bool FIT_ROUTER_POLICY::may_take_net_ahead(const FR_POLICY_STATE& replica, TARVON::NET_ID net) const
{
    const std::vector<TARVON::NET_ID>& given_up = replica_parts(replica).nets_given_up;
    return std::find(given_up.begin(), given_up.end(), net) == given_up.end();
}

void FIT_ROUTER_POLICY::take_net_ahead(FR_POLICY_STATE& ps, const FR_POLICY_STATE& replica, TARVON::NET_ID net) const
{
    const FR_DEFERRED_WRITES& deferred = replica_parts(replica).deferred;
    // The budgets and the route hashes are apart: each list's writes stay in their order.
    deferred.visit_net_writes(net, [&](std::span<const FR_DEFERRED_WRITES::ROUTE_DELAYS> delays,
                                       std::span<const FR_DEFERRED_WRITES::ROUTE_HASH> hashes) {
        for (const FR_DEFERRED_WRITES::ROUTE_DELAYS& write : delays) {
            ps.m_budget_manager->set_route_delays(write.net, write.sink_index, {&write.delay, 1}, write.source_part,
                                                  write.sink_part);
        }
        for (const FR_DEFERRED_WRITES::ROUTE_HASH& write : hashes)
            ps.m_route_hashes.record(write.connection, write.hash);
    });
}

// The turn's update_before_net and update_after_net on the replica's congestion, with the trees given by their
// nodes instead of the replica's forest.
void FIT_ROUTER_POLICY::replay_net_ahead(TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& replica,
                                         const std::vector<TARVON::NODE_ID>& old_nodes,
                                         const std::vector<TARVON::NODE_ID>* new_nodes) const
{
    TARVON::CONGESTION_MANAGER& congestion = *replica.m_congestion_manager;
    const TARVON::NET_ID net = rs.net_id;
    if (rs.iteration > 0 && congestion.is_net_overused(net, old_nodes)) {
        congestion.mark_net_for_reroute(net);
        congestion.remove_net_routing(net, old_nodes);
    }
    congestion.add_net_routing(rs.iteration, net, new_nodes != nullptr ? *new_nodes : old_nodes);
}

}  // namespace FIT_ROUTER

static_assert(TARVON::NETS_AHEAD_POLICY<FIT_ROUTER::FIT_ROUTER_POLICY>);
