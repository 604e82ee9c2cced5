#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/common/tarvon_rr_wire_map.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "tests/support/fake_device_graph.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/scratch_dir.h"

using namespace TARVON;
using TEST_SUPPORT::FAKE_DEVICE_GRAPH;
using TEST_SUPPORT::internal_error_text;

namespace {

using DIR = WIRE_DIRECTION;

// A 10 x 10 grid of hand-placed wires with the router's messages registered, the wire map option as given.
struct WIRE_MAP_FIXTURE {
    explicit WIRE_MAP_FIXTURE(int num_nodes, bool enabled = true) : graph(num_nodes)
    {
        graph.set_grid(10, 10);
        register_router_messages(mm);
        mm.configure("test", {{"tarvon_enable_wire_map", enabled ? "on" : "off"}});
    }
    void wire(NODE_ID node, int x, int y, int length, DIR direction, bool long_wire = false)
    {
        graph.node(node).xy = {x, y};
        graph.node(node).length = length;
        graph.node(node).direction = direction;
        graph.node(node).long_wire = long_wire;
    }
    RR_WIRE_MAP build() { return RR_WIRE_MAP(&graph, &filter, &mm); }

    FAKE_DEVICE_GRAPH graph;
    RR_NODE_FILTER filter;
    ROUTER_SERVICES mm;
};

int cell(const WIRE_GRID& grid, int x, int y, int c) { return grid[x][y][c]; }

}  // namespace

TEST(RrWireMap, SpansKeepTheirLengthAtTheLowEdgeAndAreCutAtTheHighEdge)
{
    struct CASE {
        int x, y, length;
        DIR direction;
        WIRE_SPAN expected;
    };
    const std::vector<CASE> cases{
        {5, 2, 3, DIR::RIGHT, {6, 2, 8, 2, WIRE_HORIZONTAL_RIGHT}},
        {1, 2, 4, DIR::LEFT, {0, 2, 3, 2, WIRE_HORIZONTAL_LEFT}},
        {8, 2, 4, DIR::RIGHT, {9, 2, 9, 2, WIRE_HORIZONTAL_RIGHT}},
        {3, 1, 3, DIR::DOWN, {3, 0, 3, 2, WIRE_VERTICAL_DOWN}},
        {3, 7, 4, DIR::UP, {3, 8, 3, 9, WIRE_VERTICAL_UP}},
        {4, 4, 0, DIR::NONE, {4, 4, 4, 4, WIRE_HORIZONTAL}},
    };
    for (const CASE& c : cases) {
        const WIRE_SPAN span = RR_WIRE_MAP::compute_span(c.x, c.y, c.length, c.direction, 9, 9);
        EXPECT_EQ(span.x_lo, c.expected.x_lo) << c.x << "," << c.y;
        EXPECT_EQ(span.x_hi, c.expected.x_hi) << c.x << "," << c.y;
        EXPECT_EQ(span.y_lo, c.expected.y_lo) << c.x << "," << c.y;
        EXPECT_EQ(span.y_hi, c.expected.y_hi) << c.x << "," << c.y;
        EXPECT_EQ(span.resource, c.expected.resource) << c.x << "," << c.y;
    }
    EXPECT_EQ(internal_error_text([] { RR_WIRE_MAP::compute_span(2, 2, 3, DIR::NONE, 9, 9); }), "length==0");
    for (const auto& [x, length] : std::vector<std::pair<int, int>>{{16383, 1}, {0, 8191}}) {
        EXPECT_EQ(internal_error_text([&] { RR_WIRE_MAP::compute_span(x, 0, length, DIR::RIGHT, 9, 9); }),
                  "x < SHRT_MAX/2 && y < SHRT_MAX/2 && length < SHRT_MAX/4");
    }
}

