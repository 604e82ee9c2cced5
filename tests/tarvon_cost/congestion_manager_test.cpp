#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cost_test_support.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "tests/support/input_error_expect.h"

namespace {

using namespace TARVON;
using TARVON_COST_TEST::COST_TEST;
using TEST_SUPPORT::captured_debug_lines;
using TEST_SUPPORT::expect_internal_error;

using OPTIONS = std::vector<std::pair<std::string, std::string>>;

// One chain per net: the first node is the route start, each further node the child of the previous.
void add_chain(ROUTING_FOREST& forest, std::uint64_t net, std::initializer_list<std::int64_t> nodes)
{
    forest.add_net_root(NET_ID{net});
    std::int64_t parent = -1;
    for (const std::int64_t node : nodes) {
        if (parent == -1) {
            forest.find_or_add_node(NET_ID{net}, NODE_ID{node});
        } else {
            forest.add_node(NET_ID{net}, NODE_ID{parent}, NODE_ID{node});
        }
        parent = node;
    }
}

class CONGESTION_MANAGER_TEST : public COST_TEST {};

TEST_F(CONGESTION_MANAGER_TEST, DefaultsPriceAnUnusedNodeAtTheDefaultPresentCost)
{
    configure({});
    CONGESTION_MANAGER manager(message_manager());
    EXPECT_EQ(manager.get_occupancy(NODE_ID{7}), 0);
    EXPECT_EQ(manager.get_present_cost(NODE_ID{7}), 0.05f * 0.5f);
    EXPECT_EQ(manager.get_historical_cost(NODE_ID{7}), 1.0f);
    // 1000 x 0.05 x 0.5 x 1 in single precision, truncated.
    EXPECT_EQ(manager.get_congestion_cost(NODE_ID{7}, COST(1000)), COST(25));
    EXPECT_TRUE(manager.has_overuse());
}

// Occupancy 3, history 1.5, present cost 0.25, factor 0.5, weight 2, base 100.
TEST_F(CONGESTION_MANAGER_TEST, EveryCostModeAppliesItsFormula)
{
    struct CASE {
        const char* mode;
        float present;
        COST cost;
    };
    const CASE cases[] = {
        {"1", 1.625f, COST(487)},  // 200 x ((3 + 0.25) x 0.5 x 1.5) = 487.5
        {"2", 1.75f, COST(353)},   // (200 + 2) x (3 x 0.5 + 0.25): the history 1.5 rounds to cost 2
        {"3", 1.75f, COST(650)},   // 200 x (1.75 + 1.5)
        {"9", 1.75f, COST(525)},   // 200 x (1.75 x 1.5)
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.mode);
        ROUTER_SERVICES options;
        options.configure("test", {{"tarvon_congestion_mode", c.mode},
                                   {"tarvon_default_present_cost", "0.25"},
                                   {"tarvon_present_cost_factor", "0.5"},
                                   {"tarvon_default_historical_cost", "1.5"},
                                   {"tarvon_cong_weight", "2"}});
        CONGESTION_MANAGER manager(&options);
        ROUTING_FOREST forest;
        for (std::uint64_t net = 1; net <= 3; ++net) {
            add_chain(forest, net, {40});
            manager.add_net_routing(0, NET_ID{net}, forest);
        }
        EXPECT_EQ(manager.get_occupancy(NODE_ID{40}), 3);
        EXPECT_EQ(manager.get_present_cost(NODE_ID{40}), c.present);
        EXPECT_EQ(manager.get_historical_cost(NODE_ID{40}), 1.5f);
        EXPECT_EQ(manager.get_congestion_cost(NODE_ID{40}, COST(100)), c.cost);
        EXPECT_EQ(manager.get_congestion_cost(NODE_ID{40}, COST::INF), COST::INF);
        EXPECT_EQ(manager.get_congestion_cost(NODE_ID{40}, COST::UNDEF), COST::UNDEF);
    }
}

// Cost queries read nodes from a per-node array, virtual and sparsely numbered ones from the maps: both always
// answer what the maps hold, through adding, removing and aging, for node 0, a high id, a virtual id, an id past
// the array's limit and unused nodes.
TEST_F(CONGESTION_MANAGER_TEST, CostQueriesAnswerWhatTheMapsHold)
{
    configure({{"tarvon_historical_cost_growth_rate", "0.5"}});
    // Records sized up front for the ids below the bound (10 splits the dense ids used) answer as grown ones.
    for (const std::int64_t reserved_bound : {std::int64_t{0}, std::int64_t{10}}) {
        SCOPED_TRACE(reserved_bound);
        CONGESTION_MANAGER manager(message_manager());
        manager.reserve_nodes(NODE_ID{reserved_bound});
        ROUTING_FOREST forest;
        constexpr std::int64_t HIGH = std::int64_t{1} << 20;
        constexpr std::int64_t SPARSE = std::int64_t{1} << 40;
        add_chain(forest, 1, {0, 9, HIGH, -3, SPARSE});
        add_chain(forest, 2, {0, -3});
        const auto expect_maps = [&](const char* step) {
            SCOPED_TRACE(step);
            for (const std::int64_t number :
                 {std::int64_t{0}, std::int64_t{9}, HIGH, std::int64_t{-3}, std::int64_t{7}, 2 * HIGH, SPARSE}) {
                const NODE_ID node{number};
                EXPECT_EQ(manager.get_occupancy(node), manager.get_usage(node)) << node;
                // The cost reads the node's terms once; it prices them as the two separate queries do (default mode).
                const double factor =
                    static_cast<double>(manager.get_present_cost(node) * manager.get_historical_cost(node));
                EXPECT_EQ(manager.get_congestion_cost(node, COST(1000)), COST(1000) * factor) << node;
            }
        };
        manager.add_net_routing(0, NET_ID{1}, forest);
        manager.add_net_routing(0, NET_ID{2}, forest);
        expect_maps("both nets");
        EXPECT_EQ(manager.get_occupancy(NODE_ID{0}), 2);
        EXPECT_EQ(manager.get_occupancy(NODE_ID{-3}), 2);
        EXPECT_EQ(manager.get_occupancy(NODE_ID{HIGH}), 1);
        EXPECT_EQ(manager.get_occupancy(NODE_ID{SPARSE}), 1);

        manager.update_costs(0);  // nodes 0 and -3 gain history 2
        EXPECT_EQ(manager.get_historical_cost(NODE_ID{0}), 3.0f);
        EXPECT_EQ(manager.get_historical_cost(NODE_ID{-3}), 3.0f);
        EXPECT_EQ(manager.get_historical_cost(NODE_ID{HIGH}), 1.0f);

        manager.remove_net_routing(NET_ID{2}, forest);
        expect_maps("net 2 removed");
        EXPECT_EQ(manager.get_occupancy(NODE_ID{0}), 1);
        manager.update_costs(1);  // used once now: the history ages to half
        EXPECT_EQ(manager.get_historical_cost(NODE_ID{0}), 2.0f);
        EXPECT_EQ(manager.get_historical_cost(NODE_ID{-3}), 2.0f);
        EXPECT_EQ(manager.get_historical_cost(NODE_ID{7}), 1.0f);
        manager.remove_net_routing(NET_ID{1}, forest);
        expect_maps("no net");
        EXPECT_EQ(manager.get_occupancy(NODE_ID{HIGH}), 0);
    }
}

