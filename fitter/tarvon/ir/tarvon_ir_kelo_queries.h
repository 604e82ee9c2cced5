#pragma once

#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/ir/tarvon_ir_connection_costing.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"

namespace TARVON {

class IR_POLICY_STATE;
struct HEAP_ELEM;
struct PAYLOAD;
struct ROUTER_STATE;

// What the search asks about kelo registers; a search without a kelo manager sees no kelo anywhere.

// The connection's net already has a kelo register (placed in this run or preserved) at the node.
bool net_has_kelo_at_node(const KELO_MANAGER* kelo_manager, const IR_CONNECTION_COSTING& costing, NODE_ID node);

// The search of the connection can meet kelo registers: it has kelos to place or its net has some. When
// not, every kelo query of the search answers "none".
inline bool search_meets_kelos(const IR_CONNECTION_COSTING& costing)
{
    return costing.num_kelos > 0 || costing.net_has_kelos;
}

// Delay adjustments of kelo `kelo_index` of the connection placed at `node`.
KELO_DELAY_ADJUSTMENTS get_kelo_delay_adjustments(const KELO_MANAGER* kelo_manager, NET_ID net, std::int32_t sink_index,
                                                  std::int32_t kelo_index, NODE_ID node);

// Whether the search places the connection's next kelo at the element's node: `step` is the delay of the
// step into the node, `previous` the path record up to the parent (its delay the current arc's so far),
// `lookahead` the estimate from the node to the sink.
bool decide_kelo(const HEAP_ELEM* he, const MINMAX_DELAY& step, const PAYLOAD& previous, const PAYLOAD& lookahead,
                 const ROUTER_STATE& rs, const IR_POLICY_STATE& ps);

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