TEST(RrWireMap, CountsCapacityAndPreservedDemandPerClass)
{
    WIRE_MAP_FIXTURE f(5);
    f.wire(NODE_ID{0}, 5, 2, 3, DIR::RIGHT);     // x 6..8 on row 2, used by the existing routing
    f.wire(NODE_ID{1}, 3, 1, 4, DIR::UP, true);  // long: y 2..5 on column 3, driver (3, 1)
    f.wire(NODE_ID{2}, 0, 0, 0, DIR::NONE);      // its own tile
    f.wire(NODE_ID{3}, 3, 3, 6, DIR::UP, true);  // a longer long wire of the same class
    f.graph.node(4).wire = false;                // not counted at all
    f.graph.node(4).xy = {7, 7};
    f.filter.set_used(NODE_ID{0}, 1);
    const RR_WIRE_MAP map = f.build();

    EXPECT_EQ(map.get_max_x(), 9);
    const WIRE_GRID& cap = map.capacity();
    for (int x = 6; x <= 8; ++x) {
        for (const int c : {WIRE_TOTAL, WIRE_HORIZONTAL, WIRE_HORIZONTAL_RIGHT}) {
            EXPECT_EQ(cell(cap, x, 2, c), 1) << x << " " << c;
            EXPECT_EQ(cell(map.preserved(), x, 2, c), 1) << x << " " << c;
        }
        EXPECT_EQ(cell(cap, x, 2, WIRE_VERTICAL), 0);
    }
    EXPECT_EQ(cell(cap, 5, 2, WIRE_TOTAL), 0);
    EXPECT_EQ(cell(cap, 9, 2, WIRE_TOTAL), 0);
    // The long UP wire counts in its long class only at its driver tile.
    EXPECT_EQ(cell(cap, 3, 1, WIRE_LONG_V_UP), 1);
    EXPECT_EQ(cell(cap, 3, 1, WIRE_TOTAL), 0);
    EXPECT_EQ(cell(cap, 3, 2, WIRE_LONG_V_UP), 0);
    EXPECT_EQ(cell(cap, 3, 2, WIRE_VERTICAL_UP), 1);
    EXPECT_EQ(cell(cap, 3, 4, WIRE_VERTICAL), 2);
    EXPECT_EQ(cell(cap, 0, 0, WIRE_HORIZONTAL), 1);
    EXPECT_EQ(cell(cap, 0, 0, WIRE_TOTAL), 1);
    EXPECT_EQ(cell(cap, 7, 7, WIRE_TOTAL), 0);

    EXPECT_EQ(map.total_capacity()[WIRE_TOTAL], 3 + 4 + 1 + 6);
    EXPECT_EQ(map.total_capacity()[WIRE_LONG_V_UP], 2);
    EXPECT_EQ(map.total_preserved()[WIRE_TOTAL], 3);
    EXPECT_EQ(map.max_long_length()[WIRE_LONG_V_UP], 6);
    EXPECT_EQ(map.max_long_length()[WIRE_LONG_H_RIGHT], 0);
    EXPECT_EQ(map.total_occupancy()[WIRE_TOTAL], 0);
}

TEST(RrWireMap, PreservedDemandFollowsBookingsRipUpsAndRestores)
{
    WIRE_MAP_FIXTURE f(2);
    f.wire(NODE_ID{0}, 2, 2, 2, DIR::LEFT);
    f.wire(NODE_ID{1}, 4, 4, 3, DIR::RIGHT, true);
    f.filter.set_used(NODE_ID{0}, 1);
    RR_WIRE_MAP map = f.build();

    map.rip_up_preserved(NODE_ID{0});
    map.rip_up_preserved(NODE_ID{0});  // once only
    EXPECT_EQ(cell(map.preserved(), 1, 2, WIRE_HORIZONTAL_LEFT), 0);
    EXPECT_EQ(map.total_preserved()[WIRE_TOTAL], 0);
    map.restore_ripped_preserved();
    EXPECT_EQ(cell(map.preserved(), 1, 2, WIRE_HORIZONTAL_LEFT), 1);
    EXPECT_EQ(map.total_preserved()[WIRE_TOTAL], 2);
    map.restore_ripped_preserved();  // the set was emptied
    EXPECT_EQ(map.total_preserved()[WIRE_TOTAL], 2);

    map.update_demand(NODE_ID{1}, true);
    EXPECT_EQ(cell(map.preserved(), 4, 4, WIRE_LONG_H_RIGHT), 1);
    EXPECT_EQ(map.total_preserved()[WIRE_LONG_H_RIGHT], 1);
    map.update_demand(NODE_ID{1}, false);
    EXPECT_EQ(internal_error_text([&] { map.update_demand(NODE_ID{1}, false); }),
              "m_rr_wire_map_preserved[x_driver][y_driver][long_direction] >= 0");
}

