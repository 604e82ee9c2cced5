#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "host/timing/h/tdb_re_hop_delays.h"
#include "host/timing/h/tdb_re_hop_manager.h"
#include "kcore/h/ktl_dense_hash.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class PTI_LOCAL_ROUTING_ANNOTATOR;

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
struct HEAP_ELEM;
struct ROUTER_STATE;

// The accurate delay from a net's source to a point of a search path, with the whole routing tree of the net
// taken into account: the net's tree is mirrored as host timing hops, a search path is grafted onto it, the
// host's local routing annotator prices every hop, and the delay accumulated at the path's end is read back;
// the graft is then removed again. Queries change the hop tree, so they are serialised.
class TREE_DELAY_MANAGER {
public:
    explicit TREE_DELAY_MANAGER(DYGR_GRAPH_WRAPPER* graph);
    ~TREE_DELAY_MANAGER();
    TREE_DELAY_MANAGER(const TREE_DELAY_MANAGER&) = delete;
    TREE_DELAY_MANAGER& operator=(const TREE_DELAY_MANAGER&) = delete;

    // Mirrors the net's current routing (the state's routing forest) under a root hop at the source terminal.
    void build_tree(const ROUTER_STATE& state, NET_ID net, const CDB_ATOM_OTERM* source, const CDB_ATOM_ITERM* sink);
    // The delay accumulated from the source to the element's node; the element's parent chain must reach a
    // node of the tree. At the state's sink node the sink terminal's leaf hop is included.
    MINMAX_DELAY get_tree_delay(const HEAP_ELEM* elem, const ROUTER_STATE& state);

    const TDB_RE_HOP_MANAGER& get_hops() const { return m_hops; }
    // The hop of a node of the mirrored tree, or -1.
    int get_hop_of(NODE_ID node) const;

private:
    DYGR_GRAPH_WRAPPER* m_graph;
    std::unique_ptr<PTI_LOCAL_ROUTING_ANNOTATOR> m_annotator;
    KTL::DENSE_HASH<NODE_ID, std::int32_t> m_hop_map;
    TDB_RE_HOP_MANAGER m_hops;
    TDB_RE_HOP_DELAYS m_hop_delays;
    const CDB_ATOM_ITERM* m_leaf_iterm = nullptr;
    std::int32_t m_root_hop = -1;
    std::mutex m_mutex;
};

}  // namespace TARVON
