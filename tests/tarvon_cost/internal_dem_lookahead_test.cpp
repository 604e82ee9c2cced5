// The lookahead from the delay-model data file: runs of the longest wire into the map box, map values
// with their adjustments, the cone near the sink, the penalty, and reachability.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device_graph_support.h"
#include "fitter/tarvon/common/tarvon_dem_file_reader.h"
#include "fitter/tarvon/common/tarvon_internal_dem_average_delay_manager.h"
#include "fitter/tarvon/common/tarvon_internal_dem_lookahead.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "host/timing/h/dem_lookahead_file.h"
#include "tests/support/scratch_dir.h"

namespace TARVON_COST_TEST {
namespace {

using namespace TARVON;

class INTERNAL_DEM_LOOKAHEAD_TEST : public DEVICE_COST_TEST {
protected:
    void open(const std::vector<std::pair<std::string, std::string>>& options = {})
    {
        open_device("tiny52", options);
        m_content = dem_lookahead_content(*session().get_device());
        m_delays = std::make_unique<INTERNAL_DEM_AVERAGE_DELAY_MANAGER>(&graph());
        m_explorer = std::make_unique<REVERSE_EXPLORER>(m_delays.get(), &graph(), message_manager());
        m_lookahead = std::make_unique<INTERNAL_DEM_LOOKAHEAD_MANAGER>(&graph(), message_manager(), m_explorer.get());
    }

    void TearDown() override
    {
        m_lookahead.reset();
        m_explorer.reset();
        m_delays.reset();
        DEVICE_COST_TEST::TearDown();
    }

    // An explored ALM-input sink near the middle of the grid.
    NODE_ID explored_sink()
    {
        const int num_nodes = graph().get_device_util().get_route_graph()->get_num_elements();
        for (const NODE_ID node : TARVON::node_ids(num_nodes)) {
            if (!graph().is_alm_input_lab_re(node)) continue;
            const auto [x, y] = graph().get_xy(node);
            if (x < 5 || y < 4) continue;
            ROUTER_STATE state;
            m_explorer->explore_fanin_cone(node, NET_ID{0}, 0, state);
            return node;
        }
        ADD_FAILURE() << "no sink";
        return INVALID_NODE_ID;
    }

    // The first node of the graph that the predicate accepts and that lies outside the sink's cone.
    NODE_ID node_outside_cone(NODE_ID sink, const NODE_PREDICATE& ok)
    {
        const int num_nodes = graph().get_device_util().get_route_graph()->get_num_elements();
        for (const NODE_ID node : TARVON::node_ids(num_nodes))
            if (ok(graph(), node) && m_explorer->find_cone_delays(node, sink) == nullptr) return node;
        ADD_FAILURE() << "no such node";
        return INVALID_NODE_ID;
    }

    // What the file says for a wire node toward `sink`, offsets inside the box: the router map entry with the
    // full length added and both averages subtracted, never below 0.
    MINMAX_DELAY expected_wire_dem(NODE_ID node, NODE_ID sink, int map_class)
    {
        const SINK_INFO* info = m_explorer->find_cached_delays(sink);
        const auto [x, y] = graph().get_xy(node);
        const int dx = info->entry_point.first - x, dy = info->entry_point.second - y;
        for (const DEM_FILE_WIRE_TYPE& wire : m_content.wire_types) {
            if (dem_direction_code(wire.dir_enum) != static_cast<int>(graph().get_direction(node)) ||
                wire.length != graph().get_length(node))
                continue;
            MINMAX_DELAY dem = converted(wire.router_maps[map_class][dem_box_index(m_content, dx, dy)]) +
                               converted(wire.full_length_delay) - converted(m_content.delta_average_driver_delay) -
                               converted(m_content.average_labline_delay);
            for (std::int64_t* f : {&dem.min_rise, &dem.min_fall, &dem.max_rise, &dem.max_fall})
                if (*f < 1) *f = 0;
            return dem;
        }
        ADD_FAILURE() << "wire type not in the file";
        return {};
    }

