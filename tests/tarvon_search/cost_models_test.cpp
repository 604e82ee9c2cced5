#include <cstdint>
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_fanin_cone.h"
#include "fitter/tarvon/common/tarvon_prefaulted_arena.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"
#include "search_test_support.h"
#include "tests/support/fake_device_graph.h"

namespace TARVON_SEARCH_TEST {
using TARVON::NODE_ID;
using TEST_SUPPORT::FAKE_DEVICE_GRAPH;
namespace {

using TARVON::COMPACT_MINMAX_DELAY;
using TARVON::MINMAX_DELAY;
using TARVON::WIRE_DIRECTION;

constexpr std::int16_t SATURATED = COMPACT_MINMAX_DELAY::SATURATED;

COMPACT_MINMAX_DELAY compact_all(std::int16_t value) { return COMPACT_MINMAX_DELAY(value, value, value, value); }

TEST(SimpleDelayManager, EveryStepCostsTheSameWithAZeroEdgePart)
{
    TARVON::HEAP_ELEM_ALLOCATOR allocator;
    HEAP_ELEM* start = allocator.allocate();
    HEAP_ELEM* step = allocator.allocate();
    step->parent = start;
    const TARVON::SIMPLE_DELAY_MANAGER manager;
    const TARVON::ROUTER_STATE state;
    for (const HEAP_ELEM* he : {start, step}) {
        EXPECT_EQ(manager.get_delay(*he, state), MINMAX_DELAY(100));
        EXPECT_EQ(manager.get_delay_components(*he, state),
                  TARVON::DELAY_COMPONENTS(MINMAX_DELAY(0), MINMAX_DELAY(100)));
    }
}

// The fan-in side of a sink: 4 -> 3 -> 2 -> 1 -> 0, where 0 is the sink and 2 a LAB line.
class REVERSE_EXPLORATION : public ::testing::Test {
protected:
    explicit REVERSE_EXPLORATION(int num_nodes = 8) : graph(num_nodes) {}

    void SetUp() override
    {
        graph.add_chain({4, 3, 2, 1, 0});
        graph.node(0).xy = {7, 7};
        graph.node(2).xy = {5, 6};
        graph.node(2).lab_line = true;
        for (std::int64_t node = 0; node <= 4; ++node)
            delays.node_delays[NODE_ID{node}] = MINMAX_DELAY(10 * (node + 1));
    }

    TARVON::REVERSE_EXPLORER& explorer(const OPTIONS& options = {})
    {
        messages = std::make_unique<ROUTER_MESSAGES>(options);
        m_explorer = std::make_unique<TARVON::REVERSE_EXPLORER>(&delays, &graph, messages->get());
        return *m_explorer;
    }
    const TARVON::SINK_INFO& explore(TARVON::REVERSE_EXPLORER& e, std::int64_t sink = 0)
    {
        e.explore_fanin_cone(NODE_ID{sink}, TARVON::NET_ID{0}, 0, state);
        const TARVON::SINK_INFO* info = e.find_cached_delays(NODE_ID{sink});
        EXPECT_NE(info, nullptr);
        return *info;
    }
    static bool in_cone(const TARVON::SINK_INFO& info, std::int64_t node)
    {
        return info.find_cone_node(NODE_ID{node}) != nullptr;
    }

