#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "congestion_test_support.h"
#include "fitter/tarvon/common/tarvon_congestion_rebate_manager.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "tests/support/command_output.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/scratch_dir.h"

namespace TARVON_CONGESTION_TEST {
namespace {

using TARVON::COST;
using TARVON::HEAP_ELEM;
using REBATE_MANAGER = class TARVON::CONGESTION_REBATE_MANAGER;
using LINES = std::vector<std::string>;

constexpr TARVON::NODE_ID W{0}, L1{1}, L2{2}, R{3}, S{4}, USED{5}, FORBIDDEN{6}, CLOCK{7};

// Wire W drives LAB lines L1 and L2, which drive R, which drives sink S. Congestion costs 100 per net:
// S 100, R 200, L1 300, L2 100. USED (taken by an existing route), FORBIDDEN and CLOCK also drive R.
class CONGESTION_REBATE_TEST : public CONGESTION_TEST {
protected:
    void build(const OPTIONS& options)
    {
        configure(8, options);
        graph().add_chain({W, L1, R, S});
        graph().add_chain({W, L2, R});
        for (const TARVON::NODE_ID extra : {USED, FORBIDDEN, CLOCK}) graph().add_edge(extra, R);
        graph().node(L1).lab_line = true;
        graph().node(L2).lab_line = true;
        graph().node(FORBIDDEN).forbidden = true;
        graph().node(CLOCK).subgraph = TARVON::SUBGRAPH_CLOCK;
        m_filter.set_used(USED, 0);
        occupy(10, {S, R, L1});
        occupy(11, {R, L1});
        occupy(12, {L1, L2});
    }

    // Adds a net whose routing holds the nodes, one more net on each of them.
    void occupy(std::int64_t net, const std::vector<TARVON::NODE_ID>& nodes)
    {
        const TARVON::NET_ID tree_net{static_cast<std::uint64_t>(net)};
        forest().add_net_root(tree_net);
        for (const TARVON::NODE_ID node : nodes) forest().find_or_add_node(tree_net, node);
        congestion().add_net_routing(0, tree_net, forest());
    }

    REBATE_MANAGER manager(const KTL::DENSE_HASH_SET<TARVON::NODE_ID>* extra_usage = nullptr)
    {
        return REBATE_MANAGER(&mm(), &congestion(), &graph(), &m_filter, extra_usage);
    }

