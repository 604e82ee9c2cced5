#pragma once

#include <iosfwd>

class HOST_SESSION;

// Driver check after each step that routes: the session's committed routing must pass the host's legality check
// (graph edges, pins, no shared node, no dead branch, every sink reached). Prints one line, "Routing check after
// <step>: legal (...)" or "... not legal, <n> violations: <the first ones>"; a routing that is not legal ends the
// run as a HOST_INPUT_ERROR naming the first violation.
void check_committed_routing(const HOST_SESSION& session, const char* step, std::ostream& out);