TEST_F(CONGESTION_MANAGER_TEST, NegativeCostFactorsAreRefusedWhenRead)
{
    for (const char* key :
         {"tarvon_present_cost_factor", "tarvon_present_cost_factor_growth_rate", "tarvon_historical_cost_factor",
          "tarvon_default_present_cost", "tarvon_default_historical_cost", "tarvon_historical_cost_growth_rate",
          "tarvon_cong_weight"}) {
        SCOPED_TRACE(key);
        TARVON::ROUTER_SERVICES messages;  // of its own: the first value given for a key stays
        messages.configure("test", {{key, "-1"}});
        EXPECT_EQ(TEST_SUPPORT::input_error_text([&] { CONGESTION_MANAGER manager(&messages); }),
                  std::string("Tarvon option ") + key + " = \"-1\" (router override) must not be negative");
    }
}

TEST_F(CONGESTION_MANAGER_TEST, DisabledPresentCongestionReadsZeroButKeepsHistory)
{
    configure({{"tarvon_disable_present_congestion", "on"},
               {"tarvon_default_present_cost", "0.25"},
               {"tarvon_present_cost_factor", "0.5"},
               {"tarvon_present_cost_factor_growth_rate", "1"}});
    CONGESTION_MANAGER manager(message_manager());
    ROUTING_FOREST forest;
    add_chain(forest, 1, {5});
    add_chain(forest, 2, {5});
    manager.add_net_routing(0, NET_ID{1}, forest);
    manager.add_net_routing(0, NET_ID{2}, forest);
    EXPECT_EQ(manager.get_occupancy(NODE_ID{5}), 0);
    EXPECT_EQ(manager.get_usage(NODE_ID{5}), 2);

    manager.update_costs(0);  // history of node 5: 2 x 1
    EXPECT_TRUE(manager.has_overuse());
    EXPECT_EQ(manager.get_historical_cost(NODE_ID{5}), 3.0f);
    // 1000 x ((0 + 0.25) x 0.5 x 3)
    EXPECT_EQ(manager.get_congestion_cost(NODE_ID{5}, COST(1000)), COST(375));
}

TEST_F(CONGESTION_MANAGER_TEST, NetBookkeepingCountsNodesNetsAndPreviousOccupancy)
{
    configure({});
    CONGESTION_MANAGER manager(message_manager());
    ROUTING_FOREST forest;
    add_chain(forest, 1, {10, 11, 12});
    add_chain(forest, 2, {20, 11, 21});

    manager.add_net_routing(0, NET_ID{1}, forest);
    manager.add_net_routing(0, NET_ID{2}, forest);
    EXPECT_EQ(manager.get_occupancy(NODE_ID{11}), 2);
    EXPECT_EQ(manager.get_previous_occupancy(NODE_ID{11}), 1);
    EXPECT_EQ(manager.get_previous_occupancy(NODE_ID{12}), 0);
    EXPECT_EQ(manager.get_node_nets(NODE_ID{11}), (std::vector<NET_ID>{NET_ID{1}, NET_ID{2}}));
    EXPECT_TRUE(manager.is_net_overused(NET_ID{1}, forest));
    EXPECT_TRUE(manager.is_net_overused(NET_ID{2}, forest));

    manager.remove_net_routing(NET_ID{1}, forest);
    EXPECT_EQ(manager.get_occupancy(NODE_ID{11}), 1);
    EXPECT_EQ(manager.get_previous_occupancy(NODE_ID{11}), 2);
    EXPECT_EQ(manager.get_usage(NODE_ID{10}), 0);
    EXPECT_EQ(manager.get_previous_occupancy(NODE_ID{10}), 1);
    EXPECT_EQ(manager.get_node_nets(NODE_ID{11}), (std::vector<NET_ID>{NET_ID{2}}));
    EXPECT_FALSE(manager.is_net_overused(NET_ID{2}, forest));

    // After the first iteration only nets marked for reroute are counted back in, and only once.
    manager.add_net_routing(1, NET_ID{1}, forest);
    EXPECT_EQ(manager.get_occupancy(NODE_ID{10}), 0);
    manager.mark_net_for_reroute(NET_ID{1});
    EXPECT_TRUE(manager.is_marked_for_reroute(NET_ID{1}));
    manager.add_net_routing(1, NET_ID{1}, forest);
    EXPECT_FALSE(manager.is_marked_for_reroute(NET_ID{1}));
    EXPECT_EQ(manager.get_occupancy(NODE_ID{10}), 1);
    EXPECT_EQ(manager.get_occupancy(NODE_ID{11}), 2);
    manager.add_net_routing(1, NET_ID{1}, forest);
    EXPECT_EQ(manager.get_occupancy(NODE_ID{11}), 2);
}