    TARVON::RR_NODE_FILTER m_filter;
    TARVON::STARTING_POINTS m_net_nodes;
};

// A search path W -> L1 -> R -> S as linked elements.
struct PATH_ELEMS {
    HEAP_ELEM w, l1, r, s;
    PATH_ELEMS()
    {
        w.node_id = W;
        l1.node_id = L1;
        l1.parent = &w;
        r.node_id = R;
        r.parent = &l1;
        s.node_id = S;
        s.parent = &r;
    }
};

TEST_F(CONGESTION_REBATE_TEST, TheMapReachesBackToTheNearestLabLines)
{
    build({{"tarvon_messages", "CONGESTION_REBATE_MANAGER"}});
    ASSERT_EQ(congestion().get_congestion_cost(L1, COST(100)), COST(300));
    REBATE_MANAGER rebates = manager();
    EXPECT_FALSE(rebates.has_rebate(S));
    msg_clear_captured();
    rebates.set_rebate_map(S, m_net_nodes, 0, 1);
    ASSERT_TRUE(rebates.has_rebate(S));
    EXPECT_EQ(
        TEST_SUPPORT::captured_debug_lines(),
        (LINES{"Set rebate map", "  Visiting n4 with min Cumulated Cost 100",
               "  Visiting n3 with min Cumulated Cost 300", "  Visiting n1 with min Cumulated Cost 600 [Interface]",
               "  Visiting n2 with min Cumulated Cost 400 [Interface]", "  Max rebate: 400",
               "  Best Labline Congestion cost: 100", "  Cheapest interface cost: 400", "  Best interface: n2",
               "  Num nodes: 4"}));

    // Lookahead: the congestion still to pay above each node of the region; the cheapest way in elsewhere.
    EXPECT_EQ(rebates.get_congestion_lookahead(S, S), COST(0));
    EXPECT_EQ(rebates.get_congestion_lookahead(S, R), COST(100));
    EXPECT_EQ(rebates.get_congestion_lookahead(S, L1), COST(300));
    EXPECT_EQ(rebates.get_congestion_lookahead(S, W), COST(400));
    EXPECT_EQ(rebates.get_congestion_lookahead(S, USED), COST(400));
    EXPECT_EQ(rebates.get_congestion_lookahead(R, S), COST(0));  // no record for R

    // Rebates along W -> L1 -> R -> S add up to the maximum; every LAB line gets the cheapest LAB line's cost.
    const PATH_ELEMS path;
    EXPECT_EQ(rebates.get_rebate(S, &path.w), COST(0));
    EXPECT_EQ(rebates.get_rebate(S, &path.l1), COST(100));
    EXPECT_EQ(rebates.get_rebate(S, &path.r), COST(200));
    EXPECT_EQ(rebates.get_rebate(S, &path.s), COST(100));
    EXPECT_EQ(rebates.get_rebate(R, &path.s), COST(0));
}

TEST_F(CONGESTION_REBATE_TEST, NodesOfTheNetAndExtraUsageOpenTheWalk)
{
    build({});
    KTL::DENSE_HASH_SET<TARVON::NODE_ID> freed;
    freed.insert(USED);
    REBATE_MANAGER with_freed = manager(&freed);
    with_freed.set_rebate_map(S, m_net_nodes, 0, 1);
    EXPECT_EQ(with_freed.get_congestion_lookahead(S, USED), COST(300));  // in the region: R's 300 above it

    REBATE_MANAGER without = manager();
    without.set_rebate_map(S, m_net_nodes, 0, 1);
    EXPECT_EQ(without.get_congestion_lookahead(S, USED), COST(400));
    for (const TARVON::NODE_ID closed : {FORBIDDEN, CLOCK})
        EXPECT_EQ(without.get_congestion_lookahead(S, closed), COST(400));

    // The net's own nodes open the walk again on a later map, forbidden ones too.
    m_net_nodes[USED] = nullptr;
    m_net_nodes[FORBIDDEN] = nullptr;
    without.set_rebate_map(S, m_net_nodes, 0, 1);
    EXPECT_EQ(without.get_congestion_lookahead(S, USED), COST(300));
    EXPECT_EQ(without.get_congestion_lookahead(S, FORBIDDEN), COST(300));
    EXPECT_EQ(without.get_congestion_lookahead(S, CLOCK), COST(400));
}

TEST_F(CONGESTION_REBATE_TEST, ASecondMapReplacesTheFirstAndRewritesItsFile)
{
    build({{"tarvon_messages", "CONGESTION_REBATE_MANAGER_DOTFILES"}});
    graph().node(R).name = "R \"quoted\" <x>";
    REBATE_MANAGER rebates = manager();
    rebates.set_rebate_map(S, m_net_nodes, 0, 3);
    occupy(13, {L2, S});  // L2 200, S 200
    rebates.set_rebate_map(S, m_net_nodes, 0, 3);
    EXPECT_EQ(rebates.find_record(S)->cheapest_interface_cost, COST(600));
    EXPECT_EQ(rebates.find_record(S)->best_lab_line_cost, COST(200));
    EXPECT_EQ(rebates.find_record(S)->max_cum_rebate, COST(400 + 200));

    const std::string file = "sink_rebate_3_4.dot";
    TEST_SUPPORT::expect_dot_renders(file);
    std::istringstream text(TEST_SUPPORT::read_text_file(file));
    LINES lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u + 4 + 3 + 1);
    EXPECT_EQ(LINES(lines.begin(), lines.begin() + 3), (LINES{"digraph g {", "node [shape=rectangle]", "rankdir=LR;"}));
    EXPECT_EQ(lines.back(), "}");
    std::sort(lines.begin() + 3, lines.end() - 1);
    EXPECT_EQ(LINES(lines.begin() + 3, lines.end() - 1),
              (LINES{"N4_1 -> N4_3;", "N4_1[label=\"n1\\rC=300, MCC=700\",style=filled,fillcolor=\"#ffff00\"]",
                     "N4_2 -> N4_3;", "N4_2[label=\"n2\\rC=200, MCC=600\",style=filled,fillcolor=\"#ffff00\"]",
                     "N4_3 -> N4_4;",
                     "N4_3[label=\"R \\\"quoted\\\" <x>\\rC=200, MCC=400\",style=filled,fillcolor=\"#ffffff\"]",
                     "N4_4[label=\"n4\\rC=200, MCC=200\",style=filled,fillcolor=\"#00ffff\"]"}));
}

TEST_F(CONGESTION_REBATE_TEST, MapsOfDifferentSinksMayBeBuiltAtTheSameTime)
{
    build({});
    const TARVON::NODE_ID sinks[] = {S, R, L1, L2};
    REBATE_MANAGER serial = manager();
    for (const TARVON::NODE_ID sink : sinks) serial.set_rebate_map(sink, m_net_nodes, 0, 1);

    REBATE_MANAGER parallel = manager();
    std::vector<std::thread> threads;
    for (const TARVON::NODE_ID sink : sinks) {
        threads.emplace_back([&parallel, this, sink] {
            for (int round = 0; round < 20; ++round) parallel.set_rebate_map(sink, m_net_nodes, 0, 1);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const TARVON::NODE_ID sink : sinks) {
        ASSERT_TRUE(parallel.has_rebate(sink)) << sink;
        EXPECT_EQ(parallel.find_record(sink)->max_cum_rebate, serial.find_record(sink)->max_cum_rebate) << sink;
        for (const TARVON::NODE_ID node : TARVON::node_ids(8)) {
            EXPECT_EQ(parallel.get_congestion_lookahead(sink, node), serial.get_congestion_lookahead(sink, node));
        }
    }
}

// Replicas that list fan-ins with the main manager, each making maps on a thread of its own at the same time as
// the others and the main manager, make the maps a manager listing its own makes.
TEST_F(CONGESTION_REBATE_TEST, ManagersSharingFaninListsMakeTheSameMaps)
{
    build({});
    const TARVON::NODE_ID sinks[] = {S, R, L1, L2};
    REBATE_MANAGER serial = manager();
    for (const TARVON::NODE_ID sink : sinks) serial.set_rebate_map(sink, m_net_nodes, 0, 1);

    std::vector<REBATE_MANAGER> sharing;
    sharing.push_back(manager());
    for (int replica = 0; replica < 3; ++replica) {
        sharing.push_back(manager());
        sharing.back().share_fanin_lists(sharing.front());
    }
    std::vector<std::thread> threads;
    for (REBATE_MANAGER& rebates : sharing) {
        threads.emplace_back([&rebates, &sinks, this] {
            for (int round = 0; round < 20; ++round) {
                for (const TARVON::NODE_ID sink : sinks) rebates.set_rebate_map(sink, m_net_nodes, 0, 1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const REBATE_MANAGER& rebates : sharing) {
        for (const TARVON::NODE_ID sink : sinks) {
            ASSERT_TRUE(rebates.has_rebate(sink)) << sink;
            EXPECT_EQ(rebates.find_record(sink)->max_cum_rebate, serial.find_record(sink)->max_cum_rebate) << sink;
            for (const TARVON::NODE_ID node : TARVON::node_ids(8)) {
                EXPECT_EQ(rebates.get_congestion_lookahead(sink, node), serial.get_congestion_lookahead(sink, node));
            }
        }
    }
}

// A sink with no LAB line above it, as an I/O pad's input fed straight from wires, has nothing to refund: it keeps
// no record (an earlier one is dropped), so its searches get no rebate and no congestion lookahead, and the flow
// goes on.
TEST_F(CONGESTION_REBATE_TEST, ASinkWithoutLabLinesAboveKeepsNoRecord)
{
    build({});
    REBATE_MANAGER rebates = manager();
    rebates.set_rebate_map(W, m_net_nodes, 0, 1);
    EXPECT_FALSE(rebates.has_rebate(W));
    EXPECT_EQ(rebates.get_congestion_lookahead(W, W), COST(0));

    rebates.set_rebate_map(R, m_net_nodes, 0, 1);
    ASSERT_TRUE(rebates.has_rebate(R));
    m_filter.set_used(L1, 0);  // the previous routing holds both LAB lines above R
    m_filter.set_used(L2, 0);
    rebates.set_rebate_map(R, m_net_nodes, 0, 2);
    EXPECT_FALSE(rebates.has_rebate(R));
}

// A path whose first element is inside the sink's map (the net's tree already reaches the sink's LAB lines) is
// walked back to that element: its rebate is that of the same path from the LAB line on.
TEST_F(CONGESTION_REBATE_TEST, APathStartingInsideTheMapIsWalkedToItsStart)
{
    build({});
    REBATE_MANAGER rebates = manager();
    rebates.set_rebate_map(S, m_net_nodes, 0, 1);
    HEAP_ELEM start;
    start.node_id = L1;
    HEAP_ELEM r;
    r.node_id = R;
    r.parent = &start;
    const PATH_ELEMS path;
    EXPECT_EQ(rebates.get_rebate(S, &r), rebates.get_rebate(S, &path.r));
    HEAP_ELEM lonely;
    lonely.node_id = R;
    EXPECT_EQ(rebates.get_rebate(S, &lonely), COST(200));
    TEST_SUPPORT::expect_internal_error([&] { rebates.get_rebate(S, nullptr); }, "he", "TARVON");
}

}  // namespace
}  // namespace TARVON_CONGESTION_TEST
