#pragma once

#include <optional>

#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

class DEVICE_GRAPH;
class IR_NETLIST_WRAPPER;

// A node that sinks of two different nets can only be entered through.
struct SHARED_ENTRY {
    NODE_ID node = INVALID_NODE_ID;
    NET_ID first_net{0};
    NET_ID second_net{0};
};

// Walks back from every sink of the run through the cell nodes that have a single fan-in: those fan-ins are on
// every route to the sink. When such a node lies before sinks of two different nets, the two nets can never
// share it legally and negotiated congestion cannot resolve the run; returns that node. Empty otherwise.
std::optional<SHARED_ENTRY> find_shared_entry(const DEVICE_GRAPH& graph, const IR_NETLIST_WRAPPER& netlist);

}  // namespace TARVON