TEST(RrWireMap, OccupancyCountsTheRoutingOutsideThePreservedDemand)
{
    WIRE_MAP_FIXTURE f(4);
    f.wire(NODE_ID{0}, 1, 1, 2, DIR::RIGHT);       // used and kept: already preserved
    f.wire(NODE_ID{1}, 1, 3, 2, DIR::RIGHT);       // used but ripped up: counts again
    f.wire(NODE_ID{2}, 5, 5, 2, DIR::DOWN, true);  // new long wire
    f.wire(NODE_ID{3}, 5, 5, 0, DIR::NONE);
    f.filter.set_used(NODE_ID{0}, 1);
    f.filter.set_used(NODE_ID{1}, 1);
    RR_WIRE_MAP map = f.build();
    map.rip_up_preserved(NODE_ID{1});

    ROUTING_FOREST forest;
    forest.add_net_root(NET_ID{7});
    forest.find_or_add_node(NET_ID{7}, NODE_ID{3});
    forest.add_node(NET_ID{7}, NODE_ID{3}, NODE_ID{0});
    forest.add_node(NET_ID{7}, NODE_ID{3}, NODE_ID{1});
    forest.add_node(NET_ID{7}, NODE_ID{1}, NODE_ID{2});
    map.update_wire_map(forest);
    EXPECT_EQ(cell(map.occupancy(), 2, 1, WIRE_TOTAL), 0);
    EXPECT_EQ(cell(map.occupancy(), 2, 3, WIRE_HORIZONTAL_RIGHT), 1);
    EXPECT_EQ(cell(map.occupancy(), 5, 4, WIRE_VERTICAL_DOWN), 1);
    EXPECT_EQ(cell(map.occupancy(), 5, 5, WIRE_LONG_V_DOWN), 1);
    EXPECT_EQ(cell(map.occupancy(), 5, 5, WIRE_HORIZONTAL), 1);
    EXPECT_EQ(map.total_occupancy()[WIRE_TOTAL], 2 + 2 + 1);

    map.check_acceptable(true, true);  // everything fits
    map.update_wire_map(forest);       // recounted, not added up
    EXPECT_EQ(map.total_occupancy()[WIRE_TOTAL], 5);
    // The kept wire routed a second time overfills its tiles: only an acceptable routing is checked.
    map.update_demand(NODE_ID{0}, true);
    map.check_acceptable(false, true);
    EXPECT_EQ(internal_error_text([&] { map.check_acceptable(true, true); }), "demand <= cap");
}

TEST(RrWireMap, OccupancyOfALongWireWithoutCapacityIsAnInternalError)
{
    WIRE_MAP_FIXTURE f(1);
    f.wire(NODE_ID{0}, 2, 2, 2, DIR::UP);
    RR_WIRE_MAP map = f.build();
    f.graph.node(0).long_wire = true;  // a node that turned long after the map was built
    ROUTING_FOREST forest;
    forest.add_net_root(NET_ID{1});
    forest.find_or_add_node(NET_ID{1}, NODE_ID{0});
    EXPECT_EQ(internal_error_text([&] { map.update_wire_map(forest); }),
              "m_rr_wire_map_capacity[x_driver][y_driver][long_direction] > 0");
}

