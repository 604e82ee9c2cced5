#pragma once

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"

namespace TARVON {

// Where a route that ends on a virtual node inside a cell enters the cell: the first non-virtual node met
// climbing the net's tree from that node, and whether the climb passed a wire-LUT node (the start is not tested).
struct CELL_ENTRY {
    NODE_ID tlp = INVALID_NODE_ID;
    bool via_wirelut = false;
};

inline CELL_ENTRY find_cell_entry(const ROUTING_FOREST& forest, NET_ID net, NODE_ID node, const DEVICE_GRAPH& graph)
{
    CELL_ENTRY entry{node, false};
    while (graph.is_virtual(entry.tlp)) {
        entry.tlp = forest.get_parent_node(net, entry.tlp);
        entry.via_wirelut = entry.via_wirelut || graph.is_wirelut_node(entry.tlp);
    }
    return entry;
}

}  // namespace TARVON
