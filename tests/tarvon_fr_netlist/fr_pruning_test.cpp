#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "tests/support/fr_policy_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

using FIT_ROUTER::FR_STRATEGY;
using TARVON::HEAP_ELEM;
using TARVON::MINMAX_DELAY;
using TARVON::NET_ID;
using TARVON::NODE_ID;

constexpr NODE_ID SOURCE{0};
constexpr NODE_ID CORE_SINK{31};
constexpr NODE_ID GLOBAL_SINK{30};

// The test graph's lookahead with some nodes from which no sink can be reached.
class REACH_LOOKAHEADS : public FR_POLICY_TEST::NODE_LOOKAHEADS {
public:
    std::set<NODE_ID> unreachable;
    std::set<NODE_ID> not_lookahead;

    bool is_reachable(NODE_ID node, NODE_ID /*target*/) const override { return !unreachable.contains(node); }
    bool is_lookahead_node(NODE_ID node) const override { return !not_lookahead.contains(node); }
};

// A graph whose nodes 20 and up are at their fanout limit, and which, as the host graph does, treats a fanout
// count already past a node's limit as an error.
class FANOUT_LIMIT_GRAPH : public FR_POLICY_TEST::FR_TEST_GRAPH {
public:
    explicit FANOUT_LIMIT_GRAPH(int num_nodes) : FR_TEST_GRAPH(num_nodes)
    {
        for (std::int64_t node = 20; node < num_nodes; ++node) this->node(node).fanout_limit = 0;
    }
    bool exceeds_fanout_limit(NODE_ID node, NODE_ID, bool, int current_fanout) const override
    {
        if (current_fanout > get_fanout_limit(node)) TARVON_INTERNAL_ERROR("Fanout limit exceeded");
        return node.value >= 20;
    }
};

// The policy state over a netlist of two nets from node 0: net 0 to the core sink 31, net 1 to the global sink 30.
class FR_PRUNING_TEST : public FR_POLICY_TEST::FR_POLICY_FIXTURE {
protected:
    void make_pruning_state(const FR_POLICY_TEST::OPTIONS& options = {})
    {
        make_state(options);
        FIT_ROUTER::SIMPLE_PORTMAP portmap;
        for (std::uint32_t driver : {1u, 2u}) portmap.sources[FIT::make_oterm(driver, 10, 0)].push_back(SOURCE);
        portmap.sinks[FIT::make_iterm(5, 12, 0)] = CORE_SINK;
        portmap.sinks[FIT::make_iterm(6, 12, 0)] = GLOBAL_SINK;
        std::vector<FIT_ROUTER::CONN_INFO> connections(2);
        connections[0].source = FIT::make_oterm(1, 10, 0);
        connections[0].sink = FIT::make_iterm(5, 12, 0);
        connections[1].source = FIT::make_oterm(2, 10, 0);
        connections[1].sink = FIT::make_iterm(6, 12, 0);
        connections[1].is_global = true;
        m_netlist.emplace(FIT_ROUTER::make_fr_netlist(connections, portmap, &*m_messages));
        m_state->m_netlist = &*m_netlist;
        m_state->m_strategy = &m_strategy;
        m_state->m_lookahead_manager = &m_lookaheads;
    }

    // Starts a search of net `net` (its only sink) under the strategy that follows the current one.
    void start_search(TARVON::NET_ID net)
    {
        m_rs.net_id = net;
        m_rs.sink_index = 0;
        m_rs.sink_node = m_netlist->get_net(net).sink_nodes[0];
        m_policy.update_before_search(m_rs, *m_state);
    }

    // An element at `node` whose path has `hops` nodes.
    HEAP_ELEM* elem_with_hops(NODE_ID node, std::uint32_t hops)
    {
        HEAP_ELEM* he = elem(node);
        FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(he, m_rs).set_hops(hops);
        return he;
    }

    // A starting point at `node` below `parent`, as the engine enters the net's tree.
    HEAP_ELEM* starting_point(NODE_ID node, HEAP_ELEM* parent = nullptr)
    {
        HEAP_ELEM* he = elem(node, parent);
        m_rs.starting_points[node] = he;
        return he;
    }

    std::optional<FIT_ROUTER::FR_NETLIST> m_netlist;
    REACH_LOOKAHEADS m_lookaheads;
};

