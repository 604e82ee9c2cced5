#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FIT_ROUTER {

// What one fit routing run measured, for the host's reports: filled by route_all when asked, kept by the shell
// for each run of its last routing.
struct ROUTE_STATISTICS {
    std::string client;                                // the run's router client ("base", ...)
    bool success = false;
    std::int64_t connections = 0;                      // connections handed to the run
    std::int64_t iterations = 0;                       // negotiation iterations run
    std::vector<std::int32_t> overused_nodes_per_iteration;
    std::int64_t heap_operations = 0;
    std::int64_t routing_nodes = 0;                    // physical nodes of the final routing
    std::int64_t wirelength = 0;                       // summed length of the wires among them, in tiles
    double seconds = 0;                                // wall time of the run
};

}  // namespace FIT_ROUTER
