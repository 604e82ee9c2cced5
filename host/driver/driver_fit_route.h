#pragma once

#include <iosfwd>

// Driver step: routes the current session's whole placed design from scratch with the fit router, commits the routing
// into the design and prints what each routing run measured (connections, iterations, overused nodes per
// iteration, wirelength, heap operations, time). A failure of the router is its internal error.
void fit_route_design(std::ostream& out);
