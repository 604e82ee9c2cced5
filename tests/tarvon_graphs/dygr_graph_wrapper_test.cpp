/*
 * Checks DYGR_GRAPH_WRAPPER on small example devices of three families, first as a view of the
 * host routing graph and then with an ALM graph of virtual nodes attached. Each test on a device
 * opens a DEVICE_SESSION and builds the wrapper from its message manager. Expected values come
 * from the device's fabric and die info, from literal tables, or from FAKE_ALM_GRAPH for virtual
 * nodes. Most tests find a starting node by property, take its tile, and reach neighbouring
 * LAB_REs by LAB index.
 */
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_alm_graph.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "graph_test_support.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"

using namespace TARVON;
using namespace TARVON_GRAPHS_TEST;

namespace {

// Linear search, which is enough here because it runs on the fanin or fanout list of a single
// node.
bool contains(const std::vector<NODE_ID>& nodes, NODE_ID node)
{
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

// First node of the graph that satisfies `test`; fails the test when there is none.
template <class TEST>
NODE_ID find_node(const DYGR_GRAPH_WRAPPER& graph, TEST&& test)
{
    // The count is that of the host graph, so the search covers physical nodes and cannot return a
    // virtual one.
    const std::int64_t count = graph.get_device_util().get_route_graph()->get_num_elements();
    for (const NODE_ID node : node_ids(count))
        if (test(node)) return node;
    // This failure is not fatal, because the fatal gtest macros need a function returning void.
    // The caller carries on with INVALID_NODE_ID.
    ADD_FAILURE() << "no such node";
    return INVALID_NODE_ID;
}

// Goes from tile and LAB index to a gid, then from the gid to a node. A value that is not a
// routing gid comes out as INVALID_NODE_ID, which NodeClassesOfTheAlmBoundary asserts against
// before using the result.
NODE_ID lab_re_at(const DYGR_GRAPH_WRAPPER& graph, int x, int y, int lab_index)
{
    return graph.gid_to_node_id(ROUTING_GID{
        graph.get_device_util().get_route_info()->get_route_element_gid(DEV_ELEMENT_LAB_RE, x, y, 0, lab_index)});
}

// The parameter is a device name. Each test body opens its own session with GetParam(), so no
// device state is held in the fixture.
class WrapperOnEveryFamily : public testing::TestWithParam<const char*> {};

// One device per family rule that the tests tell apart: tiny52 is the DEV_FAMILY_JEXOR device, and
// tiny44 is the one whose base family has no LUT6 twins.
INSTANTIATE_TEST_SUITE_P(Devices, WrapperOnEveryFamily, testing::Values("tiny29", "tiny44", "tiny52"));

// The wrapper against the host graph it views, node by node: adjacency (every fanout lists the node
// as a fanin and the reverse), the two ALM boundaries without virtual nodes, names, places and gids.
TEST_P(WrapperOnEveryFamily, AgreesWithTheHostGraphOnEveryNode)
{
    // The session is declared before the wrapper so that it is destroyed after it; the device,
    // fabric and die pointers below also come from it.
    DEVICE_SESSION session(GetParam());
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    const DEV_DEVICE* device = session.session().get_device();
    const DEVICE_FABRIC& fabric = device->get_fabric();
    const DYGR_DIE_INFO* die = device->get_dygr_die_info();
    ASSERT_EQ(graph.get_nx(), fabric.nx);
    ASSERT_EQ(graph.get_ny(), fabric.ny);

    // The three vectors are reused for every node, so the getters have to replace the old
    // contents. A getter that appended would fail the emptiness and size checks below.
    std::vector<NODE_ID> fanouts, fanins, back;
    // Counted so that the checks after the loop can show that both boundary branches really ran on
    // this device.
    int alm_inputs = 0, alm_outputs = 0;
    for (const NODE_ID node : node_ids(fabric.num_route_elements())) {
        const auto index = static_cast<uint32_t>(node.value);
        graph.get_fanouts(node, fanouts);
        graph.get_fanins(node, fanins);
        const ALM_NODE_KIND kind = graph.get_node_kind(node);
        if (kind == ALM_NODE_KIND::ALM_INPUT) {
            ++alm_inputs;
            ASSERT_TRUE(fanouts.empty()) << "an ALM-input LAB_RE ends routes without virtual nodes";
        } else {
            // The size has to match first: std::equal is given no end for the host row and would
            // read past it if the wrapper returned more nodes. Fanout order is compared too.
            ASSERT_EQ(fanouts.size(), fabric.fanouts(index).size());
            ASSERT_TRUE(std::equal(fanouts.begin(), fanouts.end(), fabric.fanouts(index).begin(),
                                   [](NODE_ID node, auto number) { return node.value == number; }));
        }
        if (kind == ALM_NODE_KIND::ALM_OUTPUT) {
            ++alm_outputs;
            ASSERT_TRUE(fanins.empty()) << "an ALM-output LAB_RE starts routes without virtual nodes";
        } else {
            // Only the size is compared with the host here. The contents are covered by the
            // reverse lookups below.
            ASSERT_EQ(fanins.size(), fabric.fanins(index).size());
        }
        for (NODE_ID f : fanouts) {
            graph.get_fanins(f, back);
            // An ALM output reports no fanins in this mode, so an edge into one cannot be found
            // from its far end and is excused.
            ASSERT_TRUE(contains(back, node) || graph.get_node_kind(f) == ALM_NODE_KIND::ALM_OUTPUT)
                << graph.get_node_name(node) << " -> " << graph.get_node_name(f);
            // The child is the first argument and the parent the second.
            ASSERT_TRUE(graph.is_children_of(f, node));
        }
        for (NODE_ID f : fanins) {
            graph.get_fanouts(f, back);
            // The mirror of the excuse above: an ALM input reports no fanouts, so it cannot list
            // this node.
            ASSERT_TRUE(contains(back, node) || graph.get_node_kind(f) == ALM_NODE_KIND::ALM_INPUT);
        }
        ASSERT_EQ(graph.get_num_fanouts(node), int(fanouts.size()));
        // Without virtual nodes every row is the host's, read in place as it is copied out.
        const auto in_place = graph.in_place_fanouts(node);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(in_place.has_value());
        // Unlike the three-iterator std::equal, this also compares the lengths. The projection
        // turns the wrapper's NODE_IDs into the plain numbers held in the host row.
        ASSERT_TRUE(std::ranges::equal(*in_place, fanouts, {}, {}, [](NODE_ID f) { return f.value; }));

        // Index to gid and back must return the same node, so neither direction may lose or shift
        // an index.
        const ROUTING_GID gid = graph.node_id_to_gid(node);
        ASSERT_EQ(gid.value, dev_routing_gid_of_index(index));
        ASSERT_EQ(graph.gid_to_node_id(gid), node);
        // A routing gid has bit 31 set and would print as a negative number if it were signed,
        // hence the cast to uint32_t before the text is made.
        ASSERT_EQ(graph.get_node_name(node),
                  "[" + std::to_string(uint32_t(gid.value)) + " " + die->get_location_name(gid.value) + "]");

        const NODE_LOCATION location = graph.get_location(node);
        const auto [x, y] = graph.get_xy(node);
        // The initializer order is index, y, x, element, with y before x. As x and y come from
        // get_xy, this line ties the two getters together rather than checking the place against
        // the host.
        ASSERT_EQ(location, (NODE_LOCATION{fabric.route_index[index], y, x, fabric.route_element[index]}));
        // Only nodes other than wires must report the host's own x and y. For wires the test
        // demands no more than a tile inside the device.
        if (!graph.is_wire(node)) {
            ASSERT_EQ(std::make_pair(x, y), std::make_pair(int(fabric.route_x[index]), int(fabric.route_y[index])));
        }
        ASSERT_TRUE(x >= 0 && x < fabric.nx && y >= 0 && y < fabric.ny);
        ASSERT_EQ(graph.get_length(node), fabric.route_length[index]);
        ASSERT_FALSE(graph.is_virtual(node));
    }
    EXPECT_GT(alm_inputs, 0);
    EXPECT_GT(alm_outputs, 0);
}

TEST_P(WrapperOnEveryFamily, VisitsEveryNodeOnceInParallel)
{
    DEVICE_SESSION session(GetParam());
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    const size_t count = size_t(graph.get_device_util().get_route_graph()->get_num_elements());
    // The counters start at zero, and the vector gets its full size here because atomics can be
    // neither copied nor moved by a later growth.
    std::vector<std::atomic<int>> visits(count);
    // The callback may run on several threads at once, so the increment is atomic. A skipped node
    // leaves 0 and a repeated one gives 2 or more, and both fail the check below.
    graph.visit_nodes_parallel([&](NODE_ID node) { visits[node.index()].fetch_add(1); });
    EXPECT_TRUE(std::all_of(visits.begin(), visits.end(), [](const std::atomic<int>& v) { return v.load() == 1; }));
}

TEST_P(WrapperOnEveryFamily, FanoutLimitsComeFromTheDeviceAndTheFamilyRule)
{
    DEVICE_SESSION session(GetParam());
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    // This one flag selects the family rule: the DEV_FAMILY_JEXOR limits below are literal
    // numbers, while other families use INT_MAX or the device constant.
    const bool jexor = graph.get_family_enum() == DEV_FAMILY_JEXOR;
    std::vector<NODE_ID> fanouts;
    const std::int64_t count = graph.get_device_util().get_route_graph()->get_num_elements();
    for (const NODE_ID node : node_ids(count)) {
        const int limit = graph.get_fanout_limit(node);
        if (graph.is_lab_re(node)) {
            ASSERT_EQ(limit, jexor ? 5 : INT_MAX);
        } else if (graph.is_lab_line(node)) {
            graph.get_fanouts(node, fanouts);
            // On the JEXOR family the limit of a LAB line depends on its neighbours: 5 if at least
            // one fanout is a LAB_RE, otherwise 1.
            const bool feeds_lab_re =
                std::any_of(fanouts.begin(), fanouts.end(), [&](NODE_ID f) { return graph.is_lab_re(f); });
            ASSERT_EQ(limit, jexor ? (feeds_lab_re ? 5 : 1) : DEV_LAB_LINE_FANOUT_LIMIT);
        } else {
            ASSERT_EQ(limit, INT_MAX) << graph.get_node_name(node);
        }
    }
}

TEST_P(WrapperOnEveryFamily, ForbidsTheNodesTheDeviceBlacklists)
{
    DEVICE_SESSION session(GetParam());
    const NODE_ID forbidden{1234};
    // The gid goes on the blacklist before the wrapper is built, so the test holds whether the
    // wrapper reads the list once at construction or at each question.
    session.session().get_device()->get_dygr_die_info()->get_blacklisting()->inject_blacklisted_gid(
        dev_routing_gid_of_index(static_cast<std::uint32_t>(forbidden.value)));
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    EXPECT_TRUE(graph.is_forbidden(forbidden));
    // These are the edges of the lookup: the first node, the direct neighbour 1235, the invalid id
    // -1 and the index one past the last physical node. The last two must answer false rather than
    // fail.
    for (const NODE_ID other :
         {NODE_ID{0}, NODE_ID{forbidden.value + 1}, INVALID_NODE_ID, NODE_ID{graph.get_num_physical_nodes()}})
        EXPECT_FALSE(graph.is_forbidden(other)) << other;
}

// The record's one-word test agrees with its fields for every subgraph class, with the other attributes all clear
// and all set, so that a mask that misses a field's bit or reaches into a neighbouring field shows.
TEST(DygrPackedNode, BarsACoreRouteByItsSubgraphOrAsForbidden)
{
    for (const bool others_set : {false, true}) {
        for (const SUBGRAPH_CLASS subgraph : {SUBGRAPH_CORE, SUBGRAPH_LAB_LOCAL, SUBGRAPH_CLOCK, SUBGRAPH_OTHER}) {
            for (const bool forbidden : {false, true}) {
                DYGR_PACKED_NODE record{};
                if (others_set) {
                    // These values set many bits, and -1 sets all the bits of a signed field.
                    // Fields not written here keep the zero from the initializer.
                    record.element = 0xffff;
                    record.x = -1;
                    record.y = -1;
                    record.direction = 7;
                    record.node_kind = 7;
                    record.element_kind = -1;
                    record.lab_local = true;
                    record.delay_memo = ~std::uint64_t{0};
                }
                // The two fields under test are written last, in both passes, so they hold the
                // loop's values whatever surrounds them.
                record.subgraph = subgraph;
                record.forbidden = forbidden;
                // A record is barred if it is forbidden, whatever its subgraph, or if it is clock
                // or other. SUBGRAPH_LAB_LOCAL with forbidden false therefore passes, just as
                // SUBGRAPH_CORE does. The loops cover 2 * 4 * 2 = 16 records.
                EXPECT_EQ(record.bars_core_route(),
                          forbidden || subgraph == SUBGRAPH_CLOCK || subgraph == SUBGRAPH_OTHER)
                    << "subgraph " << subgraph << ", forbidden " << forbidden << ", other attributes set "
                    << others_set;
            }
        }
    }
}

TEST(DygrGraphWrapper, GidConversionsAndVirtualIds)
{
    DEVICE_SESSION session("tiny29");
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    // Packs x 3, y 4, ALM 1 and ALM node 10. The name expected at the end of this test spells out
    // the same place as X3, Y4 and alm1.
    const NODE_ID virtual_node = device_node_of(FAKE_ALM_GRAPH::pack(3, 4, 1, 10));
    // Virtual ids stay below -1 because -1 is taken by INVALID_NODE_ID.
    EXPECT_LT(virtual_node.value, -1);
    EXPECT_EQ(graph.node_id_to_gid(NODE_ID{-1}), INVALID_ROUTING_GID);
    EXPECT_EQ(graph.gid_to_node_id(INVALID_ROUTING_GID), INVALID_NODE_ID);
    EXPECT_EQ(graph.gid_to_node_id(ROUTING_GID{5}), INVALID_NODE_ID);  // bit 31 clear: not a routing gid
    EXPECT_EQ(graph.node_id_to_gid(virtual_node), INVALID_ROUTING_GID);
    EXPECT_EQ(graph.get_node_name(NODE_ID{-1}), "[KGL::INVALID_ID]");

    // The invalid id needs its own exclusion: read as a 32-bit unsigned number, -1 is 0xFFFFFFFF,
    // which lies in the range that counts as virtual. 0x7FFFFFFF is the highest id that does not.
    EXPECT_FALSE(graph.is_virtual(NODE_ID{-1}));
    EXPECT_FALSE(graph.is_virtual(NODE_ID{0x7FFFFFFF}));
    EXPECT_TRUE(graph.is_virtual(virtual_node));
    EXPECT_TRUE(graph.is_virtual(NODE_ID{0x80000000LL}));  // above 0x7FFFFFFF read as unsigned

    // Questions with a fixed answer for virtual nodes need no ALM graph.
    EXPECT_EQ(graph.get_subgraph(virtual_node), SUBGRAPH_LAB_LOCAL);
    EXPECT_EQ(graph.get_length(virtual_node), 0);
    EXPECT_EQ(graph.get_fanout_limit(virtual_node), INT_MAX);
    // Note that is_lab_local answers false although get_subgraph gave SUBGRAPH_LAB_LOCAL above, so
    // the two are not interchangeable for virtual nodes.
    for (bool answer :
         {graph.is_lab_re(virtual_node), graph.is_lab_line(virtual_node), graph.is_wire(virtual_node),
          graph.is_lab_local(virtual_node), graph.is_alm_input_lab_re(virtual_node), graph.is_long_wire(virtual_node),
          graph.is_kelo(virtual_node), graph.is_forbidden(virtual_node), graph.is_core_routing(virtual_node)})
        EXPECT_FALSE(answer);
    EXPECT_TRUE(graph.supports_congestion_rebate(virtual_node));

    // Direction and device element have no answer for a virtual node, so asking is an internal
    // error whose text is the failed condition. Callers have to test is_virtual first.
    EXPECT_EQ(internal_error_text([&] { graph.get_direction(virtual_node); }), "!is_virtual(id)");
    EXPECT_EQ(internal_error_text([&] { graph.get_dev_element_enum(virtual_node); }), "!is_virtual(id)");
    // is_core_routing accepts a virtual node, as shown above, but not the invalid id.
    EXPECT_EQ(internal_error_text([&] { graph.is_core_routing(NODE_ID{-1}); }), "node_id != KGL::INVALID_ID");
    // The wrapper's own ALM graph names the pin: TOP_FRAC_C of ALM 1 sits at LAB index 6 * 1 + 0.
    EXPECT_EQ(graph.get_node_name(virtual_node),
              "[Virtual " + std::to_string(virtual_node.value) + " TOP_FRAC_C_X3_Y4_N0_I6 alm1 ALM_INPUT_SIDE]");
}

TEST(DygrGraphWrapper, DirectionsMapHostDirectionsToWireDirections)
{
    DEVICE_SESSION session("tiny29");
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    // An invalid host direction is a regular case and maps to NONE, not to an error.
    const std::vector<std::pair<DEV_DIRECTION, WIRE_DIRECTION>> cases = {
        {DEV_DIRECTION_LEFT, WIRE_DIRECTION::LEFT},    {DEV_DIRECTION_RIGHT, WIRE_DIRECTION::RIGHT},
        {DEV_DIRECTION_UP, WIRE_DIRECTION::UP},        {DEV_DIRECTION_DOWN, WIRE_DIRECTION::DOWN},
        {DEV_DIRECTION_INVALID, WIRE_DIRECTION::NONE},
    };
    for (const auto& [host, expected] : cases) {
        // Takes the first node with the wanted host direction. A device that lacks one of the five
        // directions fails the test in find_node.
        const NODE_ID node = find_node(graph, [&](NODE_ID n) { return graph.get_dygr_direction(n) == host; });
        EXPECT_EQ(graph.get_direction(node), expected) << int(host);
    }
}

TEST(DygrGraphWrapper, NodeClassesOfTheAlmBoundary)
{
    DEVICE_SESSION session("tiny52");
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    // A LAB line is searched for only to get the coordinates of a tile that holds a LAB.
    const NODE_ID lab = find_node(graph, [&](NODE_ID n) { return graph.is_lab_line(n); });
    const auto [x, y] = graph.get_xy(lab);
    struct CASE {
        int lab_index;
        bool alm_input, alm_output, cd_leim, lab_local;
    };
    // Each ALM of this device has eight input indices, with the C/D ones at positions 1, 2, 5 and
    // 6: index 13 is 8 + 5 and index 14 is 8 + 6, both in ALM 1. Index 85 is a LAB_RE that belongs
    // to no ALM, and 94 and 133 are the first and last ALM outputs.
    for (const CASE& c :
         {CASE{0, true, false, false, true}, CASE{1, true, false, true, true}, CASE{2, true, false, true, true},
          CASE{3, true, false, false, true}, CASE{13, true, false, true, true}, CASE{14, true, false, true, true},
          CASE{85, false, false, false, false}, CASE{94, false, true, false, false},
          CASE{133, false, true, false, false}}) {
        const NODE_ID node = lab_re_at(graph, x, y, c.lab_index);
        ASSERT_NE(node, INVALID_NODE_ID) << c.lab_index;
        EXPECT_TRUE(graph.is_lab_re(node));
        EXPECT_EQ(graph.is_alm_input_lab_re(node), c.alm_input) << c.lab_index;
        EXPECT_EQ(graph.is_alm_output_lab_re(node), c.alm_output) << c.lab_index;
        EXPECT_EQ(graph.is_cd_leim_lab_re(node), c.cd_leim) << c.lab_index;
        EXPECT_EQ(graph.is_lab_local(node), c.lab_local) << c.lab_index;
        // The two has_virtual answers follow from the node's side of the ALM alone; this test
        // installs no ALM graph.
        EXPECT_EQ(graph.has_virtual_fanouts(node), c.alm_input) << c.lab_index;
        EXPECT_EQ(graph.has_virtual_fanins(node), c.alm_output) << c.lab_index;
    }
    EXPECT_TRUE(graph.is_lab_local(lab));
    EXPECT_TRUE(graph.is_core_routing(lab));
}

TEST(DygrGraphWrapper, FanoutLimitTestOnALabLineOfFamily52)
{
    DEVICE_SESSION session("tiny52");
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    std::vector<NODE_ID> fanouts;
    // The search wants a LAB line that directly feeds a LAB_RE, because the other LAB lines of
    // this family have a limit of 1 and the sums below need 5.
    const NODE_ID lab_line = find_node(graph, [&](NODE_ID n) {
        if (!graph.is_lab_line(n)) return false;
        graph.get_fanouts(n, fanouts);
        return std::any_of(fanouts.begin(), fanouts.end(), [&](NODE_ID f) { return graph.is_lab_re(f); });
    });
    ASSERT_EQ(graph.get_fanout_limit(lab_line), 5);
    const auto [x, y] = graph.get_xy(lab_line);
    // Index 2 is a C/D input and index 3 is not, which is the difference the physical fanout
    // depends on.
    const NODE_ID cd_lab_re = lab_re_at(graph, x, y, 2);
    const NODE_ID a_lab_re = lab_re_at(graph, x, y, 3);

    // With the flag true a C/D LAB_RE costs two fanouts, and with it false just one. Index 3 costs
    // one even with the flag true.
    EXPECT_EQ(graph.get_physical_fanout(lab_line, cd_lab_re, true), 2);
    EXPECT_EQ(graph.get_physical_fanout(lab_line, cd_lab_re, false), 1);
    EXPECT_EQ(graph.get_physical_fanout(lab_line, a_lab_re, true), 1);

    EXPECT_FALSE(graph.exceeds_fanout_limit(lab_line, cd_lab_re, true, 3));   // 3 + 2 fits the limit of 5
    EXPECT_TRUE(graph.exceeds_fanout_limit(lab_line, cd_lab_re, true, 4));    // 4 + 2 does not
    EXPECT_FALSE(graph.exceeds_fanout_limit(lab_line, cd_lab_re, false, 4));  // one TLP: 4 + 1
    // A count equal to the limit is still legal input: 5 + 1 = 6 gives a plain true.
    EXPECT_TRUE(graph.exceeds_fanout_limit(lab_line, a_lab_re, false, 5));
    // A count already above the limit is an internal error rather than true, so callers have to
    // stop before they pass it.
    EXPECT_EQ(internal_error_text([&] { graph.exceeds_fanout_limit(lab_line, a_lab_re, false, 6); }),
              "Fanout limit exceeded");

    const NODE_ID wire = find_node(graph, [&](NODE_ID n) { return graph.is_wire(n); });
    EXPECT_FALSE(graph.exceeds_fanout_limit(wire, lab_line, false, 1000));  // no limit
}

TEST(DygrGraphWrapper, TwinLut6LabRes)
{
    DEVICE_SESSION session("tiny29");
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    const NODE_ID lab_line = find_node(graph, [&](NODE_ID n) { return graph.is_lab_line(n); });
    const auto [x, y] = graph.get_xy(lab_line);
    // Twins lie in the same group of eight, and their positions add up to 7. For example 9 is 8 +
    // 1, so its twin is 8 + 6 = 14, and 74 is 72 + 2, so its twin is 72 + 5 = 77.
    for (const auto& [a, b] : {std::pair{1, 6}, std::pair{2, 5}, std::pair{9, 14}, std::pair{74, 77}}) {
        EXPECT_EQ(graph.get_twin_lut6_lab_re(lab_re_at(graph, x, y, a)), lab_re_at(graph, x, y, b)) << a;
        // Asked from the other end as well, because the mapping has to be its own inverse.
        EXPECT_EQ(graph.get_twin_lut6_lab_re(lab_re_at(graph, x, y, b)), lab_re_at(graph, x, y, a)) << b;
    }
    // Index 0 is a LAB_RE but not a C/D input, while the LAB line is no LAB_RE at all. Each
    // mistake has its own error text.
    EXPECT_EQ(internal_error_text([&] { graph.get_twin_lut6_lab_re(lab_re_at(graph, x, y, 0)); }),
              "Trying to convert a node that is not a C0, D0, C1, or D1 lab_re");
    EXPECT_EQ(internal_error_text([&] { graph.get_twin_lut6_lab_re(lab_line); }),
              "Trying to convert a node that is not a lab_re");
}

// A routed path of heap elements over `nodes`, source first.
struct PATH {
    // The elements get their full number before any address is taken, so the pointers stay valid.
    // A copied PATH would still point into the elements of the original.
    explicit PATH(const std::vector<NODE_ID>& nodes) : elements(nodes.size())
    {
        for (size_t i = 0; i < nodes.size(); ++i) {
            elements[i].node_id = nodes[i];
            pointers.push_back(&elements[i]);
        }
    }
    std::vector<HEAP_ELEM> elements;
    std::vector<HEAP_ELEM*> pointers;
};

// The route wire -> LAB line -> LEIM -> LAB_RE of a C/D input, read from the device.
std::vector<NODE_ID> route_into(const DYGR_GRAPH_WRAPPER& graph, NODE_ID lab_re)
{
    // Walks backwards along the first fanin until it meets a wire, inserting at the front so that
    // the source ends up first. Every node on the way needs at least one fanin, since front() is
    // taken without a check.
    std::vector<NODE_ID> fanins;
    std::vector<NODE_ID> route{lab_re};
    while (!graph.is_wire(route.front())) {
        graph.get_fanins(route.front(), fanins);
        route.insert(route.begin(), fanins.front());
    }
    return route;
}

TEST(DygrGraphWrapper, PathToTheSecondSinkOfALut6Input)
{
    DEVICE_SESSION session("tiny29");
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    const NODE_ID lab_line = find_node(graph, [&](NODE_ID n) { return graph.is_lab_line(n); });
    const auto [x, y] = graph.get_xy(lab_line);
    // Index 2 is a C/D input whose twin on this device is index 5, the second sink expected below.
    const NODE_ID c0 = lab_re_at(graph, x, y, 2);
    const PATH path(route_into(graph, c0));
    // Counted from the end, the path reads LAB_RE, LEIM, LAB line, so the line is third from last.
    // In a path of four nodes that is element 1.
    const NODE_ID path_lab_line = path.elements[path.elements.size() - 3].node_id;
    ASSERT_TRUE(graph.is_lab_line(path_lab_line));

    const std::vector<NODE_ID> second = graph.get_path_to_second_sink(path.pointers);
    // Fatal, because front() and back() are read next.
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second.front(), path_lab_line);
    EXPECT_EQ(second.back(), lab_re_at(graph, x, y, 5));
    std::vector<NODE_ID> fanins;
    for (size_t i = 2; i < second.size(); ++i) {  // after the substituted LAB line, each node feeds the next
        graph.get_fanins(second[i], fanins);
        EXPECT_TRUE(contains(fanins, second[i - 1]));
    }

    // An input without a twin is a normal case and yields an empty path.
    const PATH to_a_input(route_into(graph, lab_re_at(graph, x, y, 3)));
    EXPECT_TRUE(graph.get_path_to_second_sink(to_a_input.pointers).empty());
    // A path that holds the C/D LAB_RE but no LAB line is malformed, which is an internal error
    // and not an empty result.
    const PATH without_lab_line({c0});
    EXPECT_EQ(internal_error_text([&] { graph.get_path_to_second_sink(without_lab_line.pointers); }),
              "lab_re_id != KGL::INVALID_ID && first_ll_id != KGL::INVALID_ID");
}

TEST(DygrGraphWrapper, NoSecondSinkOnFamily44)
{
    DEVICE_SESSION session("tiny44");
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    const NODE_ID lab_line = find_node(graph, [&](NODE_ID n) { return graph.is_lab_line(n); });
    const auto [x, y] = graph.get_xy(lab_line);
    const PATH path(route_into(graph, lab_re_at(graph, x, y, 2)));
    // On this family the path query answers with an empty path, while asking for the twin directly
    // is an internal error. Code that works for several families can therefore call the first
    // without a family test, but not the second.
    EXPECT_TRUE(graph.get_path_to_second_sink(path.pointers).empty());
    EXPECT_EQ(internal_error_text([&] { graph.get_twin_lut6_lab_re(lab_re_at(graph, x, y, 2)); }),
              "get_base_family_enum() != DEV_FAMILY_SOLWENN");
}

TEST(DygrGraphWrapper, CongestionRebateExclusionsOfFamily52Only)
{
    for (const char* device : {"tiny29", "tiny52"}) {
        // The session is local to the loop body, so one device is closed before the next is
        // opened.
        DEVICE_SESSION session(device);
        const DYGR_GRAPH_WRAPPER graph(session.message_manager());
        const std::int64_t count = graph.get_device_util().get_route_graph()->get_num_elements();
        for (const NODE_ID node : node_ids(count)) {
            const int e = graph.get_dev_element_enum(node);
            // The same element numbers are tested on both devices. Element 302, for example, must
            // be refused on tiny52 and accepted on tiny29.
            const bool excluded = (e >= 302 && e <= 307) || (e >= 2887 && e <= 2889) || e == 2907 || e == 2908;
            ASSERT_EQ(graph.supports_congestion_rebate(node),
                      !(excluded && graph.get_family_enum() == DEV_FAMILY_JEXOR));
        }
    }
}

TEST(DygrGraphWrapper, ManagersAreNullUntilInstalled)
{
    DEVICE_SESSION session("tiny29");
    DYGR_GRAPH_WRAPPER graph(session.message_manager());
    // A new wrapper returns null for these managers instead of creating them on demand, so code
    // that uses one before it is installed has to check.
    EXPECT_EQ(graph.get_delay_manager(), nullptr);
    EXPECT_EQ(graph.get_lookahead_manager(), nullptr);
    EXPECT_EQ(graph.get_reverse_explorer(), nullptr);
    EXPECT_EQ(graph.get_xtalk_delay_manager(), nullptr);
    EXPECT_FALSE(graph.virtual_nodes_enabled());
}

// ---- with virtual nodes ----

class VirtualNodes : public testing::Test {
protected:
    // Turns virtual nodes on in the session settings, then hands the wrapper a fake ALM graph,
    // which it owns from then on. The fake is given the device's number of ALM-input LAB_REs.
    VirtualNodes()
        : m_session("tiny52", {{"tarvon_enable_virtual_nodes", "true"}}), m_graph(m_session.message_manager())
    {
        m_graph.set_alm_virtual_graph(
            std::make_unique<FAKE_ALM_GRAPH>(m_graph.get_device_util().get_num_alm_input_lab_res()));
        const NODE_ID lab_line = find_node(m_graph, [&](NODE_ID n) { return m_graph.is_lab_line(n); });
        std::tie(m_x, m_y) = m_graph.get_xy(lab_line);
    }

