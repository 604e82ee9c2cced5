#include "fitter/tarvon/h/tarvon_router_state.h"

#include <utility>

namespace TARVON {

ROUTER_STATE& ROUTER_STATE::operator=(ROUTER_STATE&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    task = other.task;
    iteration = other.iteration;
    net_id = other.net_id;
    sink_index = other.sink_index;
    routing_forest = std::move(other.routing_forest);
    starting_points = std::move(other.starting_points);
    heap_elem_allocator = std::move(other.heap_elem_allocator);
    path_heap_elem_allocator = std::move(other.path_heap_elem_allocator);
    sink_node = other.sink_node;
    heap = std::move(other.heap);
    best_path = std::exchange(other.best_path, {});
    stop_routing = other.stop_routing;
    all_routes_found = other.all_routes_found;
    all_routes_acceptable = other.all_routes_acceptable;
    out_of_iterations = other.out_of_iterations;
    best_attempt_status = other.best_attempt_status;
    attempt_status = other.attempt_status;
    early_exit_heap_ops_limit = other.early_exit_heap_ops_limit;
    early_exit_enabled = other.early_exit_enabled;
    exit_on_no_route = other.exit_on_no_route;
    ripup_entire_net = other.ripup_entire_net;
    enable_skimway = other.enable_skimway;
    route_status = std::move(other.route_status);
    debug_tins = std::move(other.debug_tins);
    return *this;
}

void ROUTER_STATE::set_payload_size(std::uint64_t payload_size)
{
    heap_elem_allocator.set_payload_size(payload_size);
    path_heap_elem_allocator.set_payload_size(payload_size);
    heap.allocator().set_payload_size(payload_size);
}

TINS ROUTER_STATE::current_tins() const
{
    return TINS{static_cast<std::int32_t>(task), iteration, net_id, sink_index};
}

}  // namespace TARVON
