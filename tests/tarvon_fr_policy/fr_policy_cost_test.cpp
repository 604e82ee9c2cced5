#include <gtest/gtest.h>

#include <cstring>

#include "fitter/tarvon/h/tarvon_router_policy.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "tests/support/fr_policy_fixture.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/scratch_dir.h"

namespace FR_POLICY_TEST {

static_assert(TARVON::ROUTER_POLICY<FIT_ROUTER::FIT_ROUTER_POLICY>, "the fit policy binds to the generic engine");

namespace {

using TARVON::COST;
using TARVON::MINMAX_DELAY;
using TARVON::NET_ID;
using COST_TEST = FR_POLICY_FIXTURE;

constexpr std::int32_t UNDEF_DB = TARVON::DELAY_BUDGET::UNDEFINED;

TEST(FrPathMetrics, HopsWrapAtTwentyEightBits)
{
    FIT_ROUTER::PATH_METRICS metrics;
    metrics.redtax_state = 9;
    metrics.set_hops((std::uint64_t{1} << 28) + 5);
    EXPECT_EQ(metrics.hops, 5u);
    EXPECT_EQ(metrics.redtax_state, 9u);
}

TEST_F(COST_TEST, AStartHasItsLocalMetricsAndAChildAddsOneHop)
{
    make_state();
    m_graph.delays().delays[NODE_ID{1}] = MINMAX_DELAY(10, 20, 30, 40);
    m_graph.delays().delays[NODE_ID{2}] = MINMAX_DELAY(1, 2, 3, 4);
    TARVON::HEAP_ELEM* start = costed(NODE_ID{1});
    EXPECT_EQ(metrics(start).delay, MINMAX_DELAY(10, 20, 30, 40));
    EXPECT_EQ(metrics(start).hops, 1u);
    TARVON::HEAP_ELEM* child = costed(NODE_ID{2}, start);
    EXPECT_EQ(metrics(child).delay, MINMAX_DELAY(11, 22, 33, 44));
    EXPECT_EQ(metrics(child).hops, 2u);
    EXPECT_EQ(metrics(child).congestion, metrics(start).congestion + metrics(start).congestion);
}

// A step with a field outside the range priced delays lie in is summed onto the path as delays sum: a negative field
// adds as a number, an undefined one leaves the whole path delay undefined, and the path stays so below it.
TEST_F(COST_TEST, AStepOutsideThePlainRangeAddsAsDelaysAdd)
{
    constexpr std::int64_t UNDEF = MINMAX_DELAY::UNDEF_VALUE;
    struct CASE {
        MINMAX_DELAY step;
        MINMAX_DELAY path;
    };
    for (const CASE& c : std::vector<CASE>{
             {MINMAX_DELAY(-5, 2, 3, 4), MINMAX_DELAY(5, 22, 33, 44)},
             {MINMAX_DELAY(1, UNDEF, 3, 4), MINMAX_DELAY()},
         }) {
        make_state();
        m_graph.delays().delays[NODE_ID{1}] = MINMAX_DELAY(10, 20, 30, 40);
        m_graph.delays().delays[NODE_ID{2}] = c.step;
        m_graph.delays().delays[NODE_ID{3}] = MINMAX_DELAY(1, 1, 1, 1);
        TARVON::HEAP_ELEM* child = costed(NODE_ID{2}, costed(NODE_ID{1}));
        EXPECT_EQ(metrics(child).delay, c.path) << c.step.min_rise;
        const MINMAX_DELAY below = c.path.is_defined() ? c.path + MINMAX_DELAY(1, 1, 1, 1) : MINMAX_DELAY();
        EXPECT_EQ(metrics(costed(NODE_ID{3}, child)).delay, below) << c.step.min_rise;
    }
}

// A search makes the children it prices without initialising their payload: pricing must write all of it. A child
// made over another element's leftover bytes is priced to the bytes of one whose payload was initialised.
TEST_F(COST_TEST, PricingWritesTheWholePayload)
{
    static_assert(TARVON::policy_pricing_writes_payload<FIT_ROUTER::FIT_ROUTER_POLICY>());
    make_state();
    m_graph.delays().delays[NODE_ID{1}] = MINMAX_DELAY(10, 20, 30, 40);
    m_graph.delays().delays[NODE_ID{2}] = MINMAX_DELAY(1, 2, 3, 4);
    TARVON::HEAP_ELEM* start = costed(NODE_ID{1});
    const TARVON::HEAP_ELEM* initialised = costed(NODE_ID{2}, start);

    TARVON::HEAP_ELEM_ALLOCATOR& allocator = m_rs.heap_elem_allocator;
    TARVON::HEAP_ELEM* leftover = allocator.allocate();
    std::memset(leftover->payload(), 0xa5, sizeof(FIT_ROUTER::PATH_METRICS));
    allocator.release_last(leftover);
    TARVON::HEAP_ELEM* unset = allocator.allocate_payload_unset();
    ASSERT_EQ(unset, leftover);
    unset->parent = start;
    unset->node_id = NODE_ID{2};
    m_policy.compute_cost(unset, NODE_ID{31}, m_rs, *m_state);
    EXPECT_EQ(unset->cost, initialised->cost);
    EXPECT_EQ(std::memcmp(unset->payload(), initialised->payload(), sizeof(FIT_ROUTER::PATH_METRICS)), 0);
}

TEST_F(COST_TEST, CongestionIsPricedOnAtLeastOneHundredPicoseconds)
{
    make_state();
    m_graph.delays().delays[NODE_ID{1}] = MINMAX_DELAY(5);
    m_graph.delays().delays[NODE_ID{2}] = MINMAX_DELAY(100);
    m_graph.delays().delays[NODE_ID{3}] = MINMAX_DELAY(400);
    EXPECT_EQ(metrics(costed(NODE_ID{1})).congestion, metrics(costed(NODE_ID{2})).congestion);
    EXPECT_EQ(metrics(costed(NODE_ID{3})).congestion, COST(10));  // 400 x (0.05 x 0.5 present) x 1.0 history
}

// cost = (crit x D + A) + (1 - crit) x G; node 1 has 200 ps and a 1000 ps lookahead, so A = 300 and the whole
// path is 1200 ps; G = 200 x weight x 0.025, each product truncated.
TEST_F(COST_TEST, CriticalityWeighsDelayAgainstCongestion)
{
    struct CASE {
        float crit;
        const char* cong_weight;
        std::int32_t min_db;
        std::uint64_t cost;
    };
    for (const CASE& c : std::vector<CASE>{
             {0.5f, "1", UNDEF_DB, 600 + 300 + 2},
             {0.99f, "1", UNDEF_DB, 1188 + 300 + 0},
             {0.01f, "1", UNDEF_DB, 11 + 300 + 4},
             {0.5f, "100", UNDEF_DB, 600 + 300 + 250},
             {0.99f, "100", UNDEF_DB, 1188 + 300 + 4},
             {0.01f, "100", UNDEF_DB, 11 + 300 + 495},
             // A 5000 ps minimum budget: 3800 short = 11400 linear + 1000 capped quadratic, plus 1200 long.
             {0.5f, "1", 5000, 6800 + 300 + 2},
         }) {
        make_state({{"tarvon_cong_weight", c.cong_weight}});
        m_graph.delays().delays[NODE_ID{1}] = MINMAX_DELAY(200);
        m_graph.lookaheads().lookaheads[NODE_ID{1}] = MINMAX_DELAY(1000);
        set_budget(NET_ID{0}, 0, c.min_db, 10000, c.crit);
        EXPECT_EQ(costed(NODE_ID{1})->cost, COST(c.cost)) << "crit " << c.crit << " weight " << c.cong_weight;
    }
}

TEST_F(COST_TEST, AConnectionWithoutBudgetsIsPricedWithUndefinedBudgets)
{
    make_state();
    m_graph.delays().delays[NODE_ID{1}] = MINMAX_DELAY(200);
    m_graph.lookaheads().lookaheads[NODE_ID{1}] = MINMAX_DELAY(1000);
    const COST without = costed(NODE_ID{1})->cost;  // default criticality 0.6
    m_budgets->set_delay_budgets(NET_ID{0}, 0, {TARVON::DELAY_BUDGET{}});
    m_budgets->set_criticality(NET_ID{0}, 0, 0.6f);
    EXPECT_EQ(costed(NODE_ID{1})->cost, without);
    EXPECT_EQ(without, COST(720 + 300 + 1));
}

// The hop dump reports the cost pricing set: the congestion step, the metrics and the weighted terms; the
// simplified route print keeps only the congestion step.
TEST_F(COST_TEST, TheHopDumpReportsTheCostPricingSet)
{
    const std::string congestion = "Local Congestion Cost: hn=1, pn=0.025, bn=200, rebate=0, congestion_cost=5";
    struct CASE {
        const char* simplified;
        std::vector<std::string> lines;
    };
    for (const CASE& c : std::vector<CASE>{
             {"on", {congestion}},
             // 3800 ps short: 11400 linear + 1000 capped quadratic, plus 1200 long.
             {"off",
              {congestion, "Local_pm: [[200,200,200,200], 1 hops , 5 cost ]",
               "Back_pm: [[200,200,200,200], 1 hops , 5 cost ]",
               "Lookahead_pm: [[1000,1000,1000,1000], 0 hops , 0 cost ]", "  RCV delay cost: 13600",
               "  Criticality: 0.5", "  crit*delay_cost: 6800", "  astar_fac_cost: 300", "  cong_cost=5 (5+0)",
               "  (1-crit)*cong_cost: 2"}},
         }) {
        SCOPED_TRACE(c.simplified);
        make_state(
            {{"tarvon_messages", "TARVON_DUMP_HOPS"}, {"tarvon_print_route_simplified_in_fit_router", c.simplified}});
        m_graph.delays().delays[NODE_ID{1}] = MINMAX_DELAY(200);
        m_graph.lookaheads().lookaheads[NODE_ID{1}] = MINMAX_DELAY(1000);
        set_budget(NET_ID{0}, 0, 5000, 10000, 0.5f);
        msg_clear_captured();
        EXPECT_EQ(costed(NODE_ID{1})->cost, COST(6800 + 300 + 2));
        EXPECT_EQ(TEST_SUPPORT::captured_debug_lines(), c.lines);
    }
}

// While the attempt trace records the hops of a found route, pricing the route again fills each hop in with its
// delays; at any other time pricing leaves the trace's hops alone.
TEST_F(COST_TEST, PricingFillsInTheHopsTheAttemptTraceRecords)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR working_dir;
    make_state({{"tarvon_enable_sql_recorder", "on"}});
    m_graph.delays().delays[NODE_ID{1}] = MINMAX_DELAY(200);
    m_graph.lookaheads().lookaheads[NODE_ID{1}] = MINMAX_DELAY(1000);
    TARVON::ATTEMPT_TRACE& trace = m_messages->trace();
    trace.current_attempt().hops.resize(1);
    costed(NODE_ID{1});
    EXPECT_EQ(trace.current_attempt().hops.back().back_delay, 0);