// A tree given by its nodes, in any order, is counted, removed and tested for overuse as the forest's tree of the
// net is.
TEST_F(CONGESTION_MANAGER_TEST, ATreeGivenByItsNodesCountsAsTheForestsTree)
{
    configure({});
    CONGESTION_MANAGER by_forest(message_manager());
    CONGESTION_MANAGER by_nodes(message_manager());
    ROUTING_FOREST forest;
    add_chain(forest, 1, {10, 11, 12});
    add_chain(forest, 2, {20, 11, 21});
    const std::vector<NODE_ID> tree_1{NODE_ID{12}, NODE_ID{10}, NODE_ID{11}};
    const std::vector<NODE_ID> tree_2{NODE_ID{21}, NODE_ID{11}, NODE_ID{20}};
    const auto expect_same = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const std::int64_t node : {10, 11, 12, 20, 21}) {
            EXPECT_EQ(by_nodes.get_usage(NODE_ID{node}), by_forest.get_usage(NODE_ID{node})) << node;
            EXPECT_EQ(by_nodes.get_previous_occupancy(NODE_ID{node}), by_forest.get_previous_occupancy(NODE_ID{node}))
                << node;
            EXPECT_EQ(by_nodes.get_node_nets(NODE_ID{node}), by_forest.get_node_nets(NODE_ID{node})) << node;
        }
        EXPECT_EQ(by_nodes.is_net_overused(NET_ID{2}, tree_2), by_forest.is_net_overused(NET_ID{2}, forest));
    };
    by_forest.add_net_routing(0, NET_ID{1}, forest);
    by_forest.add_net_routing(0, NET_ID{2}, forest);
    by_nodes.add_net_routing(0, NET_ID{1}, tree_1);
    by_nodes.add_net_routing(0, NET_ID{2}, tree_2);
    expect_same("both counted");
    EXPECT_TRUE(by_nodes.is_net_overused(NET_ID{1}, tree_1));
    EXPECT_TRUE(by_nodes.is_net_overused(NET_ID{2}, tree_2));

    by_forest.remove_net_routing(NET_ID{1}, forest);
    by_nodes.remove_net_routing(NET_ID{1}, tree_1);
    expect_same("the first removed");
    EXPECT_FALSE(by_nodes.is_net_overused(NET_ID{2}, tree_2));

    // Later iterations count only a marked net, and unmark it.
    for (CONGESTION_MANAGER* manager : {&by_forest, &by_nodes}) manager->mark_net_for_reroute(NET_ID{1});
    by_forest.add_net_routing(1, NET_ID{1}, forest);
    by_nodes.add_net_routing(1, NET_ID{1}, tree_1);
    by_nodes.add_net_routing(1, NET_ID{1}, tree_1);
    expect_same("the first counted back once");
    EXPECT_FALSE(by_nodes.is_marked_for_reroute(NET_ID{1}));
}

// A node's nets keep the order they came in through removals of the first, a middle and the last, on an array
// node, a sparse id and a virtual node alike; a node no net uses any more is not visited.
TEST_F(CONGESTION_MANAGER_TEST, NodeNetsKeepTheirOrderThroughRemovals)
{
    configure({});
    for (const std::int64_t number : {std::int64_t{7}, std::int64_t{1} << 40, std::int64_t{-5}}) {
        SCOPED_TRACE(number);
        const NODE_ID node{number};
        CONGESTION_MANAGER manager(message_manager());
        ROUTING_FOREST forest;
        for (const std::uint64_t net : {1, 2, 3}) {
            add_chain(forest, net, {number});
            manager.add_net_routing(0, NET_ID{net}, forest);
        }
        const auto used_nodes = [&] {
            std::vector<std::pair<NODE_ID, std::int32_t>> used;
            manager.for_each_used_node([&](NODE_ID n, std::int32_t usage) { used.emplace_back(n, usage); });
            return used;
        };
        EXPECT_EQ(manager.get_node_nets(node), (std::vector<NET_ID>{NET_ID{1}, NET_ID{2}, NET_ID{3}}));
        manager.remove_net_routing(NET_ID{2}, forest);
        EXPECT_EQ(manager.get_node_nets(node), (std::vector<NET_ID>{NET_ID{1}, NET_ID{3}}));
        manager.remove_net_routing(NET_ID{1}, forest);
        EXPECT_EQ(manager.get_node_nets(node), (std::vector<NET_ID>{NET_ID{3}}));
        EXPECT_EQ(used_nodes(), (std::vector<std::pair<NODE_ID, std::int32_t>>{{node, 1}}));
        manager.remove_net_routing(NET_ID{3}, forest);
        EXPECT_TRUE(manager.get_node_nets(node).empty());
        EXPECT_TRUE(used_nodes().empty());
        EXPECT_EQ(manager.get_previous_occupancy(node), 1);
        manager.add_net_routing(0, NET_ID{2}, forest);
        EXPECT_EQ(manager.get_node_nets(node), (std::vector<NET_ID>{NET_ID{2}}));
        // The node's list of further nets emptied above; nets join and leave it as before.
        manager.add_net_routing(0, NET_ID{1}, forest);
        EXPECT_EQ(manager.get_node_nets(node), (std::vector<NET_ID>{NET_ID{2}, NET_ID{1}}));
        manager.remove_net_routing(NET_ID{2}, forest);
        EXPECT_EQ(manager.get_node_nets(node), (std::vector<NET_ID>{NET_ID{1}}));
        manager.remove_net_routing(NET_ID{1}, forest);
        EXPECT_TRUE(manager.get_node_nets(node).empty());
    }
}

