/*
 * Tests the flat routing graph by asking it and the wrapper around the host's graph the same
 * questions and comparing the answers. Node ids may differ between the two, so comparisons go
 * through gids, or through tile, ALM and type for virtual nodes. Later tests give the flat graph
 * virtual nodes, write it to its file, read it back and compare again, then damage the file and
 * look at the errors. A graph with virtual nodes is built in a fixed order: add_alm_virtual_nodes,
 * finalize, then queries, with release_alm_virtual_graph once the ALM graph is no longer needed.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/fr/tarvon_flat_graph_file.h"
#include "fitter/tarvon/fr/tarvon_flat_graph_record.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_node_types.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "graph_test_support.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/ktl_tie_file.h"
#include "host/device/h/dev_device.h"

using namespace TARVON;
using namespace TARVON_GRAPHS_TEST;

namespace {

// One query of the graph interface, answered as text so that every answer compares the same way.
struct QUERY {
    // Also used as a key: the family test looks at the name to decide which queries to skip at the
    // ALM boundary.
    const char* name;
    // Takes the base interface, so one function serves the wrapper, the flat graph and a graph
    // read from a file. The node id must belong to the graph passed with it.
    std::function<std::string(const DEVICE_GRAPH&, NODE_ID)> answer;
};

// Adjacency as gids, so that both graphs' node ids may differ.
std::string gids(const DEVICE_GRAPH& graph, const std::vector<NODE_ID>& nodes)
{
    // Keeps the order of the list it is given, so a query whose order may differ between graphs
    // has to sort before calling this.
    std::ostringstream text;
    for (const NODE_ID node : nodes) text << graph.node_id_to_gid(node) << " ";
    return text.str();
}

// Works for types with a stream operator; bools come out as 0 or 1, and the enum answers below are
// cast to int first.
template <class T>
std::string text_of(const T& value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// The table is built on the first call and shared by the tests. The two wire queries are left out
// because one device family answers them with an internal error; the family test adds them to its
// own copy where they apply.
const std::vector<QUERY>& queries()
{
    static const std::vector<QUERY> table{
        {"fanouts",
         [](const DEVICE_GRAPH& g, NODE_ID n) {
             std::vector<NODE_ID> out;
             g.get_fanouts(n, out);
             return gids(g, out);
         }},
        // Fanins in edge order: the flat graph adds edges by source, the host lists them its own way.
        {"fanins",
         [](const DEVICE_GRAPH& g, NODE_ID n) {
             std::vector<NODE_ID> in;
             g.get_fanins(n, in);
             std::sort(in.begin(), in.end(),
                       [&g](NODE_ID a, NODE_ID b) { return g.node_id_to_gid(a) < g.node_id_to_gid(b); });
             return gids(g, in);
         }},
        {"num_fanouts", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.get_num_fanouts(n)); }},
        {"location",
         [](const DEVICE_GRAPH& g, NODE_ID n) {
             // The four parts are joined with commas so that neighbouring numbers cannot run
             // together: 1 and 23 would otherwise read the same as 12 and 3.
             const NODE_LOCATION l = g.get_location(n);
             return text_of(l.index) + "," + text_of(l.y) + "," + text_of(l.x) + "," + text_of(l.element);
         }},
        {"xy", [](const DEVICE_GRAPH& g,
                  NODE_ID n) { return text_of(g.get_xy(n).first) + "," + text_of(g.get_xy(n).second); }},
        {"length", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.get_length(n)); }},
        {"direction", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(static_cast<int>(g.get_direction(n))); }},
        {"subgraph", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(static_cast<int>(g.get_subgraph(n))); }},
        {"lab_line", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.is_lab_line(n)); }},
        {"kelo", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.is_kelo(n)); }},
        {"lab_re", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.is_lab_re(n)); }},
        {"lab_local", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.is_lab_local(n)); }},
        {"alm_input", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.is_alm_input_lab_re(n)); }},
        {"alm_output", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.is_alm_output_lab_re(n)); }},
        {"rebate", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.supports_congestion_rebate(n)); }},
        {"cd_leim", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.is_cd_leim_lab_re(n)); }},
        {"virtual", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.is_virtual(n)); }},
        {"forbidden", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.is_forbidden(n)); }},
        {"port",
         [](const DEVICE_GRAPH& g, NODE_ID n) {
             // The port name is requested just for LAB_REs at the ALM boundary. Other nodes answer
             // with an empty string on both graphs, so they compare equal without that call.
             return g.is_alm_input_lab_re(n) || g.is_alm_output_lab_re(n) ? std::string(g.get_port_name(n).cname())
                                                                          : std::string();
         }},
    };
    return table;
}

// The parameter is the device name handed to DEVICE_SESSION, so each device runs as a test of its
// own.
class FlatGraphOnFamily : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Devices, FlatGraphOnFamily, testing::Values("tiny29", "tiny44", "tiny52"));

// Every query on every physical node answers as the host-graph wrapper does. The wrapper hides the
// host edges past the ALM boundary (out of an ALM-input LAB_RE, into an ALM-output one), which the
// flat graph keeps as the host gives them; the wire tests know only two families.
TEST_P(FlatGraphOnFamily, AnswersEveryQueryLikeTheWrapper)
{
    DEVICE_SESSION session(GetParam());
    const DYGR_GRAPH_WRAPPER wrapper(session.message_manager());
    const TARVON_FLAT_GRAPH flat(session.message_manager());
    ASSERT_EQ(flat.get_nx(), wrapper.get_nx());
    ASSERT_EQ(flat.get_ny(), wrapper.get_ny());
    const int family = wrapper.get_base_family_enum();

    // A copy, so that the queries added for this family do not reach the shared table and the file
    // test that loops over it.
    std::vector<QUERY> table = queries();
    if (family != 44) {
        table.push_back({"wire", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.is_wire(n)); }});
        table.push_back({"long_wire", [](const DEVICE_GRAPH& g, NODE_ID n) { return text_of(g.is_long_wire(n)); }});
    } else {
        // On family 44 the flat graph must refuse the wire queries instead of answering false, so
        // the error text itself is compared.
        EXPECT_EQ(internal_error_text([&] { flat.is_wire(NODE_ID{0}); }), "Device family is neither JX or JW");
        EXPECT_EQ(internal_error_text([&] { flat.is_long_wire(NODE_ID{0}); }), "Device family is neither JX or JW");
    }

    // Physical ids run without gaps from 0, so the last id plus one is their count. No virtual
    // nodes have been added here, which is why the count also equals the size of the whole graph.
    const std::int64_t count = flat.get_last_physical_node_id().value + 1;
    EXPECT_EQ(count, flat.num_nodes());
    EXPECT_GT(count, 0);
    for (const QUERY& query : table) {
        int mismatches = 0;
        for (const NODE_ID node : node_ids(count)) {
            // The gid is the bridge between the graphs: the flat id becomes a gid, and the gid
            // becomes the wrapper's id. The round trip is checked first, since a wrong gid would
            // make the comparison look at two different nodes.
            const ROUTING_GID gid = flat.node_id_to_gid(node);
            ASSERT_EQ(flat.gid_to_node_id(gid), node);
            const NODE_ID wrapped = wrapper.gid_to_node_id(gid);
            // The skip depends on the direction of the query: fanouts and their count are left out
            // for ALM inputs, fanins for ALM outputs. The name is turned into a std::string
            // because comparing two const char* would compare addresses, not text.
            const bool boundary_edges =
                (query.name == std::string("fanouts") || query.name == std::string("num_fanouts"))
                    ? wrapper.is_alm_input_lab_re(wrapped)
                    : query.name == std::string("fanins") && wrapper.is_alm_output_lab_re(wrapped);
            if (boundary_edges) continue;
            const std::string expected = query.answer(wrapper, wrapped);
            const std::string actual = query.answer(flat, node);
            // The counter goes up on a mismatch alone, since the second operand runs only when the
            // answers differ. With five mismatches the first three are printed in full and the
            // check after the loop reports 5, so one broken query does not flood the log.
            if (expected != actual && ++mismatches <= 3)
                ADD_FAILURE() << query.name << " of " << wrapper.get_node_name(wrapped) << ": wrapper \"" << expected
                              << "\", flat \"" << actual << "\"";
        }
        EXPECT_EQ(mismatches, 0) << query.name;
    }
    // Names carry the driver tile and the graph's own element names.
    for (const NODE_ID node : node_ids(count)) {
        const ROUTING_GID gid = flat.node_id_to_gid(node);
        const NODE_ID wrapped = wrapper.gid_to_node_id(gid);
        // The expected name is put together from the wrapper's record, so it does not depend on
        // what the flat graph stored.
        const DYGR_ROUTE_NODE record = wrapper.get_node(wrapped);
        const auto [x, y] = wrapper.get_xy(wrapped);
        // For gid 1234, element 3238, tile (1, 2), n 0 and index 5 the name is "[1234
        // H0_X1_Y2_N0_I5]". The gid is cast to 32 bits without a sign so that it never prints as a
        // negative number.
        ASSERT_EQ(flat.get_node_name(node), "[" + std::to_string(static_cast<std::uint32_t>(gid.value)) + " " +
                                                TARVON_FLAT_GRAPH::element_type_name(record.element) + "_X" +
                                                std::to_string(x) + "_Y" + std::to_string(y) + "_N" +
                                                std::to_string(record.n) + "_I" + std::to_string(record.index) + "]");
    }
    // Invalid ids must be answered with fixed values and not looked up in the arrays.
    EXPECT_EQ(flat.gid_to_node_id(INVALID_ROUTING_GID), INVALID_NODE_ID);
    EXPECT_EQ(flat.get_node_name(INVALID_NODE_ID), "[KGL::INVALID_ID]");
    EXPECT_EQ(flat.get_location(INVALID_NODE_ID), (NODE_LOCATION{0, 0, 0, 0xFFFF}));
}

// A node as both graphs can name it: a physical node by its gid, a virtual one by (x, y, ALM, type).
std::string endpoint(const TARVON_FLAT_GRAPH& flat, NODE_ID node)
{
    // The letters g and v keep the two kinds apart, so a gid cannot be mistaken for the start of a
    // virtual node's coordinates.
    if (!flat.is_virtual(node)) return "g" + std::to_string(flat.node_id_to_gid(node).value);
    // For a virtual node the record's n holds the ALM number. Virtual type 9 in ALM 2 of tile (1,
    // 0) becomes "v1,0,2,9", which the wrapper's overload must build from the packed ALM id.
    const FLAT_NODE& r = flat.node_record(node);
    return "v" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.n) + "," +
           std::to_string(r.virtual_type);
}

std::string endpoint(const DYGR_GRAPH_WRAPPER& wrapper, NODE_ID node)
{
    if (!wrapper.is_virtual(node)) return "g" + std::to_string(wrapper.node_id_to_gid(node).value);
    const ALM_VIRTUAL_ID id = alm_virtual_id_of(node);
    return "v" + std::to_string(ALM_ID::get_xlow(id)) + "," + std::to_string(ALM_ID::get_ylow(id)) + "," +
           std::to_string(ALM_ID::get_alm_id(id)) + "," + std::to_string(ALM_VIRTUAL_GRAPH::get_node_type(id));
}

// Sorting the names makes the comparison independent of the order in which a graph lists its
// edges. Duplicates stay in the list, so a doubled edge in one graph still shows up as a
// difference.
template <class GRAPH>
std::vector<std::string> sorted_fanouts(const GRAPH& graph, NODE_ID node)
{
    std::vector<NODE_ID> fanouts;
    graph.get_fanouts(node, fanouts);
    std::vector<std::string> names;
    for (const NODE_ID f : fanouts) names.push_back(endpoint(graph, f));
    std::sort(names.begin(), names.end());
    return names;
}

// The families whose ALMs the flat graph models (the other one adds switch nodes beyond its types).
class FlatGraphVirtualNodes : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Devices, FlatGraphVirtualNodes, testing::Values("tiny29", "tiny52"));

// The virtual nodes of two ALMs, after every physical node, with the edges and delays the wrapper's
// ALM graph gives under the same mask.
TEST_P(FlatGraphVirtualNodes, FollowThePhysicalNodesAndMatchTheAlmGraph)
{
    // The option has to be set when the session is opened; the check on virtual_nodes_enabled
    // below confirms that the flat graph picked it up.
    DEVICE_SESSION session(GetParam(), {{"tarvon_enable_virtual_nodes", "on"}});
    const DYGR_GRAPH_WRAPPER wrapper(session.message_manager());
    TARVON_FLAT_GRAPH flat(session.message_manager());
    ASSERT_TRUE(flat.virtual_nodes_enabled());
    const NODE_ID last_physical = flat.get_last_physical_node_id();
    // Finds the first ALM input in id order, just to get a tile that surely contains ALMs. The
    // assertion after it stops the test if the device has none, before an invalid id is used for
    // coordinates.
    const NODE_ID some_lab_re = [&] {
        for (const NODE_ID node : node_ids(last_physical.value + 1))
            if (flat.is_alm_input_lab_re(node)) return node;
        return INVALID_NODE_ID;
    }();
    ASSERT_NE(some_lab_re, INVALID_NODE_ID);
    const auto [x, y] = flat.get_xy(some_lab_re);

    ALM_MASK_DB masks;
    // ALMs 0 and 2 get masks and ALM 1 between them does not, so the test can tell whether nodes
    // are created per mask entry or for the whole tile. The lookup in ALM 1 below must fail.
    for (const int alm : {0, 2}) masks.insert({x, y, alm}, flat.alm_virtual_graph().get_default_mask());
    flat.add_alm_virtual_nodes(masks);
    // Adding the nodes and edges comes first and finalize second; the rows and ids checked from
    // here on are those of the finished graph.
    flat.finalize();
    // Taken from the last physical id, which was read before the virtual nodes were added, so the
    // test also shows that adding them renumbers nothing.
    const NODE_ID first_virtual{last_physical.value + 1};
    // Per ALM: every in-ALM type but the eight LEIMs, the six LAB outputs (physical) and UNDEFINED.
    ASSERT_EQ(flat.num_nodes(), first_virtual.value + 2 * 56);
    EXPECT_TRUE(flat.is_virtual(first_virtual));
    EXPECT_FALSE(flat.is_virtual(last_physical));
    EXPECT_EQ(flat.node_id_to_gid(first_virtual), INVALID_ROUTING_GID);
    EXPECT_EQ(internal_error_text([&] { flat.virtual_node_id(x, y, 1, VNT::FF1_D); }),
              "it != m_xya_node_type_to_node_id.end()");

    // The in-ALM edges join the rows after the physical ones, and every row keeps the order the edges were
    // added in: in-ALM ends by type (the mask's loops), fanin rows' physical sources by id. The fanin rows
    // hold exactly the fanout rows' edges.
    const auto by_type = [&](std::uint32_t a, std::uint32_t b) {
        return flat.node_record(NODE_ID{a}).virtual_type < flat.node_record(NODE_ID{b}).virtual_type;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fanout_edges;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fanin_edges;
    for (const NODE_ID node : node_ids(flat.num_nodes())) {
        const auto id = static_cast<std::uint32_t>(node.value);
        // An edge counts as in-ALM if either end is virtual. For a virtual node this holds for its
        // whole row, so the physical part of that row is empty and the order by type covers all of
        // it.
        const auto in_alm = [&](std::uint32_t other) {
            return flat.is_virtual(NODE_ID{other}) || flat.is_virtual(node);
        };
        const auto targets = flat.fanout_span(node);
        const auto sources = flat.fanin_span(node);
        // Both lists store an edge as (from, to), so the pair from a fanin row is written the
        // other way round from how the row is read. Without that the two lists could not be
        // compared.
        for (const std::uint32_t to : targets) fanout_edges.emplace_back(id, to);
        for (const std::uint32_t from : sources) fanin_edges.emplace_back(from, id);
        // The first in-ALM entry splits the row in two. The all_of checks then show that no
        // physical entry follows it, so the split is clean and each part can be checked for its
        // own order.
        const auto first_in_alm_target = std::find_if(targets.begin(), targets.end(), in_alm);
        const auto first_in_alm_source = std::find_if(sources.begin(), sources.end(), in_alm);
        ASSERT_TRUE(std::all_of(first_in_alm_target, targets.end(), in_alm)) << flat.get_node_name(node);
        ASSERT_TRUE(std::all_of(first_in_alm_source, sources.end(), in_alm)) << flat.get_node_name(node);
        ASSERT_TRUE(std::is_sorted(first_in_alm_target, targets.end(), by_type)) << flat.get_node_name(node);
        ASSERT_TRUE(std::is_sorted(first_in_alm_source, sources.end(), by_type)) << flat.get_node_name(node);
        ASSERT_TRUE(std::is_sorted(sources.begin(), first_in_alm_source)) << flat.get_node_name(node);
    }
    // The rows were collected by source in one list and by target in the other, so both need
    // sorting before they can be equal. Comparing the full lists also catches an edge that is
    // present twice in one direction and once in the other.
    std::sort(fanout_edges.begin(), fanout_edges.end());
    std::sort(fanin_edges.begin(), fanin_edges.end());
    EXPECT_EQ(fanin_edges, fanout_edges);

    for (const int alm : {0, 2}) {
        // Types 0 to 7 are the LEIMs. They and the LAB outputs are physical LAB_REs, so they have
        // no virtual node to look up.
        for (int type = 8; type < VNT::UNDEFINED; ++type) {
            if (is_lab_output_type(type)) continue;
            const NODE_ID node = flat.virtual_node_id(x, y, alm, type);
            EXPECT_GT(node, last_physical);
            // The wrapper has no stored virtual nodes to look up: its id is made from the packed
            // ALM id, while the flat graph finds its own id by tile, ALM and type.
            const NODE_ID wrapped = device_node_of(ALM_VIRTUAL_GRAPH::get_virtual_node_id(x, y, alm, type));
            EXPECT_EQ(flat.alm_virtual_id_to_node_id(ALM_VIRTUAL_GRAPH::get_virtual_node_id(x, y, alm, type)), node);
            ASSERT_EQ(sorted_fanouts(flat, node), sorted_fanouts(wrapper, wrapped)) << flat.get_node_name(node);
            EXPECT_EQ(flat.get_node_name(node), "[Internal ALM " + std::to_string(node.value) + " " +
                                                    std::string(to_string(static_cast<VNT>(type))) + "_X" +
                                                    std::to_string(x) + "_Y" + std::to_string(y) + "_N0 alm" +
                                                    std::to_string(alm) + "]");
            std::vector<NODE_ID> fanouts;
            flat.get_fanouts(node, fanouts);
            for (const NODE_ID f : fanouts) {
                // A virtual fanout is rebuilt from the same tile and ALM because an in-ALM edge
                // does not leave its ALM; a physical fanout, such as a LAB output, is translated
                // by its gid.
                const NODE_ID wrapped_f = flat.is_virtual(f) ? device_node_of(ALM_VIRTUAL_GRAPH::get_virtual_node_id(
                                                                   x, y, alm, flat.node_record(f).virtual_type))
                                                             : wrapper.gid_to_node_id(flat.node_id_to_gid(f));
                EXPECT_EQ(flat.get_virtual_edge_delay(node, f), wrapper.get_virtual_edge_delay(wrapped, wrapped_f));
            }
        }
        // The ALM's LEIM LAB_REs now lead into it, as the wrapper's do.
        for (int position = 0; position < 8; ++position) {
            // LAB indexes count eight inputs per ALM, so position 1 of ALM 2 is index 17.
            const NODE_ID lab_re = flat.lab_re_node_id(x, y, 0, 8 * alm + position);
            EXPECT_EQ(sorted_fanouts(flat, lab_re),
                      sorted_fanouts(wrapper, wrapper.gid_to_node_id(flat.node_id_to_gid(lab_re))));
        }
    }

    const NODE_ID alm2 = flat.virtual_node_id(x, y, 2, VNT::TOP_FRAC_A);
    // LAB index 1 lies in ALM 0 and the other end in ALM 2. There is no delay between two ALMs, so
    // the call must stop with an error and not return a number.
    EXPECT_EQ(internal_error_text([&] { flat.get_virtual_edge_delay(flat.lab_re_node_id(x, y, 0, 1), alm2); }),
              "curr_alm == child_alm");
    // Nodes 0 and 1 are both physical, and this delay is defined just for edges with a virtual
    // end.
    EXPECT_EQ(internal_error_text([&] { flat.get_virtual_edge_delay(NODE_ID{0}, NODE_ID{1}); }),
              "is_virtual(curr) || is_virtual(child)");
    EXPECT_TRUE(flat.is_wirelut_node(flat.virtual_node_id(x, y, 0, VNT::TOP_WIRELUT)));

    // Must stay near the end of the test: after the release, translating an ALM id and adding
    // virtual nodes both fail, as the next two checks show.
    flat.release_alm_virtual_graph();
    EXPECT_EQ(internal_error_text([&] { flat.alm_virtual_id_to_node_id(ALM_VIRTUAL_ID{0x80000000U}); }),
              "m_alm_virtual_graph");
    EXPECT_EQ(internal_error_text([&] { flat.add_alm_virtual_nodes(masks); }), "m_alm_virtual_graph");
}

// LAB-index geometry: the C/D twins of a 6-input LUT input, the ALM of each LAB index, port names.
TEST(FlatGraph, LutTwinsAlmIndexesAndElementNames)
{
    DEVICE_SESSION session("tiny29");
    const DYGR_GRAPH_WRAPPER wrapper(session.message_manager());
    const TARVON_FLAT_GRAPH flat(session.message_manager());
    // Within ALM 2 the D input of the lower half sits at position 1 and its C input at position 2.
    // Their indexes are 17 and 18.
    const NODE_ID d0 = flat.lab_re_node_id(1, 0, 0, 8 * 2 + 1);
    const NODE_ID c0 = flat.lab_re_node_id(1, 0, 0, 8 * 2 + 2);
    // A position and its twin add up to 7: 1 pairs with 6 and 2 with 5, so index 17 gives 22 and
    // index 18 gives 21. Applying the function twice must lead back to the start.
    EXPECT_EQ(flat.get_location(flat.get_twin_lut6_lab_re(d0)).index, 8 * 2 + 6);
    EXPECT_EQ(flat.get_location(flat.get_twin_lut6_lab_re(c0)).index, 8 * 2 + 5);
    EXPECT_EQ(flat.get_twin_lut6_lab_re(flat.get_twin_lut6_lab_re(d0)), d0);
    for (const NODE_ID node : {d0, c0})
        EXPECT_EQ(
            flat.node_id_to_gid(flat.get_twin_lut6_lab_re(node)),
            wrapper.node_id_to_gid(wrapper.get_twin_lut6_lab_re(wrapper.gid_to_node_id(flat.node_id_to_gid(node)))));
    // Position 3 is neither a C nor a D input, so it has no twin and the call fails instead of
    // returning the node itself.
    EXPECT_EQ(internal_error_text([&] { flat.get_twin_lut6_lab_re(flat.lab_re_node_id(1, 0, 0, 3)); }),
              "In get_twin_lut6_lab_re, trying to convert a node that is not a C0, D0, C1, or D1 lab_re");
    EXPECT_EQ(internal_error_text([&] { flat.lab_re_node_id(1, 0, 0, 9999); }),
              "it != m_elem_enum_and_location_to_gid.end()");

    // The first three samples are ALM inputs and the rest lie at and beyond the first output
    // index, where the eight-per-ALM rule no longer applies. The device utility supplies the
    // expected ALM for both ranges.
    const int outputs = wrapper.get_device_util().get_num_alm_input_lab_res();
    for (const int index : {0, 17, 79, outputs, outputs + 39, outputs + 45, outputs + 55, outputs + 70})
        EXPECT_EQ(flat.alm_of_lab_index(index), wrapper.get_device_util().get_alm_id(index)) << index;
    // A number without a known name gives a text that contains the number, so a node name can
    // still be formed.
    EXPECT_EQ(TARVON_FLAT_GRAPH::element_type_name(280), "unknown_type:280_");
    EXPECT_EQ(TARVON_FLAT_GRAPH::element_type_name(3238), "H0");
}

// The second route of a 6-input LUT input: from the path's LAB line to the twin LAB_RE; none when
// the sink's input is not a C/D LEIM.
TEST(FlatGraph, PathToTheSecondSinkOfALut6Input)
{
    DEVICE_SESSION session("tiny29");
    const DYGR_GRAPH_WRAPPER wrapper(session.message_manager());
    const TARVON_FLAT_GRAPH flat(session.message_manager());
    // A path LAB line -> LEIM -> C0 LAB_RE built from the graph's own fanins.
    const auto path_to = [&](NODE_ID lab_re) {
        std::vector<NODE_ID> chain{lab_re};
        // Walks upstream through the first fanin of each node and puts it in front, so the chain
        // ends up in driving order. Nodes met on the way must have a fanin, as entry 0 is read
        // without a check.
        while (!flat.is_lab_line(chain.front()))
            chain.insert(chain.begin(), NODE_ID{flat.fanin_span(chain.front())[0]});
        return chain;
    };
    using STORAGE = std::vector<std::unique_ptr<HEAP_ELEM>>;
    // The path holds raw pointers into storage, which must outlive it. Each element has its own
    // allocation, so the pointers stay valid when the storage vector grows.
    const auto heap_path = [](const std::vector<NODE_ID>& nodes, STORAGE& storage) {
        std::vector<HEAP_ELEM*> path;
        for (const NODE_ID node : nodes) {
            storage.push_back(std::make_unique<HEAP_ELEM>());
            storage.back()->node_id = node;
            path.push_back(storage.back().get());
        }
        return path;
    };
    STORAGE storage;
    // LAB index 2 is the C0 input of ALM 0, so the chain ends at a node that has a twin.
    const std::vector<NODE_ID> chain = path_to(flat.lab_re_node_id(1, 0, 0, 2));
    const std::vector<NODE_ID> second = flat.get_path_to_second_sink(heap_path(chain, storage));
    // Two nodes are the least a route from a LAB line to a LAB_RE can have. The size is asserted
    // first because front and back may not be called on an empty vector.
    ASSERT_GE(second.size(), 2U);
    EXPECT_EQ(second.front(), chain.front());
    EXPECT_EQ(second.back(), flat.get_twin_lut6_lab_re(chain.back()));

    std::vector<NODE_ID> wrapped_chain;
    // The wrapper gets the same path in its own ids, translated node by node through gids, so that
    // both graphs start from one route and the results can be compared step by step.
    for (const NODE_ID node : chain) wrapped_chain.push_back(wrapper.gid_to_node_id(flat.node_id_to_gid(node)));
    STORAGE wrapped_storage;
    const std::vector<NODE_ID> wrapped_second =
        wrapper.get_path_to_second_sink(heap_path(wrapped_chain, wrapped_storage));
    // The lengths must match before the loop, which indexes both vectors with one counter.
    ASSERT_EQ(wrapped_second.size(), second.size());
    for (std::size_t i = 0; i < second.size(); ++i)
        EXPECT_EQ(flat.node_id_to_gid(second[i]), wrapper.node_id_to_gid(wrapped_second[i]));

    // LEIM A at LAB position 3: no second sink.
    EXPECT_TRUE(flat.get_path_to_second_sink(heap_path(path_to(flat.lab_re_node_id(1, 0, 0, 3)), storage)).empty());
}

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// vector.
std::vector<char> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file. The stream is a temporary, so it is flushed and closed at the end of
// the statement and the file can be read right after the call.
void write_bytes(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A graph with virtual nodes written to the exchange file and read back answers every query as the original
// does, virtual-node lookups and in-ALM delays included, and writes the same bytes again.
TEST(FlatGraphFile, ReadBackAnswersLikeTheOriginal)
{
    DEVICE_SESSION session("tiny29", {{"tarvon_enable_virtual_nodes", "on"}});
    TARVON_FLAT_GRAPH flat(session.message_manager());
    const NODE_ID lab_re = flat.lab_re_node_id(1, 0, 0, 1);
    const auto [x, y] = flat.get_xy(lab_re);
    ALM_MASK_DB masks;
    // One ALM of the tile is enough here: the file then holds physical nodes, virtual nodes and
    // edges between the two.
    masks.insert({x, y, 0}, flat.alm_virtual_graph().get_default_mask());
    flat.add_alm_virtual_nodes(masks);
    flat.finalize();
    // Released before writing, so the original's answers below, in-ALM delays among them, come
    // without the ALM graph.
    flat.release_alm_virtual_graph();

    // Without a path the file goes to FLAT_GRAPH_FILE_NAME, which is read as raw bytes further
    // down.
    FLAT_GRAPH_FILE::write(flat);
    const std::unique_ptr<TARVON_FLAT_GRAPH> back = FLAT_GRAPH_FILE::read(session.message_manager());
    ASSERT_EQ(back->num_nodes(), flat.num_nodes());
    EXPECT_EQ(back->num_edges(), flat.num_edges());
    EXPECT_TRUE(back->is_finalized());
    EXPECT_EQ(back->get_last_physical_node_id(), flat.get_last_physical_node_id());
    EXPECT_TRUE(back->virtual_nodes_enabled());
    EXPECT_EQ(back->get_nx(), flat.get_nx());
    EXPECT_EQ(back->get_ny(), flat.get_ny());
    // Reading keeps the node ids, so the same id is passed to both graphs without going through
    // gids. The loop covers virtual nodes too, because num_nodes counts them.
    for (const QUERY& query : queries())
        for (const NODE_ID node : node_ids(flat.num_nodes()))
            ASSERT_EQ(query.answer(*back, node), query.answer(flat, node))
                << query.name << " " << flat.get_node_name(node);
    for (const NODE_ID node : node_ids(flat.num_nodes())) {
        // Compares the records as raw bytes, so a field that no query looks at must survive the
        // round trip as well.
        ASSERT_EQ(std::memcmp(&back->node_record(node), &flat.node_record(node), sizeof(FLAT_NODE)), 0);
        ASSERT_EQ(back->get_node_name(node), flat.get_node_name(node));
        ASSERT_EQ(back->node_id_to_gid(node), flat.node_id_to_gid(node));
        std::vector<NODE_ID> fanouts;
        flat.get_fanouts(node, fanouts);
        for (const NODE_ID f : fanouts) {
            // An edge between two physical nodes has no in-ALM delay and asking for it is an
            // error, so such edges are left out.
            if (flat.is_virtual(node) || flat.is_virtual(f)) {
                ASSERT_EQ(back->get_virtual_edge_delay(node, f), flat.get_virtual_edge_delay(node, f));
            }
        }
    }
    // These are the 44 input-side types of the ALM. The lookup goes by tile, ALM and type and not
    // by node id, so it shows that the location map was restored along with the records.
    for (int type = 8; type <= 51; ++type)
        EXPECT_EQ(back->virtual_node_id(x, y, 0, type), flat.virtual_node_id(x, y, 0, type));
    EXPECT_EQ(back->lab_re_node_id(1, 0, 0, 1), lab_re);
    EXPECT_EQ(back->get_twin_lut6_lab_re(lab_re), flat.get_twin_lut6_lab_re(lab_re));
    EXPECT_EQ(back->alm_of_lab_index(17), flat.alm_of_lab_index(17));

    // Written again, the graph read back gives a file of the same type and size; its location maps may list
    // their entries in another order (their slots follow the tables' history).
    const std::vector<char> first = file_bytes(FLAT_GRAPH_FILE_NAME);
    FLAT_GRAPH_FILE::write(*back, "again.out");
    // Written under a second name, so the first file is still there to compare with.
    const std::vector<char> again = file_bytes("again.out");
    EXPECT_EQ(again.size(), first.size());
    // The first eight bytes are the type hash.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 8, again.begin()));
}

// The file is the graph's exchange form behind its type hash: the adjacency as linked lists in fanout order
// (finalized: no last or previous links), one gid entry per physical node, the virtual nodes of each ALM of the masks,
// both delay tables 71 x 71 and one MLAB bit per tile.
TEST(FlatGraphFile, ExchangeFormOfAFinalizedGraph)
{
    DEVICE_SESSION session("tiny29", {{"tarvon_enable_virtual_nodes", "on"}});
    // The first round passes an empty mask set, so the same steps must also give a valid file with
    // physical nodes alone. The session is shared, while graph and masks are new in each round.
    for (const bool with_alm : {false, true}) {
        TARVON_FLAT_GRAPH flat(session.message_manager());
        ALM_MASK_DB masks;
        const auto [x, y] = flat.get_xy(flat.lab_re_node_id(1, 0, 0, 1));
        if (with_alm) masks.insert({x, y, 0}, flat.alm_virtual_graph().get_default_mask());
        flat.add_alm_virtual_nodes(masks);
        flat.finalize();
        // A name of its own: tests of this folder run in parallel in one working directory.
        const std::string path = "exchange_form.out";
        FLAT_GRAPH_FILE::write(flat, path);

        const std::vector<char> bytes = file_bytes(path);
        std::uint64_t hash = 0;
        ASSERT_GE(bytes.size(), 8U);
        // Copied and not read through a cast pointer, because a char buffer need not be aligned
        // for a 64-bit number. The size check above it guarantees that the eight bytes exist.
        std::memcpy(&hash, bytes.data(), 8);
        EXPECT_EQ(hash, 0x6be877f88d5bd37fULL);
        // Reads the stored record itself and not a graph rebuilt from it, so the checks below see
        // the links and maps as they lie in the file.
        const std::optional<FLAT_GRAPH_RECORD> record = KTL::tie_read_file<FLAT_GRAPH_RECORD>(path, true, "flat graph");
        ASSERT_TRUE(record.has_value());
        const ADJACENCY_LIST_RECORD& a = record->graph;
        // The stored last id plus one is the number of physical nodes; ids from this value on are
        // virtual.
        const auto physical = static_cast<std::size_t>(record->last_physical_node_id + 1);
        // The ALM's virtual nodes: its input side (types 8 to 51) and its cell outputs.
        EXPECT_EQ(record->xya_node_type_to_node_id.size(), with_alm ? 56U : 0U);
        EXPECT_EQ(a.nodes.size(), physical + record->xya_node_type_to_node_id.size());
        ASSERT_EQ(a.nodes.size(), static_cast<std::size_t>(flat.num_nodes()));
        ASSERT_EQ(a.edges.size(), static_cast<std::size_t>(flat.num_edges()));
        EXPECT_EQ(a.node_first.links.size(), a.nodes.size());
        EXPECT_EQ(a.edge_next.links.size(), a.edges.size());
        // A finalized graph stores no links for walking backwards, and -1 in the two free fields
        // means that no slot is waiting for reuse.
        EXPECT_TRUE(a.node_last.links.empty());
        EXPECT_TRUE(a.edge_prev.links.empty());
        EXPECT_EQ(a.free_node, -1);
        EXPECT_EQ(a.free_edge, -1);
        for (std::size_t node = 0; node < a.nodes.size(); ++node) {
            std::vector<NODE_ID> listed;
            // Follows one node's list: its first edge, then the next link of each edge until -1.
            // The second member of an edge is its target, so the collected ids must equal the
            // fanouts in order, not merely as a set.
            for (std::int64_t e = a.node_first.links[node].first; e != -1;
                 e = a.edge_next.links[static_cast<std::size_t>(e)].first)
                listed.emplace_back(a.edges[static_cast<std::size_t>(e)].second);
            std::vector<NODE_ID> fanouts;
            flat.get_fanouts(NODE_ID{static_cast<std::int64_t>(node)}, fanouts);
            ASSERT_EQ(listed, fanouts) << node;
            const bool is_virtual = node >= physical;
            EXPECT_EQ(a.nodes[node].id, static_cast<std::int64_t>(node));
            if (is_virtual) {
                // Virtual nodes share one element class value, whatever their type in the ALM.
                EXPECT_EQ(a.nodes[node].element_class, 19);
            }
        }
        // Both directions of the gid map hold physical nodes only, as virtual nodes have no gid.
        // They are found through the map by tile, ALM and type, whose size is checked above.
        EXPECT_EQ(record->node_id_to_gid.size(), physical);
        EXPECT_EQ(record->gid_to_node_id.size(), physical);
        EXPECT_EQ(record->base_family, 29);
        EXPECT_EQ(record->first_alm_output_lab_re, 89);
        for (const DELAY_TABLE_RECORD* table : {&record->lab_edge_delays, &record->mlab_edge_delays}) {
            ASSERT_EQ(table->size(), 71U);
            for (const std::vector<DELAY_RECORD>& row : *table) EXPECT_EQ(row.size(), 71U);
        }
        // Rows stand for x and columns for y, so the number of bits is nx times ny even for tiles
        // without an MLAB.
        EXPECT_EQ(record->mlab_locations.num_rows, flat.get_nx());
        EXPECT_EQ(record->mlab_locations.num_cols, flat.get_ny());
        EXPECT_EQ(record->mlab_locations.bits.size(), static_cast<std::size_t>(flat.get_nx() * flat.get_ny()));
    }
}

// The fuzz target's seed is a file of the current form: a wire drives a LAB_RE that drives one of its ALM's virtual
// nodes, on a one-tile grid.
TEST(FlatGraphFile, FuzzSeedIsOfTheCurrentForm)
{
    // No device session is opened, so what is checked below has to come from the file and the
    // services object.
    ROUTER_SERVICES messages;
    const std::unique_ptr<TARVON_FLAT_GRAPH> seed = FLAT_GRAPH_FILE::read(
        &messages, std::string(OSTREL_SOURCE_DIR) + "/tests/fuzz/seeds/flat_graph_file/three_nodes.out");
    // The ids follow the driving order: 0 is the wire, 1 the LAB_RE and 2 the virtual node of type
    // 9. The count is asserted because the checks below use these ids directly.
    ASSERT_EQ(seed->num_nodes(), 3);
    EXPECT_EQ(seed->num_edges(), 2);
    EXPECT_TRUE(seed->is_virtual(NODE_ID{2}));
    EXPECT_TRUE(seed->is_lab_re(NODE_ID{1}));
    EXPECT_EQ(seed->lab_re_node_id(0, 0, 0, 1), NODE_ID{1});
    EXPECT_EQ(seed->virtual_node_id(0, 0, 0, 9), NODE_ID{2});
    // The driven node is the first argument and its driver the second.
    EXPECT_TRUE(seed->is_children_of(NODE_ID{2}, NODE_ID{1}));
    EXPECT_EQ(seed->get_virtual_edge_delay(NODE_ID{1}, NODE_ID{2}), MINMAX_DELAY(10, 10, 20, 20));
}

// Damaged files end in bad-input errors naming the file, the record and what was wrong (where the bytes themselves
// are wrong, the offset), never in a read past the end, a huge allocation or a graph whose ids leave its arrays.
TEST(FlatGraphFile, DamagedFilesAreRefusedWithFileAndOffset)
{
    DEVICE_SESSION session("tiny29");
    const TARVON_FLAT_GRAPH flat(session.message_manager());
    // The damage cases start from a file that the writer itself produced, so each differs from a
    // valid file in one place.
    FLAT_GRAPH_FILE::write(flat, "good.out");
    const std::vector<char> good = file_bytes("good.out");
    const auto nodes = static_cast<std::size_t>(flat.num_nodes());
    const auto edges = static_cast<std::size_t>(flat.num_edges());
    const auto physical = static_cast<std::size_t>(flat.get_last_physical_node_id().value + 1);
    // The size of a node record in the file, which is packed and need not equal sizeof(FLAT_NODE).
    // The offsets below are wrong if a stored field is added or changes size.
    constexpr std::size_t NODE_BYTES = 51;
    const std::size_t nodes_at = 8;  // after the type hash
    // Each list is stored as an 8-byte count followed by its entries, and an edge takes 16 bytes.
    // With 3 nodes and 2 edges the edge list starts at 8 + 8 + 153 = 169 and the first-edge links
    // at 169 + 8 + 32 = 209.
    const std::size_t edges_at = nodes_at + 8 + NODE_BYTES * nodes;
    const std::size_t first_at = edges_at + 8 + 16 * edges;
    // Skips the links of nodes and edges at 16 bytes each, the counts of two empty link lists and
    // 16 bytes for the two free fields. In the example with 3 nodes and 2 edges this is 209 + 56 +
    // 40 + 32 = 337.
    const std::size_t node_gid_at = first_at + (8 + 16 * nodes) + (8 + 16 * edges) + 8 + 8 + 16;
    // The two gid maps have 12 bytes per entry and one entry per physical node. With 2 physical
    // nodes the example goes on to 337 + 64 = 401, and the base family follows at 413.
    const std::size_t nx_at = node_gid_at + 2 * (8 + 12 * physical);
    const std::size_t family_at = nx_at + 12;
    // A LAB_RE's x: the in-ALM delay of its edges reads the MLAB tile there.
    const NODE_ID lab_re = flat.lab_re_node_id(1, 0, 0, 1);
    // The x of a node lies 14 bytes into its record, after the hash, the count and the records of
    // lower ids.
    const std::size_t lab_re_x_at = nodes_at + 8 + NODE_BYTES * lab_re.index() + 14;
    std::vector<NODE_ID> fanouts;
    flat.get_fanouts(NODE_ID{0}, fanouts);
    // Node 0 needs an outgoing edge, because the damaged links are written over the head of its
    // list. There must also be edges that belong to other nodes, so that the last edge of the file
    // is a valid edge on the wrong list.
    ASSERT_FALSE(fanouts.empty());
    ASSERT_GT(edges, fanouts.size());

    struct DAMAGE {
        // Labels the case in a failure message; the text the reader must produce is in expected,
        // which may be a part of the full message.
        const char* what;
        std::function<void(std::vector<char>&)> apply;
        std::string expected;
    };
    // Overwrites bytes in place without changing the length, so the file stays complete and just
    // the value is wrong. The caller must leave room for the full number at the offset.
    const auto put64 = [](std::vector<char>& b, std::size_t at, std::uint64_t v) { std::memcpy(&b[at], &v, 8); };
    const auto put32 = [](std::vector<char>& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // The cases go from the outside in: length and hash, then counts, then ids that are well
    // formed but point to the wrong place. Cutting to 8 + 8 + 40 bytes leaves the count intact
    // with 40 bytes behind it, less than one 51-byte record. Edge edges + 5 lies outside the
    // array, while edges - 1 exists but starts at another node, so the two need different checks
    // in the reader.
    const std::vector<DAMAGE> damages{
        {"empty", [](std::vector<char>& b) { b.clear(); }, "flat graph: input ends inside the type hash at byte 0"},
        {"other type", [](std::vector<char>& b) { b[0] = 'X'; }, "flat graph: type hash 0x"},
        {"cut in the records", [&](std::vector<char>& b) { b.resize(nodes_at + 8 + 40); },
         "element count " + std::to_string(nodes) + " exceeds the 40 bytes left at byte 16"},
        {"lying count", [&](std::vector<char>& b) { put64(b, nodes_at, ~0ULL); },
         "element count 18446744073709551615 exceeds"},
        {"cut before the last member", [](std::vector<char>& b) { b.resize(b.size() - 1); }, "flat graph: "},
        {"bytes after the end", [](std::vector<char>& b) { b.push_back(0); }, "1 bytes after the value"},
        {"edge to no node", [&](std::vector<char>& b) { put64(b, edges_at + 8 + 8, nodes); },
         "flat graph: edge 0 (0 -> " + std::to_string(nodes) + ") names no node"},
        {"list to no edge", [&](std::vector<char>& b) { put64(b, first_at + 8, edges + 5); },
         "flat graph: the outgoing list of node 0 names edge " + std::to_string(edges + 5)},
        {"edge on another node's list", [&](std::vector<char>& b) { put64(b, first_at + 8, edges - 1); },
         "flat graph: edge " + std::to_string(edges - 1) + " is on the outgoing list of node 0"},
        {"gid of no node", [&](std::vector<char>& b) { put64(b, node_gid_at + 8, physical); },
         "flat graph: node-to-gid entry (" + std::to_string(physical)},
        {"unknown family", [&](std::vector<char>& b) { put32(b, family_at, 7); },
         "flat graph: base family 7 has no known LAB layout"},
        {"LAB_RE off the grid",
         [&](std::vector<char>& b) { put32(b, lab_re_x_at, static_cast<std::uint32_t>(flat.get_nx())); },
         "flat graph: node record " + std::to_string(lab_re.value) + " out of range"},
    };
    // Returns the error text, or an empty string if the file was accepted. Other exception types
    // are not caught here and fail the test, so a damaged file must end in the input error and
    // nothing else.
    const auto read_error = [&](const std::string& path) {
        try {
            FLAT_GRAPH_FILE::read(session.message_manager(), path);
        } catch (const HOST_INPUT_ERROR& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    // The untouched file must be accepted first; otherwise the refusals below could have a cause
    // other than the damage.
    EXPECT_EQ(read_error("good.out"), "");
    for (const DAMAGE& damage : damages) {
        // Each case starts from a fresh copy, so damages do not add up.
        std::vector<char> bytes = good;
        damage.apply(bytes);
        write_bytes("bad.out", bytes);
        const std::string text = read_error("bad.out");
        // rfind with position 0 can match at the start alone, so this tests that the message
        // begins with the file name. The expected text may stand anywhere after it.
        EXPECT_EQ(text.rfind("bad.out: ", 0), 0U) << damage.what << ": " << text;
        EXPECT_NE(text.find(damage.expected), std::string::npos) << damage.what << ": " << text;
    }
    // A missing file is reported by the same error type, with the full text compared, as there is
    // no offset to name.
    EXPECT_EQ(read_error("missing.out"), "missing.out: flat graph: the file does not exist");
}

}  // namespace