TEST(RrWireMap, SwitchedOffMapHoldsNothingAndAnswersAtOnce)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR dir;
    WIRE_MAP_FIXTURE f(1, false);
    f.wire(NODE_ID{0}, 2, 2, 2, DIR::UP, true);
    RR_WIRE_MAP map = f.build();
    f.mm.enable_message(PRINT_WIRE_MAP);
    map.write_echo_file(0, &f.mm);
    map.update_demand(NODE_ID{0}, false);
    map.collect_wire_runs();
    float usable = 0, blocked = 1;
    EXPECT_FALSE(map.get_affinity(0, 0, NODE_ID{0}, 3, 2, 0, 0, 9, 9, usable, blocked, 1.0F));
    EXPECT_EQ(usable, 1.0F);
    EXPECT_EQ(blocked, 0.0F);
    EXPECT_FALSE(map.is_enabled());
    EXPECT_FALSE(map.is_affinity_enabled());
    EXPECT_EQ(map.get_max_x(), 0);
    EXPECT_TRUE(map.capacity().elements().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RrWireMap, EchoFilesAreNumberedAcrossMapsAndPrintTheGrids)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR dir;
    WIRE_MAP_FIXTURE f(3);
    f.graph.set_grid(2, 2);
    f.wire(NODE_ID{0}, 0, 0, 0, DIR::NONE);
    f.wire(NODE_ID{1}, 0, 0, 0, DIR::NONE);
    f.wire(NODE_ID{2}, 0, 0, 0, DIR::NONE);
    f.filter.set_used(NODE_ID{0}, 1);
    const RR_WIRE_MAP map = f.build();
    const RR_WIRE_MAP second = f.build();

    map.write_echo_file(0, &f.mm);  // message off: no file, no number used
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    f.mm.enable_message(PRINT_WIRE_MAP);
    map.write_echo_file(0, &f.mm);
    second.write_echo_file(1, &f.mm);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2U);
    const int n = std::stoi(names[0].substr(std::string("ir_wire_map_").size()));
    EXPECT_EQ(names[0], "ir_wire_map_" + std::to_string(n) + "-0.echo");
    EXPECT_EQ(names[1], "ir_wire_map_" + std::to_string(n + 1) + "-1.echo");

    const std::string text = TEST_SUPPORT::read_text_file(dir.path() / names[0]);
    EXPECT_EQ(text.rfind("GLOBAL STATISTICS SECTION\n \nStatistics for resource: Total\n"
                         "\tCapacity: total=3\n\tDemand(preserved): total=1\n\tDemand(occupancy): total=0\n \n",
                         0),
              0U);
    EXPECT_NE(text.find(" \nMAP SECTION\n \nWire map (grid size = 1 x 1): Supply (Total)\n\t0\t1\t \n0\t3\t0\t \n"
                        "1\t0\t0\t \n \n"),
              std::string::npos);
    // One third used; a tile without wires prints 0.
    EXPECT_NE(text.find("Wire map (grid size = 1 x 1): Utilization (Total)\n\t0\t1\t \n0\t0.333333\t0\t \n"),
              std::string::npos);
}

namespace {

// Row 0 of class 7 (long right drivers) with wires of length 4 at every tile; `used` marks which tiles
// the existing routing saturates.
struct RUN_FIXTURE : WIRE_MAP_FIXTURE {
    explicit RUN_FIXTURE(const std::vector<int>& used) : WIRE_MAP_FIXTURE(10)
    {
        for (int x = 0; x < 10; ++x) wire(NODE_ID{x}, x, 0, 4, DIR::RIGHT, true);
        for (const int x : used) filter.set_used(NODE_ID{x}, 1);
    }
};

}  // namespace

TEST(RrWireMap, RunsAreSaturatedStretchesLongerThanHalfTheLongestWire)
{
    RUN_FIXTURE f({1, 2, 3, 4, 5, 6, 7, 8, 9});
    RR_WIRE_MAP map = f.build();
    map.collect_wire_runs();
    ASSERT_EQ(map.get_wire_runs(WIRE_LONG_H_RIGHT, 0).size(), 1U);
    EXPECT_EQ(map.get_wire_runs(WIRE_LONG_H_RIGHT, 0)[0], (WIRE_RUN{1, 9, 1, 0}));
    // A line without wires of the class is saturated everywhere: one run, end to end.
    EXPECT_EQ(map.get_wire_runs(WIRE_LONG_H_RIGHT, 1), (std::vector<WIRE_RUN>{{0, 10, 0, 1}}));
    for (int line = 0; line < 10; ++line) {
        ASSERT_EQ(map.get_wire_runs(WIRE_LONG_V_DOWN, line).size(), 1U);
        EXPECT_EQ(map.get_wire_runs(WIRE_LONG_V_DOWN, line)[0], (WIRE_RUN{0, 10, line, 0}));
    }
    // Collecting again replaces the runs.
    map.collect_wire_runs();
    EXPECT_EQ(map.get_wire_runs(WIRE_LONG_H_RIGHT, 0).size(), 1U);

    // Two saturated tiles are not more than half of 4: no run; three are.
    RUN_FIXTURE g({2, 3, 6, 7, 8});
    RR_WIRE_MAP short_runs = g.build();
    short_runs.collect_wire_runs();
    ASSERT_EQ(short_runs.get_wire_runs(WIRE_LONG_H_RIGHT, 0).size(), 1U);
    EXPECT_EQ(short_runs.get_wire_runs(WIRE_LONG_H_RIGHT, 0)[0], (WIRE_RUN{6, 3, 6, 0}));
    short_runs.reset_wire_runs();
    EXPECT_TRUE(short_runs.get_wire_runs(WIRE_LONG_H_RIGHT, 0).empty());
}

