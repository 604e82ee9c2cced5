#pragma once

#include <iosfwd>

class HOST_SESSION;

// Driver step: routes the current session's whole placed design from scratch with the fit router, commits the routing
// into the design and prints what each routing run measured (connections, iterations, overused nodes per
// iteration, wirelength, heap operations, time), then the timing of the committed routing per domain (WNS, TNS).
// The design's timing netlist lives for the length of the step: the slack allocator times the design on it. A
// failure of the router is its internal error.
void fit_route_design(const HOST_SESSION& session, std::ostream& out);
