/*
 * Prices a search path by extending a hop copy of the net's routing tree, running the host
 * annotator over it and cutting the extension off again. build_tree fills the hop tree, the
 * node-to-hop map and the delays, and get_tree_delay starts from those three, so build_tree has to
 * come first for each net. Both hold the mutex throughout because they change the same hop tree.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_tree_delay_manager.h"

#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/timing/h/pti_local_routing_annotator.h"
#include "host/timing/h/tdb_timing_model.h"

namespace TARVON {

TREE_DELAY_MANAGER::TREE_DELAY_MANAGER(DYGR_GRAPH_WRAPPER* graph)
    : m_graph(graph), m_annotator(std::make_unique<PTI_LOCAL_ROUTING_ANNOTATOR>(
                          nullptr, TDB_TIMING_MODEL::create_default_timing_model(nullptr, 0, false), nullptr))
{
}

TREE_DELAY_MANAGER::~TREE_DELAY_MANAGER() = default;

// The map holds the nodes build_tree entered and no grafted ones, so -1 tells get_tree_delay to
// keep climbing.
int TREE_DELAY_MANAGER::get_hop_of(NODE_ID node) const
{
    const auto it = m_hop_map.find(node);
    return it == m_hop_map.end() ? -1 : it->second;
}

void TREE_DELAY_MANAGER::build_tree(const ROUTER_STATE& state, NET_ID net, const CDB_ATOM_OTERM* source,
                                    const CDB_ATOM_ITERM* sink)
{
    const std::lock_guard lock(m_mutex);
    m_hops.clear();
    m_hop_map.clear();
    m_hop_delays.clear();
    if (sink == nullptr) TARVON_INTERNAL_ERROR("leaf_iterm != nullptr");
    m_leaf_iterm = sink;
    m_root_hop = m_hops.create_re_hop(source->get_my_node()->get_location_index(), TDB_RE_HOP_NON_UNATE, -1);
    m_hops.set_oterm_for_re_hop(source, m_root_hop);
    const ROUTING_FOREST& forest = state.routing_forest;
    if (forest.has_net_root(net)) {
        // Parents by tree position: a parent node id of 0 may be graph node 0 rather than the net's root.
        const auto net_root = forest.net_roots().find(net)->second.root;
        // A parent's hop is looked up in the map, so the walk must yield parents before their
        // children; a parent not yet entered would give -1, the parent the root hop itself has.
        for (auto it = forest.net_nodes_begin(net); !(it == forest.net_nodes_end(net)); ++it) {
            const auto parent = forest.tree()[it.forest_id()].parent;
            const int parent_hop = parent == net_root ? m_root_hop : get_hop_of(forest.tree()[parent].payload);
            m_hop_map[*it] = m_hops.create_re_hop(m_graph->node_id_to_gid(*it).value, TDB_RE_HOP_POS_UNATE, parent_hop);
        }
    }
    m_annotator->compute_local_routing_delays(m_hops, m_hop_delays, true, false);
}

MINMAX_DELAY TREE_DELAY_MANAGER::get_tree_delay(const HEAP_ELEM* elem, const ROUTER_STATE& state)
{
    if (elem == nullptr) TARVON_INTERNAL_ERROR("target_node");
    const std::lock_guard lock(m_mutex);
    // The path's nodes below the tree, nearest the element first.
    std::vector<NODE_ID> grafted;
    const HEAP_ELEM* at = elem;
    int hop = get_hop_of(at->node_id);
    // With path C, B, A from the element up and only A in the tree, at hop 7, this collects C and
    // B and stops at 7; the reversed loop then hangs B under 7 and C under B.
    while (hop == -1) {
        grafted.push_back(at->node_id);
        at = at->parent;
        if (at == nullptr) TARVON_INTERNAL_ERROR("next_node");
        hop = get_hop_of(at->node_id);
    }
    int graft_point = -1;
    for (auto it = grafted.rbegin(); it != grafted.rend(); ++it) {
        hop = m_hops.create_re_hop(m_graph->node_id_to_gid(*it).value, TDB_RE_HOP_POS_UNATE, hop);
        // The first hop made is the topmost, so deleting its subtree later takes the whole graft
        // with it, the leaf included.
        if (graft_point == -1) graft_point = hop;
    }
    if (hop == -1) TARVON_INTERNAL_ERROR("leaf_id != KGL::INVALID_ID");
    int leaf = -1;
    if (elem->node_id == state.sink_node) {
        leaf = m_hops.create_re_hop(m_leaf_iterm->get_my_node()->get_location_index(), TDB_RE_HOP_NON_UNATE, hop);
        m_hops.set_re_hop_for_iterm(m_leaf_iterm, leaf);
        hop = leaf;
    }
    // A node already in the tree adds no hop unless it is the sink, so the delays from build_tree
    // still hold.
    if (leaf != -1 || graft_point != -1) m_annotator->compute_local_routing_delays(m_hops, m_hop_delays, true, false);
    const MINMAX_DELAY delay = hop_to_minmax_delay(m_hop_delays.get_partial_sum(m_hops, hop));

    // Back to the tree build_tree made.
    const int added = graft_point != -1 ? graft_point : leaf;
    if (added != -1) {
        // The delays go first, while m_hops still has the subtree passed to this call.
        m_hop_delays.delete_re_subtree(m_hops, added);
        m_hops.delete_re_subtree(added, nullptr, false);
    }
    return delay;
}

}  // namespace TARVON