// A node keeps its first net in 31 bits beside its written bit: net 0 and the largest id that fits come back,
// also once promoted to first from the further nets, and the node stays listed once; the next id is kept whole
// as a further net but refused as a first net.
TEST_F(CONGESTION_MANAGER_TEST, FirstNetIdsFitThirtyOneBitsOrAreInternalErrors)
{
    configure({});
    CONGESTION_MANAGER manager(message_manager());
    ROUTING_FOREST forest;
    constexpr std::uint64_t LARGEST = (std::uint64_t{1} << 31) - 2;
    add_chain(forest, LARGEST, {5});
    add_chain(forest, 0, {5});
    add_chain(forest, LARGEST + 1, {5, 6});
    const NODE_ID node{5};
    manager.add_net_routing(0, NET_ID{LARGEST}, forest);
    manager.add_net_routing(0, NET_ID{0}, forest);
    EXPECT_EQ(manager.get_node_nets(node), (std::vector<NET_ID>{NET_ID{LARGEST}, NET_ID{0}}));
    manager.remove_net_routing(NET_ID{LARGEST}, forest);
    manager.add_net_routing(0, NET_ID{LARGEST}, forest);
    manager.remove_net_routing(NET_ID{0}, forest);
    EXPECT_EQ(manager.get_node_nets(node), (std::vector<NET_ID>{NET_ID{LARGEST}}));
    std::vector<NODE_ID> used;
    manager.for_each_used_node([&](NODE_ID n, std::int32_t) { used.push_back(n); });
    EXPECT_EQ(used, (std::vector<NODE_ID>{node}));

    expect_internal_error([&] { manager.add_net_routing(0, NET_ID{LARGEST + 1}, forest); }, "net.value + 1 < 2^31",
                          "TARVON");
    EXPECT_EQ(manager.get_node_nets(node), (std::vector<NET_ID>{NET_ID{LARGEST}, NET_ID{LARGEST + 1}}));
}

// Used nodes are visited in ascending id order whichever order the nets came in, array nodes, virtual and sparse
// ids alike, also for nodes listed after a walk sorted the list; a node no net uses any more is skipped.
TEST_F(CONGESTION_MANAGER_TEST, UsedNodesAreVisitedInAscendingOrder)
{
    configure({});
    CONGESTION_MANAGER manager(message_manager());
    ROUTING_FOREST forest;
    const std::int64_t far_node = std::int64_t{1} << 40;
    add_chain(forest, 1, {30, far_node, 5});
    add_chain(forest, 2, {-2, 7});
    add_chain(forest, 3, {6, 30});
    const auto used_nodes = [&] {
        std::vector<std::int64_t> used;
        manager.for_each_used_node([&](NODE_ID n, std::int32_t) { used.push_back(n.value); });
        return used;
    };
    manager.add_net_routing(0, NET_ID{1}, forest);
    EXPECT_EQ(used_nodes(), (std::vector<std::int64_t>{5, 30, far_node}));
    manager.add_net_routing(0, NET_ID{2}, forest);
    manager.add_net_routing(0, NET_ID{3}, forest);
    manager.remove_net_routing(NET_ID{1}, forest);
    EXPECT_EQ(used_nodes(), (std::vector<std::int64_t>{-2, 6, 7, 30}));
}

TEST_F(CONGESTION_MANAGER_TEST, EmptyTreeIsNotOverused)
{
    configure({});
    CONGESTION_MANAGER manager(message_manager());
    ROUTING_FOREST forest;
    forest.add_net_root(NET_ID{3});
    EXPECT_FALSE(manager.is_net_overused(NET_ID{3}, forest));
    EXPECT_FALSE(manager.is_net_overused(NET_ID{4}, forest));  // no tree at all
}

TEST_F(CONGESTION_MANAGER_TEST, UncountedNodesAreInternalErrors)
{
    configure({});
    CONGESTION_MANAGER manager(message_manager());
    ROUTING_FOREST forest;
    add_chain(forest, 1, {10, 11});
    expect_internal_error([&] { manager.is_net_overused(NET_ID{1}, forest); }, "node_occupancy>=1", "TARVON");
    expect_internal_error([&] { manager.remove_net_routing(NET_ID{1}, forest); }, "m_congestion_map[node] >= 1",
                          "TARVON");
    expect_internal_error([&] { manager.update_historical_cost(NODE_ID{10}, 0); }, "usage >= 1", "TARVON");
}

TEST_F(CONGESTION_MANAGER_TEST, HistoryGrowsWithUsageAndAgesWithTheGrowthRate)
{
    configure({{"tarvon_historical_cost_growth_rate", "0.5"}, {"tarvon_historical_cost_factor", "2"}});
    CONGESTION_MANAGER manager(message_manager());
    manager.update_historical_cost(NODE_ID{1}, 1);
    EXPECT_EQ(manager.get_historical_cost(NODE_ID{1}), 1.0f);  // absent stays absent
    manager.update_historical_cost(NODE_ID{1}, 3);
    EXPECT_EQ(manager.get_historical_cost(NODE_ID{1}), 1.0f + 6.0f);
    manager.update_historical_cost(NODE_ID{1}, 1);
    EXPECT_EQ(manager.get_historical_cost(NODE_ID{1}), 1.0f + 3.0f);
    manager.update_historical_cost(NODE_ID{1}, 2);
    EXPECT_EQ(manager.get_historical_cost(NODE_ID{1}), 1.0f + 5.5f);  // 0.5 x 3 + 2 x 2
}

TEST_F(CONGESTION_MANAGER_TEST, UpdateCostsRecordsOveruseAndReports)
{
    configure({{"tarvon_congestion_details", "on"},
               {"tarvon_historical_cost_factor", "1.5"},
               {"tarvon_messages", "TARVON_CONGESTION,TARVON_ITERATION"}});
    CONGESTION_MANAGER manager(message_manager());
    ROUTING_FOREST forest;
    add_chain(forest, 7, {100, 101});
    add_chain(forest, 8, {100});
    add_chain(forest, 9, {100});
    for (std::uint64_t net : {7, 8, 9}) manager.add_net_routing(0, NET_ID{net}, forest);
    msg_clear_captured();

    manager.update_costs(4);
    EXPECT_TRUE(manager.has_overuse());
    EXPECT_EQ(manager.get_historical_cost(NODE_ID{100}), 1.0f + 4.5f);  // 3 x 1.5
    EXPECT_EQ(manager.get_historical_cost(NODE_ID{101}), 1.0f);         // used once: unchanged at growth rate 1
    EXPECT_EQ(manager.get_overuse_tally().at(NODE_ID{100}), 4);         // (int)(3 x 1.5)
    EXPECT_FALSE(manager.get_overuse_tally().contains(NODE_ID{101}));
    EXPECT_EQ(manager.get_present_cost_factor(), 0.5f * 1.1f);
    EXPECT_EQ(
        captured_debug_lines(),
        (std::vector<std::string>{"Begin congestion report. Congested nodes at the end of iteration 4:",
                                  "Node 100 congested by nets 7 8 9 ", "Overused nodes: 1", "End congestion report "}));

    // The tally accumulates over iterations.
    manager.update_costs(5);
    EXPECT_EQ(manager.get_overuse_tally().at(NODE_ID{100}), 8);

    // Once no node is shared the run is legal.
    manager.remove_net_routing(NET_ID{8}, forest);
    manager.remove_net_routing(NET_ID{9}, forest);
    msg_clear_captured();
    manager.update_costs(6);
    EXPECT_FALSE(manager.has_overuse());
    EXPECT_EQ(captured_debug_lines(),
              (std::vector<std::string>{"Begin congestion report. Congested nodes at the end of iteration 6:",
                                        "Overused nodes: 0", "End congestion report "}));
}

