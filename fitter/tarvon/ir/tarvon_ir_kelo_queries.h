#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"

namespace TARVON {

class KELO_MANAGER;
struct HEAP_ELEM;
struct PAYLOAD;

// What the search asks about kelo registers. Kelos are not placed by the search yet: a net holds no
// kelo at any node, a kelo changes no delay and the search never decides to place one, so a connection
// that needs kelos finds no legal route.

struct KELO_DELAY_ADJUSTMENTS {
    MINMAX_DELAY upstream = MINMAX_DELAY::zero();   // added to the arc the kelo closes
    MINMAX_DELAY downstream = MINMAX_DELAY::zero(); // the delay the next arc starts with
};

// The net already has a kelo register (placed in this run or preserved) at the node.
bool net_has_kelo_at_node(const KELO_MANAGER* kelo_manager, NET_ID net, NODE_ID node);

// Delay adjustments of kelo `kelo_index` of the connection placed at `node`.
KELO_DELAY_ADJUSTMENTS get_kelo_delay_adjustments(const KELO_MANAGER* kelo_manager, NET_ID net,
                                                  std::int32_t sink_index, std::int32_t kelo_index, NODE_ID node);

// Whether the search places the connection's next kelo at the element's node.
bool decide_kelo(const HEAP_ELEM* he, const PAYLOAD& previous, const PAYLOAD& lookahead);

// Whether kelo `kelo_index` of the connection may sit at the node.
bool can_place_kelo(const KELO_MANAGER* kelo_manager, NET_ID net, std::int32_t sink_index, std::int32_t kelo_index,
                    NODE_ID node);

// Records where kelo `kelo_index` of the connection sits.
void set_kelo_placement(KELO_MANAGER* kelo_manager, NET_ID net, std::int32_t sink_index, std::int32_t kelo_index,
                        NODE_ID node);

// Routing gid of the node kelo `kelo_index` of the connection was placed at, 0xFFFFFFFF when unplaced.
std::uint32_t get_kelo_placement_gid(const KELO_MANAGER* kelo_manager, NET_ID net, std::int32_t sink_index,
                                     std::int32_t kelo_index);

}  // namespace TARVON
