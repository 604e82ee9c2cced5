#pragma once

#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"

class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class IR_NETLIST_WRAPPER;
class MESSAGE_MANAGER;
class MESSAGE_STREAM;
class RR_NODE_FILTER;
class RR_WIRE_MAP;

// The routing a run produced, one tree per net (the kept routing and the new routes alike), and the
// way it is written into the host's routing records: per routed sink the chain of missing routing
// elements is built from the sink backwards and hung under the routing the net already has.
class ROUTING_DIFF {
public:
    // Takes over the engine's final forest. The message manager is not owned.
    ROUTING_DIFF(ROUTING_FOREST&& forest, MESSAGE_MANAGER* message_manager);
    ROUTING_DIFF(const ROUTING_DIFF&) = delete;
    ROUTING_DIFF& operator=(const ROUTING_DIFF&) = delete;

    // Erases the old routing of every torn-up output terminal (their nodes leave `node_filter` and their
    // demand `wire_map`), then writes every net's new routing into `routing` through one modifier and
    // books every committed node as used by its net's source element in `node_filter`, and a node not used
    // before as demand in `wire_map`. Always true; an inconsistency between the forest, the netlist and the
    // records is an internal error.
    bool commit(CDB_RE_ROUTING& routing, const IR_NETLIST_WRAPPER& netlist, RR_NODE_FILTER& node_filter,
                const DYGR_GRAPH_WRAPPER& graph, RR_WIRE_MAP& wire_map,
                const std::vector<const CDB_ATOM_OTERM*>& torn_up_oterms = {}) const;

    // One line per node below the net's root, drawn as a tree.
    void print_net_tree(MESSAGE_STREAM& stream, const DYGR_GRAPH_WRAPPER& graph, NET_ID net) const;

    const ROUTING_FOREST& forest() const { return m_forest; }

private:
    ROUTING_FOREST m_forest;
    MESSAGE_MANAGER* m_message_manager;
};

}  // namespace TARVON