// Ending an iteration on several threads ages every history and records every overuse as on one: the used
// nodes span several of the blocks read in parallel, virtual ids among them, with usages from one to four and
// histories old and new.
TEST_F(CONGESTION_MANAGER_TEST, UpdateCostsOnSeveralThreadsAgesEveryUsedNode)
{
    constexpr std::int64_t FIRST_NODE = -100;
    constexpr std::int64_t NODES = 40000;
    // Net k uses the nodes whose id leaves a remainder of k or more modulo 5 (modulo 7 for net 3).
    const auto uses = [](std::uint64_t net, std::int64_t node) {
        const std::int64_t modulus = net == 3 ? 7 : 5;
        return ((node % modulus) + modulus) % modulus >= static_cast<std::int64_t>(net);
    };
    const auto usage = [&](std::int64_t node, std::uint64_t nets) {
        std::int32_t count = 0;
        for (std::uint64_t net = 0; net < nets; ++net) count += uses(net, node) ? 1 : 0;
        return count;
    };
    ROUTING_FOREST forest;
    for (std::uint64_t net = 0; net < 4; ++net) {
        forest.add_net_root(NET_ID{net});
        for (std::int64_t node = FIRST_NODE; node < NODES; ++node) {
            if (uses(net, node)) forest.find_or_add_node(NET_ID{net}, NODE_ID{node});
        }
    }
    for (const char* threads : {"-1", "-4"}) {
        SCOPED_TRACE(threads);
        configure({{"tarvon_num_threads", threads},
                   {"tarvon_historical_cost_factor", "1"},
                   {"tarvon_historical_cost_growth_rate", "0.5"}});
        CONGESTION_MANAGER manager(message_manager());
        for (std::uint64_t net = 0; net < 4; ++net) manager.add_net_routing(0, NET_ID{net}, forest);
        manager.update_costs(0);
        // Nets 2 and 3 leave: some overused nodes are used once now, with a history to age.
        manager.remove_net_routing(NET_ID{2}, forest);
        manager.remove_net_routing(NET_ID{3}, forest);
        manager.update_costs(1);

        std::vector<std::int32_t> overused(2, 0);
        for (std::int64_t node = FIRST_NODE; node < NODES; ++node) {
            const std::int32_t first = usage(node, 4);
            const std::int32_t second = usage(node, 2);
            const float first_history = first > 1 ? static_cast<float>(first) : 0.0f;
            const float second_history =
                second == 0 ? first_history : 0.5f * first_history + (second > 1 ? static_cast<float>(second) : 0.0f);
            ASSERT_EQ(manager.get_historical_cost(NODE_ID{node}), 1.0f + second_history) << node;
            const std::int32_t tally = (first > 1 ? first : 0) + (second > 1 ? second : 0);
            const auto found = manager.get_overuse_tally().find(NODE_ID{node});
            ASSERT_EQ(found == manager.get_overuse_tally().end() ? 0 : found->second, tally) << node;
            overused[0] += first > 1 ? 1 : 0;
            overused[1] += second > 1 ? 1 : 0;
        }
        EXPECT_EQ(manager.get_overused_node_counts(), overused);
        EXPECT_TRUE(manager.has_overuse());
    }
}

// A replica reads the main manager's state of every node it has not counted itself, counts apart and logs the
// nodes it reads; syncing drops what it counted, so that it reads the main state again (a large id from the maps
// as well) and takes the main reroute marks.
TEST_F(CONGESTION_MANAGER_TEST, AReplicaCountsApartOverTheMainStateAndSyncsByDroppingItsOwn)
{
    configure({});
    CONGESTION_MANAGER main(message_manager());
    main.reserve_nodes(NODE_ID{12});  // node 12 lies beyond the main array
    ROUTING_FOREST forest;
    const std::int64_t far_node = std::int64_t{1} << 40;
    add_chain(forest, 1, {10, 11, far_node});
    add_chain(forest, 2, {11, 12});
    main.add_net_routing(0, NET_ID{1}, forest);
    const std::unique_ptr<CONGESTION_MANAGER> replica = main.make_replica();
    EXPECT_EQ(replica->get_occupancy(NODE_ID{far_node}), 1);
    std::vector<CONGESTION_MANAGER::NODE_READ> reads;
    replica->log_reads_into(&reads);

    replica->add_net_routing(0, NET_ID{2}, forest);
    EXPECT_EQ(replica->get_occupancy(NODE_ID{11}), 2);
    EXPECT_EQ(main.get_occupancy(NODE_ID{11}), 1);
    EXPECT_EQ(main.get_node_nets(NODE_ID{11}), std::vector<NET_ID>{NET_ID{1}});
    EXPECT_EQ(replica->get_previous_occupancy(NODE_ID{12}), 0);
    ASSERT_EQ(reads.size(), 2U);
    EXPECT_EQ(reads[0].node(), NODE_ID{11});
    EXPECT_EQ(reads[1].node(), NODE_ID{12});
    replica->mark_net_for_reroute(NET_ID{2});
    replica->remove_net_routing(NET_ID{2}, forest);
    replica->remove_net_routing(NET_ID{1}, forest);
    EXPECT_EQ(main.get_occupancy(NODE_ID{10}), 1) << "the replica's removal is its own";
    EXPECT_EQ(main.get_node_nets(NODE_ID{11}), std::vector<NET_ID>{NET_ID{1}});
    // A replica keeps no net lists: it must not answer from stale ones.
    expect_internal_error([&] { replica->get_node_nets(NODE_ID{11}); }, "m_base == nullptr", "TARVON");

    main.mark_net_for_reroute(NET_ID{1});
    main.remove_net_routing(NET_ID{1}, forest);
    replica->sync_replica();
    for (const std::int64_t node : {10, 11, 12}) EXPECT_EQ(replica->get_occupancy(NODE_ID{node}), 0) << node;
    EXPECT_EQ(replica->get_occupancy(NODE_ID{far_node}), 0);
    EXPECT_EQ(replica->get_previous_occupancy(NODE_ID{11}), 1);
    EXPECT_TRUE(replica->is_marked_for_reroute(NET_ID{1}));
    EXPECT_FALSE(replica->is_marked_for_reroute(NET_ID{2}));
}