TEST(RrWireMap, AffinityWeighsRunsByTheirWindowsWithSpareWires)
{
    // Row 0: tiles 1..8 saturated except tile 2 (a spare wire); with the longest wire 4 the stretch
    // from 1 to 8 stays one run, its first window has a spare tile and its second none.
    RUN_FIXTURE f({1, 3, 4, 5, 6, 7, 8});
    RR_WIRE_MAP map = f.build();
    map.update_demand(NODE_ID{1}, true);  // tile 1 overfilled, which carries the stretch over the spare tile
    float usable = 0, blocked = 0;
    // Before any collection no line has runs: the whole way is usable.
    map.compute_affinity(true, 1, 0, 9, 3, usable, blocked, 1.0F);
    EXPECT_FLOAT_EQ(usable, 1.0F);
    EXPECT_FLOAT_EQ(blocked, 0.0F);

    map.collect_wire_runs();
    ASSERT_EQ(map.get_wire_runs(WIRE_LONG_H_RIGHT, 0).size(), 1U);
    EXPECT_EQ(map.get_wire_runs(WIRE_LONG_H_RIGHT, 0)[0], (WIRE_RUN{1, 8, 1, 0}));

    // From 1 to 9 along the row: 7 tiles inside the run at affinity 0.5, then 1 tile free of runs.
    const float cost = map.compute_affinity(true, 1, 0, 9, 0, usable, blocked, 2.0F);
    EXPECT_FLOAT_EQ(usable, 4.5F / 8.0F);
    EXPECT_FLOAT_EQ(blocked, 3.5F / 8.0F);
    EXPECT_FLOAT_EQ(cost, 4.5F + 2.0F * 3.5F);

    // A run shorter than the longest wire is blocked whole; its last tile starts the free stretch after it.
    RUN_FIXTURE g({5, 6, 7});
    RR_WIRE_MAP short_run = g.build();
    short_run.collect_wire_runs();
    ASSERT_EQ(short_run.get_wire_runs(WIRE_LONG_H_RIGHT, 0).size(), 1U);
    short_run.compute_affinity(true, 4, 0, 8, 0, usable, blocked, 1.0F);
    EXPECT_FLOAT_EQ(usable, 0.5F);
    EXPECT_FLOAT_EQ(blocked, 0.5F);
}

// The caller reads the node's host element type and kind, so any routing graph serves.
TEST(RrWireMap, AffinityNeedsADistanceNotTheHostGraphWrapper)
{
    WIRE_MAP_FIXTURE f(1);
    f.wire(NODE_ID{0}, 2, 2, 2, DIR::RIGHT);
    const RR_WIRE_MAP map = f.build();
    float usable = 0, blocked = 1;
    EXPECT_FALSE(map.get_affinity(4, 4, NODE_ID{0}, 2, 2, 0, 0, 4, 4, usable, blocked, 1.0F));
    EXPECT_EQ(usable, 1.0F);
    EXPECT_EQ(blocked, 0.0F);
    EXPECT_TRUE(map.get_affinity(0, 0, NODE_ID{0}, 2, 2, 0, 0, 9, 9, usable, blocked, 1.0F));
}
