/*
 * Checks the per-family rules of DYGR_UTIL: LAB index layout, driver tiles, node names, subgraph
 * classes, wire types and forbidden nodes. DYGR_UTIL takes no device argument, so the tests open a
 * DEVICE_SESSION first and build the util inside it; the static driver-tile function needs no
 * session. Expected values are mostly literal tables at the borders of each range, and one test
 * walks every route element of the three example devices.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"
#include "graph_test_support.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/dsym.h"
#include "host/dygr/h/dygr_die_info.h"

using namespace TARVON;
using namespace TARVON_GRAPHS_TEST;

namespace {

// An alm_id of -1 means that the LAB index belongs to no ALM.
struct ALM_ID_CASE {
    int lab_index;
    int alm_id;
};

struct FAMILY_ALM_IDS {
    const char* device;
    std::vector<ALM_ID_CASE> cases;
};

TEST(DygrUtil, AlmIdOfLabIndexFollowsEachFamilysLabLayout)
{
    // The cases sit at the edges of each range. Inputs come eight per ALM, so 79 / 8 = 9. On
    // tiny52 outputs start at 94, four per ALM: (133 - 94) / 4 = 9. tiny29 has a second output
    // range from 129 with two per ALM, so 138 gives 9 / 2 = 4 and 139 gives 10 / 2 = 5. The second
    // range of tiny44, from 158, has one per ALM.
    const std::vector<FAMILY_ALM_IDS> families = {
        {"tiny52", {{0, 0}, {79, 9}, {80, -1}, {93, -1}, {94, 0}, {133, 9}, {134, -1}}},
        {"tiny29", {{88, -1}, {89, 0}, {128, 9}, {129, 0}, {138, 4}, {139, 5}, {148, 9}, {149, -1}}},
        {"tiny44", {{95, 11}, {96, -1}, {110, 0}, {157, 11}, {158, 0}, {169, 11}, {170, -1}}},
    };
    for (const FAMILY_ALM_IDS& family : families) {
        DEVICE_SESSION session(family.device);
        // Built inside the loop, after the session, because the util takes its family from the
        // device that is open.
        const DYGR_UTIL util;
        for (const ALM_ID_CASE& c : family.cases)
            EXPECT_EQ(util.get_alm_id(c.lab_index), c.alm_id) << family.device << " LAB index " << c.lab_index;
    }
}

TEST(DygrUtil, GeometryConstantsPerBaseFamily)
{
    struct CASE {
        const char* device;
        int inputs, last, alms;
    };
    // The number of inputs is also the index of the first ALM output, so it includes indices that
    // belong to no ALM. The outputs per ALM follow from the row: (148 - 89 + 1) / 10 = 6 on
    // tiny29, 5 on tiny44 and 4 on tiny52.
    for (const CASE& c : {CASE{"tiny29", 89, 148, 10}, CASE{"tiny44", 110, 169, 12}, CASE{"tiny52", 94, 133, 10}}) {
        DEVICE_SESSION session(c.device);
        const DYGR_UTIL util;
        EXPECT_EQ(util.get_num_alm_input_lab_res(), c.inputs) << c.device;
        EXPECT_EQ(util.get_last_lab_re_index(), c.last) << c.device;
        EXPECT_EQ(util.get_num_alms_per_lab(), c.alms) << c.device;
        EXPECT_EQ(util.get_num_fragments(), 6);
    }
}

TEST(DygrUtil, DriverTileOfWires)
{
    struct CASE {
        int x, y, length;
        DEV_DIRECTION direction;
        int expected_x, expected_y;
    };
    // The highest legal tile is therefore x 19, y 11.
    const int nx = 20, ny = 12;
    // The directions are not symmetric. LEFT gives x + length - 1, so 5 + 4 - 1 = 8, while DOWN
    // gives y + length, so 5 + 4 = 9. RIGHT and UP step back one tile. A node without a direction
    // stays where it is.
    const std::vector<CASE> cases = {
        {5, 3, 4, DEV_DIRECTION_RIGHT, 4, 3},   // one tile back, whatever the length
        {0, 3, 6, DEV_DIRECTION_RIGHT, 0, 3},   // clipped at the edge
        {5, 3, 4, DEV_DIRECTION_LEFT, 8, 3},    // far end of the span
        {18, 3, 4, DEV_DIRECTION_LEFT, 19, 3},  // clipped at nx - 1
        {2, 10, 4, DEV_DIRECTION_DOWN, 2, 11},  // y + L, clipped at ny - 1
        {2, 5, 4, DEV_DIRECTION_DOWN, 2, 9},    {2, 5, 4, DEV_DIRECTION_UP, 2, 4},
        {2, 0, 4, DEV_DIRECTION_UP, 2, 0},      {7, 7, 1, DEV_DIRECTION_INVALID, 7, 7},
        {7, 7, 0, DEV_DIRECTION_INVALID, 7, 7},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(DYGR_UTIL::get_driver_tile(c.x, c.y, c.length, c.direction, nx, ny),
                  std::make_pair(c.expected_x, c.expected_y))
            << "x " << c.x << " y " << c.y << " length " << c.length << " direction " << int(c.direction);
    }
    // Without a direction there is no way to tell the ends of a longer span apart, so length 2 is
    // an internal error. Lengths 0 and 1 are accepted above.
    EXPECT_EQ(internal_error_text([] { DYGR_UTIL::get_driver_tile(1, 1, 2, DEV_DIRECTION_INVALID, 20, 12); }),
              "length==1");
}

TEST(DygrUtil, NodeNamesCarryGidElementAndPlace)
{
    DEVICE_SESSION session("tiny52");
    const DYGR_UTIL util;
    // Ids outside the graph give a fixed text rather than an error, so a name can be asked for in
    // a message about a bad node. The wrapper has a different text for -1.
    EXPECT_EQ(util.get_node_name(NODE_ID{-1}), "[ILLEGAL_GID]");
    EXPECT_EQ(util.get_node_name(NODE_ID{0x7FFFFFFF}), "[ILLEGAL_GID]");

    const DYGR_DIE_INFO* die = util.get_die_info();
    const int count = util.get_route_graph()->get_num_elements();
    // First, middle and last element, so that an offset error at either end shows.
    for (NODE_ID node : {NODE_ID(0), NODE_ID(count / 2), NODE_ID(count - 1)}) {
        const int gid = dev_routing_gid_of_index(static_cast<uint32_t>(node.value));
        EXPECT_EQ(util.get_node_name(node),
                  "[" + std::to_string(static_cast<uint32_t>(gid)) + " " + die->get_location_name(gid) + "]");
    }
}

struct CLASS_CASE {
    const char* element;  // a number or a name of the element symbol table
    SUBGRAPH_CLASS expected;
};

// The first character alone decides: a digit means a number, anything else is looked up as a
// symbol. The cast is needed because std::isdigit is undefined for negative char values.
int element_of(const std::string& text)
{
    if (std::isdigit(static_cast<unsigned char>(text[0]))) return std::stoi(text);
    return dsym_symbol_to_enum(KSYM::use(KSYM_NAMESPACE::DEV_ELEMENT, text));
}

TEST(DygrUtil, SubgraphClassesPerBaseFamily)
{
    struct FAMILY {
        const char* device;
        std::vector<CLASS_CASE> cases;
    };
    // Several elements are listed under more than one family because their class changes. 272 is
    // other on tiny29 but core on tiny44, and 3241 is LAB-local on tiny29 but other on tiny44 and
    // tiny52.
    const std::vector<FAMILY> families = {
        {"tiny29",
         {{"274", SUBGRAPH_CORE},
          {"3240", SUBGRAPH_CORE},
          {"H6_BUF", SUBGRAPH_CORE},
          {"DELAY_CHAIN_BYPASS", SUBGRAPH_CORE},
          {"VIO_TO_CORE", SUBGRAPH_CORE},
          {"272", SUBGRAPH_OTHER},
          {"3241", SUBGRAPH_LAB_LOCAL},
          {"267", SUBGRAPH_OTHER},
          {"282", SUBGRAPH_LAB_LOCAL},
          {"310", SUBGRAPH_CLOCK},
          {"SCLKMUX_RE", SUBGRAPH_CLOCK},
          {"CLKLIM_GATE", SUBGRAPH_CLOCK},
          {"311", SUBGRAPH_OTHER},
          {"280", SUBGRAPH_OTHER}}},
        {"tiny44",
         {{"272", SUBGRAPH_CORE},
          {"293", SUBGRAPH_CORE},
          {"273", SUBGRAPH_OTHER},
          {"H6_BUF", SUBGRAPH_OTHER},
          {"VIO_TO_CORE", SUBGRAPH_CORE},
          {"3241", SUBGRAPH_OTHER},
          {"911", SUBGRAPH_LAB_LOCAL},
          {"3120", SUBGRAPH_CLOCK},
          {"CLKLIM_GATE", SUBGRAPH_CLOCK}}},
        {"tiny52",
         {{"280", SUBGRAPH_CORE},
          {"268", SUBGRAPH_CORE},
          {"287", SUBGRAPH_CORE},
          {"300", SUBGRAPH_CORE},
          {"297", SUBGRAPH_OTHER},
          {"VIO_TO_CORE", SUBGRAPH_OTHER},
          {"267", SUBGRAPH_LAB_LOCAL},
          {"3241", SUBGRAPH_OTHER},
          {"311", SUBGRAPH_CLOCK},
          {"317", SUBGRAPH_CLOCK},
          {"3120", SUBGRAPH_OTHER},
          {"SCLKMUX_RE", SUBGRAPH_OTHER}}},
    };
    for (const FAMILY& family : families) {
        DEVICE_SESSION session(family.device);
        const DYGR_UTIL util;
        for (const CLASS_CASE& c : family.cases)
            EXPECT_EQ(util.get_subgraph(element_of(c.element)), c.expected)
                << family.device << " element " << c.element;
    }
}

// Every route element of each example device: wires are exactly the family's wire types (and core
// routing), LAB-local elements are class 1, and only the family's long types are long wires.
TEST(DygrUtil, EveryElementOfTheExampleDevicesIsClassifiedAsItsFamilySays)
{
    for (const char* device_name : {"tiny29", "tiny44", "tiny52"}) {
        DEVICE_SESSION session(device_name);
        const DYGR_UTIL util;
        // The expected wire types are looked up by base family, so the helpers and the util are
        // compared under the same rule.
        const int base = util.get_base_family_enum();
        const DYGR_ROUTE_GRAPH* graph = util.get_route_graph();
        int wires = 0;
        for (const NODE_ID node : node_ids(graph->get_num_elements())) {
            const DYGR_ROUTE_NODE record = util.get_route_element(node).get_route_node();
            const int element = record.element;
            ASSERT_EQ(util.is_wire(element), dev_is_wire(base, element)) << device_name << " element " << element;
            // is_long_wire takes the whole record, while is_wire needs just the element number.
            ASSERT_EQ(util.is_long_wire(record), dev_is_long_wire(base, element)) << device_name << " " << element;
            if (util.is_wire(element)) {
                ++wires;
                ASSERT_EQ(util.get_subgraph(element), SUBGRAPH_CORE) << device_name << " element " << element;
            }
            if (element == DEV_ELEMENT_LAB_LINE || element == DEV_ELEMENT_LEIM || element == DEV_ELEMENT_LAB_RE) {
                ASSERT_EQ(util.get_subgraph(element), SUBGRAPH_LAB_LOCAL) << device_name;
            }
        }
        // Shows that the wire checks in the loop ran at least once on this device.
        EXPECT_GT(wires, 0) << device_name;
    }
}

TEST(DygrUtil, ForbiddenNodesFollowTheBlacklistWhilePruningIsOn)
{
    for (const char* device_name : {"tiny29", "tiny44", "tiny52"}) {
        DEVICE_SESSION session(device_name);
        const NODE_ID forbidden{1234};
        // Blacklisted before either util is built, so both see the same list and differ only in
        // the setting.
        session.session().get_device()->get_dygr_die_info()->get_blacklisting()->inject_blacklisted_gid(
            dev_routing_gid_of_index(static_cast<std::uint32_t>(forbidden.value)));

        const DYGR_UTIL pruning;
        EXPECT_TRUE(pruning.prunes_forbidden_nodes());
        EXPECT_TRUE(pruning.is_forbidden(forbidden)) << device_name;
        EXPECT_FALSE(pruning.is_forbidden(NODE_ID{forbidden.value + 1})) << device_name;

        // The setting changes between the two constructions, and the second util is a new object
        // because this test does not rely on an existing one noticing the change. The next device
        // expects pruning to be on again, so a new session has to start from the default.
        cfg_set_value("tarvon_prune_forbidden_nodes", "off");
        const DYGR_UTIL not_pruning;
        EXPECT_FALSE(not_pruning.prunes_forbidden_nodes());
        EXPECT_FALSE(not_pruning.is_forbidden(forbidden)) << device_name;
    }
}

TEST(DygrUtil, HorizontalBufferTypesAreKnownByName)
{
    DEVICE_SESSION session("tiny29");
    for (const char* name : {"H1_BUF", "H2_BUF", "H4_BUF", "H6_BUF", "H12_BUF"})
        EXPECT_TRUE(DYGR_UTIL::is_h_buffer(element_of(name))) << name;
    // The H4 wire is not a buffer, although its name differs from H4_BUF only by the suffix.
    EXPECT_FALSE(DYGR_UTIL::is_h_buffer(DEV_ELEMENT_H4));
}

}  // namespace
