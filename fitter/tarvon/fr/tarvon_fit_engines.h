#pragma once

#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/fr/tarvon_fr_policy.h"
#include "fitter/tarvon/fr/tarvon_udm_graph.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace FIT_ROUTER {

// The fit router's engine: one instance per graph kind, so that each search expands nodes through its own
// graph's fanout query without a virtual call. The instances are compiled once, in tarvon_fit_engines.cpp.
template <class GRAPH>
using FIT_ENGINE = TARVON::GENERIC_ROUTER<GRAPH, FR_NETLIST, FIT_ROUTER_POLICY>;
using FIT_ENGINE_STATE = TARVON::ROUTER_AND_POLICY_STATE<FR_POLICY_STATE>;

// Runs the instance that matches the graph's dynamic type (host-graph wrapper, flat graph, device-model graph,
// tried in that order) and returns its final state. A host-graph wrapper first receives `alm_masks` as its ALM
// graph's mask table. Any other graph is an internal error.
FIT_ENGINE_STATE run_fit_engine(TARVON::DEVICE_GRAPH& graph, const TARVON::ALM_MASK_DB& alm_masks,
                                const FR_NETLIST& netlist, FR_POLICY_STATE policy_state,
                                TARVON::ROUTER_SERVICES& message_manager);

}  // namespace FIT_ROUTER

extern template class TARVON::GENERIC_ROUTER<TARVON::DYGR_GRAPH_WRAPPER, FIT_ROUTER::FR_NETLIST,
                                             FIT_ROUTER::FIT_ROUTER_POLICY>;
extern template class TARVON::GENERIC_ROUTER<TARVON::TARVON_FLAT_GRAPH, FIT_ROUTER::FR_NETLIST,
                                             FIT_ROUTER::FIT_ROUTER_POLICY>;
extern template class TARVON::GENERIC_ROUTER<TARVON::TARVON_UDM_GRAPH, FIT_ROUTER::FR_NETLIST,
                                             FIT_ROUTER::FIT_ROUTER_POLICY>;