    trace.start_recording_hops();
    const COST recorded = costed(NODE_ID{1})->cost;
    trace.stop_recording_hops();
    const TARVON::HOP_RECORD& hop = trace.current_attempt().hops.back();
    EXPECT_EQ(hop.back_delay, 200);
    EXPECT_EQ(hop.la_delay, 1000);
    EXPECT_EQ(recorded, costed(NODE_ID{1})->cost);
}

// Checked once for the connection, as its costing is completed, not for every child.
TEST_F(COST_TEST, ACriticalityOutsideTheRangeIsAnInternalError)
{
    make_state();
    FIT_ROUTER::FR_CONNECTION_COSTING costing = FIT_ROUTER::resolve_fr_connection_costing(NET_ID{0}, 0, *m_budgets);
    for (const float crit : {0.0f, 1.0f}) {
        costing.criticality = crit;
        TEST_SUPPORT::expect_internal_error(
            [&] { FIT_ROUTER::FIT_ROUTER_POLICY::complete_connection_costing(costing, m_rs, *m_state); },
            "crit>=0.01f && crit<=0.99f", "TARVON");
    }
}

TEST_F(COST_TEST, RebatesApplyFromIterationOneOnlyWithoutTheCongestionLookahead)
{
    m_graph.add_chain({1, 3, 31});
    m_graph.node(3).lab_line = true;
    struct CASE {
        const char* lookahead;
        std::int32_t iteration;
        bool rebated;
    };
    for (const CASE& c : std::vector<CASE>{{"off", 0, false}, {"off", 1, true}, {"on", 1, false}}) {
        make_state({{"tarvon_enable_congestion_lookahead", c.lookahead}});
        m_rs.iteration = c.iteration;
        m_rs.sink_node = NODE_ID{31};
        TARVON::HEAP_ELEM* start = elem(NODE_ID{1});
        m_rs.starting_points[NODE_ID{1}] = start;
        m_state->m_rebate_manager.set_rebate_map(NODE_ID{31}, m_rs.starting_points, 0, 1);
        m_policy.compute_cost(start, NODE_ID{31}, m_rs, *m_state);
        TARVON::HEAP_ELEM* line = costed(NODE_ID{3}, start);
        TARVON::HEAP_ELEM* sink = costed(NODE_ID{31}, line);
        // The sink's own congestion is refunded on the way in from its LAB line.
        const COST local = metrics(sink).congestion - metrics(line).congestion;
        EXPECT_EQ(local == COST(0), c.rebated) << c.lookahead << " " << c.iteration;
        EXPECT_EQ(local == metrics(start).congestion, !c.rebated) << c.lookahead << " " << c.iteration;
    }
}

TEST_F(COST_TEST, TheBestElementPerNodeIsTheStrictlyCheapest)
{
    make_state();
    TARVON::HEAP_ELEM* first = elem(NODE_ID{3});
    first->cost = COST(50);
    TARVON::HEAP_ELEM* tie = elem(NODE_ID{3});
    tie->cost = COST(50);
    TARVON::HEAP_ELEM* cheaper = elem(NODE_ID{3});
    cheaper->cost = COST(40);
    m_policy.record_heap_elem_on_node(nullptr, first, m_rs, *m_state);
    m_policy.record_heap_elem_on_node(nullptr, tie, m_rs, *m_state);
    EXPECT_EQ(m_state->best_on_node().find(NODE_ID{3})->he, first);
    m_policy.record_heap_elem_on_node(nullptr, cheaper, m_rs, *m_state);
    EXPECT_EQ(m_state->best_on_node().find(NODE_ID{3})->he, cheaper);
    EXPECT_EQ(m_state->best_on_node().find(NODE_ID{3})->cost, COST(40));
}

// Node 5 is first reached below node 1 (200 ps, then 100 ps onto node 5) and recorded as its best; a second parent
// then offers it again. The test before pricing prices the step onto node 5 as the child's pricing will, so it tells
// every child that is no faster and no less congested than the best; it never drops a child the test after pricing
// keeps.
TEST_F(COST_TEST, AChildIsOutpricedBeforeItsCostingOnlyWhenItWouldCostNoLessThanTheNodesBest)
{
    constexpr NODE_ID SINK{31};
    struct CASE {
        const char* name;
        std::int64_t second_parent_delay;
        std::int32_t min_db;
        FIT_ROUTER::FR_STRATEGY strategy;
        // Lookahead delays already on the wave front (bound 1000).
        int front_values;
        // Node 1 was overused before: the best path pays its history.
        bool congested_best_parent;
        bool outpriced;
    };
    constexpr auto DEFAULT = FIT_ROUTER::FR_STRATEGY::DEFAULT;
    constexpr auto LA_PRUNING = FIT_ROUTER::FR_STRATEGY::ROUTABILITY_LA_PRUNING;
    m_graph.add_edge(2, 5);
    for (const CASE& c : std::vector<CASE>{
             {"as slow as the best path", 300, UNDEF_DB, DEFAULT, 0, false, true},
             {"slower", 400, UNDEF_DB, DEFAULT, 0, false, true},
             {"slower by less than the step", 250, UNDEF_DB, DEFAULT, 0, false, true},
             {"as slow once the step is added", 200, UNDEF_DB, DEFAULT, 0, false, true},
             {"faster", 150, UNDEF_DB, DEFAULT, 0, false, false},
             {"slower on a less congested path", 350, UNDEF_DB, DEFAULT, 0, true, false},
             // A minimum budget prices a path by its minimum delay too, which no bound here follows.
             {"with a minimum budget", 400, 5000, DEFAULT, 0, false, false},
             // The wave front sees every priced child before its node's best does: with room for each fanout of
             // the parent it admits them all in any order; one that may fill could turn a later one away.
             {"under a wave front with room", 400, UNDEF_DB, LA_PRUNING, 999, false, true},
             {"under a wave front that may fill", 400, UNDEF_DB, LA_PRUNING, 1000, false, false},
         }) {
        make_state();
        for (int i = 0; i < c.front_values; ++i) m_state->m_wave_front.admit(5000 + i, 1000);
        if (c.congested_best_parent) m_congestion->update_historical_cost(NODE_ID{1}, 2);
        m_graph.delays().delays[NODE_ID{1}] = MINMAX_DELAY(200);
        m_graph.delays().delays[NODE_ID{2}] = MINMAX_DELAY(c.second_parent_delay);
        m_graph.lookaheads().lookaheads[NODE_ID{5}] = MINMAX_DELAY(1000);
        set_budget(NET_ID{0}, 0, c.min_db, 10000, 0.6f);
        m_state->m_connection_costing = FIT_ROUTER::resolve_fr_connection_costing(NET_ID{0}, 0, *m_budgets);
        m_strategy.current_strategy = c.strategy;
        m_state->m_lookahead_memo.start_search(SINK, true);
        TARVON::HEAP_ELEM* best = costed(NODE_ID{5}, costed(NODE_ID{1}), SINK);
        m_policy.record_heap_elem_on_node(nullptr, best, m_rs, *m_state);

        TARVON::HEAP_ELEM* second_parent = costed(NODE_ID{2});
        const bool outpriced = m_policy.is_outpriced_on_node(NODE_ID{5}, second_parent, SINK, m_rs, *m_state);
        EXPECT_EQ(outpriced, c.outpriced) << c.name;
        TARVON::HEAP_ELEM* child = costed(NODE_ID{5}, second_parent, SINK);
        if (outpriced) {
            EXPECT_FALSE(child->cost < best->cost) << c.name;
        }
    }
}

// Dropped before its pricing, a child the wave front judges still enters the front as its pricing would have made it.
TEST_F(COST_TEST, AChildOutpricedUnderTheWaveFrontIsOfferedToItBeforePricing)
{
    constexpr NODE_ID SINK{31};
    m_graph.add_edge(2, 5);
    make_state();
    m_graph.delays().delays[NODE_ID{1}] = MINMAX_DELAY(200);
    m_graph.delays().delays[NODE_ID{2}] = MINMAX_DELAY(400);
    m_graph.lookaheads().lookaheads[NODE_ID{5}] = MINMAX_DELAY(1000);
    set_budget(NET_ID{0}, 0, UNDEF_DB, 10000, 0.6f);
    m_state->m_connection_costing = FIT_ROUTER::resolve_fr_connection_costing(NET_ID{0}, 0, *m_budgets);
    m_strategy.current_strategy = FIT_ROUTER::FR_STRATEGY::ROUTABILITY_LA_PRUNING;
    const FIT_ROUTER::FR_NETLIST::SINK sink_record;
    m_state->m_sink = &sink_record;
    m_state->m_lookahead_memo.start_search(SINK, true);
    TARVON::HEAP_ELEM* best = costed(NODE_ID{5}, costed(NODE_ID{1}), SINK);
    m_policy.record_heap_elem_on_node(nullptr, best, m_rs, *m_state);

    EXPECT_TRUE(m_policy.prune_next_node(NODE_ID{5}, costed(NODE_ID{2}), SINK, m_rs, *m_state));
    ASSERT_EQ(m_state->m_wave_front.size(), 1u);
    EXPECT_EQ(m_state->m_wave_front.worst(), 1000);
}

// What the decisions on a parent's fanouts share is kept for the bracket open about that parent only: a decision
// about another parent inside it, or about the same element in a later bracket, reads its parent as it is.
TEST_F(COST_TEST, AFanoutDecisionReadsItsOwnParentInsideABracketAboutAnother)
{
    make_state();
    const FIT_ROUTER::FR_NETLIST::SINK sink_record;
    m_state->m_sink = &sink_record;
    TARVON::HEAP_ELEM* runaway = costed(NODE_ID{2});
    TARVON::HEAP_ELEM* other = costed(NODE_ID{1});
    const auto set_hops = [&](TARVON::HEAP_ELEM* he, std::uint64_t hops) {
        FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(he, m_rs).set_hops(hops);
    };
    set_hops(runaway, 1001);
    const auto decide = [&](TARVON::HEAP_ELEM* parent) {
        return m_policy.prune_next_node(NODE_ID{6}, parent, NODE_ID{31}, m_rs, *m_state);
    };
    EXPECT_TRUE(decide(runaway));
    EXPECT_FALSE(decide(other));

    m_policy.begin_fanout_decisions(runaway);
    EXPECT_TRUE(decide(runaway));
    EXPECT_FALSE(decide(other));
    EXPECT_TRUE(decide(runaway));
    m_policy.end_fanout_decisions();

    set_hops(runaway, 3);
    m_policy.begin_fanout_decisions(runaway);
    EXPECT_FALSE(decide(runaway));
    m_policy.end_fanout_decisions();
    EXPECT_FALSE(decide(runaway));
}

// A node or an element dropped says why in the hop dump, and nothing while the dump is off.
TEST_F(COST_TEST, ADropSaysWhyInTheHopDumpOnly)
{
    for (const bool dump : {true, false}) {
        make_state(dump ? OPTIONS{{"tarvon_messages", "TARVON_DUMP_HOPS"}} : OPTIONS{});
        const FIT_ROUTER::FR_NETLIST::SINK sink_record;
        m_state->m_sink = &sink_record;
        m_graph.node(NODE_ID{5}).forbidden = true;
        TARVON::HEAP_ELEM* parent = costed(NODE_ID{2});
        TARVON::HEAP_ELEM* best = costed(NODE_ID{6}, parent);
        m_policy.record_heap_elem_on_node(parent, best, m_rs, *m_state);
        TARVON::HEAP_ELEM* again = costed(NODE_ID{6}, parent);
        msg_clear_captured();
        EXPECT_TRUE(m_policy.prune_next_node(NODE_ID{5}, parent, NODE_ID{31}, m_rs, *m_state));
        EXPECT_TRUE(m_policy.prune_after_cost(again, m_rs, *m_state));
        const std::vector<std::string> lines =
            dump ? std::vector<std::string>{"Pruned before cost: prune dev element",
                                            "Decision: pruned because cost 121 >= best_cost 121"}
                 : std::vector<std::string>{};
        EXPECT_EQ(TEST_SUPPORT::captured_debug_lines(), lines) << dump;
    }
}

// The rip-up of a rerouted net asks after its occupancy was taken off the congestion manager.
TEST_F(COST_TEST, ANodeIsOverusedWhenTheReroutedNetSharesIt)
{
    make_state();
    TARVON::ROUTING_FOREST forest;
    for (const TARVON::NET_ID net : {NET_ID{0}, NET_ID{1}}) {
        forest.add_net_root(net);
        forest.find_or_add_node(net, NODE_ID{5});
    }
    forest.find_or_add_node(NET_ID{0}, NODE_ID{6});
    m_congestion->add_net_routing(0, NET_ID{0}, forest);
    m_congestion->add_net_routing(0, NET_ID{1}, forest);
    m_congestion->remove_net_routing(NET_ID{0}, forest);
    EXPECT_TRUE(m_policy.is_node_overused(NODE_ID{5}, *m_state));
    EXPECT_FALSE(m_policy.is_node_overused(NODE_ID{6}, *m_state));
    EXPECT_FALSE(m_policy.is_node_overused(NODE_ID{7}, *m_state));
}

class REACHED_SINK_TEST : public FR_POLICY_FIXTURE {
protected:
    // The sink element of the route 1 -> `middle` -> 31, costed.
    TARVON::HEAP_ELEM* reach(NODE_ID middle)
    {
        TARVON::HEAP_ELEM* start = costed(NODE_ID{1});
        return costed(NODE_ID{31}, costed(middle, start));
    }
    std::pair<bool, bool> evaluate(TARVON::HEAP_ELEM* he) { return m_policy.evaluate_reached_sink(he, m_rs, *m_state); }
    void start_iteration(std::int32_t iteration)
    {
        m_rs.iteration = iteration;
        m_state->m_route_hashes.start_iteration();
    }
};

TEST_F(REACHED_SINK_TEST, TheRouteHashIsFnv1aOverTheHalvesOfEveryNode)
{
    make_state();
    EXPECT_EQ(FIT_ROUTER::FIT_ROUTER_POLICY::route_hash({}), 2166136261u);
    const std::vector<TARVON::HEAP_ELEM*> path{elem(NODE_ID{5}), elem(NODE_ID{7})};
    EXPECT_EQ(FIT_ROUTER::FIT_ROUTER_POLICY::route_hash(path), 3301577375u);
    EXPECT_EQ(FIT_ROUTER::FIT_ROUTER_POLICY::route_hash({elem(NODE_ID{(std::int64_t{1} << 32) + 3})}), 947459017u);
}

TEST_F(REACHED_SINK_TEST, TheFirstSinkEndsTheSearchAndRouteChangesCountFromIterationOne)
{
    make_state();
    start_iteration(0);
    EXPECT_EQ(evaluate(reach(NODE_ID{2})), std::make_pair(false, true));
    EXPECT_EQ(stat(TARVON::ROUTE_CHANGED), 0);

    start_iteration(1);
    evaluate(reach(NODE_ID{2}));  // the same route
    EXPECT_EQ(stat(TARVON::ROUTE_CHANGED), 0);
    evaluate(reach(NODE_ID{3}));  // another route, twice in the iteration: counted per reach
    evaluate(reach(NODE_ID{3}));
    EXPECT_EQ(stat(TARVON::ROUTE_CHANGED), 1);
    evaluate(reach(NODE_ID{2}));
    EXPECT_EQ(stat(TARVON::ROUTE_CHANGED), 2);

    // A sink already on the net's routing changes nothing.
    start_iteration(2);
    m_rs.attempt_status.sink_in_starting_points = true;
    evaluate(reach(NODE_ID{4}));
    EXPECT_EQ(stat(TARVON::ROUTE_CHANGED), 2);
    EXPECT_EQ(m_state->m_route_hashes.iterations(), 3);
    // Iteration 1 ended on the route iteration 0 took.
    EXPECT_EQ(m_state->m_route_hashes.before_current_iteration(TARVON::CONNECTION_ID{NET_ID{0}, 0}),
              FIT_ROUTER::FIT_ROUTER_POLICY::route_hash(TARVON::get_heap_elem_path(reach(NODE_ID{2}))));
}

TEST_F(REACHED_SINK_TEST, WritesTheAttemptLine)
{
    make_state({{"tarvon_messages", "TARVON_ATTEMPTS"}});
    start_iteration(0);
    m_graph.delays().delays[NODE_ID{1}] = MINMAX_DELAY(10, 20, 30, 40);
    TARVON::HEAP_ELEM* sink = reach(NODE_ID{2});
    evaluate(sink);
    const std::uint32_t hash = FIT_ROUTER::FIT_ROUTER_POLICY::route_hash(TARVON::get_heap_elem_path(sink));
    std::ostringstream cost;
    cost << sink->cost;
    const std::string expected =
        "    ho=0,legal,3,[210,240,],cost=" + cost.str() + ",hash=" + std::to_string(hash) + ",stop";
    EXPECT_EQ(TEST_SUPPORT::captured_debug_lines().back(), expected);
}

TEST_F(REACHED_SINK_TEST, ANullSinkElementIsAnInternalError)
{
    make_state();
    TEST_SUPPORT::expect_internal_error([&] { evaluate(nullptr); }, "heap_elem", "TARVON");
}

TEST_F(REACHED_SINK_TEST, TheLowerLargestMaximumDelayIsTheBetterRoute)
{
    make_state();
    const auto route = [&](std::int64_t max_delay) {
        std::vector<TARVON::HEAP_ELEM*> path{elem(NODE_ID{1}), elem(NODE_ID{2})};
        FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(path.back(), m_rs).delay = MINMAX_DELAY(0, 0, max_delay, 5);
        return path;
    };
    const std::vector<TARVON::HEAP_ELEM*> empty;
    EXPECT_TRUE(m_policy.is_better_route(empty, empty, m_rs, *m_state));
    EXPECT_TRUE(m_policy.is_better_route(route(900), empty, m_rs, *m_state));
    EXPECT_FALSE(m_policy.is_better_route(empty, route(900), m_rs, *m_state));
    EXPECT_TRUE(m_policy.is_better_route(route(899), route(900), m_rs, *m_state));
    EXPECT_FALSE(m_policy.is_better_route(route(900), route(900), m_rs, *m_state));
    EXPECT_FALSE(m_policy.is_better_route(route(901), route(900), m_rs, *m_state));

    // The default search runs after a found route only when the wave front may have cut off a cheaper one: its
    // route replaces that one even when slower.
    m_strategy.current_strategy = FIT_ROUTER::FR_STRATEGY::DEFAULT;
    EXPECT_TRUE(m_policy.is_better_route(route(901), route(900), m_rs, *m_state));
    EXPECT_FALSE(m_policy.is_better_route(empty, route(900), m_rs, *m_state));
}

}  // namespace

}  // namespace FR_POLICY_TEST
