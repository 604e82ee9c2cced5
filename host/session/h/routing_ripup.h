#pragma once
// Removing the routing of single connections from the routing records, as the connection manager does
// before it hands a connection to the incremental router.

#include <cstdint>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_RE_ROUTING;

// Erases the routing that serves only `iterm`: its sink element and the chain of routing elements above
// it, up to (not including) the nearest element that also leads to other sinks, or the net's source
// element. Answers the routing-graph node ids of the erased routing elements, sink side first; empty
// when the terminal has no routing.
std::vector<std::uint32_t> rip_up_connection_routing(CDB_RE_ROUTING& routing, const CDB_ATOM_ITERM* iterm);
