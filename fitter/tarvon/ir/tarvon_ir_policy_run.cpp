/*
 * Routes a netlist by running the generic engine with the incremental policy, over the flat graph
 * if one is given and over the wrapper otherwise. The policy state is moved into the engine and
 * comes back inside the result, borrowing a pruning manager that lives only for the call.
 */
#include "fitter/tarvon/ir/tarvon_ir_policy_run.h"

#include <utility>

#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_ir_pruning_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

template <class GRAPH>
using INCREMENTAL_ENGINE = GENERIC_ROUTER<GRAPH, IR_NETLIST_WRAPPER, INCREMENTAL_ROUTER_DYGR_POLICY>;

IR_ENGINE_STATE route_with_incremental_policy(ROUTER_SERVICES& message_manager, const DYGR_GRAPH_WRAPPER& graph,
                                              const TARVON_FLAT_GRAPH* flat_graph, const IR_NETLIST_WRAPPER& netlist,
                                              IR_POLICY_STATE policy_state)
{
    // Every search prices its nodes with these two.
    TARVON_ASSERT(policy_state.m_delay_manager != nullptr);
    TARVON_ASSERT(policy_state.m_lookahead_manager != nullptr);
    TARVON_ASSERT(policy_state.m_strategy_config != nullptr);
    IR_PRUNING_MANAGER pruning_manager(&message_manager, policy_state.m_options, policy_state.m_lookahead_manager,
                                       &graph);
    // Set before the state is moved into the engine, replacing whatever pointer the caller passed.
    policy_state.m_pruning_manager = &pruning_manager;

    const INCREMENTAL_ROUTER_DYGR_POLICY policy;
    // Only one branch is evaluated, so the state is moved from once.
    IR_ENGINE_STATE state = flat_graph != nullptr
                                ? INCREMENTAL_ENGINE<TARVON_FLAT_GRAPH>(&message_manager)
                                      .route_all(*flat_graph, netlist, policy, std::move(policy_state))
                                : INCREMENTAL_ENGINE<DYGR_GRAPH_WRAPPER>(&message_manager)
                                      .route_all(graph, netlist, policy, std::move(policy_state));
    // The manager is a local of this function; the returned state would otherwise hold a dangling
    // pointer.
    state.policy_state.m_pruning_manager = nullptr;
    return state;
}

}  // namespace TARVON
