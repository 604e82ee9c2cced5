#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_fanin_cone.h"
#include "fitter/tarvon/common/tarvon_prefaulted_arena.h"
#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash_set.h"
#include "kcore/h/ktl_hash_lite_sys.h"

namespace TARVON {

class DELAY_MANAGER;
class DEVICE_GRAPH;
class MESSAGE_STREAM;
class ROUTER_SERVICES;
struct ROUTER_STATE;

// The record of one explored sink; never changes once the exploration is over.
struct SINK_INFO {
    bool kelo_search = false;  // the sink wants a kelo target
    // Where the cone is entered from general routing: the sink, or the last LAB line or qualifying kelo site visited.
    std::pair<std::int32_t, std::int32_t> entry_point{0, 0};
    KTL::DENSE_HASH_SET<NODE_ID> kelo_sites;
    NODE_ID kelo_target = INVALID_NODE_ID;  // qualifying kelo site, else the first kelo site seen
    // From the start of a LAB line of the cone (or the kelo target) to the sink.
    COMPACT_MINMAX_DELAY fastest_interface_delay = COMPACT_MINMAX_DELAY::all_saturated();
    // From the node a LAB line of the cone drives (or the kelo target) to the sink.
    COMPACT_MINMAX_DELAY missing_from_dem = COMPACT_MINMAX_DELAY::all_saturated();
    COMPACT_MINMAX_DELAY post_kelo_interface_delay{0, 0, 0, 0};
    FANIN_CONE cone;

    // Null when the cone is empty or the node is outside it; else the node reaches the sink.
    const CONE_NODE_INFO* find_cone_node(NODE_ID node) const { return cone.find(node); }
};

// Bookkeeping of one node during one exploration.
struct FANIN_DEPTH_INFO {
    std::int32_t min_depth = INT32_MAX;  // fewest fan-in steps from the sink
    std::int32_t max_depth = 0;          // most fan-in steps along which the node has been queued
    std::int32_t arrivals = 0;           // fan-in edges processed into the node
    std::int32_t hops_past_lab_line = INT32_MAX;
};

// Walks the routing graph backward from a sink, once per sink, and records for every node of the sink's fan-in
// cone the best delay to the sink, with where the cone is entered from general routing. Explorations change
// the explorer and must not overlap with any other call; the finders only read and may run on many threads
// while no exploration runs. Records stay valid as long as the explorer.
class REVERSE_EXPLORER {
public:
    static constexpr std::int32_t MAX_VISITS = 10000;
    static constexpr std::int32_t LARGE_CONE_VISITS = 1000;

    // Reads `tarvon_fanin_before_ll` and `tarvon_fanin_depth_limit`. Nothing is owned.
    REVERSE_EXPLORER(DELAY_MANAGER* delay_manager, DEVICE_GRAPH* graph, ROUTER_SERVICES* messages);
    ~REVERSE_EXPLORER();
    REVERSE_EXPLORER(const REVERSE_EXPLORER&) = delete;
    REVERSE_EXPLORER& operator=(const REVERSE_EXPLORER&) = delete;

    // Builds the sink's record unless it exists. Net id and sink index only condition the debug message;
    // the state is passed on to the delay manager.
    void explore_fanin_cone(NODE_ID sink, NET_ID net_id, std::int32_t sink_index, const ROUTER_STATE& state);
    // One sink to explore, with the connection that conditions its debug message.
    struct CONE_REQUEST {
        NODE_ID sink;
        NET_ID net_id;
        std::int32_t sink_index = 0;
    };
    // Builds the records of the sinks that have none, on up to `num_threads` threads (one while the cone
    // message is on, so that it prints in order), each priced as when no net is routed yet (an empty router
    // state): a record then depends on its sink alone, never on which net was routed how far when the sink
    // came up, so the records are the same on any number of threads. The delay manager must answer several
    // threads at once.
    void explore_fanin_cones(std::span<const CONE_REQUEST> requests, int num_threads);

    const SINK_INFO* find_cached_delays(NODE_ID sink) const;
    // Null when the sink has no record or an empty cone, or the node is outside it; else the node reaches the sink.
    const CONE_NODE_INFO* find_cone_delays(NODE_ID node, NODE_ID sink) const;

    std::int32_t get_fanin_before_ll() const { return m_fanin_before_ll; }
    std::int32_t get_fanin_depth_limit() const { return m_fanin_depth_limit; }

private:
    class EXPLORATION;
    struct SCRATCH;

    // Explores one sink into `info` with the given scratch, its cone's slots in `cone_storage`; returns the
    // number of visits.
    std::int32_t explore(NODE_ID sink, SINK_INFO& info, SCRATCH& scratch, PREFAULTED_ARENA& cone_storage,
                         MESSAGE_STREAM& stream, const ROUTER_STATE& state) const;
    void report_large_cone(NODE_ID sink, std::int32_t visits) const;

    DELAY_MANAGER* m_delay_manager;
    DEVICE_GRAPH* m_graph;
    ROUTER_SERVICES* m_messages;
    // The slots of every record's cone; declared before the records, which refer to it.
    PREFAULTED_ARENA m_cone_storage;
    KTL_HASH_LITE<NODE_ID, SINK_INFO> m_sink_infos;
    std::int32_t m_fanin_before_ll;
    std::int32_t m_fanin_depth_limit;
    // The scratch of the explorations of single sinks, kept between them so that they reuse its storage.
    std::unique_ptr<SCRATCH> m_scratch;
};

}  // namespace TARVON