// A logged read keeps its node, virtual nodes' negative ids and the far ends of the id range among them, apart from
// its kind.
TEST(CongestionNodeReadTest, KeepsTheNodeAndTheKindOfRead)
{
    for (const std::int64_t node : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 40, -(std::int64_t{1} << 40),
                                    (std::int64_t{1} << 62) - 1, -(std::int64_t{1} << 62)}) {
        for (const bool previous : {false, true}) {
            const CONGESTION_MANAGER::NODE_READ read(NODE_ID{node}, previous, -5, 2.5F);
            EXPECT_EQ(read.node(), NODE_ID{node}) << node;
            EXPECT_EQ(read.previous(), previous) << node;
            EXPECT_EQ(read.occupancy, -5);
            EXPECT_EQ(read.history, 2.5F);
        }
    }
}

// A main manager that counted net 1 on {10, 11}, and a replica of it logging its reads that counted net 2 on
// {11, 12}; net 3 lies on {13, 14}.
struct LOGGING_REPLICA {
    explicit LOGGING_REPLICA(ROUTER_SERVICES* message_manager) : main(message_manager)
    {
        add_chain(forest, 1, {10, 11});
        add_chain(forest, 2, {11, 12});
        add_chain(forest, 3, {13, 14});
        main.add_net_routing(0, NET_ID{1}, forest);
        replica = main.make_replica();
        replica->log_reads_into(&reads);
        replica->add_net_routing(0, NET_ID{2}, forest);
    }

    CONGESTION_MANAGER main;
    ROUTING_FOREST forest;
    std::unique_ptr<CONGESTION_MANAGER> replica;
    std::vector<CONGESTION_MANAGER::NODE_READ> reads;
};

// The reads a replica logged hold in the main manager exactly while it has the same state on every node read:
// the routing that read them would decide there as it did.
TEST_F(CONGESTION_MANAGER_TEST, AReplicasReadsHoldWhileTheMainManagerHasTheStateRead)
{
    configure({});
    LOGGING_REPLICA logging(message_manager());
    auto& [main, forest, replica, reads] = logging;
    replica->get_congestion_cost(NODE_ID{11}, COST(1.0));
    replica->get_previous_occupancy(NODE_ID{12});
    ASSERT_EQ(reads.size(), 2U);
    EXPECT_EQ(reads[0].occupancy, 2);
    EXPECT_TRUE(reads[1].previous());
    EXPECT_EQ(reads[1].occupancy, 0);

    EXPECT_FALSE(main.reads_hold(reads)) << "node 11 has one net in the main manager";
    main.add_net_routing(0, NET_ID{3}, forest);
    EXPECT_FALSE(main.reads_hold(reads)) << "an unread node changed: node 11 still differs";
    main.add_net_routing(0, NET_ID{2}, forest);
    EXPECT_TRUE(main.reads_hold(reads));
    main.update_costs(0);
    EXPECT_FALSE(main.reads_hold(reads)) << "node 11's history grew";
}

// A log split at the marks (the reads that fail there first) and checked again after later writes holds exactly
// when the full check does: the reads that held are rechecked wherever a write since the marks touched their node.
TEST_F(CONGESTION_MANAGER_TEST, ALogSplitAtTheMarksChecksAsTheWholeLogAfterLaterWrites)
{
    configure({});
    LOGGING_REPLICA logging(message_manager());
    auto& [main, forest, replica, reads] = logging;
    for (const std::int64_t node : {10, 13, 11, 20}) replica->get_congestion_cost(NODE_ID{node}, COST(1.0));
    replica->get_previous_occupancy(NODE_ID{12});

    main.mark_writes_from_now();
    const std::size_t num_unheld = main.put_unheld_reads_first(reads);
    ASSERT_EQ(num_unheld, 1U) << "only node 11 has another state in the main manager";
    EXPECT_EQ(reads[0].node(), NODE_ID{11});
    ASSERT_EQ(reads.size(), 5U);

    const struct {
        const char* write;
        std::function<void()> apply;
        bool holds;
    } steps[] = {
        {"none", [] {}, false},
        {"net 2 as the replica counted it", [&] { main.add_net_routing(0, NET_ID{2}, forest); }, true},
        {"net 3 on node 13, read before", [&] { main.add_net_routing(0, NET_ID{3}, forest); }, false},
        {"net 3 off again",
         [&] {
             main.mark_net_for_reroute(NET_ID{3});
             main.remove_net_routing(NET_ID{3}, forest);
         },
         true},
        {"node 10's history grows", [&] { main.update_historical_cost(NODE_ID{10}, 2); }, false},
    };
    for (const auto& step : steps) {
        step.apply();
        EXPECT_EQ(main.reads_hold(reads, num_unheld), step.holds) << step.write;
        EXPECT_EQ(main.reads_hold(reads), step.holds) << step.write;
    }
}

