#pragma once

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "kcore/h/ktl_dense_hash_set.h"

class CDB_RE_ROUTING;

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class MESSAGE_MANAGER;
class RR_NODE_FILTER;

// What the autonomous rip-up of one batch tore up: the nodes freed from preserved routing trees. The
// batch's netlist skips freed nodes when it walks a net's existing routing.
class TEARUP_STATE {
public:
    TEARUP_STATE(const CDB_RE_ROUTING* previous_routing, MESSAGE_MANAGER* message_manager, DYGR_GRAPH_WRAPPER* graph,
                 RR_NODE_FILTER* node_filter);

    void add_freed_node(NODE_ID node) { m_freed_nodes.insert(node); }
    bool is_freed(NODE_ID node) const { return m_freed_nodes.contains(node); }
    const KTL::DENSE_HASH_SET<NODE_ID>& get_freed_nodes() const { return m_freed_nodes; }

private:
    const CDB_RE_ROUTING* m_previous_routing;
    MESSAGE_MANAGER* m_message_manager;
    DYGR_GRAPH_WRAPPER* m_graph;
    RR_NODE_FILTER* m_node_filter;
    KTL::DENSE_HASH_SET<NODE_ID> m_freed_nodes;
};

}  // namespace TARVON