// The tests before a fanout node is costed, first that applies; the sink itself passes every test after the
// fanout limit.
TEST_F(FR_PRUNING_TEST, NextNodeDecisions)
{
    make_pruning_state();
    m_lookaheads.unreachable = {NODE_ID{1}, CORE_SINK, GLOBAL_SINK};
    m_graph.node(2).subgraph = TARVON::SUBGRAPH_CLOCK;
    m_graph.node(3).subgraph = TARVON::SUBGRAPH_OTHER;
    m_graph.node(4).length = 2;  // a core wire
    m_graph.node(5).forbidden = true;
    m_node_filter.set_used(NODE_ID{6}, 0);
    m_node_filter.set_used(NODE_ID{7}, 0);
    m_graph.node(CORE_SINK).forbidden = true;
    m_graph.node(CORE_SINK).subgraph = TARVON::SUBGRAPH_OTHER;
    m_node_filter.set_used(CORE_SINK, 0);
    starting_point(NODE_ID{7});

    struct CASE {
        std::uint64_t net;
        NODE_ID node;
        std::uint32_t parent_hops;
        bool pruned;
    };
    for (const CASE& c : {
             CASE{0, NODE_ID{1}, 1, true},      // sink not reachable
             CASE{0, NODE_ID{2}, 1, true},      // clock subgraph on a core route
             CASE{0, NODE_ID{3}, 1, true},      // other subgraph on a core route
             CASE{0, NODE_ID{4}, 1, false},     // core wire on a core route
             CASE{1, NODE_ID{2}, 1, false},     // clock subgraph on a global route
             CASE{1, NODE_ID{3}, 1, true},      // other subgraph on a global route
             CASE{1, NODE_ID{4}, 1, true},      // core wire of some length on a global route
             CASE{1, NODE_ID{8}, 1, false},     // core node without length on a global route
             CASE{0, NODE_ID{5}, 1, true},      // forbidden
             CASE{0, NODE_ID{6}, 1, true},      // used by the previous routing of another net
             CASE{0, NODE_ID{7}, 1, false},     // used, but a starting point of this net
             CASE{0, NODE_ID{8}, 1000, false},  // a path of 1000 hops may still grow
             CASE{0, NODE_ID{8}, 1001, true},   // one of 1001 may not
             CASE{0, CORE_SINK, 5000, false},
         }) {
        start_search(NET_ID{c.net});
        HEAP_ELEM* parent = elem_with_hops(NODE_ID{9}, c.parent_hops);
        EXPECT_EQ(m_policy.prune_next_node(c.node, parent, m_rs.sink_node, m_rs, *m_state), c.pruned)
            << "net " << c.net << " node " << c.node << " after " << c.parent_hops << " hops";
    }
}

TEST_F(FR_PRUNING_TEST, FanoutLimitComesFirstAndNeedsAKnownSink)
{
    FANOUT_LIMIT_GRAPH graph(32);
    make_pruning_state();
    m_state->m_graph = &graph;
    start_search(NET_ID{0});
    EXPECT_TRUE(m_policy.prune_next_node(CORE_SINK, elem(NODE_ID{20}), CORE_SINK, m_rs, *m_state));
    EXPECT_FALSE(m_policy.prune_next_node(CORE_SINK, elem(NODE_ID{19}), CORE_SINK, m_rs, *m_state));

    m_state->m_options.fanout_limit = false;
    EXPECT_FALSE(m_policy.prune_next_node(CORE_SINK, elem(NODE_ID{20}), CORE_SINK, m_rs, *m_state));

    // A node whose tree already has more children than its limit allows takes no more.
    m_state->m_options.fanout_limit = true;
    graph.node(3).fanout_limit = 1;
    m_rs.routing_forest.add_net_root(NET_ID{0});
    m_rs.routing_forest.find_or_add_node(NET_ID{0}, NODE_ID{3});
    m_rs.routing_forest.add_node(NET_ID{0}, NODE_ID{3}, NODE_ID{4});
    m_rs.routing_forest.add_node(NET_ID{0}, NODE_ID{3}, NODE_ID{5});
    EXPECT_TRUE(m_policy.prune_next_node(NODE_ID{6}, elem(NODE_ID{3}), CORE_SINK, m_rs, *m_state));
    graph.node(3).fanout_limit = 2;
    EXPECT_FALSE(m_policy.prune_next_node(NODE_ID{6}, elem(NODE_ID{3}), CORE_SINK, m_rs, *m_state));

    m_rs.sink_node = NODE_ID{12};  // ends no sink of the netlist
    m_policy.update_before_search(m_rs, *m_state);
    TEST_SUPPORT::expect_internal_error(
        [&] { m_policy.prune_next_node(NODE_ID{4}, elem(NODE_ID{20}), NODE_ID{12}, m_rs, *m_state); },
        "it!=m_sinks.end()", "TARVON");
}

