#pragma once

#include <memory>
#include <string>

namespace TARVON {

class MESSAGE_MANAGER;
class TARVON_FLAT_GRAPH;

// The exchange file that carries a flat graph to a stand-alone routing run.
inline constexpr const char* FLAT_GRAPH_FILE_NAME = "fit_router_flat_graph.out";

// Writes and reads a flat graph whole as a TIE file (kcore/h/ktl_tie_details_sys.h): the type hash of the record,
// then every member the routers read, in a fixed order (node records, both compressed adjacencies, node-to-gid,
// gid-to-node, grid, LAB geometry, family, LAB_RE locations, virtual-node switch, last physical node,
// virtual-node locations, both in-ALM delay tables, MLAB tiles per column).
//
// The reader trusts nothing: every count is checked against what is left of the file before anything is
// allocated, and the graph read back must be internally consistent (adjacency within the node range, the two
// gid maps inverse, table sizes matching the grid), so a routing run never indexes past an array. A file that
// fails any check is HOST_INPUT_ERROR whose text names the file and what was wrong (with its byte offset when the
// bytes themselves are wrong).
class FLAT_GRAPH_FILE {
public:
    // A file that cannot be written is HOST_FILE_ERROR naming it.
    static void write(const TARVON_FLAT_GRAPH& graph, const std::string& path = FLAT_GRAPH_FILE_NAME);
    // The graph comes back finalised, with the given message manager, no ALM virtual graph and no managers:
    // the caller installs those with set_managers before routing.
    static std::unique_ptr<TARVON_FLAT_GRAPH> read(MESSAGE_MANAGER* message_manager,
                                                   const std::string& path = FLAT_GRAPH_FILE_NAME);

private:
    template <class GRAPH>
    static auto members_of(GRAPH& graph);
};

}  // namespace TARVON
