/*
 * Chooses the router instance at run time from the graph's dynamic type and compiles the three
 * instances it can choose from. After the one cast the search works on the concrete graph class,
 * and the policy state is moved into the branch that matched.
 */
#include "fitter/tarvon/fr/tarvon_fit_engines.h"

#include <utility>

#include "fitter/tarvon/h/tarvon_internal_error.h"

template class TARVON::GENERIC_ROUTER<TARVON::DYGR_GRAPH_WRAPPER, FIT_ROUTER::FR_NETLIST,
                                      FIT_ROUTER::FIT_ROUTER_POLICY>;
template class TARVON::GENERIC_ROUTER<TARVON::TARVON_FLAT_GRAPH, FIT_ROUTER::FR_NETLIST, FIT_ROUTER::FIT_ROUTER_POLICY>;
template class TARVON::GENERIC_ROUTER<TARVON::TARVON_UDM_GRAPH, FIT_ROUTER::FR_NETLIST, FIT_ROUTER::FIT_ROUTER_POLICY>;

namespace FIT_ROUTER {

FIT_ENGINE_STATE run_fit_engine(TARVON::DEVICE_GRAPH& graph, const TARVON::ALM_MASK_DB& alm_masks,
                                const FR_NETLIST& netlist, FR_POLICY_STATE policy_state,
                                TARVON::ROUTER_SERVICES& message_manager)
{
    const FIT_ROUTER_POLICY policy;
    if (auto* wrapper = dynamic_cast<TARVON::DYGR_GRAPH_WRAPPER*>(&graph)) {
        // The mask table has to be in the wrapper before route_all starts; the other two graph
        // kinds are routed without it.
        wrapper->set_alm_mask_db(alm_masks);
        return FIT_ENGINE<TARVON::DYGR_GRAPH_WRAPPER>(&message_manager)
            .route_all(*wrapper, netlist, policy, std::move(policy_state));
    }
    if (auto* flat = dynamic_cast<TARVON::TARVON_FLAT_GRAPH*>(&graph)) {
        return FIT_ENGINE<TARVON::TARVON_FLAT_GRAPH>(&message_manager)
            .route_all(*flat, netlist, policy, std::move(policy_state));
    }
    if (auto* udm = dynamic_cast<TARVON::TARVON_UDM_GRAPH*>(&graph)) {
        return FIT_ENGINE<TARVON::TARVON_UDM_GRAPH>(&message_manager)
            .route_all(*udm, netlist, policy, std::move(policy_state));
    }
    // Reached when all three casts gave null, so a further graph class needs a branch here as well
    // as an instantiation above.
    TARVON_INTERNAL_ERROR("RR graph is neither dygr_graph, tarvon_flat_graph nor tarvon_udm_graph");
}

}  // namespace FIT_ROUTER