// Lookahead pruning bounds the estimates on the heap only under its own strategy; the best cost per node prunes
// an element that is not strictly cheaper than the one recorded there under every strategy.
TEST_F(FR_PRUNING_TEST, BeforeCostWaveFrontAndBestCost)
{
    make_pruning_state({{"tarvon_fr_max_wave_front_size", "2"}});
    start_search(TARVON::NET_ID{0});
    ASSERT_EQ(m_strategy.current_strategy, FR_STRATEGY::ROUTABILITY_LA_PRUNING);
    for (std::int64_t node = 1; node <= 5; ++node)
        m_graph.lookaheads().lookaheads[NODE_ID{node}] = MINMAX_DELAY(100 * node);
    m_lookaheads.lookaheads = m_graph.lookaheads().lookaheads;
    m_lookaheads.not_lookahead = {NODE_ID{5}};

    EXPECT_FALSE(m_policy.prune_before_cost(costed(NODE_ID{3}), m_rs, *m_state));
    EXPECT_FALSE(m_policy.prune_before_cost(costed(NODE_ID{4}), m_rs, *m_state));
    EXPECT_TRUE(m_policy.prune_before_cost(costed(NODE_ID{4}), m_rs, *m_state)) << "full, and no better than the worst";
    EXPECT_FALSE(m_policy.prune_before_cost(costed(NODE_ID{5}), m_rs, *m_state)) << "not a lookahead node";
    EXPECT_FALSE(m_policy.prune_before_cost(costed(NODE_ID{2}), m_rs, *m_state)) << "better: 400 leaves the front";
    EXPECT_TRUE(m_policy.prune_before_cost(costed(NODE_ID{3}), m_rs, *m_state));
    EXPECT_EQ(m_state->m_wave_front.worst(), 300);

    // Under another strategy the wave front is not consulted.
    m_rs.attempt_status.acceptable = false;
    m_policy.update_after_search({}, false, m_rs, *m_state);
    EXPECT_TRUE(m_state->m_wave_front.empty());
    start_search(TARVON::NET_ID{0});
    ASSERT_EQ(m_strategy.current_strategy, FR_STRATEGY::DEFAULT);
    EXPECT_FALSE(m_policy.prune_before_cost(costed(NODE_ID{4}), m_rs, *m_state));
    EXPECT_FALSE(m_policy.prune_before_cost(costed(NODE_ID{4}), m_rs, *m_state));

    HEAP_ELEM* recorded = costed(NODE_ID{6});
    recorded->cost = TARVON::COST(50);
    m_policy.record_heap_elem_on_node(nullptr, recorded, m_rs, *m_state);
    EXPECT_FALSE(m_policy.prune_before_cost(recorded, m_rs, *m_state)) << "the recorded element itself";
    for (const auto& [cost, pruned] : {std::pair{49, false}, std::pair{50, true}, std::pair{51, true}}) {
        HEAP_ELEM* other = elem(NODE_ID{6});
        other->cost = TARVON::COST(cost);
        EXPECT_EQ(m_policy.prune_before_cost(other, m_rs, *m_state), pruned) << cost;
    }
}