    // Must stay ahead of m_graph: members are initialized in declaration order, and the wrapper is
    // built from this session's message manager.
    DEVICE_SESSION m_session;
    DYGR_GRAPH_WRAPPER m_graph;
    // Tile of the first LAB line found, used by the tests as the LAB to work in.
    int m_x = 0, m_y = 0;
};

TEST_F(VirtualNodes, RoutesContinueIntoTheAlmAndOutAgainAtItsLabOutput)
{
    ASSERT_TRUE(m_graph.virtual_nodes_enabled());
    // Inputs come eight per ALM from index 0 and outputs four per ALM from index 94, so these are
    // indices 19 and 102.
    const NODE_ID leim_re = lab_re_at(m_graph, m_x, m_y, 8 * 2 + 3);     // ALM 2, LEIM A
    const NODE_ID output_re = lab_re_at(m_graph, m_x, m_y, 94 + 4 * 2);  // ALM 2, first LAB output
    std::vector<NODE_ID> fanouts, fanins;

    m_graph.get_fanouts(leim_re, fanouts);
    ASSERT_EQ(fanouts.size(), 1u);
    // The ALM's rows are not the host's: they are only copied out.
    EXPECT_FALSE(m_graph.in_place_fanouts(leim_re).has_value());
    EXPECT_EQ(m_graph.get_num_fanouts(leim_re), 1);
    const NODE_ID lut_input = fanouts[0];
    EXPECT_FALSE(m_graph.in_place_fanouts(lut_input).has_value());
    EXPECT_TRUE(m_graph.is_virtual(lut_input));
    EXPECT_EQ(lut_input, device_node_of(FAKE_ALM_GRAPH::pack(m_x, m_y, 2, FAKE_ALM_GRAPH::LUT_INPUT)));
    EXPECT_EQ(m_graph.get_xy(lut_input), std::make_pair(m_x, m_y));
    EXPECT_EQ(m_graph.get_node_kind(lut_input), ALM_NODE_KIND::ALM_INPUT_SIDE);

    // The LEIMs behind the LUT input come back as the physical LAB_REs.
    m_graph.get_fanins(lut_input, fanins);
    // All eight inputs of ALM 2, indices 16 to 23, lead to this one LUT input and are expected in
    // index order.
    ASSERT_EQ(fanins.size(), 8u);
    for (int position = 0; position < 8; ++position)
        EXPECT_EQ(fanins[size_t(position)], lab_re_at(m_graph, m_x, m_y, 16 + position));

    // Two steps lead from the LUT input through one inner node to the LAB output, which is a
    // physical node again.
    m_graph.get_fanouts(lut_input, fanouts);
    ASSERT_EQ(fanouts.size(), 1u);
    m_graph.get_fanouts(fanouts[0], fanouts);
    ASSERT_EQ(fanouts, std::vector<NODE_ID>{output_re});

    // The LAB output's fanouts leave the ALM: the host's, read in place.
    const auto output_in_place = m_graph.in_place_fanouts(output_re);
    ASSERT_TRUE(output_in_place.has_value());
    EXPECT_TRUE(std::ranges::equal(*output_in_place, m_session.session().get_device()->get_fabric().fanouts(
                                                         static_cast<std::uint32_t>(output_re.value))));
    EXPECT_FALSE(output_in_place->empty());

    m_graph.get_fanins(output_re, fanins);
    // Without virtual nodes this list would be empty. Now it holds the inner node that drives the
    // output.
    ASSERT_EQ(fanins.size(), 1u);
    EXPECT_EQ(m_graph.get_node_kind(fanins[0]), ALM_NODE_KIND::ALM_OUTPUT_SIDE);

    // The routing from a cell output back to its TLP, source first.
    const std::vector<NODE_ID> from_source = m_graph.get_virtual_source_to_tlp_path(output_re, {lut_input});
    // The walk starts at the TLP and goes back to the source, but the result is in signal order
    // with both ends included.
    EXPECT_EQ(from_source, (std::vector<NODE_ID>{lut_input, fanins[0], output_re}));
    // A source the walk never meets: it gives up after 100 steps.
    EXPECT_EQ(internal_error_text([&] { m_graph.get_virtual_source_to_tlp_path(output_re, {NODE_ID{12345}}); }),
              "--watch_dog");
    // The walk has to start at an ALM output, and leim_re is an ALM input.
    EXPECT_EQ(internal_error_text([&] { m_graph.get_virtual_source_to_tlp_path(leim_re, {lut_input}); }),
              "is_alm_output_lab_re(tlp_id)");
}

// Every ALM LAB_RE maps to the ALM graph's node of its host tile, ALM and LAB index.
TEST_F(VirtualNodes, EveryAlmLabReMapsToTheAlmNodeOfItsHostPlace)
{
    const DYGR_UTIL& util = m_graph.get_device_util();
    // A second fake, built with the same argument as the one inside the wrapper, computes the
    // expected ids without going through the wrapper.
    const FAKE_ALM_GRAPH alm(util.get_num_alm_input_lab_res());
    int mapped = 0;
    for (const NODE_ID node : node_ids(util.get_route_graph()->get_num_elements())) {
        if (m_graph.get_node_kind(node) == ALM_NODE_KIND::OUTSIDE_ALM) continue;
        // Place and LAB index are read from the host record, not from the wrapper, so a wrong
        // translation cannot hide on both sides of the comparison.
        const DYGR_ROUTE_NODE host = util.get_route_element(node).get_route_node();
        ASSERT_EQ(m_graph.to_alm_virtual_id(node),
                  alm.get_lab_re_node_id(host.x, host.y, util.get_alm_id(host.index), host.index))
            << m_graph.get_node_name(node);
        ++mapped;
    }
    // Guards against a pass in which every node was skipped.
    EXPECT_GT(mapped, 0);
}

TEST_F(VirtualNodes, VirtualSinkReplacesAnAlmInputLabRe)
{
    // Index 9 is position 1 of ALM 1, so its sink is the LUT input of ALM 1.
    const NODE_ID leim_re = lab_re_at(m_graph, m_x, m_y, 8 + 1);
    const VIRTUAL_ENDPOINT sink = m_graph.get_virtual_sink(leim_re, nullptr);
    EXPECT_EQ(sink.node, device_node_of(FAKE_ALM_GRAPH::pack(m_x, m_y, 1, FAKE_ALM_GRAPH::LUT_INPUT)));
    // Two separate amounts: 40 belongs to the endpoint itself, and 7 is the delay of the edge from
    // the LAB_RE to it.
    EXPECT_EQ(sink.extra_delay, MINMAX_DELAY(40));
    EXPECT_EQ(m_graph.get_virtual_edge_delay(leim_re, sink.node), MINMAX_DELAY(7));

    const NODE_ID output_re = lab_re_at(m_graph, m_x, m_y, 94);
    const VIRTUAL_ENDPOINT source = m_graph.get_virtual_source(output_re, nullptr);
    // An ALM output keeps its own node as source and adds no delay, unlike the sink side.
    EXPECT_EQ(source.node, output_re);
    EXPECT_EQ(source.extra_delay, MINMAX_DELAY::zero());

    // Index 85 belongs to no ALM. As a sink it comes back unchanged, but a direct conversion to an
    // ALM id is an internal error.
    const NODE_ID lab_wide = lab_re_at(m_graph, m_x, m_y, 85);
    EXPECT_EQ(m_graph.get_virtual_sink(lab_wide, nullptr).node, lab_wide);
    EXPECT_EQ(internal_error_text([&] { m_graph.to_alm_virtual_id(lab_wide); }),
              "can_be_converted_to_internal_node(node_id)");
}

}  // namespace
