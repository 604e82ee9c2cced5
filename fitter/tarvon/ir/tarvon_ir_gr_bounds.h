#pragma once

#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

class IR_POLICY_STATE;
struct ROUTER_STATE;

// Before a search: when its strategy uses global-router bounds, routes the connection on the grid and keeps the
// boxes of the global path ("GR Bounds have been set: " on the attempt message); otherwise the search is not
// bounded. Boxes never outlive the search they were made for.
void set_gr_bounds(ROUTER_STATE& rs, IR_POLICY_STATE& ps);

// The search has global-router boxes and the physical node's driver tile lies in none of them. Virtual nodes
// (inside a cell) are never outside.
bool is_outside_gr_bounds(NODE_ID node, const IR_POLICY_STATE& ps);

}  // namespace TARVON