// The wave front ranks lookaheads alone: when it dropped an element cheaper than the route its search then
// reached, that route may not be the one the congestion prices ask for, and the default search looks again as if
// no route had been found. A route no dearer than every dropped element ends the connection as before.
TEST_F(FR_PRUNING_TEST, AFrontThatDroppedACheaperElementLeavesTheConnectionToTheDefaultSearch)
{
    make_pruning_state({{"tarvon_fr_max_wave_front_size", "1"}});
    for (std::int64_t node = 1; node <= 2; ++node)
        m_graph.lookaheads().lookaheads[NODE_ID{node}] = MINMAX_DELAY(100 * node);
    m_lookaheads.lookaheads = m_graph.lookaheads().lookaheads;
    m_state->m_route_hashes.start_iteration();
    const std::vector<TARVON::HEAP_ELEM*> no_path;
    for (const bool dearer : {false, true}) {
        SCOPED_TRACE(dearer ? "route dearer than the dropped element" : "route as cheap as the dropped element");
        m_strategy.current_strategy = FR_STRATEGY::BEGIN_STRATEGY;
        m_rs.attempt_status = {};
        start_search(TARVON::NET_ID{0});
        ASSERT_EQ(m_strategy.current_strategy, FR_STRATEGY::ROUTABILITY_LA_PRUNING);
        HEAP_ELEM* near = costed(NODE_ID{1});
        near->cost = TARVON::COST(500);
        EXPECT_FALSE(m_policy.prune_before_cost(near, m_rs, *m_state));
        HEAP_ELEM* cheap = costed(NODE_ID{2});
        cheap->cost = TARVON::COST(100);
        EXPECT_TRUE(m_policy.prune_before_cost(cheap, m_rs, *m_state)) << "its lookahead is worse";
        EXPECT_TRUE(m_state->m_front_dropped);
        HEAP_ELEM* sink = costed(CORE_SINK, near);
        sink->cost = TARVON::COST(dearer ? 101 : 100);
        EXPECT_EQ(m_policy.evaluate_reached_sink(sink, m_rs, *m_state), std::make_pair(false, true));
        m_rs.attempt_status.acceptable = true;
        m_policy.update_after_search(no_path, true, m_rs, *m_state);
        EXPECT_EQ(m_policy.has_next_strategy(no_path, m_rs, *m_state), dearer);
        if (!dearer) continue;
        start_search(TARVON::NET_ID{0});
        EXPECT_EQ(m_strategy.current_strategy, FR_STRATEGY::DEFAULT);
        EXPECT_FALSE(m_state->m_front_dropped_cheaper_route) << "every search starts without";
        EXPECT_FALSE(m_state->m_front_dropped);
    }
}

TEST_F(FR_PRUNING_TEST, StartingNodeDecisions)
{
    make_pruning_state({{"tarvon_forward_pruning", "off"}});
    m_graph.node(2).subgraph = TARVON::SUBGRAPH_CLOCK;
    m_graph.node(3).forbidden = true;
    m_lookaheads.unreachable = {NODE_ID{4}, NODE_ID{5}};
    m_graph.node(4).lab_line = true;
    m_graph.node(4).xy = {3, 3};
    m_graph.node(5).xy = {3, 3};
    m_graph.node(CORE_SINK).xy = {3, 3};
    m_graph.node(GLOBAL_SINK).xy = {3, 3};
    TARVON::SIMPLE_DELAY_MANAGER delays;
    TARVON::REVERSE_EXPLORER explorer(&delays, &m_graph, &*m_messages);
    explorer.explore_fanin_cone(CORE_SINK, TARVON::NET_ID{0}, 0, m_rs);
    explorer.explore_fanin_cone(GLOBAL_SINK, TARVON::NET_ID{1}, 0, m_rs);
    m_state->m_reverse_explorer = &explorer;

    struct CASE {
        std::uint64_t net;
        NODE_ID node;
        bool pruned;
    };
    for (const CASE& c : {
             CASE{0, NODE_ID{1}, false}, CASE{0, NODE_ID{2}, true},  // clock subgraph for a core sink
             CASE{1, NODE_ID{2}, false},                             // ... allowed for a global one
             CASE{0, NODE_ID{3}, true},                              // forbidden
             CASE{0, NODE_ID{4}, false},  // unreachable, but a LAB line where the sink's cone is entered
             CASE{0, NODE_ID{5}, true},   // unreachable
         }) {
        start_search(TARVON::NET_ID{c.net});
        EXPECT_EQ(m_policy.skip_starting_subtree(elem(c.node), m_rs, *m_state), c.pruned)
            << "net " << c.net << " node " << c.node;
    }

    m_state->m_reverse_explorer = nullptr;
    start_search(NET_ID{0});
    TEST_SUPPORT::expect_internal_error([&] { m_policy.skip_starting_subtree(elem(NODE_ID{5}), m_rs, *m_state); },
                                        "sink_info", "TARVON");
}