    FAKE_DEVICE_GRAPH graph;
    TABLE_DELAY_MANAGER delays;
    TARVON::ROUTER_STATE state;
    std::unique_ptr<ROUTER_MESSAGES> messages;
    std::unique_ptr<TARVON::REVERSE_EXPLORER> m_explorer;
};

TEST_F(REVERSE_EXPLORATION, ConeRecordsDelaysToTheSinkAndStopsOneStepPastTheLabLine)
{
    TARVON::REVERSE_EXPLORER& e = explorer();
    const TARVON::SINK_INFO& info = explore(e);
    // Each step into a node costs that node's delay: 0 costs 10, 1 costs 20, 2 costs 30.
    EXPECT_EQ(e.find_cone_delays(NODE_ID{0}, NODE_ID{0})->la, compact_all(0));
    EXPECT_EQ(e.find_cone_delays(NODE_ID{1}, NODE_ID{0})->la, compact_all(10));
    EXPECT_EQ(e.find_cone_delays(NODE_ID{2}, NODE_ID{0})->la, compact_all(30));
    EXPECT_EQ(e.find_cone_delays(NODE_ID{3}, NODE_ID{0})->la, compact_all(60));
    EXPECT_EQ(e.find_cone_delays(NODE_ID{4}, NODE_ID{0}), nullptr);
    EXPECT_EQ(info.cone.size(), 4u);
    EXPECT_EQ(info.entry_point, (std::pair<std::int32_t, std::int32_t>{5, 6}));
    EXPECT_EQ(info.fastest_interface_delay, compact_all(60));  // the LAB line's own 30 plus its 30 to the sink
    EXPECT_EQ(info.missing_from_dem, compact_all(10));         // from node 1, which the LAB line drives
    EXPECT_EQ(info.kelo_target, TARVON::INVALID_NODE_ID);
    EXPECT_EQ(e.find_cone_delays(NODE_ID{1}, NODE_ID{5}), nullptr);  // never explored
}

TEST_F(REVERSE_EXPLORATION, OptionsBoundTheConePastLabLinesAndInDepth)
{
    struct EXPECTATION {
        OPTIONS options;
        std::vector<std::int64_t> cone;
    };
    for (const EXPECTATION& e : {EXPECTATION{{{"tarvon_fanin_before_ll", "2"}}, {0, 1, 2, 3, 4}},
                                 EXPECTATION{{{"tarvon_fanin_depth_limit", "1"}}, {0, 1}},
                                 EXPECTATION{{{"tarvon_fanin_depth_limit", "2"}}, {0, 1, 2}}}) {
        SCOPED_TRACE(e.options.front().first + "=" + e.options.front().second);
        const TARVON::SINK_INFO& info = explore(explorer(e.options));
        EXPECT_EQ(info.cone.size(), e.cone.size());
        for (const std::int64_t node : e.cone) EXPECT_TRUE(in_cone(info, node)) << node;
    }
}

TEST_F(REVERSE_EXPLORATION, ForbiddenAndClockFaninsNeverEnterTheCone)
{
    graph.add_edge(5, 0);
    graph.add_edge(6, 0);
    graph.add_edge(7, 1);
    graph.node(5).forbidden = true;
    graph.node(6).subgraph = TARVON::SUBGRAPH_CLOCK;
    const TARVON::SINK_INFO& info = explore(explorer());
    EXPECT_FALSE(in_cone(info, 5));
    EXPECT_FALSE(in_cone(info, 6));
    EXPECT_TRUE(in_cone(info, 7));
}

TEST_F(REVERSE_EXPLORATION, SinkIsExploredOnceAndLoneSinkHasOnlyItself)
{
    TARVON::REVERSE_EXPLORER& e = explorer();
    const TARVON::SINK_INFO& lone = explore(e, 6);
    EXPECT_EQ(lone.cone.size(), 1u);
    EXPECT_EQ(e.find_cone_delays(NODE_ID{6}, NODE_ID{6})->la, compact_all(0));
    EXPECT_EQ(lone.entry_point, graph.get_xy(NODE_ID{6}));
    EXPECT_EQ(lone.fastest_interface_delay, compact_all(SATURATED));
    EXPECT_EQ(lone.missing_from_dem, compact_all(SATURATED));
    EXPECT_EQ(lone.kelo_target, TARVON::INVALID_NODE_ID);

    graph.add_edge(5, 6);
    const TARVON::SINK_INFO& again = explore(e, 6);
    EXPECT_EQ(&again, &lone);
    EXPECT_EQ(again.cone.size(), 1u);
}

TEST_F(REVERSE_EXPLORATION, DelaysBeyondSixteenBitsAreClamped)
{
    delays.node_delays[NODE_ID{1}] = MINMAX_DELAY(40000);
    TARVON::REVERSE_EXPLORER& e = explorer();
    explore(e);
    EXPECT_EQ(e.find_cone_delays(NODE_ID{2}, NODE_ID{0})->la, compact_all(SATURATED));
    EXPECT_EQ(e.find_cone_delays(NODE_ID{3}, NODE_ID{0})->la, compact_all(SATURATED));
}

TEST_F(REVERSE_EXPLORATION, KeloSitesSetTheTargetAndEndTheSearchOnlyForSinksThatWantOne)
{
    struct EXPECTATION {
        const char* name;
        bool sink_wants_kelo;
        bool core_routing;
        std::pair<std::int32_t, std::int32_t> entry_point;
        COMPACT_MINMAX_DELAY fastest;
        bool node_3_in_cone;
    };
    for (const EXPECTATION& e : {EXPECTATION{"qualifying site", true, true, {1, 1}, compact_all(10), false},
                                 EXPECTATION{"other site", true, false, {7, 7}, compact_all(SATURATED), false},
                                 EXPECTATION{"no kelo wanted", false, true, {5, 6}, compact_all(60), true}}) {
        SCOPED_TRACE(e.name);
        graph.node(0).supports_rebate = !e.sink_wants_kelo;
        graph.node(1).kelo = true;
        graph.node(1).core_routing = e.core_routing;
        graph.node(1).xy = {1, 1};
        const TARVON::SINK_INFO& info = explore(explorer());
        EXPECT_EQ(info.kelo_search, e.sink_wants_kelo);
        EXPECT_EQ(info.kelo_target, NODE_ID{1});
        EXPECT_EQ(info.entry_point, e.entry_point);
        EXPECT_EQ(info.fastest_interface_delay, e.fastest);
        EXPECT_TRUE(in_cone(info, 2));  // fan-in of the site's expansion
        EXPECT_EQ(in_cone(info, 3), e.node_3_in_cone);
        EXPECT_TRUE(m_explorer->find_cone_delays(NODE_ID{1}, NODE_ID{0})->kelo_here);
        EXPECT_TRUE(m_explorer->find_cone_delays(NODE_ID{2}, NODE_ID{0})->downstream);
    }
}

// Dense, strided (every id on one home slot before the top bits spread them), huge and clustered node sets;
// clusters crowd neighbouring slots so that probes run past the end of the array and wrap to its start. The cones
// share one storage, a large one in a block of its own, and are checked once all exist, so that a cone whose slots
// overlap another's shows.
TEST(FaninCone, FindsEveryNodeWithItsRecordAndNothingElse)
{
    const std::vector<std::vector<std::int64_t>> node_sets = {
        {},
        {7},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
        {0, 1024, 2048, 4096, 8192, 1 << 20, 1 << 30},
        {(std::int64_t{1} << 40) + 3, (std::int64_t{1} << 40) + 5, INT64_MAX - 1},
        [] {
            std::vector<std::int64_t> many;
            for (std::int64_t i = 0; i < 1000; ++i) many.push_back(i * 37 % 5003);
            return many;
        }(),
        [] {
            std::vector<std::int64_t> past_a_shared_block;
            for (std::int64_t i = 0; i < 40000; ++i) past_a_shared_block.push_back(10000 + 3 * i);
            return past_a_shared_block;
        }(),
        {2, 3, 5},
    };
    const auto record_of = [](std::int64_t node) {
        TARVON::CONE_NODE_INFO info;
        info.la = compact_all(static_cast<std::int16_t>(node % 30000));
        info.kelo_here = node % 2 == 1;
        return info;
    };
    TARVON::PREFAULTED_ARENA storage;
    std::vector<TARVON::FANIN_CONE> cones;
    for (const std::vector<std::int64_t>& nodes : node_sets) {
        cones.emplace_back(storage, nodes.size(), [&](auto&& add) {
            for (const std::int64_t node : nodes) add(NODE_ID{node}, record_of(node));
        });
    }
    for (std::size_t at = 0; at < node_sets.size(); ++at) {
        const std::vector<std::int64_t>& nodes = node_sets[at];
        const TARVON::FANIN_CONE& cone = cones[at];
        EXPECT_EQ(cone.size(), nodes.size());
        EXPECT_EQ(static_cast<std::size_t>(std::ranges::distance(cone.nodes())), nodes.size());
        std::set<std::int64_t> inside(nodes.begin(), nodes.end());
        for (const std::int64_t node : nodes) {
            const TARVON::CONE_NODE_INFO* found = cone.find(NODE_ID{node});
            ASSERT_NE(found, nullptr) << node;
            EXPECT_EQ(found->la, record_of(node).la) << node;
            EXPECT_EQ(found->kelo_here, record_of(node).kelo_here) << node;
        }
        for (std::int64_t node = 0; node < 6000; ++node) {
            if (!inside.contains(node)) {
                EXPECT_EQ(cone.find(NODE_ID{node}), nullptr) << node;
            }
        }
        EXPECT_EQ(cone.find(NODE_ID{INT64_MAX}), nullptr);
        EXPECT_EQ(cone.find(TARVON::INVALID_NODE_ID), nullptr);
    }
}

TEST(ReverseExplorer, LargeConesEndAtTheVisitBound)
{
    constexpr int length = 2 * TARVON::REVERSE_EXPLORER::MAX_VISITS;
    FAKE_DEVICE_GRAPH graph(length);
    for (std::int64_t node = 1; node < length; ++node) graph.add_edge(node, node - 1);
    TABLE_DELAY_MANAGER delays;
    ROUTER_MESSAGES messages(OPTIONS{{"tarvon_fanin_depth_limit", "1000000"}});
    TARVON::REVERSE_EXPLORER explorer(&delays, &graph, messages.get());
    const TARVON::ROUTER_STATE state;
    explorer.explore_fanin_cone(NODE_ID{0}, TARVON::NET_ID{0}, 0, state);
    // Each visit adds the one fan-in of its node.
    EXPECT_EQ(explorer.find_cached_delays(NODE_ID{0})->cone.size(),
              static_cast<std::uint32_t>(TARVON::REVERSE_EXPLORER::MAX_VISITS) + 1);
}

// Counts the steps it is asked to price, by {parent, child} (parent -1: none).
class COUNTING_DELAY_MANAGER : public TABLE_DELAY_MANAGER {
public:
    TARVON::DELAY_COMPONENTS get_step_components(const HEAP_ELEM* parent, NODE_ID node,
                                                 const TARVON::ROUTER_STATE& state) const override
    {
        ++asks[{parent != nullptr ? parent->node_id.value : -1, node.value}];
        return TABLE_DELAY_MANAGER::get_step_components(parent, node, state);
    }
    mutable std::map<std::pair<std::int64_t, std::int64_t>, int> asks;
};

TEST(ReverseExplorer, NodeQueuedAgainByALongerPathReusesItsStepsAndKeepsTheBestDelays)
{
    // 2 drives the sink 0 directly and through 1, so it is queued again at depth 2 and expands 3 twice; 3 is a
    // LAB line, whose own delay is asked for at each of its visits.
    FAKE_DEVICE_GRAPH graph(4);
    graph.add_edge(1, 0);
    graph.add_edge(2, 0);
    graph.add_edge(2, 1);
    graph.add_edge(3, 2);
    graph.node(3).lab_line = true;
    COUNTING_DELAY_MANAGER delays;
    for (std::int64_t node = 0; node < 4; ++node) delays.node_delays[NODE_ID{node}] = MINMAX_DELAY(10 * (node + 1));
    ROUTER_MESSAGES messages(OPTIONS{{"tarvon_fanin_before_ll", "3"}});
    TARVON::REVERSE_EXPLORER explorer(&delays, &graph, messages.get());
    const TARVON::ROUTER_STATE state;
    explorer.explore_fanin_cone(NODE_ID{0}, TARVON::NET_ID{0}, 0, state);

    using ASKS = std::map<std::pair<std::int64_t, std::int64_t>, int>;
    EXPECT_EQ(delays.asks, (ASKS{{{1, 0}, 1}, {{2, 0}, 1}, {{2, 1}, 1}, {{3, 2}, 1}, {{-1, 3}, 1}}));
    const TARVON::SINK_INFO& info = *explorer.find_cached_delays(NODE_ID{0});
    EXPECT_EQ(info.find_cone_node(NODE_ID{1})->la, compact_all(10));
    EXPECT_EQ(info.find_cone_node(NODE_ID{2})->la, compact_all(10));  // straight into the sink, not through 1
    EXPECT_EQ(info.find_cone_node(NODE_ID{3})->la, compact_all(40));
    EXPECT_EQ(info.fastest_interface_delay, compact_all(80));  // the LAB line's own 40 plus its 40 to the sink
}

void expect_same_record(const TARVON::SINK_INFO& actual, const TARVON::SINK_INFO& expected)
{
    EXPECT_EQ(actual.kelo_search, expected.kelo_search);
    EXPECT_EQ(actual.entry_point, expected.entry_point);
    EXPECT_EQ(actual.kelo_target, expected.kelo_target);
    EXPECT_EQ(actual.fastest_interface_delay, expected.fastest_interface_delay);
    EXPECT_EQ(actual.missing_from_dem, expected.missing_from_dem);
    EXPECT_EQ(actual.post_kelo_interface_delay, expected.post_kelo_interface_delay);
    ASSERT_EQ(actual.cone.size(), expected.cone.size());
    for (const auto& slot : expected.cone.nodes()) {
        const NODE_ID node = slot.node;
        const TARVON::CONE_NODE_INFO& info = slot.info;
        const TARVON::CONE_NODE_INFO* found = actual.find_cone_node(node);
        ASSERT_NE(found, nullptr) << node;
        EXPECT_EQ(found->la, info.la) << node;
        EXPECT_EQ(found->post_kelo_la, info.post_kelo_la) << node;
        EXPECT_EQ(found->kelo_here, info.kelo_here) << node;
        EXPECT_EQ(found->downstream, info.downstream) << node;
    }
}

TEST(ReverseExplorer, SinksExploredTogetherPriceTheStepsTheirConesShareOnce)
{
    // The sinks 0 and 1 share the LAB line 2 and the wire 3 that drives it. Sinks explored one by one may each be
    // priced with another router state, and ask for the shared steps again.
    FAKE_DEVICE_GRAPH graph(4);
    graph.add_edge(2, 0);
    graph.add_edge(2, 1);
    graph.add_edge(3, 2);
    graph.node(2).lab_line = true;
    ROUTER_MESSAGES messages(OPTIONS{{"tarvon_fanin_before_ll", "2"}});
    using ASKS = std::map<std::pair<std::int64_t, std::int64_t>, int>;
    COUNTING_DELAY_MANAGER together_delays;
    TARVON::REVERSE_EXPLORER together(&together_delays, &graph, messages.get());
    const std::vector<TARVON::REVERSE_EXPLORER::CONE_REQUEST> requests{{NODE_ID{0}, {}}, {NODE_ID{1}, {}}};
    together.explore_fanin_cones(requests, 1);
    EXPECT_EQ(together_delays.asks, (ASKS{{{2, 0}, 1}, {{2, 1}, 1}, {{3, 2}, 1}, {{-1, 2}, 1}}));

    COUNTING_DELAY_MANAGER one_by_one_delays;
    TARVON::REVERSE_EXPLORER one_by_one(&one_by_one_delays, &graph, messages.get());
    const TARVON::ROUTER_STATE nothing_routed;
    for (const auto& request : requests)
        one_by_one.explore_fanin_cone(request.sink, TARVON::NET_ID{0}, 0, nothing_routed);
    EXPECT_EQ(one_by_one_delays.asks, (ASKS{{{2, 0}, 1}, {{2, 1}, 1}, {{3, 2}, 2}, {{-1, 2}, 2}}));
    for (const auto& request : requests)
        expect_same_record(*together.find_cached_delays(request.sink), *one_by_one.find_cached_delays(request.sink));
}

// Many sinks whose cones share LAB lines and wires: sink k is driven through node k + SINKS, which one of four
// LAB lines drives, each driven by each of five wires.
// A graph that numbers only its first nodes densely; the explorer keeps the records of the others apart.
class PARTLY_DENSE_GRAPH : public FAKE_DEVICE_GRAPH {
public:
    using FAKE_DEVICE_GRAPH::FAKE_DEVICE_GRAPH;
    NODE_ID get_dense_node_bound() const override { return dense_bound; }
    NODE_ID dense_bound{size()};
};

TEST(ReverseExplorer, ConesExploredTogetherAreTheOnesExploredOneByOneOnAnyNumberOfThreads)
{
    constexpr std::int64_t SINKS = 150;
    constexpr std::int64_t LAB_LINES = 2 * SINKS;
    constexpr std::int64_t WIRES = LAB_LINES + 4;
    PARTLY_DENSE_GRAPH graph(static_cast<int>(WIRES + 5));
    TABLE_DELAY_MANAGER delays;
    for (std::int64_t k = 0; k < SINKS; ++k) {
        graph.add_chain({LAB_LINES + k % 4, SINKS + k, k});
        graph.node(k).xy = {static_cast<int>(k % 10), static_cast<int>(k / 10)};
    }
    for (std::int64_t line = LAB_LINES; line < WIRES; ++line) {
        graph.node(line).lab_line = true;
        for (std::int64_t wire = WIRES; wire < WIRES + 5; ++wire) graph.add_edge(wire, line);
    }
    for (std::int64_t node = 0; node < graph.size(); ++node)
        delays.node_delays[NODE_ID{node}] = MINMAX_DELAY(1 + node * 7 % 50);
    ROUTER_MESSAGES messages(OPTIONS{{"tarvon_fanin_before_ll", "2"}});
    const TARVON::ROUTER_STATE nothing_routed;
    TARVON::REVERSE_EXPLORER one_by_one(&delays, &graph, messages.get());
    for (std::int64_t k = 0; k < SINKS; ++k)
        one_by_one.explore_fanin_cone(NODE_ID{k}, TARVON::NET_ID{0}, 0, nothing_routed);

    // With every node numbered densely, and with only the sinks so.
    const std::int64_t all = graph.size();
    for (const auto& [threads, dense_bound] : {std::pair{1, all}, std::pair{4, all}, std::pair{4, SINKS}}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, dense bound " << dense_bound);
        graph.dense_bound = NODE_ID{dense_bound};
        TARVON::REVERSE_EXPLORER together(&delays, &graph, messages.get());
        together.explore_fanin_cone(NODE_ID{7}, TARVON::NET_ID{0}, 0, nothing_routed);
        const TARVON::SINK_INFO* explored_before = together.find_cached_delays(NODE_ID{7});
        // Repeated sinks and sinks without a node are explored once and skipped.
        std::vector<TARVON::REVERSE_EXPLORER::CONE_REQUEST> requests{{TARVON::INVALID_NODE_ID, {}}, {NODE_ID{3}, {}}};
        for (std::int64_t k = SINKS - 1; k >= 0; --k) requests.push_back({NODE_ID{k}, {}});
        together.explore_fanin_cones(requests, threads);
        EXPECT_EQ(together.find_cached_delays(NODE_ID{7}), explored_before);
        EXPECT_EQ(together.find_cached_delays(NODE_ID{SINKS}), nullptr);
        for (std::int64_t k = 0; k < SINKS; ++k) {
            const TARVON::SINK_INFO* record = together.find_cached_delays(NODE_ID{k});
            ASSERT_NE(record, nullptr) << k;
            expect_same_record(*record, *one_by_one.find_cached_delays(NODE_ID{k}));
        }
    }
}

// The simple lookahead over the cone of sink 0 above (entry point (5, 6) at the LAB line 2).
class SIMPLE_LOOKAHEAD : public REVERSE_EXPLORATION {
protected:
    void SetUp() override
    {
        REVERSE_EXPLORATION::SetUp();
        graph.node(1).lab_local = true;
        graph.node(7).lab_local = true;
        delays.node_delays[NODE_ID{1}] = MINMAX_DELAY(40000);
        explore(explorer());
        lookahead = std::make_unique<TARVON::SIMPLE_LOOKAHEAD_MANAGER>(&graph, messages->get(), m_explorer.get());
    }
    std::unique_ptr<TARVON::SIMPLE_LOOKAHEAD_MANAGER> lookahead;

