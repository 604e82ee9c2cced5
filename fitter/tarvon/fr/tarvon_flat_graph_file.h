#pragma once

#include <memory>
#include <string>

namespace TARVON {

class MESSAGE_MANAGER;
class TARVON_FLAT_GRAPH;

// The exchange file that carries a flat graph to a stand-alone routing run.
inline constexpr const char* FLAT_GRAPH_FILE_NAME = "fit_router_flat_graph.out";

// Writes and reads a flat graph whole: a type header, then every member the routers read, in a fixed order
// (adjacency, node-to-gid, gid-to-node, grid, LAB geometry, family, LAB_RE locations, virtual-node switch, last
// physical node, virtual-node locations, both in-ALM delay tables, MLAB tiles). Integers are little-endian;
// every array is preceded by its 64-bit element count.
//
// The reader trusts nothing: every count is checked against what is left of the file before anything is
// allocated, and the graph read back must be internally consistent (adjacency within the node range, the two
// gid maps inverse, table sizes matching the grid), so a routing run never indexes past an array. A file that
// fails any check is an internal error whose text names the file, the byte offset and what was wrong.
class FLAT_GRAPH_FILE {
public:
    // A file that cannot be written is an internal error naming it.
    static void write(const TARVON_FLAT_GRAPH& graph, const std::string& path = FLAT_GRAPH_FILE_NAME);
    // The graph comes back finalised, with the given message manager, no ALM virtual graph and no managers:
    // the caller installs those with set_managers before routing.
    static std::unique_ptr<TARVON_FLAT_GRAPH> read(MESSAGE_MANAGER* message_manager,
                                                   const std::string& path = FLAT_GRAPH_FILE_NAME);
};

}  // namespace TARVON