// Forward pruning runs on big trees only (more starting points than the threshold) and costs the starting
// points it keeps; fast pruning replaces it and keeps only the region's nodes.
TEST_F(FR_PRUNING_TEST, SearchSetUpChoosesTheStartingPointPruning)
{
    make_pruning_state({{"tarvon_forward_pruning_sp_threshold", "2"},
                        {"tarvon_fast_pruning", "on"},
                        {"tarvon_fast_pruning_threshold", "3"}});
    const TARVON::PRUNING_MANAGER& pruning = m_state->m_pruning_manager;

    HEAP_ELEM* root = starting_point(NODE_ID{1});
    starting_point(NODE_ID{2}, root);
    start_search(NET_ID{0});
    EXPECT_EQ(m_strategy.current_strategy, FR_STRATEGY::ROUTABILITY_LA_PRUNING);
    EXPECT_FALSE(pruning.is_fast_pruning());
    EXPECT_FALSE(pruning.is_forward_pruning_active()) << "2 starting points, threshold 2";

    starting_point(NODE_ID{3}, root);
    m_strategy.current_strategy = FR_STRATEGY::BEGIN_STRATEGY;
    start_search(TARVON::NET_ID{0});
    EXPECT_TRUE(pruning.is_forward_pruning_active());
    HEAP_ELEM* cheap = elem(NODE_ID{4}, root);
    EXPECT_FALSE(m_policy.skip_starting_subtree(root, m_rs, *m_state));
    EXPECT_TRUE(root->cost.is_def()) << "costed by the forward test";
    EXPECT_FALSE(m_policy.skip_starting_subtree(cheap, m_rs, *m_state));
    m_graph.delays().delays[NODE_ID{5}] = MINMAX_DELAY(100000);
    EXPECT_TRUE(m_policy.skip_starting_subtree(elem(NODE_ID{5}, cheap), m_rs, *m_state))
        << "cost far above its parent's";

    starting_point(NODE_ID{6}, root);
    m_strategy.current_strategy = FR_STRATEGY::BEGIN_STRATEGY;
    start_search(TARVON::NET_ID{0});
    EXPECT_EQ(m_strategy.current_strategy, FR_STRATEGY::FAST_PRUNING) << "4 starting points, threshold 3";
    EXPECT_TRUE(pruning.is_fast_pruning());
    EXPECT_FALSE(pruning.is_forward_pruning_active());
    m_state->m_fast_prune_regions = TARVON::FAST_PRUNE_REGION();
    m_state->m_fast_prune_regions.m_path_nodes.insert(NODE_ID{1});
    m_state->m_fast_prune_regions.m_endpoint_nodes.insert(NODE_ID{2});
    EXPECT_FALSE(m_policy.skip_starting_subtree(root, m_rs, *m_state));
    EXPECT_TRUE(m_policy.skip_starting_subtree(m_rs.starting_points[NODE_ID{2}], m_rs, *m_state));
    EXPECT_TRUE(m_policy.filter_initial_heap_elem(root, m_rs, *m_state)) << "a tree root is always kept";
    EXPECT_TRUE(m_policy.filter_initial_heap_elem(m_rs.starting_points[NODE_ID{2}], m_rs, *m_state));
    EXPECT_FALSE(m_policy.filter_initial_heap_elem(m_rs.starting_points[NODE_ID{3}], m_rs, *m_state));
}

