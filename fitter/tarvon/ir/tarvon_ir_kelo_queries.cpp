/*
 * Passes the search's questions about kelo registers on to the kelo manager and gives a neutral
 * answer when there is none: false, no adjustment, nothing recorded, or the gid 0xFFFFFFFF.
 * Callers therefore need no null check of their own.
 */
#include "fitter/tarvon/ir/tarvon_ir_kelo_queries.h"

namespace TARVON {

// The costing's flag is tested first, which saves the manager's look-up for nets without kelos.
bool net_has_kelo_at_node(const KELO_MANAGER* kelo_manager, const IR_CONNECTION_COSTING& costing, NODE_ID node)
{
    return costing.net_has_kelos && kelo_manager != nullptr &&
           kelo_manager->get_kelo_atom_at_node(costing.net, node) != nullptr;
}

// Only indices of this connection's own kelos reach the manager: with 2 kelos, 0 and 1 do, while
// -1 and 2 get the default adjustments.
KELO_DELAY_ADJUSTMENTS get_kelo_delay_adjustments(const KELO_MANAGER* kelo_manager, NET_ID net, std::int32_t sink_index,
                                                  std::int32_t kelo_index, NODE_ID node)
{
    // A preserved kelo of another connection of the net is not one of this connection's: no adjustment.
    if (kelo_manager == nullptr || kelo_index < 0 || kelo_index >= kelo_manager->get_num_kelos(net, sink_index))
        return {};
    return kelo_manager->get_delay_adjustments(net, sink_index, kelo_index, node);
}

bool can_place_kelo(const KELO_MANAGER* kelo_manager, NET_ID net, std::int32_t sink_index, std::int32_t kelo_index,
                    NODE_ID node)
{
    return kelo_manager != nullptr && kelo_manager->can_place_kelo(net, sink_index, kelo_index, node);
}

void set_kelo_placement(KELO_MANAGER* kelo_manager, NET_ID net, std::int32_t sink_index, std::int32_t kelo_index,
                        NODE_ID node)
{
    if (kelo_manager != nullptr) kelo_manager->set_kelo_placement(net, sink_index, kelo_index, node);
}

std::uint32_t get_kelo_placement_gid(const KELO_MANAGER* kelo_manager, NET_ID net, std::int32_t sink_index,
                                     std::int32_t kelo_index)
{
    return kelo_manager != nullptr ? kelo_manager->get_kelo_placement_gid(net, sink_index, kelo_index) : 0xFFFFFFFFu;
}

}  // namespace TARVON
