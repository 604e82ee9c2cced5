/*
 * Checks how the router picks a search strategy for a connection and which search parameters go
 * with it. Options pass through a message manager into an IR_STRATEGY_CONFIG, which holds a
 * parameter set for each of ten strategies and answers, from the current strategy, the outcome of
 * its search and the run conditions, which strategy to try next. BEGIN_STRATEGY and END_STRATEGY
 * only mark the two ends of that walk and have no parameters. The tests write the config's members
 * directly, so a single step of the walk can be checked without running a search.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_strategy_config.h"
#include "ir_test_support.h"

using namespace TARVON;
using TEST_SUPPORT::internal_error_text;

namespace {

// The manager must be registered and configured before the read, because IR_OPTIONS::read takes
// its values from it. It belongs to the caller, and each config here gets a manager of its own, so
// options set for one config do not reach another. An empty list leaves the options at their
// defaults.
IR_STRATEGY_CONFIG make_config(ROUTER_SERVICES& messages,
                               const std::vector<std::pair<std::string, std::string>>& options)
{
    IR_ENTRY_TEST::set_up_router_messages(messages, options);
    const IR_OPTIONS read = IR_OPTIONS::read(messages);
    return IR_STRATEGY_CONFIG(read.strategy, read.default_max_heap_ops);
}

// How a search went.
constexpr STRATEGY_SEARCH_OUTCOME NO_ROUTE{};
// The flags are positional. The first is on whenever there is a route; a hold miss clears the
// second and a setup miss the third; the fourth is on only here, where nothing was missed.
constexpr STRATEGY_SEARCH_OUTCOME MET{true, true, true, true, false, false};
constexpr STRATEGY_SEARCH_OUTCOME SETUP_MISS{true, true, false, false, false, false};
// Differs from SETUP_MISS in the last flag alone. Under RIPUP that flag moves TIMING_DEFAULT from
// TIMING_LOWER_ASTAR to AUTO_RIPUP_MAXDB_VIOLATION, the same answer as for no route.
constexpr STRATEGY_SEARCH_OUTCOME DEEP_SETUP_MISS{true, true, false, false, false, true};
// A setup miss with the fifth flag on. PLAIN ends the search on it, while KEEP_SPREAD, with its
// first flag off, goes on to TIMING_LOWER_ASTAR as for an ordinary setup miss.
constexpr STRATEGY_SEARCH_OUTCOME OVERSPREAD{true, true, false, false, true, false};
constexpr STRATEGY_SEARCH_OUTCOME HOLD_MISS{true, false, true, false, false, false};

// Run conditions: give up on overspread, autonomous rip-up, lower congestion cost, fast pruning.
constexpr STRATEGY_RUN_CONDITIONS PLAIN{true, false, false, false};
constexpr STRATEGY_RUN_CONDITIONS KEEP_SPREAD{false, false, false, false};
constexpr STRATEGY_RUN_CONDITIONS RIPUP{true, true, false, false};
// The third flag matters after TIMING_HIGHER_ASTAR found no route: here the answer is
// LOWER_CONG_COST, under PLAIN it is END_STRATEGY.
constexpr STRATEGY_RUN_CONDITIONS LATER_ITERATION{true, false, true, false};
constexpr STRATEGY_RUN_CONDITIONS MANY_STARTS{true, false, false, true};

// Net 7 and a second number that tells connections of one net apart: the sticky test uses {7, 3}
// as another connection of the same net.
constexpr STRATEGY_CONNECTION CONNECTION{7, 2};

}  // namespace

TEST(IrStrategyConfig, ParametersPerStrategyWithGlobalOverrides)
{
    ROUTER_SERVICES defaults_messages;
    const IR_STRATEGY_CONFIG defaults = make_config(defaults_messages, {});
    struct EXPECTED {
        IR_ROUTING_STRATEGY strategy;
        int max_heap_ops;
        float astar_fac;
        float cong_cost_factor;
        int forward_pruning_sinks;
        bool fast_pruning, use_gr_bounds, auto_ripup, record_adopted;
    };
    // A row holds what varies between strategies. TIMING_HIGHER_ASTAR and TIMING_LOWER_ASTAR, for
    // example, both get 200000 heap operations, twice those of TIMING_DEFAULT, but move its A*
    // factor of 0.3 in opposite directions, to 0.5 and 0.1. The two rip-up strategies alone have
    // record_adopted off, which is what keeps them out of the sticky memory.
    const std::vector<EXPECTED> table = {
        {ROUTABILITY_DEFAULT, 10000, 0.3f, 1.0f, 100, false, false, false, true},
        {ROUTABILITY_AGGRESSIVE, 100000, 5.0f, 1.0f, 100, false, true, false, true},
        {FAST_PRUNING, 5000, 0.3f, 1.0f, 100, true, false, false, true},
        {TIMING_DEFAULT, 100000, 0.3f, 1.0f, 100, false, false, false, true},
        {TIMING_HIGHER_ASTAR, 200000, 0.5f, 1.0f, 100000, false, true, false, true},
        {TIMING_LOWER_ASTAR, 200000, 0.1f, 1.0f, 100, false, false, false, true},
        {LOWER_CONG_COST, 100000, 0.3f, 0.001f, 100000, false, false, false, true},
        {AUTO_RIPUP_MAXDB_VIOLATION, 200000, 0.1f, 1.0f, 100, false, false, true, false},
        {AUTO_RIPUP_NO_ROUTE, 200000, 0.1f, 1.0f, 100, false, false, true, false},
        {HIGHER_CRIT, 200000, 0.3f, 1.0f, 100, false, false, false, true},
    };
    // Comparing sizes first means that a strategy added to the config without a row here fails the
    // test instead of going unchecked.
    ASSERT_EQ(defaults.m_default_strategy_parameters.size(), table.size());
    for (const EXPECTED& row : table) {
        SCOPED_TRACE(strategy_name(row.strategy));
        const IR_STRATEGY_PARAMETERS& p = defaults.current_parameters(row.strategy);
        EXPECT_EQ(p.max_heap_ops, row.max_heap_ops);
        EXPECT_FLOAT_EQ(p.rcv_cost_params.m_astar_fac, row.astar_fac);
        EXPECT_FLOAT_EQ(p.cong_cost_factor, row.cong_cost_factor);
        EXPECT_EQ(p.forward_pruning_min_number_of_sinks, row.forward_pruning_sinks);
        EXPECT_EQ(p.fast_pruning, row.fast_pruning);
        EXPECT_EQ(p.use_gr_bounds, row.use_gr_bounds);
        EXPECT_EQ(p.auto_ripup, row.auto_ripup);
        EXPECT_EQ(p.record_adopted, row.record_adopted);
        // These three values are the same for all ten strategies, so they are not columns of the
        // table.
        EXPECT_TRUE(p.give_up_on_overspread);
        EXPECT_EQ(p.budget_reduction_factor, 10);
        EXPECT_FLOAT_EQ(p.higher_crit_max, 0.98f);
    }

    // The two global keys set every strategy; the other options stay per strategy.
    ROUTER_SERVICES messages;
    // Both heap limits are given at once to show that they do not mix: 777 replaces the limit of
    // each strategy, while 555 goes only to the base parameters.
    const IR_STRATEGY_CONFIG config = make_config(messages, {{"tarvon_max_heap_ops", "777"},
                                                             {"tarvon_astar_fac", "0.25"},
                                                             {"tarvon_higher_crit_max", "0.9"},
                                                             {"tarvon_default_max_heap_ops", "555"}});
    for (const EXPECTED& row : table) {
        SCOPED_TRACE(strategy_name(row.strategy));
        EXPECT_EQ(config.current_parameters(row.strategy).max_heap_ops, 777);
        EXPECT_FLOAT_EQ(config.current_parameters(row.strategy).rcv_cost_params.m_astar_fac, 0.25f);
    }
    // This key belongs to HIGHER_CRIT, so the new value is looked up there and not across the
    // table.
    EXPECT_FLOAT_EQ(config.current_parameters(HIGHER_CRIT).higher_crit_max, 0.9f);
    EXPECT_EQ(config.m_base_parameters.max_heap_ops, 555);
}

TEST(IrStrategyConfig, WireMapFlagReachesEveryStrategy)
{
    ROUTER_SERVICES messages;
    IR_STRATEGY_CONFIG config = make_config(messages, {});
    EXPECT_FALSE(config.current_parameters(TIMING_DEFAULT).wire_map_enabled);
    config.set_wire_map_enabled(true);
    // The parameter sets exist before the flag is set, so the setter has to write into each one.
    // Looping over the map also covers strategies added later.
    for (const auto& [strategy, parameters] : config.current_strategy_parameters) {
        SCOPED_TRACE(strategy_name(strategy));
        EXPECT_TRUE(parameters.wire_map_enabled);
    }
}

TEST(IrStrategyConfig, DecisionGraph)
{
    // One step of the walk: the strategy just tried, how it went and the settings in force, with
    // the strategy that must follow.
    struct CASE {
        const char* label;
        IR_ROUTING_STRATEGY current;
        STRATEGY_SEARCH_OUTCOME outcome;
        STRATEGY_RUN_CONDITIONS run;
        std::vector<std::pair<std::string, std::string>> options;
        bool prefer_routability;
        IR_ROUTING_STRATEGY expected;
    };
    // Rows are grouped by current strategy, and neighbours often differ in one input, which shows
    // what that input decides. Chained, they give whole walks: with rip-up and the higher crit
    // option on, TIMING_DEFAULT without a route leads to HIGHER_CRIT, another failure to
    // AUTO_RIPUP_NO_ROUTE, and a third to END_STRATEGY. A new branch in next_strategy needs a row
    // on each side of its condition.
    const std::vector<CASE> table = {
        {"first search", BEGIN_STRATEGY, NO_ROUTE, PLAIN, {}, false, TIMING_DEFAULT},
        {"first search for routability", BEGIN_STRATEGY, NO_ROUTE, PLAIN, {}, true, ROUTABILITY_DEFAULT},
        {"many starting points", BEGIN_STRATEGY, NO_ROUTE, MANY_STARTS, {}, false, FAST_PRUNING},
        {"many starting points, escalation off",
         BEGIN_STRATEGY,
         NO_ROUTE,
         MANY_STARTS,
         {{"tarvon_routing_strategies", "off"}},
         false,
         TIMING_DEFAULT},
        {"routability without route", ROUTABILITY_DEFAULT, NO_ROUTE, PLAIN, {}, true, ROUTABILITY_AGGRESSIVE},
        {"routability with route", ROUTABILITY_DEFAULT, SETUP_MISS, PLAIN, {}, true, END_STRATEGY},
        {"routability, escalation off",
         ROUTABILITY_DEFAULT,
         NO_ROUTE,
         PLAIN,
         {{"tarvon_routing_strategies", "off"}},
         true,
         END_STRATEGY},
        {"fast pruning met", FAST_PRUNING, MET, MANY_STARTS, {}, false, END_STRATEGY},
        {"fast pruning missed", FAST_PRUNING, SETUP_MISS, MANY_STARTS, {}, false, TIMING_DEFAULT},
        {"fast pruning missed for routability", FAST_PRUNING, NO_ROUTE, MANY_STARTS, {}, true, ROUTABILITY_DEFAULT},
        {"timing met", TIMING_DEFAULT, MET, RIPUP, {}, false, END_STRATEGY},
        {"timing, escalation off",
         TIMING_DEFAULT,
         NO_ROUTE,
         PLAIN,
         {{"tarvon_routing_strategies", "off"}},
         false,
         END_STRATEGY},
        {"no route, rip-up, higher crit on",
         TIMING_DEFAULT,
         NO_ROUTE,
         RIPUP,
         {{"tarvon_enable_higher_crit_strategy_for_no_routes", "on"}},
         false,
         HIGHER_CRIT},
        {"no route, rip-up", TIMING_DEFAULT, NO_ROUTE, RIPUP, {}, false, AUTO_RIPUP_MAXDB_VIOLATION},
        {"deep setup miss, rip-up", TIMING_DEFAULT, DEEP_SETUP_MISS, RIPUP, {}, false, AUTO_RIPUP_MAXDB_VIOLATION},
        {"shallow setup miss, rip-up", TIMING_DEFAULT, SETUP_MISS, RIPUP, {}, false, TIMING_LOWER_ASTAR},
        {"no route", TIMING_DEFAULT, NO_ROUTE, PLAIN, {}, false, TIMING_HIGHER_ASTAR},
        {"no route, higher A* off",
         TIMING_DEFAULT,
         NO_ROUTE,
         PLAIN,
         {{"tarvon_enable_higher_astar_strategy_for_no_routes", "off"}},
         false,
         TIMING_LOWER_ASTAR},
        {"overspread gives up", TIMING_DEFAULT, OVERSPREAD, PLAIN, {}, false, END_STRATEGY},
        {"overspread kept", TIMING_DEFAULT, OVERSPREAD, KEEP_SPREAD, {}, false, TIMING_LOWER_ASTAR},
        {"setup miss", TIMING_DEFAULT, SETUP_MISS, PLAIN, {}, false, TIMING_LOWER_ASTAR},
        {"setup miss, lower A* off",
         TIMING_DEFAULT,
         SETUP_MISS,
         PLAIN,
         {{"tarvon_enable_lower_astar_strategy_for_setup_failures", "off"}},
         false,
         END_STRATEGY},
        {"hold miss", TIMING_DEFAULT, HOLD_MISS, PLAIN, {}, false, END_STRATEGY},
        {"hold miss, lower A* for hold on",
         TIMING_DEFAULT,
         HOLD_MISS,
         PLAIN,
         {{"tarvon_enable_lower_astar_strategy_for_hold_failures", "on"}},
         false,
         TIMING_LOWER_ASTAR},
        {"higher A* without route, first iteration", TIMING_HIGHER_ASTAR, NO_ROUTE, PLAIN, {}, false, END_STRATEGY},
        {"higher A* without route, later iteration",
         TIMING_HIGHER_ASTAR,
         NO_ROUTE,
         LATER_ITERATION,
         {},
         false,
         LOWER_CONG_COST},
        {"higher A* with route, later iteration",
         TIMING_HIGHER_ASTAR,
         SETUP_MISS,
         LATER_ITERATION,
         {},
         false,
         END_STRATEGY},
        {"higher crit found", HIGHER_CRIT, SETUP_MISS, RIPUP, {}, false, END_STRATEGY},
        {"higher crit without route", HIGHER_CRIT, NO_ROUTE, RIPUP, {}, false, AUTO_RIPUP_NO_ROUTE},
        {"aggressive", ROUTABILITY_AGGRESSIVE, NO_ROUTE, PLAIN, {}, true, END_STRATEGY},
        {"lower A*", TIMING_LOWER_ASTAR, SETUP_MISS, PLAIN, {}, false, END_STRATEGY},
        {"lower congestion cost", LOWER_CONG_COST, NO_ROUTE, LATER_ITERATION, {}, false, END_STRATEGY},
        {"rip-up after budget miss", AUTO_RIPUP_MAXDB_VIOLATION, NO_ROUTE, RIPUP, {}, false, END_STRATEGY},
        {"rip-up after no route", AUTO_RIPUP_NO_ROUTE, NO_ROUTE, RIPUP, {}, false, END_STRATEGY},
    };
    for (const CASE& row : table) {
        SCOPED_TRACE(row.label);
        // A fresh manager and config for each row keep the options and state of one case from
        // changing the next.
        ROUTER_SERVICES messages;
        IR_STRATEGY_CONFIG config = make_config(messages, row.options);
        config.m_prefer_routability = row.prefer_routability;
        // Entering the graph at any strategy this way avoids replaying the steps that lead there.
        config.m_current_strategy = row.current;
        // Comparing names rather than enum values makes a failure print readable strategies.
        EXPECT_STREQ(strategy_name(config.next_strategy(row.outcome, row.run, CONNECTION)),
                     strategy_name(row.expected));
    }

    ROUTER_SERVICES messages;
    IR_STRATEGY_CONFIG config = make_config(messages, {});
    config.m_current_strategy = END_STRATEGY;
    // internal_error_text returns the text of the condition that failed, so these strings must
    // match the checks in the config word for word. Asking for a step after END_STRATEGY is an
    // error, not another END_STRATEGY.
    EXPECT_EQ(internal_error_text([&] { config.next_strategy(NO_ROUTE, PLAIN, CONNECTION); }), "false");
    EXPECT_EQ(internal_error_text([&] { config.make_strategy_parameters(BEGIN_STRATEGY); }), "is_valid(strategy)");
    EXPECT_EQ(internal_error_text([&] { config.current_parameters(END_STRATEGY); }), "is_valid(strat)");
    // HIGHER_CRIT passes the validity check, so only removing its entry can reach the second
    // check, the one for a missing parameter set.
    config.current_strategy_parameters.erase(HIGHER_CRIT);
    EXPECT_EQ(internal_error_text([&] { config.current_parameters(HIGHER_CRIT); }),
              "it!=current_strategy_parameters.end()");
    // A new connection starts from the defaults again.
    config.reset_for_connection();
    // The erased entry is back with its table value, so the reset restores the whole map and not
    // just the values in it.
    EXPECT_EQ(config.current_parameters(HIGHER_CRIT).max_heap_ops, 200000);
    EXPECT_EQ(config.m_current_strategy, BEGIN_STRATEGY);
}

TEST(IrStrategyConfig, StickyStrategies)
{
    // Plays a connection twice: the first time the given strategy is adopted, the second time the
    // first choice is asked for. The second reset puts the current strategy back to
    // BEGIN_STRATEGY, the only point where a remembered strategy can show. next_strategy just
    // answers and leaves m_current_strategy there, which the call for connection {7, 3} below
    // relies on.
    const auto adopt = [](IR_STRATEGY_CONFIG& config, IR_ROUTING_STRATEGY strategy) {
        config.reset_for_connection();
        config.m_current_strategy = strategy;
        config.mark_adopted(CONNECTION);
        // Holds for rip-up strategies and with the sticky option off too: adopting is noted for
        // the connection in any case, remembering it is a separate step.
        EXPECT_EQ(config.m_adopted_strategy, strategy);
        config.reset_for_connection();
        return config.next_strategy(NO_ROUTE, PLAIN, CONNECTION);
    };
    ROUTER_SERVICES messages;
    IR_STRATEGY_CONFIG sticky = make_config(messages, {{"tarvon_sticky_strategy", "on"}});
    EXPECT_EQ(adopt(sticky, TIMING_LOWER_ASTAR), TIMING_LOWER_ASTAR);
    // Another connection of the net starts normally; a rip-up strategy is never remembered, so the
    // connection keeps the strategy recorded before.
    EXPECT_EQ(sticky.next_strategy(NO_ROUTE, PLAIN, {NET_ID{7}, 3}), TIMING_DEFAULT);
    EXPECT_EQ(adopt(sticky, AUTO_RIPUP_MAXDB_VIOLATION), TIMING_LOWER_ASTAR);
    EXPECT_EQ(sticky.m_sticky_strategies.size(), 1u);
    // From the remembered strategy the graph goes on as usual.
    sticky.m_current_strategy = TIMING_LOWER_ASTAR;
    EXPECT_EQ(sticky.next_strategy(SETUP_MISS, PLAIN, CONNECTION), END_STRATEGY);

    ROUTER_SERVICES plain_messages;
    IR_STRATEGY_CONFIG plain = make_config(plain_messages, {});
    // The same adoption without the option: the next search begins with TIMING_DEFAULT and nothing
    // is stored.
    EXPECT_EQ(adopt(plain, TIMING_LOWER_ASTAR), TIMING_DEFAULT);
    EXPECT_TRUE(plain.m_sticky_strategies.empty());

    plain.m_current_strategy = BEGIN_STRATEGY;
    // A strategy can be adopted only after one was chosen, so the begin marker is refused.
    EXPECT_EQ(internal_error_text([&] { plain.mark_adopted(CONNECTION); }), "is_valid(current_strategy)");
}

TEST(IrStrategyConfig, NamesFollowTheValues)
{
    // The order must be that of the enum, because the index is cast to the strategy.
    const std::vector<std::string> names = {"BEGIN_STRATEGY",      "ROUTABILITY_DEFAULT", "ROUTABILITY_AGGRESSIVE",
                                            "FAST_PRUNING",        "TIMING_DEFAULT",      "TIMING_HIGHER_ASTAR",
                                            "TIMING_LOWER_ASTAR",  "LOWER_CONG_COST",     "AUTO_RIPUP_MAXDB_VIOLATION",
                                            "AUTO_RIPUP_NO_ROUTE", "HIGHER_CRIT",         "END_STRATEGY"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto strategy = static_cast<IR_ROUTING_STRATEGY>(i);
        EXPECT_EQ(strategy_name(strategy), names[i]);
        // Index 0 and index 11 are the begin and end markers, so the valid strategies are exactly
        // 1 to 10.
        EXPECT_EQ(is_valid(strategy), i >= 1 && i <= 10);
    }
}
