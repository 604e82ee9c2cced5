#pragma once

#include <cstdint>

#include <tbb/concurrent_hash_map.h>

#include "fitter/tarvon/common/tarvon_fast_pruning_table.h"
#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

class DEVICE_GRAPH;
struct HEAP_ELEM;
class LOOKAHEAD_MANAGER;
class MESSAGE_MANAGER;
struct IR_OPTIONS;
struct ROUTER_STATE;

// Decides which nodes of a net's routing tree the incremental router keeps as starting points of a search:
// forward pruning drops a node whose cost rose more than a fixed factor above the best cost upstream; fast
// pruning keeps only the tree near the sink. Built for one routing run; the policy switches the two for every
// strategy. Entries are read and written through the map's per-entry accessors, so recording is safe from
// several threads; the switches and the fast-pruning structures belong to the thread that prepares searches.
class IR_PRUNING_MANAGER {
public:
    // The switches start as the run's tarvon_forward_pruning and tarvon_fast_pruning; the threshold is its
    // tarvon_forward_pruning_threshold. Nothing is owned.
    IR_PRUNING_MANAGER(MESSAGE_MANAGER* messages, const IR_OPTIONS& options, const LOOKAHEAD_MANAGER* lookahead,
                       const DEVICE_GRAPH* graph);

    bool is_forward_pruning_enabled() const { return m_forward_pruning; }
    bool is_fast_pruning_enabled() const { return m_fast_pruning; }
    void set_forward_pruning(bool on) { m_forward_pruning = on; }
    void set_fast_pruning(bool on) { m_fast_pruning = on; }

    // Inserts or updates the element's node: the smallest cost of a lookahead node from the root down to it.
    void record_node(const HEAP_ELEM* elem);
    // Records the element and tells whether it is pruned; the element's cost must be computed. Writes its
    // reasoning on message PRUNING in the state's connection context.
    bool is_forward_pruned(const HEAP_ELEM* elem, const ROUTER_STATE& state);

    void set_fast_pruning_region(const ROUTER_STATE& state, FAST_PRUNING_CELL target, FAST_PRUNING_TABLE& table,
                                 FAST_PRUNE_REGION& region);
    void update_fast_pruning_table(const ROUTER_STATE& state, FAST_PRUNING_TABLE& table) const;

    // The recorded best cost upstream of a node; undefined when absent or not yet defined.
    COST get_best_cost_upstream(NODE_ID node) const;

private:
    using PRUNING_TABLE = tbb::concurrent_hash_map<NODE_ID, COST>;

    PRUNING_TABLE m_pruning_table;
    MESSAGE_MANAGER* m_message_manager;
    const LOOKAHEAD_MANAGER* m_lookahead;
    const DEVICE_GRAPH* m_graph;
    bool m_forward_pruning;
    bool m_fast_pruning;
    float m_forward_pruning_threshold;
};

}  // namespace TARVON