TEST_F(FR_PRUNING_TEST, InitialElementsOfAGlobalRouteStayOnItsSubgraphs)
{
    make_pruning_state();
    m_graph.node(2).length = 1;
    m_graph.node(3).subgraph = TARVON::SUBGRAPH_OTHER;
    m_graph.node(4).subgraph = TARVON::SUBGRAPH_CLOCK;
    HEAP_ELEM* root = starting_point(NODE_ID{1});
    start_search(NET_ID{1});
    EXPECT_FALSE(m_policy.filter_initial_heap_elem(starting_point(NODE_ID{2}, root), m_rs, *m_state));
    EXPECT_FALSE(m_policy.filter_initial_heap_elem(starting_point(NODE_ID{3}, root), m_rs, *m_state));
    EXPECT_TRUE(m_policy.filter_initial_heap_elem(starting_point(NODE_ID{4}, root), m_rs, *m_state));
    start_search(NET_ID{0});
    EXPECT_TRUE(m_policy.filter_initial_heap_elem(m_rs.starting_points[NODE_ID{2}], m_rs, *m_state)) << "core route";

    // A dropped element that forward pruning had put on the heap loses that mark; one without it is an error.
    start_search(TARVON::NET_ID{1});
    auto& table = m_state->m_pruning_manager.m_heap_pruning_table;
    table[NODE_ID{2}].is_on_heap = true;
    EXPECT_FALSE(m_policy.filter_initial_heap_elem(m_rs.starting_points[NODE_ID{2}], m_rs, *m_state));
    EXPECT_FALSE(table[NODE_ID{2}].is_on_heap);
    TEST_SUPPORT::expect_internal_error(
        [&] { m_policy.filter_initial_heap_elem(m_rs.starting_points[NODE_ID{2}], m_rs, *m_state); },
        "policy_state.m_pruning_manager.m_heap_pruning_table[node_id].is_on_heap", "TARVON");
}

// A connection runs LA pruning, then DEFAULT while no legal route is found; a route kept by a search is adopted
// under that search's strategy.
TEST_F(FR_PRUNING_TEST, StrategyRecordFollowsTheSearches)
{
    make_pruning_state();
    const std::vector<TARVON::HEAP_ELEM*> no_path;
    start_search(TARVON::NET_ID{0});
    EXPECT_EQ(m_strategy.current_strategy, FR_STRATEGY::ROUTABILITY_LA_PRUNING);
    m_rs.attempt_status.acceptable = false;
    m_policy.update_after_search(no_path, false, m_rs, *m_state);
    EXPECT_EQ(m_strategy.adopted_strategy, FR_STRATEGY::END_STRATEGY);
    EXPECT_FALSE(m_policy.has_next_strategy(no_path, m_rs, *m_state))
        << "a front that dropped nothing pruned as the default search would";
    m_state->m_front_dropped = true;
    EXPECT_TRUE(m_policy.has_next_strategy(no_path, m_rs, *m_state));

    start_search(TARVON::NET_ID{0});
    EXPECT_EQ(m_strategy.current_strategy, FR_STRATEGY::DEFAULT);
    m_rs.attempt_status.acceptable = true;
    m_state->best_on_node().try_emplace(NODE_ID{3}, {TARVON::COST(1), nullptr});
    m_state->m_pruning_manager.m_heap_pruning_table[NODE_ID{3}] = {};
    m_policy.update_after_search(no_path, true, m_rs, *m_state);
    EXPECT_EQ(m_strategy.adopted_strategy, FR_STRATEGY::DEFAULT);
    EXPECT_FALSE(m_policy.has_next_strategy(no_path, m_rs, *m_state));
    EXPECT_EQ(m_state->best_on_node().size(), 0u);
    EXPECT_EQ(m_state->m_pruning_manager.m_heap_pruning_table.size(), 0u);

    m_strategy.current_strategy = FR_STRATEGY::BEGIN_STRATEGY;
    TEST_SUPPORT::expect_internal_error([&] { m_policy.update_after_search(no_path, true, m_rs, *m_state); },
                                        "is_valid(current_strategy)", "TARVON");
}

}  // namespace

namespace {

// The lookahead pruning's key in the payload: exact below INT32_MAX picoseconds, undefined from there on.
TEST(FrPathMetrics, LookaheadKeySaturatesToUndefined)
{
    constexpr std::int64_t UNDEF = TARVON::MINMAX_DELAY::UNDEF_VALUE;
    for (const auto& [estimate, kept] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0},
                                                            {1000000000, 1000000000},
                                                            {INT32_MAX - 1, INT32_MAX - 1},
                                                            {INT32_MAX, UNDEF},
                                                            {5000000000, UNDEF},
                                                            {UNDEF, UNDEF}}) {
        FIT_ROUTER::PATH_METRICS metrics;
        metrics.set_lookahead_max(estimate);
        EXPECT_EQ(metrics.get_lookahead_max(), kept) << estimate;
    }
}

}  // namespace
