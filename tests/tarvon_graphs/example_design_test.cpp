/*
 * Checks that the routing of a loaded design and the node filter built from it agree with the
 * design's own text file. The file is parsed a second time here, each route record is matched to
 * an input terminal of the netlist, and the nodes on it are expected to belong to that terminal's
 * source. The design must be loaded before its routing and netlist are fetched, and
 * mark_existing_routing must run before the filter is asked about nodes.
 */
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "graph_test_support.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

using namespace TARVON;
using namespace TARVON_GRAPHS_TEST;

namespace {

// One "route <atom>.<PORT>[idx] <gid> ..." record of a design file, read independently of the host's reader.
struct ROUTE_RECORD {
    std::string atom;
    std::string port;
    std::vector<NODE_ID> nodes;
};

std::vector<ROUTE_RECORD> read_route_records(const std::string& path)
{
    std::vector<ROUTE_RECORD> routes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword, terminal, gid;
        // A blank line yields no first word and is skipped together with lines of other keywords.
        if (!(words >> keyword) || keyword != "route") continue;
        words >> terminal;
        ROUTE_RECORD route;
        // "q.D[3]" splits into atom "q" and port "D[3]". Without a dot both fields hold the whole
        // word, because npos + 1 wraps to 0.
        route.atom = terminal.substr(0, terminal.find('.'));
        route.port = terminal.substr(terminal.find('.') + 1);
        while (words >> gid) route.nodes.push_back(NODE_ID(std::stoul(gid, nullptr, 0) & 0x7FFFFFFFu));
        // Gids were read in base 0, so a 0x prefix means hex, and bit 31 was cleared.
        routes.push_back(route);
    }
    return routes;
}

const CDB_ATOM_ITERM* find_iterm(const CDB_ATOM_NETLIST& netlist, const ROUTE_RECORD& route)
{
    const CDB_ATOM_NODE* atom = netlist.find_atom(route.atom);
    if (!atom) return nullptr;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        if (iterm->get_wysiwyg_port_name() == route.port) return iterm;
    return nullptr;
}

// The node filter over the example design's routing marks exactly the nodes its route records list,
// each with the tree of the net's driver; the graph wrapper has every step of those routes as an edge.
TEST(ExampleDesign, NodeFilterMarksExactlyTheRoutedNodes)
{
    DEVICE_SESSION session("tiny29");
    const std::string design_path = example_path("designs/pipe.net");
    session.session().load_design(design_path);
    const std::vector<ROUTE_RECORD> routes = read_route_records(design_path);
    ASSERT_FALSE(routes.empty());

    DYGR_GRAPH_WRAPPER graph(session.message_manager());
    CDB_RE_ROUTING* routing = session.session().get_routing();
    RR_NODE_FILTER filter(session.message_manager(), &graph, routing, true, [](CDB_ATOM_ITERM*) { return false; });
    filter.mark_existing_routing(*routing);

    const CDB_ATOM_NETLIST& netlist = *session.session().get_atom_netlist();
    std::map<NODE_ID, const CDB_ATOM_OTERM*> expected;
    for (const ROUTE_RECORD& route : routes) {
        const CDB_ATOM_ITERM* iterm = find_iterm(netlist, route);
        ASSERT_NE(iterm, nullptr) << route.atom << "." << route.port;
        for (size_t i = 0; i < route.nodes.size(); ++i) {
            // Routes that share a node write the same key, so the map counts it once, as the size
            // check below needs.
            expected[route.nodes[i]] = iterm->get_source();
            if (i > 0) {
                // The child comes first in this call and its driver second.
                ASSERT_TRUE(graph.is_children_of(route.nodes[i], route.nodes[i - 1]))
                    << graph.get_node_name(route.nodes[i - 1]) << " -> " << graph.get_node_name(route.nodes[i]);
            }
        }
    }
    // Equal sizes, with each expected node found in use, leave no room for an extra marked node.
    ASSERT_EQ(size_t(filter.get_used_nodes().size()), expected.size());
    for (const auto& [node, driver] : expected) {
        ASSERT_TRUE(filter.is_used(node)) << graph.get_node_name(node);
        ASSERT_EQ(filter.get_root_oterm(node), driver) << graph.get_node_name(node);
        ASSERT_FALSE(filter.is_hard_preserved(node));
    }
}

}  // namespace
