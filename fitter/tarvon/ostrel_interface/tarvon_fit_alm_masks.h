#pragma once
// What the fit router's mask computation of both graph owners shares: the routed input set from the
// connections' sinks, the sink ALMs of the connections' virtual ends, and the port map's LAB index of a
// constant input.

#include <cstdint>
#include <functional>
#include <vector>

#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "kcore/h/ktl_dense_hash_set.h"

namespace TARVON {

// The host input terminals of the connections' sinks.
ROUTED_INPUTS fit_routed_inputs(const std::vector<FIT_ROUTER::CONN_INFO>& connections);

// ALM keys in first-seen order, each once.
class FIT_ALM_KEYS {
public:
    void add(ALM_VIRTUAL_ID alm_virtual_id);
    const std::vector<ALM_VIRTUAL_ID>& keys() const { return m_keys; }

private:
    KTL::DENSE_HASH_SET<ALM_VIRTUAL_ID> m_seen;
    std::vector<ALM_VIRTUAL_ID> m_keys;
};

// The LAB index of the node a constant input's terminal has in `terminal_nodes`, -1 without one.
ALM_VIRTUAL_GRAPH::PORTMAP_LAB_INDEX fit_portmap_lab_index(const FIT_ROUTER::CONSTANT_SIGNAL_ITERMS& terminal_nodes,
                                                           std::function<int(NODE_ID)> lab_index_of_node);

}  // namespace TARVON
