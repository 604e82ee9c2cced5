#pragma once

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_router_state.h"

namespace TEST_SUPPORT {

// The search pruning of the test policies: a node is expanded again only when it is reached cheaper than
// before. The policy state keeps `best_cost`, a map from node to the lowest cost seen, which the policy clears
// around each search.
template <class POLICY_STATE>
struct BEST_COST_PRUNING {
    void record_heap_elem_on_node(TARVON::HEAP_ELEM*, TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE&,
                                  POLICY_STATE& ps) const
    {
        const auto [it, inserted] = ps.best_cost.emplace(he->node_id, he->cost);
        if (!inserted && he->cost < it->second) it->second = he->cost;
    }
    bool prune_before_cost(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE&, POLICY_STATE& ps) const
    {
        const auto it = ps.best_cost.find(he->node_id);
        return it != ps.best_cost.end() && it->second < he->cost;
    }
    bool prune_after_cost(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE&, POLICY_STATE& ps) const
    {
        const auto it = ps.best_cost.find(he->node_id);
        return it != ps.best_cost.end() && !(he->cost < it->second);
    }
};

}  // namespace TEST_SUPPORT
