#include "fitter/tarvon/h/tarvon_router_state.h"

namespace TARVON {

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

std::uint64_t ROUTER_STATE::get_bytes_held() const
{
    return heap.get_bytes_held() + heap_elem_allocator.get_bytes_held() + path_heap_elem_allocator.get_bytes_held();
}

}  // namespace TARVON
