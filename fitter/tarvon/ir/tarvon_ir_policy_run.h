#pragma once

#include "fitter/tarvon/ir/tarvon_ir_policy_state.h"
#include "fitter/tarvon/ir/tarvon_ir_routing_run.h"

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class IR_NETLIST_WRAPPER;
class MESSAGE_MANAGER;

// Runs the generic engine with the incremental policy over every connection of `netlist`. The strategy
// settings and pruning tables of the run live for this call; the returned policy state no longer refers
// to them.
IR_ENGINE_STATE route_with_incremental_policy(MESSAGE_MANAGER& message_manager, const DYGR_GRAPH_WRAPPER& graph,
                                              const IR_NETLIST_WRAPPER& netlist, IR_POLICY_STATE policy_state);

}  // namespace TARVON
