#pragma once

#include <iosfwd>
#include <string>

// Driver step: loads the device and design into a fresh session, rips up the routing of a few
// connections, routes them again with the incremental router under delay budgets derived from the
// design's clock, commits the result and prints each connection's delay against its budgets and the
// router's statistics. Answers false, after printing the reason to `errors`, when a file cannot be read
// or the reroute does not succeed.
bool reroute_example_connections(const std::string& device_path, const std::string& design_path,
                                 std::ostream& out, std::ostream& errors);
