#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fitter/tarvon/fr/tarvon_flat_graph_record.h"

namespace TARVON {

class ROUTER_SERVICES;
class TARVON_FLAT_GRAPH;

// The exchange file that carries a flat graph to a stand-alone routing run.
inline constexpr const char* FLAT_GRAPH_FILE_NAME = "fit_router_flat_graph.out";

// Writes and reads a flat graph whole as a TIE file (kcore/h/ktl_tie_details_sys.h): the type hash of
// FLAT_GRAPH_RECORD, then the graph in that exchange form (the adjacency as linked edge lists, the gid maps, the grid
// and LAB layout, the LAB_RE and virtual-node location maps, both in-ALM delay tables and the MLAB locations).
//
// The reader trusts nothing: every count is checked against what is left of the file before anything is
// allocated, and the graph read back must be internally consistent (every edge on exactly one outgoing and one
// incoming list of its own ends, the two gid maps inverse, table sizes matching the grid, every id within its
// array), so a routing run never indexes past an array. A file that fails any check is HOST_INPUT_ERROR whose text
// names the file, the record and what was wrong (with its byte offset when the bytes themselves are wrong).
class FLAT_GRAPH_FILE {
public:
    // A file that cannot be written is HOST_FILE_ERROR naming it.
    static void write(const TARVON_FLAT_GRAPH& graph, const std::string& path = FLAT_GRAPH_FILE_NAME);
    // The graph comes back finalised, with the given message manager, no ALM virtual graph and no managers:
    // the caller installs those with set_managers before routing.
    static std::unique_ptr<TARVON_FLAT_GRAPH> read(ROUTER_SERVICES* message_manager,
                                                   const std::string& path = FLAT_GRAPH_FILE_NAME);

private:
    class FAULT;

    static FLAT_GRAPH_RECORD to_record(const TARVON_FLAT_GRAPH& graph);
    static ADJACENCY_LIST_RECORD adjacency_record(const TARVON_FLAT_GRAPH& graph);
    static void read_adjacency(const ADJACENCY_LIST_RECORD& adjacency, TARVON_FLAT_GRAPH& graph, const FAULT& fail);
    static void read_nodes(const std::vector<FLAT_NODE_RECORD>& records, TARVON_FLAT_GRAPH& graph, const FAULT& fail);
    static void read_gid_maps(const FLAT_GRAPH_RECORD& record, TARVON_FLAT_GRAPH& graph, const FAULT& fail);
    static void read_location_maps(const FLAT_GRAPH_RECORD& record, TARVON_FLAT_GRAPH& graph, const FAULT& fail);
    static void read_alm_tables(const FLAT_GRAPH_RECORD& record, TARVON_FLAT_GRAPH& graph, const FAULT& fail);
};

}  // namespace TARVON
