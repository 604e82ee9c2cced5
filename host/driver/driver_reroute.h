#pragma once

#include <iosfwd>

class HOST_SESSION;

// Driver step: rips up the routing of a few connections of the session's design, routes them again with
// the incremental router under delay budgets derived from the design's clock, commits the result and
// prints each connection's delay against its budgets, the router's statistics and the timing summaries
// before and after. Answers false when the reroute failed or left a connection unrouted (each such
// connection is named in `out`) or when the design's timing could not be analysed (the reason in `errors`).
bool reroute_example_connections(HOST_SESSION& session, std::ostream& out, std::ostream& errors);
