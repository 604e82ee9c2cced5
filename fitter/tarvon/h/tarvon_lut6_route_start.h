#pragma once

#include <optional>
#include <vector>

#include "fitter/tarvon/h/tarvon_device_graph.h"

namespace TARVON {

struct HEAP_ELEM;

// Where the second route of a 6-input LUT input starts: the C/D LAB_RE the routed path ends at (the one
// nearest the LAB line when there are several) and the path's LAB line.
struct LUT6_ROUTE_START {
    NODE_ID lab_re = INVALID_NODE_ID;
    NODE_ID lab_line = INVALID_NODE_ID;
};

// Walks the routed path from its sink back to its LAB line. None when the path enters its ALM through
// a LAB_RE that is not a C/D LEIM one; a path without such a LAB_RE or without a LAB line is an internal
// error.
std::optional<LUT6_ROUTE_START> find_lut6_route_start(const DEVICE_GRAPH& graph, const std::vector<HEAP_ELEM*>& path);

}  // namespace TARVON