    // The data file is written and read in the test's own directory.
    TEST_SUPPORT::SCRATCH_WORKING_DIR m_working_dir;
    DEM_FILE_CONTENT m_content;
    std::unique_ptr<INTERNAL_DEM_AVERAGE_DELAY_MANAGER> m_delays;
    std::unique_ptr<REVERSE_EXPLORER> m_explorer;
    std::unique_ptr<INTERNAL_DEM_LOOKAHEAD_MANAGER> m_lookahead;
};

TEST_F(INTERNAL_DEM_LOOKAHEAD_TEST, whole_runs_bring_offsets_into_the_box)
{
    open_device("tiny52", {});
    DEM_FILE_CONTENT content;
    content.nx = graph().get_nx();
    content.ny = graph().get_ny();
    content.box_qw = 5;
    content.box_qh = 2;
    for (const char* dir : {"RIGHT", "LEFT", "UP"}) {
        DEM_FILE_WIRE_TYPE wire;
        wire.dir_enum = dir;
        wire.length = std::string(dir) == "UP" ? 5 : 4;
        wire.is_long = true;
        wire.full_length_delay = {100e-12f, 100e-12f, 200e-12f, 200e-12f};
        content.wire_types.push_back(wire);
    }
    write_dem_lookahead_file(content, DEM_DATA_FILE_NAME);
    const INTERNAL_DEM_LOOKAHEAD_MANAGER lookahead(&graph(), message_manager(), nullptr);
    const MINMAX_DELAY run = converted(content.wire_types[0].full_length_delay);
    const auto runs = [&run](std::int64_t n) {
        return MINMAX_DELAY(run.min_rise * n, run.min_fall * n, run.max_rise * n, run.max_fall * n);
    };

    struct CASE {
        int dx, dy;
        int box_dx, box_dy;
        MINMAX_DELAY delay;
    };
    const std::vector<CASE> cases = {
        {3, 1, 3, 1, MINMAX_DELAY::zero()},      // inside the box: no run
        {6, 0, 2, 0, runs(1)},                   // one RIGHT run of 4
        {14, 0, 2, 0, runs(3)},                  // three runs
        {-6, 0, -2, 0, runs(1)},                 // one LEFT run
        {-5, -2, -5, -2, MINMAX_DELAY::zero()},  // on the box's edge
        {6, 8, 2, -2, runs(3)},                  // a RIGHT run and two UP runs of 5
        // No DOWN wire in the file: the offset cannot be closed and is priced as unreachable.
        {0, -3, 0, -2, MINMAX_DELAY(UNREACHABLE_LOOKAHEAD_PS)},
    };
    for (const CASE& c : cases) {
        for (const bool long_wires : {true, false}) {  // the short class has no wire: it runs long wires
            int dx = c.dx, dy = c.dy;
            MINMAX_DELAY result = MINMAX_DELAY(12345);
            lookahead.run_wires_to_box(result, dx, dy, long_wires);
            EXPECT_EQ(dx, c.box_dx) << c.dx << "," << c.dy;
            EXPECT_EQ(dy, c.box_dy) << c.dx << "," << c.dy;
            EXPECT_EQ(result, c.delay) << c.dx << "," << c.dy;
        }
    }
    EXPECT_EQ(lookahead.get_run_length(INTERNAL_DEM_LOOKAHEAD_MANAGER::RUN_RIGHT, true), 4);
    EXPECT_EQ(lookahead.get_run_length(INTERNAL_DEM_LOOKAHEAD_MANAGER::RUN_RIGHT, false), 0);
    EXPECT_EQ(lookahead.get_run_length(INTERNAL_DEM_LOOKAHEAD_MANAGER::RUN_DOWN, true), 0);
}

TEST_F(INTERNAL_DEM_LOOKAHEAD_TEST, estimates_inside_and_outside_the_cone)
{
    open();
    const NODE_ID sink = explored_sink();
    const SINK_INFO* info = m_explorer->find_cached_delays(sink);
    ASSERT_NE(info, nullptr);

    EXPECT_EQ(m_lookahead->get_lookahead(sink, sink), MINMAX_DELAY::zero());
    EXPECT_TRUE(m_lookahead->is_reachable(sink, sink));

    // A target that was never explored: zero for every node; only its own LAB-local nodes stay reachable.
    const NODE_ID wire = node_outside_cone(sink, [](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) {
        return g.is_wire(n) && g.get_subgraph(n) == SUBGRAPH_CORE;
    });
    EXPECT_EQ(m_lookahead->get_lookahead(wire, NODE_ID{sink.value + 1}), MINMAX_DELAY::zero());

    // Inside the cone: the recorded delay, and reachable.
    bool checked_cone = false;
    for (const auto& slot : info->cone.nodes()) {
        const NODE_ID node = slot.node;
        if (node == sink) continue;
        EXPECT_EQ(m_lookahead->get_lookahead(node, sink), slot.info.la.to_minmax());
        EXPECT_TRUE(m_lookahead->is_reachable(node, sink));
        checked_cone = true;
    }
    EXPECT_TRUE(checked_cone);

    // A LAB-local node outside the cone cannot reach the sink.
    const NODE_ID far_line =
        node_outside_cone(sink, [](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) { return g.is_lab_line(n); });
    EXPECT_EQ(m_lookahead->get_lookahead(far_line, sink), MINMAX_DELAY(UNREACHABLE_LOOKAHEAD_PS));
    EXPECT_FALSE(m_lookahead->is_reachable(far_line, sink));
    EXPECT_TRUE(m_lookahead->is_reachable(wire, sink));

    // A wire outside the cone: the map estimate, the cone's interface delay and 40 ps on the maximum fields.
    const MINMAX_DELAY expected =
        expected_wire_dem(wire, sink, 1) + info->fastest_interface_delay.to_minmax() + MINMAX_DELAY(0, 0, 40, 40);
    EXPECT_EQ(m_lookahead->get_lookahead(wire, sink), expected);
    bool placer = true;
    EXPECT_EQ(m_lookahead->get_dem_lookahead(wire, sink, false, placer), expected_wire_dem(wire, sink, 0));
    EXPECT_FALSE(placer);

    EXPECT_TRUE(m_lookahead->is_lookahead_node(wire));
    EXPECT_FALSE(m_lookahead->is_lookahead_node(far_line));
    TEST_SUPPORT::expect_internal_error([this] { m_lookahead->is_lookahead_node(INVALID_NODE_ID); },
                                        "node_id != KGL::INVALID_ID", "TARVON");
}

TEST_F(INTERNAL_DEM_LOOKAHEAD_TEST, non_wire_nodes_use_the_placer_map_without_penalty)
{
    open();
    const NODE_ID sink = explored_sink();
    const SINK_INFO* info = m_explorer->find_cached_delays(sink);
    // Core routing that is neither a wire nor LAB-local (the element that drives wires from a LAB's outputs).
    const NODE_ID output = node_outside_cone(sink, [](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) {
        return !g.is_wire(n) && !g.is_lab_local(n) && g.get_subgraph(n) == SUBGRAPH_CORE;
    });
    const auto [x, y] = graph().get_xy(output);
    const MINMAX_DELAY placer = converted(
        m_content.placer_maps[1][dem_box_index(m_content, info->entry_point.first - x, info->entry_point.second - y)]);
    bool used_placer_map = false;
    EXPECT_EQ(m_lookahead->get_dem_lookahead(output, sink, true, used_placer_map), placer);
    EXPECT_TRUE(used_placer_map);
    EXPECT_EQ(m_lookahead->get_lookahead(output, sink), placer + info->fastest_interface_delay.to_minmax());
}

TEST_F(INTERNAL_DEM_LOOKAHEAD_TEST, options_change_map_class_penalty_and_interface_part)
{
    open({{"tarvon_use_long_wire_lookahead", "0"},
          {"tarvon_dem_includes_avg_ll_and_leim", "1"},
          {"tarvon_add_la_penalty_to_max_delays_only", "0"}});
    const NODE_ID sink = explored_sink();
    const SINK_INFO* info = m_explorer->find_cached_delays(sink);
    const NODE_ID wire = node_outside_cone(sink, [](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) {
        return g.is_wire(n) && g.get_subgraph(n) == SUBGRAPH_CORE;
    });
    // With the averages included nothing is subtracted and no penalty is added.
    const auto [x, y] = graph().get_xy(wire);
    const int dx = info->entry_point.first - x, dy = info->entry_point.second - y;
    MINMAX_DELAY dem;
    for (const DEM_FILE_WIRE_TYPE& w : m_content.wire_types)
        if (dem_direction_code(w.dir_enum) == static_cast<int>(graph().get_direction(wire)) &&
            w.length == graph().get_length(wire))
            dem = converted(w.router_maps[0][dem_box_index(m_content, dx, dy)]) + converted(w.full_length_delay) -
                  converted(m_content.delta_average_driver_delay);
    EXPECT_EQ(m_lookahead->get_lookahead(wire, sink), dem + info->missing_from_dem.to_minmax());
}

}  // namespace
}  // namespace TARVON_COST_TEST
