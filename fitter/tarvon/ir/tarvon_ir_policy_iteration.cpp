// The incremental policy around iterations and nets: negotiated congestion through the run's congestion
// manager, and which nets are rerouted.

#include "fitter/tarvon/common/tarvon_congestion_analyser.h"
#include "fitter/tarvon/common/tarvon_rr_wire_map.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_halo_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_ir_shared_entry.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

std::int64_t INCREMENTAL_ROUTER_DYGR_POLICY::get_max_iterations(const IR_POLICY_STATE& ps) const
{
    return ps.m_max_num_iterations;
}

IR_POLICY_STATE INCREMENTAL_ROUTER_DYGR_POLICY::update_before_iteration(ROUTER_STATE& rs, IR_POLICY_STATE ps) const
{
    ps.m_message_manager->context().set_iteration(rs.iteration);
    return ps;
}

IR_POLICY_STATE INCREMENTAL_ROUTER_DYGR_POLICY::update_after_iteration(ROUTER_STATE& rs, IR_POLICY_STATE ps) const
{
    ROUTER_SERVICES& mm = *ps.m_message_manager;
    if (rs.iteration >= ps.m_options.log_congestion_after_iter) mm.enable_message(TARVON_CONGESTION);
    if (mm.is_enabled(TARVON_CONGESTION)) {
        CONGESTION_ANALYSER(rs.iteration, &rs.routing_forest, &mm, ps.m_congestion_manager, ps.m_rr_graph,
                            ps.m_rr_node_filter)
            .analyse();
    }
    ps.m_congestion_manager->update_costs(rs.iteration);
    if (ps.m_halo_manager != nullptr) ps.m_halo_manager->decay_used_nodes();
    // The long-wire runs the lookahead steers by follow the routing of the iteration just finished.
    if (ps.m_wire_map) {
        ps.m_wire_map->update_wire_map(rs.routing_forest);
        ps.m_wire_map->reset_wire_runs();
        ps.m_wire_map->collect_wire_runs();
    }
    process_autonomous_ripup(rs, ps);
    if (ps.m_congestion_manager->has_overuse()) stop_if_congestion_cannot_resolve(rs, ps);
    return ps;
}

// Two nets whose sinks can only be entered through the same node overuse it in every iteration: the run ends
// as one that ran out of iterations, without the iterations that cannot change that. Only while a connection
// left without a route ends the run: otherwise dropping one of the two routes would take the overuse away.
void INCREMENTAL_ROUTER_DYGR_POLICY::stop_if_congestion_cannot_resolve(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    if (!rs.exit_on_no_route) return;
    const std::optional<SHARED_ENTRY> shared = find_shared_entry(*ps.m_rr_graph, *ps.m_netlist);
    if (!shared) return;
    ps.m_message_manager->get_stream(TARVON_ITERATION)
        << "Congestion cannot be resolved: nets " << shared->first_net << " and " << shared->second_net
        << " can only enter their sinks through node " << shared->node << "\n";
    rs.stop_routing = true;
    rs.out_of_iterations = true;
}

void INCREMENTAL_ROUTER_DYGR_POLICY::update_before_net(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    const NET_ID net = rs.net_id;
    CONGESTION_MANAGER& congestion = *ps.m_congestion_manager;
    ps.m_message_manager->context().set_net(rs.net_id);
    const bool ripped = ps.m_ripped_up_nets.contains(rs.net_id);
    if (rs.iteration != 0 && (ripped || congestion.is_net_overused(net, rs.routing_forest))) {
        congestion.mark_net_for_reroute(net);
        congestion.remove_net_routing(net, rs.routing_forest);
    }
    const bool reroute = rs.iteration <= 0 || congestion.is_marked_for_reroute(net);
    if (reroute) {
        ps.m_message_manager->get_stream(TARVON_PRINT_ROUTE, rs.iteration, rs.net_id, 0)
            << "About to route net " << rs.net_id << "\n";
    }
    ps.m_net_needs_reroute = reroute;
    // A net routed again whole leaves its kelos of the former iteration with the routing it lost. A net only
    // partly ripped up keeps the kelos of the branches it keeps: those come back as starting points, and
    // release_kelos_off_route lets go of the ones on the removed branches.
    if (ps.m_kelo_manager != nullptr && rs.ripup_entire_net)
        ps.m_kelo_manager->clear_speculative_kelos(net, rs.iteration != 0 && reroute, ps.m_netlist->get_oterm(net));
}

void INCREMENTAL_ROUTER_DYGR_POLICY::update_after_net(ROUTER_STATE& rs, IR_POLICY_STATE& ps) const
{
    ps.m_congestion_manager->add_net_routing(rs.iteration, rs.net_id, rs.routing_forest);
    ps.m_recorded_heap_elems = FAST_PRUNING_TABLE();
    ps.m_fast_prune_region = FAST_PRUNE_REGION();
    ps.m_net_kelo_flag = false;
}

void INCREMENTAL_ROUTER_DYGR_POLICY::release_kelos_off_route(NET_ID net, const std::list<NODE_ID>& removed,
                                                             IR_POLICY_STATE& ps, ROUTER_STATE& rs) const
{
    // A net ripped up whole keeps its kelos until it is routed again (update_before_net clears them then).
    if (rs.ripup_entire_net || ps.m_kelo_manager == nullptr) return;
    KTL::DENSE_HASH_SET<NODE_ID> nodes;
    for (const NODE_ID node : removed) nodes.insert(node);
    ps.m_kelo_manager->release_kelos_off_route(nodes, net, ps.m_netlist->get_oterm(net));
}

}  // namespace TARVON
