#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_fit_route_statistics.h"
#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "fitter/tarvon/h/tarvon_fit_router_result.h"
#include "fitter/tarvon/h/tarvon_fit_router_setup_options.h"

namespace TARVON {
class DEVICE_GRAPH;
class ROUTER_SERVICES;
class TARVON_FLAT_GRAPH;
}  // namespace TARVON

namespace FIT_ROUTER {

// Routes every connection from scratch (keeping what `previous_routing` holds as each net's start) on `graph`
// with the fit policy, and returns the routing in router node ids with its per-connection delays and port
// changes. A routing that stays illegal after the last iteration is no error: the result's success flag is
// false. The ALM masks are installed on a host-graph wrapper; the flat and device-model graphs keep theirs.
// The netlist and architecture only reach the port-change builder. With `statistics` given, it receives what
// the run measured. A null message manager or graph is an internal error.
RESULT route_all(const std::vector<CONN_INFO>& connections, const SIMPLE_PORTMAP& portmap,
                 const CONSTANT_SIGNAL_ITERMS& constant_signal_iterms, const ALM_MASKS& alm_masks,
                 const FIT::NETLIST& netlist, const FIT::ROUTING& previous_routing, const FIT::ARCH& arch,
                 TARVON::DEVICE_GRAPH* graph, TARVON::ROUTER_SERVICES* message_manager,
                 ROUTE_STATISTICS* statistics = nullptr);

using FIT_OPTION_OVERRIDES = std::vector<std::pair<std::string, std::string>>;
// The router settings every fit routing run needs unless the ini says otherwise.
const FIT_OPTION_OVERRIDES& fit_option_overrides();

// A message manager of the fit router for `client` with the fit overrides.
std::unique_ptr<TARVON::ROUTER_SERVICES> make_fit_message_manager(const std::string& client);
// The fixed-step delay and lookahead models on a flat graph.
void install_simple_models(TARVON::TARVON_FLAT_GRAPH& graph, TARVON::ROUTER_SERVICES* message_manager);
// The routing graph the set-up chooses (the flat graph, the device-model graph or, by default, the host-graph
// wrapper) with its models installed, on the current device. The caller owns the graph; the graph shares the models.
std::unique_ptr<TARVON::DEVICE_GRAPH> make_fit_graph(TARVON::ROUTER_SERVICES* message_manager,
                                                     const FIT_ROUTER_SETUP_OPTIONS& setup);

// Makes the router's message and statistic ids and the fit router's statistic aggregators known to the manager,
// and opens a fresh attempt statistics file when attempt statistics are asked for.
void register_fit_messages(TARVON::ROUTER_SERVICES& message_manager);

}  // namespace FIT_ROUTER