    // The lookahead reads the fake graph's nodes from records of them, as a flat graph hands its records over,
    // instead of asking the graph; again after every change of a node.
    void read_records()
    {
        records.assign(static_cast<std::size_t>(graph.size()), TARVON::FLAT_NODE{});
        for (int v = 0; v < graph.size(); ++v) {
            const auto& node = graph.node(v);
            TARVON::FLAT_NODE& record = records[static_cast<std::size_t>(v)];
            record.kind = static_cast<std::uint8_t>(node.direction);
            record.flags = node.lab_local ? TARVON::FLAT_NODE::IS_LAB_LOCAL : 0;
            record.x = static_cast<std::int16_t>(node.xy.first);
            record.y = static_cast<std::int16_t>(node.xy.second);
            record.length = static_cast<std::int16_t>(node.length);
        }
        lookahead->read_node_records(records);
    }
    std::vector<TARVON::FLAT_NODE> records;
};

TEST_F(SIMPLE_LOOKAHEAD, ConeNodesGiveTheirRecordedDelayAndTheTargetOrAnUnexploredTargetZero)
{
    EXPECT_EQ(lookahead->get_lookahead(NODE_ID{1}, NODE_ID{0}), MINMAX_DELAY(10));
    EXPECT_EQ(lookahead->get_lookahead(NODE_ID{2}, NODE_ID{0}),
              MINMAX_DELAY(32767));  // a clamped record reads back as 32767 ps
    EXPECT_EQ(lookahead->get_lookahead(NODE_ID{0}, NODE_ID{0}), MINMAX_DELAY(0));
    EXPECT_EQ(lookahead->get_lookahead(NODE_ID{5}, NODE_ID{6}), MINMAX_DELAY(0));
    EXPECT_FALSE(lookahead->is_lookahead_node(NODE_ID{1}));
    EXPECT_FALSE(lookahead->is_lookahead_node(NODE_ID{5}));
}

TEST_F(SIMPLE_LOOKAHEAD, OutsideTheConeTheDistanceRunsFromTheWiresFarEndToTheInterfaceAndThroughTheCone)
{
    // Unclamped cone delays: the fastest way in is the LAB line 2 (30) and on to the sink (20 + 10).
    delays.node_delays[NODE_ID{1}] = MINMAX_DELAY(20);
    explore(explorer());
    lookahead = std::make_unique<TARVON::SIMPLE_LOOKAHEAD_MANAGER>(&graph, messages->get(), m_explorer.get());
    constexpr std::int64_t INTERFACE = 60;
    struct EXPECTATION {
        WIRE_DIRECTION direction;
        std::int64_t delay;
    };
    // Node 5 at (2, 3), 4 tiles long; the entry point is (5, 6). Ends below 0 are held at 0.
    // Asked of the graph, then read from the nodes' records.
    for (const bool from_records : {false, true}) {
        for (const EXPECTATION& e : {EXPECTATION{WIRE_DIRECTION::LEFT, 800}, EXPECTATION{WIRE_DIRECTION::RIGHT, 400},
                                     EXPECTATION{WIRE_DIRECTION::DOWN, 900}, EXPECTATION{WIRE_DIRECTION::UP, 400},
                                     EXPECTATION{WIRE_DIRECTION::NONE, 600}}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(e.direction)) + (from_records ? ", from records" : ""));
            graph.node(5).xy = {2, 3};
            graph.node(5).length = 4;
            graph.node(5).direction = e.direction;
            if (from_records) read_records();
            EXPECT_EQ(lookahead->get_lookahead(NODE_ID{5}, NODE_ID{0}), MINMAX_DELAY(e.delay + INTERFACE));
        }
    }
    // A wire ending at the entry never looks cheaper than the LAB line it enters through.
    graph.node(5).xy = {5, 6};
    graph.node(5).length = 0;
    read_records();
    EXPECT_EQ(lookahead->get_lookahead(NODE_ID{5}, NODE_ID{0}), MINMAX_DELAY(INTERFACE));
    EXPECT_EQ(lookahead->get_lookahead(NODE_ID{2}, NODE_ID{0}), MINMAX_DELAY(INTERFACE - 30));
}