// A net is noted as joined exactly when another net is counted onto a node of its tree since the marks were
// cleared: the nets already on the node, not the one counted, and not for a removal or a node it has alone.
TEST_F(CONGESTION_MANAGER_TEST, NetsAreNotedAsJoinedWhenAnotherNetIsCountedOntoTheirNodesSinceTheMarks)
{
    configure({});
    CONGESTION_MANAGER main(message_manager());
    ROUTING_FOREST forest;
    add_chain(forest, 1, {10, 11});
    add_chain(forest, 2, {11, 12});
    add_chain(forest, 3, {11, 13});
    add_chain(forest, 4, {20, 21});
    add_chain(forest, 5, {30});
    main.add_net_routing(0, NET_ID{1}, forest);
    main.add_net_routing(0, NET_ID{4}, forest);
    EXPECT_TRUE(main.net_joined_since_mark(NET_ID{4})) << "no marks yet: any net may have been joined";

    const auto joined = [&] {
        std::vector<std::uint64_t> nets;
        for (const std::uint64_t net : {1, 2, 3, 4, 5}) {
            if (main.net_joined_since_mark(NET_ID{net})) nets.push_back(net);
        }
        return nets;
    };
    main.mark_writes_from_now();
    EXPECT_EQ(joined(), std::vector<std::uint64_t>{});
    main.add_net_routing(0, NET_ID{5}, forest);
    EXPECT_EQ(joined(), std::vector<std::uint64_t>{}) << "net 5 has its node alone";
    main.add_net_routing(0, NET_ID{2}, forest);
    EXPECT_EQ(joined(), (std::vector<std::uint64_t>{1}));
    main.add_net_routing(0, NET_ID{3}, forest);
    EXPECT_EQ(joined(), (std::vector<std::uint64_t>{1, 2})) << "both nets already on node 11";

    main.mark_writes_from_now();
    main.mark_net_for_reroute(NET_ID{1});
    main.remove_net_routing(NET_ID{1}, forest);
    EXPECT_EQ(joined(), std::vector<std::uint64_t>{}) << "a new mark forgets the joins, a removal joins no one";
    main.mark_net_for_reroute(NET_ID{1});
    main.add_net_routing(1, NET_ID{1}, forest);
    EXPECT_EQ(joined(), (std::vector<std::uint64_t>{2, 3}));
}

// A tree found not overused is answered so without a walk only while nothing can have made it overused: a net
// counted onto one of its nodes after the walk (in the same count of marks as well), or the net itself counted
// again, on a node another net holds, where the nets noted as joined are the others.
TEST_F(CONGESTION_MANAGER_TEST, ATreeFoundNotOverusedIsRecalledUntilANetJoinsItOrItIsCountedAgain)
{
    configure({});
    CONGESTION_MANAGER main(message_manager());
    ROUTING_FOREST forest;
    add_chain(forest, 1, {10, 11});
    add_chain(forest, 2, {11, 12});
    add_chain(forest, 4, {30});
    ROUTING_FOREST moved;  // net 1 rerouted onto net 4's node
    add_chain(moved, 1, {10, 30});
    main.add_net_routing(0, NET_ID{1}, forest);
    main.add_net_routing(0, NET_ID{4}, forest);
    const ROUTING_FOREST* net_1_tree = &forest;

    const struct {
        const char* step;
        std::function<void()> apply;
        bool overused;
    } steps[] = {
        {"before any marks", [] {}, false},
        {"marked", [&] { main.mark_writes_from_now(); }, false},
        {"net 2 joins node 11", [&] { main.add_net_routing(0, NET_ID{2}, forest); }, true},
        {"net 2 off again",
         [&] {
             main.mark_net_for_reroute(NET_ID{2});
             main.remove_net_routing(NET_ID{2}, forest);
         },
         false},
        {"a new mark, nothing joined since", [&] { main.mark_writes_from_now(); }, false},
        {"net 1 rerouted onto node 30",
         [&] {
             main.mark_net_for_reroute(NET_ID{1});
             main.remove_net_routing(NET_ID{1}, forest);
             main.mark_net_for_reroute(NET_ID{1});
             main.add_net_routing(1, NET_ID{1}, moved);
             net_1_tree = &moved;
         },
         true},
    };
    for (const auto& step : steps) {
        step.apply();
        EXPECT_EQ(main.is_net_overused_recalled(NET_ID{1}, *net_1_tree), step.overused) << step.step;
        EXPECT_EQ(main.is_net_overused_recalled(NET_ID{1}, *net_1_tree), step.overused) << step.step << ", again";
    }
}

// The log holds each state read once while nothing changes; a write, a sync or a restart makes the next read of
// a node count again, so that a turn checking the log sees the state each read met.
TEST_F(CONGESTION_MANAGER_TEST, AReplicaLogsAStateReadAgainOnlyAfterAChange)
{
    configure({});
    CONGESTION_MANAGER main(message_manager());
    ROUTING_FOREST forest;
    add_chain(forest, 1, {10, 11});
    add_chain(forest, 2, {11, 12});
    main.add_net_routing(0, NET_ID{1}, forest);
    const std::unique_ptr<CONGESTION_MANAGER> replica = main.make_replica();
    std::vector<CONGESTION_MANAGER::NODE_READ> reads;
    replica->log_reads_into(&reads);
    const auto read_twice = [&] {
        for (int pass = 0; pass < 2; ++pass) {
            replica->get_occupancy(NODE_ID{11});
            replica->get_previous_occupancy(NODE_ID{11});
        }
    };
    read_twice();
    ASSERT_EQ(reads.size(), 2U) << "one terms read and one previous read";
    EXPECT_FALSE(reads[0].previous());
    EXPECT_TRUE(reads[1].previous());
    replica->add_net_routing(0, NET_ID{2}, forest);
    read_twice();
    ASSERT_EQ(reads.size(), 4U);
    EXPECT_EQ(reads[2].occupancy, 2) << "the state after the write";
    replica->restart_read_log();
    EXPECT_TRUE(reads.empty());
    read_twice();
    EXPECT_EQ(reads.size(), 2U);
    replica->sync_replica();
    read_twice();
    ASSERT_EQ(reads.size(), 4U);
    EXPECT_EQ(reads[2].occupancy, 1) << "the main state again";
}

