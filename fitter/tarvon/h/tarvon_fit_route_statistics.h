#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/fitcore/h/fit_terminals.h"

namespace FIT_ROUTER {

// A connection no search of the run found a path for.
struct UNROUTED_CONNECTION {
    FIT::OTERM source;
    FIT::ITERM sink;
};

// A routing node the run's final routing gives to more than one net, with the source terminals of those nets.
struct OVERUSED_NODE {
    std::string name;  // the routing graph's name of the node
    std::vector<FIT::OTERM> nets;
};

// What one fit routing run measured, for the host's reports: filled by route_all when asked, kept by the shell
// for each run of its last routing.
struct ROUTE_STATISTICS {
    std::string client;  // the run's router client ("base", ...)
    bool success = false;
    std::int64_t connections = 0;  // connections handed to the run
    std::int64_t iterations = 0;   // negotiation iterations run
    std::vector<std::int32_t> overused_nodes_per_iteration;
    std::int64_t heap_operations = 0;
    std::int64_t heap_pushes = 0;
    std::int64_t searches = 0;        // searches run, every strategy's of every connection in every iteration
    std::int64_t workers_joined = 0;  // searches whose worker threads joined them
    // Nets routed several at a time (tarvon_route_nets_ahead): taken as routed ahead (by a round's second wave
    // among them), and routed again in turn.
    std::int64_t nets_taken_ahead = 0;
    std::int64_t nets_taken_second_wave = 0;
    std::int64_t nets_routed_again = 0;
    std::int64_t routing_nodes = 0;  // physical nodes of the final routing
    std::int64_t wirelength = 0;     // summed length of the wires among them, in tiles
    double seconds = 0;              // wall time of the run
    // Why a run that is not legal failed; both empty after a legal run.
    std::vector<UNROUTED_CONNECTION> unrouted_connections;
    std::vector<OVERUSED_NODE> overused_nodes;  // in node id order
};

}  // namespace FIT_ROUTER
