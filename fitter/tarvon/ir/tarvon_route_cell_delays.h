#pragma once

#include <functional>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class IR_NETLIST_WRAPPER;

// The delays inside the ALMs at the two ends of a route.
struct ROUTE_CELL_DELAYS {
    MINMAX_DELAY source = MINMAX_DELAY::zero();
    MINMAX_DELAY sink = MINMAX_DELAY::zero();
};

// Splits the in-ALM delays off a route's interconnect arcs. A route that starts on a virtual source carries
// the source ALM's delay up to its first routing node (removed from the first arc when
// `remove_source_cell_delay`); one that ends on a virtual sink carries the sink ALM's delay after its last
// routing node (always removed from the last arc). A route on routing nodes only reports the ALM graph's
// delays at an ALM-output or ALM-input LAB_RE and removes nothing. `path_delay` gives the route's delay up
// to an element.
ROUTE_CELL_DELAYS split_route_cell_delays(const std::vector<HEAP_ELEM*>& route, const DYGR_GRAPH_WRAPPER& graph,
                                          const IR_NETLIST_WRAPPER& netlist, NET_ID net, NODE_ID sink_node,
                                          bool remove_source_cell_delay,
                                          const std::function<MINMAX_DELAY(const HEAP_ELEM*)>& path_delay,
                                          std::vector<MINMAX_DELAY>& ic_arcs);

}  // namespace TARVON