// A node a net reads several times is checked by its turn all the same: a read logged once fails the check
// when an earlier turn changed the node, and so does the read before the replica's own write of the node, whose
// later reads met the replica's state.
TEST_F(CONGESTION_MANAGER_TEST, AReadRepeatedInANetFailsTheCheckOnceAnEarlierTurnChangesTheNode)
{
    configure({});
    CONGESTION_MANAGER main(message_manager());
    main.reserve_nodes(NODE_ID{64});
    ROUTING_FOREST forest;
    add_chain(forest, 1, {10, 11});
    add_chain(forest, 2, {11, 12});
    add_chain(forest, 3, {11, 40});
    main.add_net_routing(0, NET_ID{1}, forest);
    const std::unique_ptr<CONGESTION_MANAGER> replica = main.make_replica();
    std::vector<CONGESTION_MANAGER::NODE_READ> reads;
    replica->log_reads_into(&reads);
    for (int pass = 0; pass < 3; ++pass) {
        replica->prefetch(NODE_ID{11});
        replica->get_congestion_cost(NODE_ID{11}, COST(1.0));
    }
    ASSERT_TRUE(main.reads_hold(reads));
    main.add_net_routing(0, NET_ID{3}, forest);
    EXPECT_FALSE(main.reads_hold(reads)) << "node 11 has two nets now";
    main.mark_net_for_reroute(NET_ID{3});
    main.remove_net_routing(NET_ID{3}, forest);
    ASSERT_TRUE(main.reads_hold(reads));

    // Read, written by the replica's own net, read again: the main state of either read fails the other.
    replica->restart_read_log();
    replica->get_congestion_cost(NODE_ID{11}, COST(1.0));
    replica->add_net_routing(0, NET_ID{2}, forest);
    replica->get_congestion_cost(NODE_ID{11}, COST(1.0));
    replica->get_congestion_cost(NODE_ID{11}, COST(1.0));
    ASSERT_EQ(reads.size(), 2U);
    EXPECT_FALSE(main.reads_hold(reads)) << "node 11 has one net, not the two of the second read";
    main.add_net_routing(0, NET_ID{2}, forest);
    EXPECT_FALSE(main.reads_hold(reads)) << "node 11 has two nets, not the one of the first read";
}

// A replica kept for the next iteration prices as the main manager again once synced and given the costs the end
// of the iteration changed: the history the main manager gave every node, the present factor, and the main state
// of what the replica counted on its own.
// A node no net ever used, which has no terms, is priced as one whose nets have all left it, in every mode and as
// the present factor grows between iterations: in the main manager and in a replica that synced its costs.
TEST_F(CONGESTION_MANAGER_TEST, ANodeNeverUsedIsPricedAsOneLeftEmpty)
{
    struct CASE {
        const char* mode;
        bool grows;  // the present factor scales the default present cost
    };
    const COST base(1000000);
    for (const CASE& c : {CASE{"1", true}, CASE{"2", false}, CASE{"3", false}, CASE{"9", false}}) {
        SCOPED_TRACE(c.mode);
        ROUTER_SERVICES options;
        options.configure("test", {{"tarvon_congestion_mode", c.mode}});
        CONGESTION_MANAGER main(&options);
        ROUTING_FOREST forest;
        add_chain(forest, 1, {20});
        main.add_net_routing(0, NET_ID{1}, forest);
        main.remove_net_routing(NET_ID{1}, forest);
        const std::unique_ptr<CONGESTION_MANAGER> replica = main.make_replica();
        const COST first = main.get_congestion_cost(NODE_ID{7}, base);
        for (std::int32_t iteration = 0; iteration < 3; ++iteration) {
            for (const CONGESTION_MANAGER* manager : {&main, replica.get()}) {
                EXPECT_EQ(manager->get_congestion_cost(NODE_ID{7}, base),
                          manager->get_congestion_cost(NODE_ID{20}, base))
                    << "iteration " << iteration;
            }
            main.update_costs(iteration);
            replica->sync_replica_costs();
        }
        EXPECT_EQ(main.get_congestion_cost(NODE_ID{7}, base) > first, c.grows);
    }
}

TEST_F(CONGESTION_MANAGER_TEST, AResyncedReplicaPricesAsTheMainManager)
{
    configure({});
    CONGESTION_MANAGER main(message_manager());
    ROUTING_FOREST forest;
    add_chain(forest, 1, {10, 11});
    add_chain(forest, 2, {11, 12});
    add_chain(forest, 3, {13, 11});
    main.add_net_routing(0, NET_ID{1}, forest);
    main.add_net_routing(0, NET_ID{2}, forest);
    main.update_costs(0);
    const std::unique_ptr<CONGESTION_MANAGER> replica = main.make_replica();
    replica->add_net_routing(0, NET_ID{3}, forest);

    replica->sync_replica();
    main.mark_net_for_reroute(NET_ID{2});
    main.remove_net_routing(NET_ID{2}, forest);
    main.add_net_routing(1, NET_ID{2}, forest);
    main.update_costs(1);
    replica->sync_replica_costs();
    for (const std::int64_t node : {10, 11, 12, 13}) {
        EXPECT_EQ(replica->get_occupancy(NODE_ID{node}), main.get_occupancy(NODE_ID{node})) << node;
        EXPECT_EQ(replica->get_historical_cost(NODE_ID{node}), main.get_historical_cost(NODE_ID{node})) << node;
        EXPECT_EQ(replica->get_present_cost(NODE_ID{node}), main.get_present_cost(NODE_ID{node})) << node;
        EXPECT_EQ(replica->get_previous_occupancy(NODE_ID{node}), main.get_previous_occupancy(NODE_ID{node})) << node;
    }
    EXPECT_GT(main.get_historical_cost(NODE_ID{11}), main.get_historical_cost(NODE_ID{13}));
    EXPECT_EQ(replica->get_present_cost_factor(), main.get_present_cost_factor());
}

}  // namespace
