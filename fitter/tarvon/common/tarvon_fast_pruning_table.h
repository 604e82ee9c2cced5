#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash_set.h"
#include "kcore/h/ktl_hash_lite_sys.h"

namespace TARVON {

struct HEAP_ELEM;
struct ROUTER_STATE;

// A grid cell of the fast pruning table, hashed as 7 x + y.
using FAST_PRUNING_CELL = std::pair<std::int32_t, std::int32_t>;

struct FAST_PRUNING_CELL_OPS {
    static std::uint32_t hash(const FAST_PRUNING_CELL& cell) noexcept
    {
        return 7u * static_cast<std::uint32_t>(cell.first) + static_cast<std::uint32_t>(cell.second);
    }
    static bool equal(const FAST_PRUNING_CELL& a, const FAST_PRUNING_CELL& b) noexcept { return a == b; }
};

// The routed tree of a net indexed by grid cell: which of its heap elements lie near a position. Elements are
// not owned; they belong to the router state's allocators. To clear it, the owner replaces it by a fresh one,
// which holds no net: the next fast-pruned search loads its net's starting points again.
class FAST_PRUNING_TABLE {
public:
    static constexpr std::int32_t QUERY_REACH = 3;  // cells either side of the queried one

    explicit FAST_PRUNING_TABLE(bool debug = false) : m_debug(debug) {}

    // Stores the element in the cell of its node's position, once per node; nodes that are neither core
    // routing (subgraph 0) nor LAB lines are not recorded.
    void add(HEAP_ELEM* elem, const DEVICE_GRAPH& graph);
    // Every element stored in the 7 x 7 cells around (x, y), cell by cell in increasing x then y, each cell's
    // elements in insertion order.
    std::vector<HEAP_ELEM*> query(std::int32_t x, std::int32_t y) const;

    bool contains_node(NODE_ID node) const { return m_added_nodes.contains(node); }

    // Adds the state's starting points, once per net: only when the table does not hold the state's net yet.
    void load_net(const ROUTER_STATE& state, const DEVICE_GRAPH& graph);
    // While the table holds the state's net, adds the starting points on the state's best path.
    void add_best_path(const ROUTER_STATE& state, const DEVICE_GRAPH& graph);

private:
    KTL_HASH_LITE<FAST_PRUNING_CELL, std::vector<HEAP_ELEM*>, FAST_PRUNING_CELL_OPS> m_cells;
    KTL::DENSE_HASH_SET<NODE_ID> m_added_nodes;
    std::optional<NET_ID> m_loaded_net;  // the net whose starting points were loaded; none in a fresh table
    bool m_debug;
};

// The part of a net's tree near a sink: the stored elements near it (end points) and every tree node on a
// path from the root to one of them.
struct FAST_PRUNE_REGION {
    KTL::DENSE_HASH_SET<NODE_ID> m_path_nodes;
    KTL::DENSE_HASH_SET<NODE_ID> m_endpoint_nodes;
    std::uint8_t m_flags = 0;  // cleared by every rebuild
};

// Loads the state's starting points into the table unless it holds the state's net already, then rebuilds the
// region from the table's elements near `target`. Both pruning managers build their regions so.
void set_fast_prune_region(const ROUTER_STATE& state, const DEVICE_GRAPH& graph, FAST_PRUNING_CELL target,
                           FAST_PRUNING_TABLE& table, FAST_PRUNE_REGION& region);

}  // namespace TARVON
