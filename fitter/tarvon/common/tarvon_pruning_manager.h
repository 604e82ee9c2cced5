#pragma once

#include "fitter/tarvon/common/tarvon_fast_pruning_table.h"
#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

struct HEAP_ELEM;
class LOOKAHEAD_MANAGER;
class ROUTER_SERVICES;

// What forward pruning remembers of a starting point.
struct HEAP_PRUNING_ENTRY {
    // Smallest cost of a lookahead node on the tree path from the root down to this node; undefined until one.
    COST best_cost_upstream = COST::UNDEF;
    bool is_pruned = true;    // fresh, or pruned
    bool is_on_heap = false;  // passed, and may serve as a reference for its children
};

// Decides which nodes of a net's routing tree the fit router keeps as starting points: forward pruning drops
// a node whose cost rose more than a fixed factor above the best found further up the tree; fast pruning
// keeps only the tree near the sink (through the fast pruning table). Used from the thread that prepares a
// search, which visits starting points parent before child and skips the subtree of a pruned node.
class PRUNING_MANAGER {
public:
    // Reads `tarvon_forward_pruning_threshold` (float, default 2.0).
    explicit PRUNING_MANAGER(ROUTER_SERVICES* messages);

    void set_forward_pruning(bool on) { m_forward_pruning = on; }
    void set_fast_pruning(bool on) { m_fast_pruning = on; }
    bool is_fast_pruning() const { return m_fast_pruning; }
    bool is_forward_pruning_active() const { return m_forward_pruning && !m_fast_pruning; }

    // Records the element's node and tells whether it is pruned; the element's cost must be computed.
    bool is_forward_pruned(const HEAP_ELEM* elem, const LOOKAHEAD_MANAGER* lookahead);

    void set_fast_pruning_region(const ROUTER_STATE& state, const DEVICE_GRAPH& graph, FAST_PRUNING_CELL target,
                                 FAST_PRUNING_TABLE& table, FAST_PRUNE_REGION& region);
    void update_fast_pruning_table(const ROUTER_STATE& state, const DEVICE_GRAPH& graph,
                                   FAST_PRUNING_TABLE& table) const;

    float get_forward_pruning_threshold() const { return m_forward_pruning_threshold; }

    // One entry per starting point the forward test examined. The fit policy empties it after every search
    // and clears `is_on_heap` of an element it drops for the wrong subgraph.
    KTL::DENSE_HASH<NODE_ID, HEAP_PRUNING_ENTRY> m_heap_pruning_table;

private:
    float m_forward_pruning_threshold;
    bool m_forward_pruning = false;
    bool m_fast_pruning = false;
};

// True when `cost` rose strictly more than `threshold` times above `best_upstream` (scaled in double).
inline bool rose_too_far(COST cost, COST best_upstream, float threshold)
{
    return best_upstream * static_cast<double>(threshold) < cost;
}

}  // namespace TARVON
