#include "fitter/tarvon/ir/tarvon_ir_kelo_queries.h"

namespace TARVON {

bool net_has_kelo_at_node(const KELO_MANAGER* /*kelo_manager*/, NET_ID /*net*/, NODE_ID /*node*/) { return false; }

KELO_DELAY_ADJUSTMENTS get_kelo_delay_adjustments(const KELO_MANAGER* /*kelo_manager*/, NET_ID /*net*/,
                                                  std::int32_t /*sink_index*/, std::int32_t /*kelo_index*/,
                                                  NODE_ID /*node*/)
{
    return {};
}

bool decide_kelo(const HEAP_ELEM* /*he*/, const PAYLOAD& /*previous*/, const PAYLOAD& /*lookahead*/) { return false; }

bool can_place_kelo(const KELO_MANAGER* /*kelo_manager*/, NET_ID /*net*/, std::int32_t /*sink_index*/,
                    std::int32_t /*kelo_index*/, NODE_ID /*node*/)
{
    return false;
}

void set_kelo_placement(KELO_MANAGER* /*kelo_manager*/, NET_ID /*net*/, std::int32_t /*sink_index*/,
                        std::int32_t /*kelo_index*/, NODE_ID /*node*/)
{
}

std::uint32_t get_kelo_placement_gid(const KELO_MANAGER* /*kelo_manager*/, NET_ID /*net*/, std::int32_t /*sink_index*/,
                                     std::int32_t /*kelo_index*/)
{
    return 0xFFFFFFFFu;
}

}  // namespace TARVON
