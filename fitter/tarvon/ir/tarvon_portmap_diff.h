#pragma once

#include <memory>

#include "fitter/tarvon/h/tarvon_portmap_diff.h"

namespace TARVON {

class ATOM_PORTMAP;
class DYGR_GRAPH_WRAPPER;
class IR_NETLIST_WRAPPER;
class ROUTER_SERVICES;
class MESSAGE_STREAM;
class ROUTING_FOREST;

// The port-map changes the run's routing implies: terminals routed into other LUT inputs or through a
// wire-LUT, and register or LUT sources leaving their ALM through other output LAB_REs (only with
// `output_rotation`, the router's tarvon_output_rotation).
std::unique_ptr<PORTMAP_DIFF> compute_portmap_diff(const ROUTING_FOREST& forest, const IR_NETLIST_WRAPPER& netlist,
                                                   const DYGR_GRAPH_WRAPPER& graph, const ATOM_PORTMAP& portmap,
                                                   ROUTER_SERVICES& message_manager, bool output_rotation);

// The elements as the port-map messages print them; nothing is formatted for a disabled stream.
MESSAGE_STREAM& operator<<(MESSAGE_STREAM& stream, const FF_DIFF_ELEM& element);
MESSAGE_STREAM& operator<<(MESSAGE_STREAM& stream, const LUT_OTERM_PORTMAP_DIFF_ELEM& element);

}  // namespace TARVON
