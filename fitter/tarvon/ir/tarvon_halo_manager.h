#pragma once

#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "kcore/h/ktl_dense_hash.h"

class CDB_RE_ROUTING;
class DYGR_CROSSTALK_INFO;

namespace TARVON {

class CONGESTION_MANAGER;
class DYGR_GRAPH_WRAPPER;
class MESSAGE_MANAGER;
struct IR_OPTIONS;

// The routing nodes near hold-critical arcs (the crosstalk aggressors of the arcs' routed nodes), which
// the search prices extra. Each node starts with a strength; every routing iteration in which the node
// is used takes one unit off, and a node at 0 has left the halo. Lives for one routing call.
class HALO_MANAGER {
public:
    // The strengths are the run's tarvon_default_halo_strength and tarvon_strong_halo_strength.
    HALO_MANAGER(const DYGR_GRAPH_WRAPPER* graph, const CONGESTION_MANAGER* congestion_manager,
                 const CDB_RE_ROUTING* routing, MESSAGE_MANAGER* message_manager, const IR_OPTIONS& options);

    // Nothing unless the device's crosstalk data is loaded.
    void build_halo(const std::vector<NEAR_HOLD_CRITICAL_ARC>& arcs);
    bool is_in_halo(NODE_ID node) const;
    // Called after every routing iteration.
    void decay_used_nodes();

private:
    const CONGESTION_MANAGER* m_congestion_manager;
    const CDB_RE_ROUTING* m_routing;
    const DYGR_GRAPH_WRAPPER* m_graph;
    const DYGR_CROSSTALK_INFO* m_crosstalk_info;
    MESSAGE_MANAGER* m_message_manager;
    int m_default_strength;
    int m_strong_strength;
    KTL::DENSE_HASH<NODE_ID, std::int32_t> m_halo;
};

}  // namespace TARVON
