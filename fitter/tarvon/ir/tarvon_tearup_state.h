#pragma once

#include <memory>
#include <vector>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "kcore/h/ktl_dense_hash_set.h"

class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class MESSAGE_MANAGER;
class ROUTING_FOREST;
class RR_NODE_FILTER;

// What the autonomous rip-up of one batch tore up: the output terminals whose preserved routing trees
// the batch's routes took nodes of, and those trees' nodes, freed. Both only grow, so a tree is torn up at
// most once. The batch's netlist skips freed nodes when it walks a net's existing routing; the result
// shares the list of torn-up terminals.
class TEARUP_STATE {
public:
    using OTERM_LIST = std::vector<const CDB_ATOM_OTERM*>;

    TEARUP_STATE(const CDB_RE_ROUTING* previous_routing, MESSAGE_MANAGER* message_manager, DYGR_GRAPH_WRAPPER* graph,
                 RR_NODE_FILTER* node_filter);

    void add_freed_node(NODE_ID node) { m_freed_nodes.insert(node); }
    bool is_freed(NODE_ID node) const { return m_freed_nodes.contains(node); }
    const KTL::DENSE_HASH_SET<NODE_ID>& get_freed_nodes() const { return m_freed_nodes; }

    // The output terminals whose preserved (not hard-preserved) routing holds a real node of the forest and
    // that were not torn up before, in discovery order; each is recorded as torn up.
    OTERM_LIST find_new_oterms_to_tearup(const ROUTING_FOREST& forest);
    // Frees every routing node below the output terminal's element `element`, appends the elements of the
    // input terminals it reaches to `iterm_ids` and lists the terminal as torn up.
    void tearup_entire_route_tree(int element, std::vector<int>& iterm_ids);
    // Children first; the element itself unless it is the tree's root.
    void recursive_tearup(int element, std::vector<int>& iterm_ids);
    // Shared with the batch's result and its callers.
    const std::shared_ptr<OTERM_LIST>& get_torn_up_oterms() const { return m_torn_up_oterms; }

private:
    const CDB_RE_ROUTING* m_previous_routing;
    MESSAGE_MANAGER* m_message_manager;
    DYGR_GRAPH_WRAPPER* m_graph;
    RR_NODE_FILTER* m_node_filter;
    KTL::DENSE_HASH_SET<NODE_ID> m_freed_nodes;
    std::shared_ptr<OTERM_LIST> m_torn_up_oterms = std::make_shared<OTERM_LIST>();
    KTL::DENSE_HASH_SET<const CDB_ATOM_OTERM*> m_torn_up_oterm_set;
};

}  // namespace TARVON
