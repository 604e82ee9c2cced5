#pragma once

#include "fitter/tarvon/ir/tarvon_ir_policy_state.h"
#include "fitter/tarvon/ir/tarvon_ir_routing_run.h"

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class TARVON_FLAT_GRAPH;
class IR_NETLIST_WRAPPER;
class ROUTER_SERVICES;

// Runs the generic engine with the incremental policy over every connection of `netlist`. The strategy
// settings and pruning tables of the run live for this call; the returned policy state no longer refers
// to them. With a flat graph, whose node ids are the wrapper's, the search expands over it instead of the
// wrapper; every other node query still goes to the wrapper.
IR_ENGINE_STATE route_with_incremental_policy(ROUTER_SERVICES& message_manager, const DYGR_GRAPH_WRAPPER& graph,
                                              const TARVON_FLAT_GRAPH* flat_graph, const IR_NETLIST_WRAPPER& netlist,
                                              IR_POLICY_STATE policy_state);

}  // namespace TARVON
