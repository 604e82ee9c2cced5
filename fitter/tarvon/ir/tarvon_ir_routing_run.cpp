/*
 * Forwards the batch unchanged to the incremental policy's routing run and returns the state that
 * run ends with; the policy state arrives by value and is moved onwards.
 */
#include "fitter/tarvon/ir/tarvon_ir_routing_run.h"

#include <utility>

#include "fitter/tarvon/ir/tarvon_ir_policy_run.h"

namespace TARVON {

IR_ENGINE_STATE route_connection_batch(ROUTER_SERVICES& message_manager, const DYGR_GRAPH_WRAPPER& graph,
                                       const TARVON_FLAT_GRAPH* flat_graph, const IR_NETLIST_WRAPPER& netlist,
                                       IR_POLICY_STATE policy_state)
{
    return route_with_incremental_policy(message_manager, graph, flat_graph, netlist, std::move(policy_state));
}

}  // namespace TARVON
