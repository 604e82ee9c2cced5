#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "fitter/tarvon/h/tarvon_tins.h"

namespace TARVON {

class ROUTER_SERVICES;
class MESSAGE_STREAM;

// One line telling how a search ended; checks the status's invariants first. A literal: every search and
// connection writes it to a stream, mostly one that is off.
std::string_view attempt_status_text(const ATTEMPT_STATUS& status);

// The debug line of an element: name, node, node name, kelo flag, cost, parent, and ", SP" on a starting point.
std::string heap_elem_line(const HEAP_ELEM* he, const std::string& node_name, bool kelo, bool is_starting_point);

// Prints an element's line (the policy's print_heap_elem) and re-costs an element so that its cost terms print.
using PRINT_HEAP_ELEM_FN = std::function<void(MESSAGE_STREAM&, const HEAP_ELEM*)>;
using RECOST_HEAP_ELEM_FN = std::function<void(HEAP_ELEM*)>;

// Prints the selected path of the current connection on TARVON_PRINT_ROUTE with every message on.
void print_path(ROUTER_SERVICES& mm, const std::vector<HEAP_ELEM*>& path, const ROUTER_STATE& state,
                const PRINT_HEAP_ELEM_FN& print_elem, const RECOST_HEAP_ELEM_FN& recost);

// Feeds the path to the trace recorder's current attempt when tracing is on; re-costing fills each hop.
void record_path_hops(ROUTER_SERVICES& mm, const std::vector<HEAP_ELEM*>& path, const ROUTER_STATE& state,
                      const RECOST_HEAP_ELEM_FN& recost);

// The two debug lines printed before a connection without route ends the flow.
void print_no_route_lines(const std::string& net_name, const TINS& tins);

// "tarvon_intermediate_routing_<client>_<task>_<iteration, 3 digits>.r"; characters of the client that would
// change the file's directory are replaced by "_".
std::string intermediate_routing_file_name(const std::string& client, std::uint32_t task, std::int32_t iteration);

// Writes the routing of every net of the forest: per route start its line, then its subtree depth first, each
// branch starting again with its branch point. A node's line is its name and a blank, then "Occ: " and its
// occupancy unless `occupancy` is empty (a router without congestion bookkeeping). False when the file cannot
// be written (routing goes on).
bool write_intermediate_routing_file(const std::string& path, const ROUTING_FOREST& forest,
                                     const std::function<std::string(NODE_ID)>& node_name,
                                     const std::function<std::int64_t(NODE_ID)>& occupancy);

}  // namespace TARVON