TEST_F(SIMPLE_LOOKAHEAD, AConeWithoutLabLineOrWithOnlyClampedDelaysAddsNothingToTheDistance)
{
    // The fixture's cone is clamped at node 1; sink 6 is a cone of itself alone.
    graph.node(5).xy = {2, 3};
    EXPECT_EQ(lookahead->get_lookahead(NODE_ID{5}, NODE_ID{0}), MINMAX_DELAY(600));
    graph.node(6).xy = {4, 3};
    explore(*m_explorer, 6);
    EXPECT_EQ(lookahead->get_lookahead(NODE_ID{5}, NODE_ID{6}), MINMAX_DELAY(200));
}

// Asked by target id or from the target resolved once for a search, with LAB-locality asked of the graph or
// read from the nodes' records, the answer is the same.
TEST_F(SIMPLE_LOOKAHEAD, OnlyLabLocalNodesOutsideTheConeAreUnreachable)
{
    struct CASE {
        std::int64_t node;
        std::int64_t target;
        bool reachable;
    };
    for (const bool from_records : {false, true}) {
        if (from_records) read_records();
        for (const CASE& c : {CASE{1, 0, true},     // LAB-local, in the cone
                              CASE{7, 0, false},    // LAB-local, outside
                              CASE{5, 0, true},     // not LAB-local
                              CASE{5, 6, true},     // not LAB-local, target never explored
                              CASE{7, 6, false},    // LAB-local, target never explored
                              CASE{7, 7, true}}) {  // the target itself
            SCOPED_TRACE(std::to_string(c.node) + " to " + std::to_string(c.target) +
                         (from_records ? ", from records" : ""));
            EXPECT_EQ(lookahead->is_reachable(NODE_ID{c.node}, NODE_ID{c.target}), c.reachable);
            const TARVON::LOOKAHEAD_TARGET target = lookahead->resolve_target(NODE_ID{c.target});
            EXPECT_EQ(lookahead->is_resolved_reachable(NODE_ID{c.node}, target), c.reachable);
        }
    }
}

TEST(SimpleLookahead, WithoutReverseExplorerIsAnInternalError)
{
    FAKE_DEVICE_GRAPH graph(2);
    graph.node(0).lab_local = true;
    const TARVON::SIMPLE_LOOKAHEAD_MANAGER lookahead(&graph, nullptr, nullptr);
    EXPECT_EQ(internal_error_text([&] { lookahead.get_lookahead(NODE_ID{0}, NODE_ID{1}); }), "m_reverse_explorer");
    EXPECT_EQ(internal_error_text([&] { lookahead.is_reachable(NODE_ID{0}, NODE_ID{1}); }), "m_reverse_explorer");
    EXPECT_TRUE(lookahead.is_reachable(NODE_ID{1}, NODE_ID{0}));
}

}  // namespace
}  // namespace TARVON_SEARCH_TEST
