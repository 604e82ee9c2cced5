#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_heap_elem_allocator.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "fitter/tarvon/h/tarvon_search_heap.h"
#include "fitter/tarvon/h/tarvon_starting_points.h"
#include "fitter/tarvon/h/tarvon_tins.h"
#include "fitter/tarvon/h/tarvon_worker_join_rule.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

// The outcome of one search.
struct ATTEMPT_STATUS {
    bool should_continue = true;           // the search goes on
    bool found_route = false;              // the sink was reached at least once
    bool acceptable = false;               // the policy accepted at least one reached route
    bool heap_op_limit_reached = false;    // stopped because the heap-operation budget was spent
    bool heap_exhausted = false;           // stopped because the heap ran empty
    bool sink_in_starting_points = false;  // the sink already was on the net's routing
    std::int32_t num_path_to_sink = 0;

    friend bool operator==(const ATTEMPT_STATUS&, const ATTEMPT_STATUS&) = default;
};

using ROUTE_STATUS_MAP = KTL::DENSE_HASH<CONNECTION_ID, ATTEMPT_STATUS>;

// The fields of ROUTER_STATE, moved member by member.
struct ROUTER_STATE_FIELDS {
    std::uint32_t task = 0;
    std::int32_t iteration = 0;
    NET_ID net_id{0};
    std::int32_t sink_index = 0;
    ROUTING_FOREST routing_forest;
    STARTING_POINTS starting_points;
    HEAP_ELEM_ALLOCATOR heap_elem_allocator;       // starting points and grafted copies of the current net
    HEAP_ELEM_ALLOCATOR path_heap_elem_allocator;  // copies of the paths the current connection's searches returned
    NODE_ID sink_node{0};
    HEAP heap;
    // The costed starting points the current search begins with; kept for its storage, which every search
    // made afresh and grew again for a net with many starting points.
    HEAP_ELEM_EXPANSION initial_elems;
    // The most bytes one search held: its heap, its elements and those its workers made.
    std::uint64_t largest_search_bytes = 0;
    std::vector<HEAP_ELEM*> best_path;
    bool stop_routing = false;
    bool all_routes_found = true;
    bool all_routes_acceptable = true;
    bool out_of_iterations = false;
    ATTEMPT_STATUS best_attempt_status;
    ATTEMPT_STATUS attempt_status;
    std::int64_t early_exit_heap_ops_limit = 0;
    bool early_exit_enabled = false;
    bool exit_on_no_route = false;
    bool ripup_entire_net = false;
    bool enable_skimway = false;
    ROUTE_STATUS_MAP route_status;
    TINS_SET debug_tins;
    WORKER_JOIN_RULE::LIMITS worker_join_limits;
    // Worker threads a search may use, read from the options once per iteration: a configuration lookup is
    // too dear for every net.
    int search_threads = 1;
    // Nets routed ahead on other threads: taken as routed there (by a round's second wave among them), and routed
    // again in their turn because a net before them changed what they had read.
    std::int64_t nets_taken_ahead = 0;
    std::int64_t nets_taken_second_wave = 0;
    std::int64_t nets_routed_again = 0;
};

// The engine's mutable state of one routing run. Moved between the engine's members and back to the front
// end, never copied. Element pointers in `starting_points`, `best_path` and `heap` point into the state's
// own allocators.
struct ROUTER_STATE : ROUTER_STATE_FIELDS {
    explicit ROUTER_STATE(std::uint32_t task_number = 0) { task = task_number; }
    ~ROUTER_STATE() = default;

    ROUTER_STATE(const ROUTER_STATE&) = delete;
    ROUTER_STATE& operator=(const ROUTER_STATE&) = delete;
    // The source keeps empty tables, forest and heap, and allocators without chunks.
    ROUTER_STATE(ROUTER_STATE&&) noexcept = default;
    // A state assigned to itself stays as it is: moving its members one by one onto themselves would empty
    // its tables, heap and best path.
    ROUTER_STATE& operator=(ROUTER_STATE&& other) noexcept
    {
        if (this != &other) ROUTER_STATE_FIELDS::operator=(std::move(other));
        return *this;
    }

    // Configures the three allocators with the policy's payload size; they must not hold chunks yet.
    void set_payload_size(std::uint64_t payload_size);

    CONNECTION_ID current_connection() const { return {net_id, sink_index}; }
    // The current connection as a debug target.
    TINS current_tins() const;
    // Bytes the run's elements and heap hold now: the search heap, the current net's starting points and
    // the current connection's path copies.
    std::uint64_t get_bytes_held() const;
};

// Hangs `path` into the current net's routing tree, each node below the one before it, and makes every node
// after the first a starting point below the one before, its element's payload filled by `init_payload`; the
// last node then ends the current sink. The first node must already be a starting point; a path of one node is
// the internal error "path_to_second_sink.size() > 1". A path with an edge `graph` does not have would make the
// routing illegal: nothing is grafted then, and the answer is false. The routers use it for the twin input of a
// 6-input LUT.
bool graft_second_sink_path(const std::vector<NODE_ID>& path, const DEVICE_GRAPH& graph, ROUTER_STATE& rs,
                            const std::function<void(HEAP_ELEM*)>& init_payload);

// The engine's state followed by the policy's; the policy part is destroyed first.
template <class POLICY_STATE>
struct ROUTER_AND_POLICY_STATE {
    ROUTER_STATE router_state;
    POLICY_STATE policy_state;
};

// An element's payload as a policy's `PAYLOAD` record, after checking that the state's allocator carves
// payloads of exactly that size: a policy handed another policy's state is an internal error.
template <class PAYLOAD>
PAYLOAD& checked_payload(HEAP_ELEM* he, const ROUTER_STATE& rs)
{
    if (!(sizeof(PAYLOAD) == rs.heap_elem_allocator.get_payload_size())) {
        TARVON_INTERNAL_ERROR("sizeof(PAYLOAD)==m_allocator.get_payload_size()");
    }
    return he->payload_as<PAYLOAD>();
}

template <class PAYLOAD>
const PAYLOAD& checked_payload(const HEAP_ELEM* he, const ROUTER_STATE& rs)
{
    if (!(sizeof(PAYLOAD) == rs.heap_elem_allocator.get_payload_size())) {
        TARVON_INTERNAL_ERROR("sizeof(PAYLOAD)==m_allocator.get_payload_size()");
    }
    return he->payload_as<PAYLOAD>();
}

}  // namespace TARVON
