#pragma once

#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/ir/tarvon_ir_policy_state.h"

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class TARVON_FLAT_GRAPH;
class IR_NETLIST_WRAPPER;
class ROUTER_SERVICES;

using IR_ENGINE_STATE = ROUTER_AND_POLICY_STATE<IR_POLICY_STATE>;

// Routes every connection of the batch with the generic engine under the incremental policy and returns
// the engine's final state; the search expands over the flat graph when one is given.
IR_ENGINE_STATE route_connection_batch(ROUTER_SERVICES& message_manager, const DYGR_GRAPH_WRAPPER& graph,
                                       const TARVON_FLAT_GRAPH* flat_graph, const IR_NETLIST_WRAPPER& netlist,
                                       IR_POLICY_STATE policy_state);

}  // namespace TARVON
