/*
 * Calls the fit policy's lifecycle hooks one at a time, without the routing engine, and checks
 * what they leave in the congestion counts, routing forest, strategy record, delay budgets and
 * statistics. make_netlist_state builds the netlist and a policy state that points at it; a test
 * then sets the router state m_rs to what a search would have left and calls the hook under test.
 * The iteration hooks take the policy state by value and hand it back, so m_state is moved in and
 * assigned again, while the net and connection hooks change it in place. Both m_rs and the
 * strategy record are shared between the steps of a test, so the order of the calls matters.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/fr/tarvon_fit_routing_view.h"
#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"
#include "tests/support/fr_policy_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace FR_POLICY_TEST {

namespace {

using TARVON::MINMAX_DELAY;
using TARVON::NET_ID;

// A previous routing given element by element: kind, id and parent (-1 for a root), children in insertion order.
class LISTED_ROUTING : public TARVON::FIT_ROUTING_FOREST_VIEW {
public:
    // Returns the index of the new element, which later calls pass as `parent`. A parent must
    // therefore be added before its children.
    int add(std::uint8_t kind, std::int64_t id, int parent)
    {
        m_elements.push_back({kind, id, -1, -1});
        const int element = static_cast<int>(m_elements.size()) - 1;
        if (parent == -1) {
            // Roots form a sibling chain of their own. With roots added as elements 0 and 5,
            // element 0 gets next_sibling 5 and get_first_root stays 0.
            if (m_last_root != -1) m_elements[static_cast<std::size_t>(m_last_root)].next_sibling = element;
            if (m_first_root == -1) m_first_root = element;
            m_last_root = element;
        } else {
            // Taken only after the push_back above, because growing the vector would leave a
            // pointer into it dangling. The walk starts at the parent's first_child and moves
            // along next_sibling until it finds a -1, so a first child and a later one are linked
            // by the same assignment.
            int* link = &m_elements[static_cast<std::size_t>(parent)].first_child;
            while (*link != -1) link = &m_elements[static_cast<std::size_t>(*link)].next_sibling;
            *link = element;
        }
        return element;
    }

    int get_first_root() const override { return m_first_root; }
    std::int64_t get_id(int element) const override { return at(element).id; }
    std::uint8_t get_kind(int element) const override { return at(element).kind; }
    int get_first_child(int element) const override { return at(element).first_child; }
    int get_next_sibling(int element) const override { return at(element).next_sibling; }

private:
    struct ELEMENT {
        std::uint8_t kind;
        std::int64_t id;
        int first_child;
        int next_sibling;
    };
    // An index of -1 becomes a huge unsigned value here, so following a missing child or sibling
    // throws std::out_of_range instead of reading outside the vector.
    const ELEMENT& at(int element) const { return m_elements.at(static_cast<std::size_t>(element)); }

    std::vector<ELEMENT> m_elements;
    int m_first_root = -1;
    int m_last_root = -1;
};

// One net: its source nodes and its sinks (node, second sink).
struct NET_SPEC {
    std::vector<std::int64_t> sources;
    std::vector<std::pair<std::int64_t, bool>> sinks;
};

// The fixture's state over a fit netlist of `nets` (net n driven by output terminal n), the strategy record and an
// optional previous routing.
class LIFECYCLE_TEST : public FR_POLICY_FIXTURE {
protected:
    void make_netlist_state(const std::vector<NET_SPEC>& nets, const OPTIONS& options = {},
                            const TARVON::FIT_ROUTING_FOREST_VIEW* previous = nullptr)
    {
        // Comes first because the netlist and the state below dereference the messages and
        // congestion objects it sets up. The state it leaves in m_state is replaced at the end.
        make_state(options);
        m_netlist.emplace(&*m_messages);
        for (std::size_t n = 0; n < nets.size(); ++n) {
            for (std::size_t k = 0; k < nets[n].sinks.size(); ++k) {
                const auto [node, second] = nets[n].sinks[k];
                // Sources travel with each sink's connection, so a net listed without sinks adds
                // nothing to the netlist. A net with a sink but no sources does get a connection,
                // with an empty source list.
                std::vector<NODE_ID> sources;
                for (const std::int64_t source : nets[n].sources) sources.emplace_back(source);
                // The sink's input terminal is numbered from its node, for example 120 for node
                // 20, so different sink nodes get different terminals.
                m_netlist->add_connection(oterm(n), sources,
                                          FIT::make_iterm(static_cast<std::uint32_t>(100 + node), 20, 0), NODE_ID{node},
                                          second, false);
            }
        }
        // The budgets handed over are the netlist's own, so values a test later sets through
        // m_netlist->get_delay_budgets() are the ones the policy works with. `previous` is null
        // when there is no earlier routing.
        m_state.emplace(&m_graph, previous, &m_node_filter, &*m_netlist, &m_netlist->get_delay_budgets(),
                        &*m_congestion, &*m_messages, nullptr, &m_strategy);
    }
    // The same numbering is used for the netlist and for the previous routing's root keys, which
    // is what lets an old tree be matched to its net.
    static FIT::OTERM oterm(std::size_t net) { return FIT::make_oterm(static_cast<std::uint32_t>(net), 10, 0); }

    // Iteration `iteration` with the routing forest holding `trees` (net -> nodes below its root).
    void set_trees(const std::vector<std::vector<std::int64_t>>& trees)
    {
        // Starts from an empty forest, so a net missing from `trees` loses its routing. The
        // position in `trees` is the net id.
        m_rs.routing_forest = TARVON::ROUTING_FOREST();
        for (std::size_t net = 0; net < trees.size(); ++net) {
            m_rs.routing_forest.add_net_root(NET_ID{net});
            // No parent is passed, since the tests that use these trees look at which nodes a net
            // occupies and not at the shape of its route.
            for (const std::int64_t node : trees[net]) m_rs.routing_forest.find_or_add_node(NET_ID{net}, NODE_ID{node});
        }
    }
    // Runs update_before_net, and update_after_net when the net is rerouted; answers needs_reroute.
    bool visit_net(TARVON::NET_ID net)
    {
        m_rs.net_id = net;
        m_policy.update_before_net(m_rs, *m_state);
        const bool reroute = m_policy.needs_reroute(m_rs, *m_state);
        // Runs for either answer of needs_reroute, so a net that keeps its route also passes
        // through both hooks.
        m_policy.update_after_net(m_rs, *m_state);
        return reroute;
    }
    // The nodes of the net's tree in pre-order with their parents ("parent>node"; 0 is the root).
    std::vector<std::string> tree_edges(TARVON::NET_ID net) const
    {
        std::vector<std::string> edges;
        for (const NODE_ID node : m_rs.routing_forest.net_nodes(net))
            edges.push_back(std::to_string(m_rs.routing_forest.get_parent_node(net, node).value) + ">" +
                            std::to_string(node.value));
        return edges;
    }

    std::optional<FIT_ROUTER::FR_NETLIST> m_netlist;
    // Not reset by make_netlist_state, which only passes its address on. A test that depends on
    // the adopted strategy sets it itself.
    FIT_ROUTER::FR_ROUTING_STRATEGY m_strategy;
};

TEST_F(LIFECYCLE_TEST, IterationZeroRoutesEveryNetAndLaterOnlyNetsOnSharedNodes)
{
    // Nets 0 and 1 will meet on node 5, while net 2 shares nothing and shows how an undisturbed
    // net is treated.
    make_netlist_state({{{1}, {{20, false}}}, {{2}, {{21, false}}}, {{3}, {{22, false}}}});
    m_state = m_policy.update_before_iteration(m_rs, std::move(*m_state));
    set_trees({{1, 5, 20}, {2, 5, 21}, {3, 22}});
    for (const TARVON::NET_ID net : {NET_ID{0}, NET_ID{1}, NET_ID{2}}) EXPECT_TRUE(visit_net(net)) << net;
    // Nets 0 and 1 each count once on node 5, and those two uses are what make the routing illegal
    // below.
    EXPECT_EQ(m_congestion->get_occupancy(NODE_ID{5}), 2);
    m_state = m_policy.update_after_iteration(m_rs, std::move(*m_state));
    EXPECT_FALSE(m_policy.is_routing_legal(m_rs, *m_state));

    // Net 0 gives its routing up before it is routed again, rips node 5 up, and takes its new routing back after.
    m_rs.iteration = 1;
    m_state = m_policy.update_before_iteration(m_rs, std::move(*m_state));
    m_rs.net_id = NET_ID{0};
    m_policy.update_before_net(m_rs, *m_state);
    EXPECT_TRUE(m_policy.needs_reroute(m_rs, *m_state));
    // update_before_net has taken net 0's share out of the counts: node 5 drops from 2 to 1
    // because net 1 is still there, and node 20, which net 0 held alone, drops to 0.
    EXPECT_EQ(m_congestion->get_occupancy(NODE_ID{5}), 1);
    EXPECT_EQ(m_congestion->get_occupancy(NODE_ID{20}), 0);
    // One remaining user is enough for this answer while net 0 is out of the counts, as net 0
    // would be the second user of node 5. Node 20 is empty, so net 0 may return to it.
    EXPECT_TRUE(m_policy.is_node_overused(NODE_ID{5}, *m_state));
    EXPECT_FALSE(m_policy.is_node_overused(NODE_ID{20}, *m_state));
    m_rs.routing_forest.remove_net(NET_ID{0});
    // Net 0 now goes round by node 6. The forest must hold this new tree before update_after_net
    // runs, because that hook counts the net's nodes back in.
    set_trees({{1, 6, 20}, {2, 5, 21}, {3, 22}});
    m_policy.update_after_net(m_rs, *m_state);
    EXPECT_EQ(m_congestion->get_occupancy(NODE_ID{6}), 1);
    EXPECT_FALSE(visit_net(NET_ID{1}));  // node 5 is its alone now
    EXPECT_FALSE(visit_net(NET_ID{2}));
    m_state = m_policy.update_after_iteration(m_rs, std::move(*m_state));
    EXPECT_TRUE(m_policy.is_routing_legal(m_rs, *m_state));
    // Iterations 0 and 1 have both run from their before hook to their after hook.
    EXPECT_EQ(m_state->m_route_hashes.iterations(), 2);
}

TEST_F(LIFECYCLE_TEST, MinDelayModeCountsAnOverusedRoutingAsLegal)
{
    make_netlist_state({{{1}, {{20, false}}}, {{2}, {{21, false}}}}, {{"tarvon_min_delay_mode", "on"}});
    set_trees({{1, 5, 20}, {2, 5, 21}});
    visit_net(NET_ID{0});
    visit_net(NET_ID{1});
    m_state = m_policy.update_after_iteration(m_rs, std::move(*m_state));
    // Shows that node 5 really is overused, so the legal answer below comes from the mode and not
    // from a routing without conflicts.
    EXPECT_TRUE(m_congestion->has_overuse());
    EXPECT_TRUE(m_policy.is_routing_legal(m_rs, *m_state));
}

TEST_F(LIFECYCLE_TEST, CongestionAndRouteMessagesSwitchOnAfterTheirIterations)
{
    // Only iteration 0 is finished in each round: a threshold of 0 is reached by then and a
    // threshold of 1 is not. Both message kinds share the threshold, so they must agree.
    for (const auto& [after, on] : std::vector<std::pair<const char*, bool>>{{"0", true}, {"1", false}}) {
        make_netlist_state({}, {{"tarvon_log_congestion_after_iter", after}, {"tarvon_print_route_after_iter", after}});
        m_state = m_policy.update_after_iteration(m_rs, std::move(*m_state));
        EXPECT_EQ(m_messages->is_enabled(TARVON::TARVON_CONGESTION), on) << after;
        EXPECT_EQ(m_messages->is_enabled(TARVON::TARVON_PRINT_ROUTE), on) << after;
    }
}

// The previous tree of net 0: its terminal, then routing elements 40 -> 41, and 42 below an input terminal.
class PREVIOUS_ROUTING_TEST : public LIFECYCLE_TEST {
protected:
    PREVIOUS_ROUTING_TEST()
    {
        const int root =
            m_previous.add(TARVON::FIT_ROUTING_FOREST_VIEW::KIND_TERMINAL_ROOT, FIT_ROUTER::terminal_key(oterm(0)), -1);
        // The id is the graph node and the last argument the element index of the parent: the root
        // is element 0, node 40 element 1 and node 41 element 2.
        const int first = m_previous.add(TARVON::FIT_ROUTING_FOREST_VIEW::KIND_ROUTING_NODE, 40, root);
        m_previous.add(TARVON::FIT_ROUTING_FOREST_VIEW::KIND_ROUTING_NODE, 41, first);
        const int iterm = m_previous.add(1, 0, first);
        // Node 42 can be reached only through the terminal element, and the tree expected in the
        // tests leaves it out. It shows that the copy does not continue past an element of another
        // kind.
        m_previous.add(TARVON::FIT_ROUTING_FOREST_VIEW::KIND_ROUTING_NODE, 42, iterm);
        // A second root without children, belonging to net 1. Net 0 must pick its tree by terminal
        // key and must not take in what belongs to a neighbouring root.
        m_previous.add(TARVON::FIT_ROUTING_FOREST_VIEW::KIND_TERMINAL_ROOT, FIT_ROUTER::terminal_key(oterm(1)), -1);
    }
    void get_starting_points(TARVON::NET_ID net)
    {
        m_rs.net_id = net;
        // The net needs its root before the hook runs, since the sources are expected directly
        // below it.
        m_rs.routing_forest.add_net_root(net);
        // Drops messages from building the state, so the captured lines are those of the hook
        // alone and can be counted exactly.
        msg_clear_captured();
        m_policy.get_starting_points(m_rs, *m_state);
    }

    LISTED_ROUTING m_previous;
};

TEST_F(PREVIOUS_ROUTING_TEST, AVirtualSourceTakesTheOldTreeInIterationZero)
{
    make_netlist_state({{{1, 2}, {{20, false}}}}, {{"tarvon_messages", "TARVON_STARTING_POINTS"}}, &m_previous);
    m_graph.set_virtual(NODE_ID{2});
    get_starting_points(NET_ID{0});
    // The old terminal root is replaced by the virtual source: node 40 hangs below node 2 and not
    // below the ordinary source 1, and 41 keeps its old parent 40.
    EXPECT_EQ(tree_edges(NET_ID{0}), (std::vector<std::string>{"0>1", "0>2", "2>40", "40>41"}));
    const std::vector<std::string> lines = TEST_SUPPORT::captured_debug_lines();
    // An assertion that ends the test, because the checks below index three lines.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "For net 0:0 getting starting points: (1) (2) ");
    EXPECT_EQ(lines[1], "    (Parent 2: child 40)");
    EXPECT_EQ(lines[2], "    (Parent 40: child 41)");
}

TEST_F(PREVIOUS_ROUTING_TEST, WithoutAVirtualSourceOrAfterIterationZeroOnlyTheSourcesEnter)
{
    make_netlist_state({{{1}, {{20, false}}}}, {}, &m_previous);
    get_starting_points(NET_ID{0});
    // The previous routing is supplied here too, but node 1 is not virtual, so nothing of the old
    // tree is attached.
    EXPECT_EQ(tree_edges(NET_ID{0}), std::vector<std::string>{"0>1"});

    make_netlist_state({{{1, 2}, {{20, false}}}}, {}, &m_previous);
    m_graph.set_virtual(NODE_ID{2});
    m_rs.iteration = 1;
    get_starting_points(NET_ID{0});
    // From iteration 1 on the hook adds nothing below the root, not even the sources, although
    // node 2 is virtual and an old tree exists.
    EXPECT_TRUE(tree_edges(NET_ID{0}).empty());
}

class CONNECTION_TEST : public LIFECYCLE_TEST {
protected:
    // Net 0 from node 1 (at (2, 3)) to node 20 (at (7, 1)) with a 150..900 ps budget, criticality 0.3.
    void make_connection(const OPTIONS& options = {}, bool second_sink = false)
    {
        make_netlist_state({{{1}, {{20, second_sink}}}}, options);
        // Set only after make_netlist_state, which creates a new netlist and with it new budgets.
        m_netlist->get_delay_budgets().set_delay_budgets(NET_ID{0}, 0, {TARVON::DELAY_BUDGET{150, 900}});
        m_netlist->get_delay_budgets().set_criticality(NET_ID{0}, 0, 0.3f);
        m_graph.node(1).xy = {2, 3};
        m_graph.node(20).xy = {7, 1};
        m_rs.net_id = NET_ID{0};
        m_rs.sink_index = 0;
        m_rs.sink_node = NODE_ID{20};
        m_rs.routing_forest.add_net_root(NET_ID{0});
        m_rs.routing_forest.find_or_add_node(NET_ID{0}, NODE_ID{1});
    }
    // The best path through `nodes` whose elements carry the delays `delays`.
    void set_best_path(const std::vector<std::int64_t>& nodes, const std::vector<MINMAX_DELAY>& delays)
    {
        // `nodes` must not be empty and `delays` must be at least as long, as front() and
        // delays[i] are used unchecked. The delays are totals from the start of the path up to
        // each node, not the delay of each step.
        m_rs.best_path.clear();
        TARVON::HEAP_ELEM* parent = nullptr;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            // Each element gets the previous one as its parent, so the path can be walked back
            // from the sink to the first node, whose parent is null.
            parent = elem(NODE_ID{nodes[i]}, parent);
            FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(parent, m_rs).delay = delays[i];
            m_rs.best_path.push_back(parent);
        }
        m_rs.starting_points[NODE_ID{nodes.front()}] = m_rs.best_path.front();
        m_rs.best_attempt_status.found_route = true;
        m_rs.best_attempt_status.acceptable = true;
    }
};

TEST_F(CONNECTION_TEST, BeforeAConnectionItsCostingAndStrategyAreResetAndItsHeaderWritten)
{
    make_connection({{"tarvon_messages", "TARVON_ATTEMPTS"}});
    // Starts from values that differ from the expected ones, so the checks below fail if the hook
    // leaves the record alone.
    m_strategy = {FIT_ROUTER::FR_STRATEGY::DEFAULT, FIT_ROUTER::FR_STRATEGY::DEFAULT, nullptr};
    m_policy.update_before_connection(m_rs, *m_state);
    EXPECT_EQ(m_strategy.current_strategy, FIT_ROUTER::FR_STRATEGY::BEGIN_STRATEGY);
    EXPECT_EQ(m_strategy.adopted_strategy, FIT_ROUTER::FR_STRATEGY::END_STRATEGY);
    EXPECT_FLOAT_EQ(m_state->m_connection_costing.criticality, 0.3f);
    EXPECT_EQ(m_state->m_connection_costing.max_db, TARVON::DELAY_PICOS(900));
    // Distances are absolute: from (2, 3) to (7, 1) gives |7 - 2| = 5 and |1 - 3| = 2.
    EXPECT_EQ(stat(TARVON::IR_STATS_DX), 5);
    EXPECT_EQ(stat(TARVON::IR_STATS_DY), 2);
    EXPECT_EQ(TEST_SUPPORT::captured_debug_lines().back(), "0,0,0,0,n1,n20,[150 900 ],");
}

TEST_F(CONNECTION_TEST, FromIterationOneASinkGetsARebateMapWhenTheGraphAllowsOne)
{
    make_connection();
    m_graph.add_chain({1, 3, 20});
    m_graph.node(3).lab_line = true;
    m_rs.starting_points[NODE_ID{1}] = elem(NODE_ID{1});
    m_policy.update_before_connection(m_rs, *m_state);
    EXPECT_FALSE(m_state->m_rebate_manager.has_rebate(NODE_ID{20}));  // iteration 0
    m_rs.iteration = 1;
    // Iteration 1 is reached, and now the sink's own lack of support keeps the map away. Each of
    // the three calls changes one condition, so a failure points to that condition.
    m_graph.node(20).supports_rebate = false;
    m_policy.update_before_connection(m_rs, *m_state);
    EXPECT_FALSE(m_state->m_rebate_manager.has_rebate(NODE_ID{20}));
    m_graph.node(20).supports_rebate = true;
    m_policy.update_before_connection(m_rs, *m_state);
    EXPECT_TRUE(m_state->m_rebate_manager.has_rebate(NODE_ID{20}));
}

// Pricing reads what holds for the whole connection from the record resolved before its searches: the rebate, the
// congestion lookahead and the budgets price a child as when each is looked up for it.
TEST_F(CONNECTION_TEST, PricingWithTheResolvedRecordMatchesPricingThatLooksItsSettingsUp)
{
    // Four rounds: the lookahead off and on, each in iterations 0 and 1, as rebates come into play
    // only from iteration 1.
    for (const char* lookahead : {"off", "on"}) {
        for (const std::int32_t iteration : {0, 1}) {
            SCOPED_TRACE(std::string(lookahead) + " " + std::to_string(iteration));
            make_connection({{"tarvon_enable_congestion_lookahead", lookahead}});
            m_graph.add_chain({1, 3, 20});
            m_graph.node(3).lab_line = true;
            m_graph.lookaheads().lookaheads[NODE_ID{1}] = MINMAX_DELAY(1000);
            m_rs.iteration = iteration;
            m_rs.starting_points[NODE_ID{1}] = elem(NODE_ID{1});
            m_policy.update_before_connection(m_rs, *m_state);
            // Builds new heap elements on every call, so the second pricing cannot reuse costs
            // stored by the first. It returns the cost and congestion of the start and of the sink
            // reached through node 3.
            const auto price_route = [&] {
                TARVON::HEAP_ELEM* start = costed(NODE_ID{1}, nullptr, NODE_ID{20});
                TARVON::HEAP_ELEM* sink = costed(NODE_ID{20}, costed(NODE_ID{3}, start, NODE_ID{20}), NODE_ID{20});
                return std::vector<TARVON::COST>{start->cost, metrics(start).congestion, sink->cost,
                                                 metrics(sink).congestion};
            };
            const std::vector<TARVON::COST> resolved = price_route();
            // Another connection's record: pricing looks everything up.
            m_state->m_connection_costing.sink_index = 1;
            // The record now names sink 1 while m_rs still routes sink 0, so it no longer applies.
            // The values are compared exactly, so both ways of pricing must do the same
            // arithmetic.
            EXPECT_EQ(resolved, price_route());
        }
    }
}

TEST_F(CONNECTION_TEST, AConnectionNeedsASourceAndASink)
{
    // The net has a sink but no source, and the sink node is valid, so only the source check can
    // fail. The second half has a source and lacks the sink.
    make_netlist_state({{{}, {{20, false}}}});
    m_rs.sink_node = NODE_ID{20};
    TEST_SUPPORT::expect_internal_error(
        [&] { m_policy.update_before_connection(m_rs, *m_state); },
        "netlist->get_net_sources(net_id).begin() != netlist->get_net_sources(net_id).end()", "TARVON");
    make_connection();
    m_rs.sink_node = TARVON::INVALID_NODE_ID;
    TEST_SUPPORT::expect_internal_error([&] { m_policy.update_before_connection(m_rs, *m_state); },
                                        "dest_id != KGL::INVALID_ID", "TARVON");
}

TEST_F(CONNECTION_TEST, TheAdoptedStrategyIsCountedOnceForALegalRoute)
{
    make_connection();
    set_best_path({1, 20}, {MINMAX_DELAY(100), MINMAX_DELAY(200)});
    // The same connection is finished three times with a different strategy. Each statistic must
    // read 1 after its own turn; if DEFAULT were also counted as FAST_PRUNING, the second round
    // would find 2.
    for (const auto& [strategy, stat_id] : std::vector<std::pair<FIT_ROUTER::FR_STRATEGY, TARVON::STAT_ID>>{
             {FIT_ROUTER::FR_STRATEGY::DEFAULT, TARVON::STRATEGY_FR_DEFAULT},
             {FIT_ROUTER::FR_STRATEGY::FAST_PRUNING, TARVON::STRATEGY_FAST_PRUNING},
             {FIT_ROUTER::FR_STRATEGY::ROUTABILITY_LA_PRUNING, TARVON::STRATEGY_FR_LA_PRUNING}}) {
        m_strategy.adopted_strategy = strategy;
        m_policy.update_after_connection(m_rs, *m_state);
        EXPECT_EQ(stat(stat_id), 1) << FIT_ROUTER::fr_strategy_name(strategy);
    }
    // END_STRATEGY means that none was adopted, which contradicts a route that was found.
    m_strategy.adopted_strategy = FIT_ROUTER::FR_STRATEGY::END_STRATEGY;
    TEST_SUPPORT::expect_internal_error([&] { m_policy.update_after_connection(m_rs, *m_state); },
                                        "is_valid(adopted_strategy)", "TARVON");
}

// Route delays without the parts inside the source's and the sink's virtual nodes: path 2(v) 3(v) 4 5 6(v).
TEST_F(CONNECTION_TEST, RouteDelaysLeaveTheVirtualEndsOut)
{
    struct CASE {
        const char* remove_source;
        std::int32_t expected_min;  // of the interconnect delay
    };
    // The path delays are 0, 10, 30, 80 and 120. Node 4 is the first ordinary node, so the source
    // part is 30; node 5 is the last, so the sink part is 120 - 80 = 40. The interconnect is 80 -
    // 30 = 50 when the source part is removed and 80 when it stays in.
    for (const CASE& c : std::vector<CASE>{{"on", 50}, {"off", 80}}) {
        make_connection({{"tarvon_remove_source_cell_delay_from_ic_delay", c.remove_source}});
        for (const std::int64_t node : {2, 3, 6}) m_graph.set_virtual(NODE_ID{node});
        set_best_path({2, 3, 4, 5, 6},
                      {MINMAX_DELAY(0), MINMAX_DELAY(10), MINMAX_DELAY(30), MINMAX_DELAY(80), MINMAX_DELAY(120)});
        m_strategy.adopted_strategy = FIT_ROUTER::FR_STRATEGY::DEFAULT;
        m_policy.update_after_connection(m_rs, *m_state);
        const TARVON::CONNECTION_RESULT result = m_netlist->get_delay_budgets().get_connection_result(NET_ID{0}, 0);
        ASSERT_EQ(result.arc_delays.size(), 1u);
        EXPECT_EQ(result.arc_delays[0].first, c.expected_min) << c.remove_source;
        EXPECT_EQ(result.source_cell_delay.first, 30);
        EXPECT_EQ(result.sink_cell_delay.first, 40);
        // 150 <= d: no hold failure; d <= 900: no setup failure.
        EXPECT_EQ(stat(TARVON::HOLD_FAILING_ROUTE), c.expected_min < 150 ? 1 : 0);
        // Both 50 and 80 lie below the minimum of 150, so each round expects one hold failure, and
        // neither exceeds 900.
        EXPECT_EQ(stat(TARVON::SETUP_FAILING_ROUTE), 0);
        EXPECT_EQ(stat(TARVON::MAX_DB), 900);
    }
}

TEST_F(CONNECTION_TEST, AConnectionWithoutRouteRecordsNoDelays)
{
    make_connection();
    m_rs.best_path.clear();
    m_policy.update_after_connection(m_rs, *m_state);
    EXPECT_TRUE(m_netlist->get_delay_budgets().get_connection_result(NET_ID{0}, 0).arc_delays.empty());
    // Stays 0 although the connection has a budget starting at 150: without a route the budget
    // statistics are not written either.
    EXPECT_EQ(stat(TARVON::MIN_DB), 0);
    EXPECT_EQ(stat(TARVON::MAX_DELAY), 0);
}

TEST_F(CONNECTION_TEST, TheSecondSinkPathBecomesStartingPointsEndingTheSink)
{
    make_connection({}, true);
    set_best_path({1, 20}, {MINMAX_DELAY(0), MINMAX_DELAY(50)});
    // The sink must already be a starting point and stand in the tree, because the path to the
    // second sink continues from it.
    m_rs.starting_points[NODE_ID{20}] = m_rs.best_path.back();
    m_rs.routing_forest.add_node(NET_ID{0}, NODE_ID{1}, NODE_ID{20});
    // A found route needs a valid adopted strategy, otherwise the hook stops with an internal
    // error before the part tested here.
    m_strategy.adopted_strategy = FIT_ROUTER::FR_STRATEGY::DEFAULT;

    m_graph.set_second_sink_path({});
    m_policy.update_after_connection(m_rs, *m_state);
    EXPECT_EQ(m_rs.starting_points.size(), 2u);

    // A path over an edge the graph does not have is left out.
    m_graph.set_second_sink_path({NODE_ID{20}, NODE_ID{25}, NODE_ID{26}});
    // Only the later edge 25 to 26 exists, and 20 to 25 is still missing. The path is dropped as a
    // whole, so 26 does not enter on the strength of its own edge.
    m_graph.add_edge(25, 26);
    m_policy.update_after_connection(m_rs, *m_state);
    EXPECT_EQ(m_rs.starting_points.size(), 2u);

    m_graph.add_edge(20, 25);
    m_policy.update_after_connection(m_rs, *m_state);
    EXPECT_EQ(tree_edges(NET_ID{0}), (std::vector<std::string>{"0>1", "1>20", "20>25", "25>26"}));
    const TARVON::HEAP_ELEM* twin = m_rs.starting_points.find(NODE_ID{26})->second;
    EXPECT_EQ(twin->parent->node_id, NODE_ID{25});
    // Node 26 is the fourth node on the way 1, 20, 25, 26.
    EXPECT_EQ(FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(twin, m_rs).hops, 4u);
    EXPECT_FALSE(twin->cost.is_def());

    // An empty path is accepted as having no second sink, but a path holding just the sink itself
    // leads nowhere and is an internal error.
    m_graph.set_second_sink_path({NODE_ID{20}});
    TEST_SUPPORT::expect_internal_error([&] { m_policy.update_after_connection(m_rs, *m_state); },
                                        "path_to_second_sink.size() > 1", "TARVON");
}

}  // namespace

}  // namespace FR_POLICY_TEST
