#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "fitter/tarvon/common/tarvon_shared_node_lists.h"
#include "fitter/tarvon/common/tarvon_walk_node_records.h"
#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_node_bit_filter.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_dense_hash_set.h"
#include "kcore/h/ktl_hash_lite_sys.h"

namespace TARVON {

class CONGESTION_MANAGER;
class DEVICE_GRAPH;
class MESSAGE_MANAGER;
class RR_NODE_FILTER;
struct HEAP_ELEM;

// Refunds congestion near a sink. For each sink it walks the fan-in region back to the nearest LAB lines
// over the nodes a route to the sink may still use, and records what the cheapest way in costs anyway; a
// search then gets up to that amount back along its final stretch, or reads the recorded costs as a
// congestion lookahead. Maps are built between searches; queries only read and run on the search workers.
// Where the message id of the same name is visible it hides this name: spell the type with `class`.
class CONGESTION_REBATE_MANAGER {
public:
    struct REBATE_RECORD {
        // Per node of the sink's region: the congestion cost from the sink up to, not including, the node. Read
        // for every node a search prices: an open-addressing table, sized once when the map is made.
        KTL::DENSE_HASH<NODE_ID, COST> rebate_map;
        // The map's lowest and highest node: most priced nodes lie outside the region's id span and are
        // answered without a probe.
        NODE_ID lowest_node = INVALID_NODE_ID;
        NODE_ID highest_node = INVALID_NODE_ID;
        // The map's nodes, marked: most nodes within the span are no node of the map either, and are answered
        // without hashing and probing.
        NODE_BIT_FILTER<11> map_nodes;
        COST cheapest_interface_cost;
        COST best_lab_line_cost;
        COST max_cum_rebate;

        // The node's entry in the map, or null.
        const COST* find(NODE_ID node) const
        {
            if (node < lowest_node || node > highest_node || !map_nodes.may_contain(node)) return nullptr;
            const auto it = rebate_map.find(node);
            return it != rebate_map.end() ? &it->second : nullptr;
        }
    };

    // `extra_usage`, when given, lists used nodes that the walk may still take (owned by the caller).
    CONGESTION_REBATE_MANAGER(MESSAGE_MANAGER* message_manager, CONGESTION_MANAGER* congestion_manager,
                              DEVICE_GRAPH* graph, RR_NODE_FILTER* node_filter,
                              const KTL::DENSE_HASH_SET<NODE_ID>* extra_usage = nullptr);
    CONGESTION_REBATE_MANAGER(CONGESTION_REBATE_MANAGER&&) noexcept = default;
    CONGESTION_REBATE_MANAGER& operator=(CONGESTION_REBATE_MANAGER&&) noexcept = default;

    // Builds or replaces the sink's record; `net_nodes` are the net's routing (membership only). A sink with no
    // LAB line above it (an I/O pad's or a block's input fed straight from wires, or one whose LAB lines other
    // routing holds) has nothing to refund: it keeps no record, so it gets no rebate and no congestion lookahead.
    void set_rebate_map(NODE_ID sink, const STARTING_POINTS& net_nodes, std::int32_t interface_depth,
                        std::int32_t iteration);
    bool has_rebate(NODE_ID sink) const { return m_records.find(sink) != m_records.end(); }
    // The refund for the node of `he` on the path that `he` ends; a path that starts inside the sink's map (its
    // net's tree already reaches the sink's LAB lines) is walked back to its first element.
    COST get_rebate(NODE_ID sink, const HEAP_ELEM* he) const { return get_rebate(find_record(sink), he); }
    // The congestion still to pay from the node into the sink; 0 for a sink without a record.
    COST get_congestion_lookahead(NODE_ID sink, NODE_ID node) const
    {
        return get_congestion_lookahead(find_record(sink), node);
    }
    // The same from the sink's record (null: the sink has none), for a search that looked it up once. A record
    // stays in place until its sink's map is made again.
    COST get_rebate(const REBATE_RECORD* record, const HEAP_ELEM* he) const;
    static COST get_congestion_lookahead(const REBATE_RECORD* record, NODE_ID node)
    {
        if (record == nullptr) return COST(0);
        const COST* cost = record->find(node);
        return cost != nullptr ? *cost : record->cheapest_interface_cost;
    }

    const REBATE_RECORD* find_record(NODE_ID sink) const;
    COST base_cost() const { return m_base_cost; }

    // Lists fan-ins from now on with `other`, a manager of the same graph, and every manager that shares with it:
    // the fan-ins a walk asks of a node depend on the graph alone. Before this manager makes any map.
    void share_fanin_lists(const CONGESTION_REBATE_MANAGER& other);

private:
    struct NODE_INFO {
        COST cumulated_cost;
        COST own_cost;                 // the node's congestion cost, asked once per map
        bool behind_lab_line = false;  // a LAB line lies between the sink and the node, the node included
        std::int32_t hops_above_lab_line = 0;
        bool queued = false;  // waiting in the walk's work list
    };
    using NODE_INFO_MAP = WALK_NODE_RECORDS<NODE_INFO>;
    // A fan-in of a node the walks expanded, with what they ask of it that never changes.
    struct FANIN {
        NODE_ID node;
        bool open = false;  // neither forbidden nor on the clock subgraph
        bool lab_line = false;
    };
    using FANIN_LISTS = SHARED_NODE_LISTS<FANIN>;
    // What making one map needs besides the map, kept for the next: a map is made for every connection. The
    // fan-ins of a node a walk expands are listed once for every walk that shares the lists: the maps of a sink,
    // one per iteration, and of its neighbours expand the same nodes, in this manager and in its replicas.
    struct WALK {
        NODE_INFO_MAP nodes;
        std::vector<NODE_ID> work;
        std::vector<NODE_ID> fanins;
        FANIN_LISTS::WRITER fanin_writer;
    };

    // The node's fan-ins, listed when a walk first expands it; valid as long as the lists.
    std::span<const FANIN> fanins_of(NODE_ID node, WALK& walk) const;
    bool may_walk_to(const FANIN& fanin, const STARTING_POINTS& net_nodes) const;
    void write_rebate_graph_file(NODE_ID sink, std::int32_t iteration, const NODE_INFO_MAP& node_info_map) const;
    // A walk's storage from the spares (made when there is none) and back; set-up tasks may make maps at once.
    std::unique_ptr<WALK> take_walk();
    void give_back(std::unique_ptr<WALK> walk);

    KTL_HASH_LITE<NODE_ID, REBATE_RECORD> m_records;
    MESSAGE_MANAGER* m_message_manager;
    CONGESTION_MANAGER* m_congestion_manager;
    DEVICE_GRAPH* m_graph;
    RR_NODE_FILTER* m_node_filter;
    const KTL::DENSE_HASH_SET<NODE_ID>* m_extra_usage;
    COST m_base_cost = COST(100);
    // Set-up tasks of different connections may build maps at the same time: storing a record and taking or
    // giving back a walk's storage are serialised. Behind one pointer, so that the manager stays small: it sits
    // among the fields that pricing reads for every child.
    struct SHARED {
        std::mutex records_mutex;
        std::vector<std::unique_ptr<WALK>> spare_walks;
    };
    std::unique_ptr<SHARED> m_shared = std::make_unique<SHARED>();
    // Shared with the managers that share fan-in lists; each walk writes with a writer of its own.
    std::shared_ptr<FANIN_LISTS> m_fanin_lists;
};

}  // namespace TARVON
