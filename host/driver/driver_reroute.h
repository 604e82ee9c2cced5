#pragma once

#include <iosfwd>
#include <string>

class HOST_SESSION;

// Driver step: rips up the routing of a few connections of the session's design, routes them again with
// the incremental router under delay budgets derived from the design's clock (per stage for a connection
// through kelo registers), commits the result and prints each connection's delay against its budgets, the
// router's statistics and the timing summaries before and after. Answers false when the router refused a
// connection (nothing is routed then), the reroute failed or left a connection unrouted (each such connection
// is named in `out`) or when the design's timing could not be analysed (the reason in `errors`).
struct REROUTE_OUTPUTS
{
    std::string directory;            // where the router writes its files; empty: the current directory
    bool trace = false;               // the attempt trace database
    bool congestion_drawings = false; // congestion report every iteration, drawings of shared nodes
};
bool reroute_example_connections(HOST_SESSION& session, const REROUTE_OUTPUTS& outputs, std::ostream& out,
                                 std::ostream& errors);
