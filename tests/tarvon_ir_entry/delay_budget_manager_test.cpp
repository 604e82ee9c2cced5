/*
 * Exercises a delay budget manager that keeps a (minDB, maxDB) pair per arc and a criticality per
 * connection, a connection being a net plus a sink index. Each test builds its own fixture from
 * option strings, passes budgets to set_delay_budgets and reads the stored values back in
 * picoseconds. A first set is normalised and stored, while a later set for the same connection is
 * merged into it. Tests therefore use separate sinks or new fixtures where earlier budgets would
 * disturb the result. Errors are checked by the text of the failed condition.
 */
#include <climits>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/h/tarvon_message_stream.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "ir_test_support.h"

using namespace TARVON;
using IR_ENTRY_TEST::U;
using TEST_SUPPORT::internal_error_text;

namespace {

constexpr std::int64_t UNDEF = DELAY_PICOS::UNDEF_VALUE;
constexpr NET_ID NET = NET_ID{7};

using MESSAGE_MANAGER_OPTIONS = std::vector<std::pair<std::string, std::string>>;

// Couples one manager with the message services it is built on. The manager is given the address
// of messages, so messages is declared first: members are destroyed in reverse order, and the
// manager goes away before the services do.
struct BUDGET_FIXTURE {
    explicit BUDGET_FIXTURE(const MESSAGE_MANAGER_OPTIONS& options = {})
    {
        IR_ENTRY_TEST::set_up_router_messages(messages, options);
        // The options have to be in place before the manager is built, because construction is the
        // first moment it can see them.
        manager = std::make_unique<DELAY_BUDGET_MANAGER>(&messages);
    }
    // The stored (minDB, maxDB) of every arc, in picoseconds.
    std::vector<std::pair<std::int64_t, std::int64_t>> arcs(std::int32_t sink = 0) const
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> result;
        // A connection without budgets gives an empty list. The test comes first because
        // get_number_arcs raises an internal error for such a connection.
        if (!manager->has_db(NET, sink)) return result;
        for (int a = 0; a < manager->get_number_arcs(NET, sink); ++a)
            result.emplace_back(manager->get_arc_min_budget(NET, sink, a).value(),
                                manager->get_arc_max_budget(NET, sink, a).value());
        return result;
    }

    ROUTER_SERVICES messages;
    std::unique_ptr<DELAY_BUDGET_MANAGER> manager;
};

using ARC = std::pair<std::int64_t, std::int64_t>;

// What `print` writes to an enabled message stream.
std::string stream_text(const std::function<void(MESSAGE_STREAM&)>& print)
{
    // The stream writes to a C file handle, so the text goes through an anonymous temporary file,
    // which the system removes once it is closed.
    std::FILE* file = std::tmpfile();
    {
        // The inner block destroys the stream before the file is read, so output written as late
        // as its destructor is still captured.
        MESSAGE_STREAM stream(true, file, nullptr);
        print(stream);
    }
    // Printing leaves the position at the end of the text. C also requires repositioning between
    // writing and reading the same handle.
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

}  // namespace

// Every row stores a single arc in a new manager, so no merge takes part. The order of the rules
// shows in two rows: (8000, 9000) is in order and has its minDB cut to 5000, but (8000, 6000) is
// already inverted and loses both values instead of becoming (5000, 6000).
TEST(DelayBudgets, NormalisingOneBudget)
{
    struct CASE {
        DELAY_BUDGET in;
        bool undef_maxdb_as_zero;
        ARC expected;
    };
    const CASE cases[] = {
        {{0, 0}, false, {0, UNDEF}},  // a zero maxDB is undefined, a zero minDB real
        {{0, 0}, true, {0, 0}},
        {{-5, 100}, false, {UNDEF, 100}},
        {{300, 200}, false, {UNDEF, UNDEF}},    // inverted pair
        {{8000, 9000}, false, {5000, 9000}},    // minDB limit
        {{8000, 6000}, false, {UNDEF, UNDEF}},  // order test before the limit
        {{U, U}, false, {UNDEF, UNDEF}},
        {{100, -3}, false, {100, UNDEF}},
    };
    for (const CASE& c : cases) {
        BUDGET_FIXTURE f(
            MESSAGE_MANAGER_OPTIONS{{"tarvon_treat_undef_maxdb_as_zero", c.undef_maxdb_as_zero ? "on" : "off"}});
        f.manager->set_delay_budgets(NET, 0, {c.in});
        EXPECT_EQ(f.arcs(), std::vector<ARC>{c.expected}) << c.in.minDB << "," << c.in.maxDB;
    }
}

// Merging takes the larger minDB and the smaller maxDB of each arc. In the second row the first
// two sets give (200, 800); the third raises minDB to 900 while maxDB stays 800, so the pair is
// inverted and maxDB becomes 900 * 1.1 = 990.
TEST(DelayBudgets, MergingKeepsTheStricterBudget)
{
    struct CASE {
        std::vector<DELAY_BUDGET> first, second, third;
        ARC expected;
    };
    const CASE cases[] = {
        {{{100, 900}}, {{200, 800}}, {}, {200, 800}},
        {{{100, 900}}, {{200, 800}}, {{900, 1000}}, {900, 990}},  // inverted merge: maxDB = minDB * 1.1
        {{{100, U}}, {{U, 700}}, {}, {100, 700}},                 // only one side defined
        {{{100, 900}}, {}, {}, {100, 900}},                       // an empty set changes nothing
        {{}, {{100, 900}}, {}, {100, 900}},                       // a stored empty set takes the first real one
    };
    for (const CASE& c : cases) {
        BUDGET_FIXTURE f;
        // An empty third set means that no third call is made. Empty first and second sets are
        // still passed on, since the last two rows test exactly those calls.
        for (const auto* set : {&c.first, &c.second, &c.third})
            if (set != &c.third || !c.third.empty()) f.manager->set_delay_budgets(NET, 0, *set);
        EXPECT_EQ(f.arcs(), std::vector<ARC>{c.expected});
    }
}

TEST(DelayBudgets, ZeroRuleFirstSetIsAnErrorButMergesToScaledMaxDb)
{
    // With this option a maxDB of 0 stays a real 0, so (100, 0) is an inverted pair rather than
    // one with an undefined maxDB.
    BUDGET_FIXTURE f(MESSAGE_MANAGER_OPTIONS{{"tarvon_treat_undef_maxdb_as_zero", "on"}});
    EXPECT_EQ(internal_error_text([&] {
                  f.manager->set_delay_budgets(NET, 0, {{100, 0}});
              }),
              "is_undef(arc.minDB) || is_undef(arc.maxDB) || arc.minDB <= arc.maxDB");
    // The failed first set must leave nothing behind; the connection still counts as having no
    // budgets.
    EXPECT_FALSE(f.manager->has_db(NET, 0));

    f.manager->set_delay_budgets(NET, 1, {{100, 500}});
    // On sink 1 the same pair arrives as a merge: minDB stays 100, maxDB becomes min(500, 0) = 0,
    // and the inversion is repaired to 100 * 1.1 = 110.
    f.manager->set_delay_budgets(NET, 1, {{100, 0}});
    EXPECT_EQ(f.arcs(1), std::vector<ARC>{ARC(100, 110)});
}

TEST(DelayBudgets, MergeErrorsLeaveTheStoredBudgets)
{
    // At 0.5 the repair of an inverted pair cannot succeed: a merged minDB of 950 would give a
    // maxDB of 475, still below it. That reaches the error which the usual factor of 1.1 avoids.
    BUDGET_FIXTURE f(MESSAGE_MANAGER_OPTIONS{{"tarvon_maxDB_scaling_factor", "0.5"}});
    f.manager->set_delay_budgets(NET, 0, {{100, 900}, {10, 20}});
    EXPECT_EQ(internal_error_text([&] {
                  f.manager->set_delay_budgets(NET, 0, {{1, 2}});
              }),
              "Incoming delay budgets vector has different size (1) than existing one (2)");
    // 950 against 900 inverts the merged pair; a scaling factor below 1 keeps it inverted.
    EXPECT_EQ(internal_error_text([&] {
                  f.manager->set_delay_budgets(NET, 0, {{950, 2000}, {10, 20}});
              }),
              "Error in delay budgets.");
    // Neither failure may write part of its result. The second one had a valid arc 1, yet both
    // arcs still hold the values of the first call.
    EXPECT_EQ(f.arcs(), (std::vector<ARC>{{100, 900}, {10, 20}}));
}

TEST(DelayBudgets, TotalsAndDownstreamSums)
{
    BUDGET_FIXTURE f;
    // The middle arc is undefined to show that the two sums differ. The minimum total skips it, 10
    // + 30 = 40, whereas a single undefined maxDB makes the maximum total undefined.
    f.manager->set_delay_budgets(NET, 0, {{10, 100}, {U, U}, {30, 300}});
    const DELAY_BUDGET_MANAGER& m = *f.manager;
    EXPECT_EQ(m.get_min_budget(NET, 0), DELAY_PICOS(40));
    EXPECT_EQ(m.get_max_budget(NET, 0), DELAY_PICOS());
    // A downstream sum covers the arcs after the given one and leaves that arc out. For arc 0 the
    // minimum is 30, from arc 2 alone, and the maximum is undefined because of arc 1; the last arc
    // has nothing after it and gives 0.
    const std::vector<std::int64_t> down_min{30, 30, 0}, down_max{UNDEF, 300, 0};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(m.get_arc_downstream_min_budget(NET, 0, a).value(), down_min[a]) << a;
        EXPECT_EQ(m.get_arc_downstream_max_budget(NET, 0, a).value(), down_max[a]) << a;
    }
    EXPECT_EQ(internal_error_text([&] { m.get_arc_min_budget(NET, 0, 3); }), "arc < delay_info.arcs.size()");
    // Connections without budgets answer undefined, or an internal error for the arc count.
    EXPECT_EQ(m.get_arc_max_budget(NET, 5, 0), DELAY_PICOS());
    EXPECT_EQ(m.get_min_budget(NET, 5), DELAY_PICOS());
    EXPECT_EQ(internal_error_text([&] { m.get_number_arcs(NET, 5); }),
              "Check that \"has_db(net,sink_index)\" is true before calling get_number_arcs");
}

TEST(DelayBudgets, CriticalityRules)
{
    BUDGET_FIXTURE f(MESSAGE_MANAGER_OPTIONS{{"tarvon_default_criticality", "0.4"}});
    DELAY_BUDGET_MANAGER& m = *f.manager;
    EXPECT_FLOAT_EQ(m.get_criticality(NET, 0), 0.4f);
    m.set_criticality(NET, 0, 0.5f);
    m.set_criticality(NET, 0, 0.3f);
    EXPECT_FLOAT_EQ(m.get_criticality(NET, 0), 0.5f);  // never lowered
    m.set_criticality(NET, 0, -1.0f);
    EXPECT_FLOAT_EQ(m.get_criticality(NET, 0), 0.4f);  // negative: back to the default
    m.set_criticality(NET, 1, 0.01f);
    m.set_criticality(NET, 2, 0.99f);
    EXPECT_FLOAT_EQ(m.get_criticality(NET, 2), 0.99f);
    // Zero is not negative, so it fails the range check instead of resetting the value. NaN
    // compares false with everything, so it neither resets nor passes the check.
    for (const float bad : {0.0f, 1.0f, 0.995f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(internal_error_text([&] { m.set_criticality(NET, 3, bad); }),
                  "criticality >= 0.01f && criticality <= 0.99f");
    }
    // A rejected value is not stored, so the sink still answers with the default.
    EXPECT_FLOAT_EQ(m.get_criticality(NET, 3), 0.4f);
}

TEST(DelayBudgets, DelaySatisfaction)
{
    BUDGET_FIXTURE f;
    f.manager->set_delay_budgets(NET, 0, {{100, 500}, {U, 300}});
    // The minimum side uses the smallest delay of each arc and the maximum side the largest,
    // whichever argument holds it: 80 + 50 = 130, and 450 + 320 = 770 since arc 1 has 320 before
    // 310.
    const std::vector<MINMAX_DELAY> route{MINMAX_DELAY(80, 90, 400, 450), MINMAX_DELAY(50, 60, 320, 310)};
    const DELAY_SATISFACTION sat = f.manager->get_delay_satisfaction(NET, 0, route);
    EXPECT_TRUE(sat.m_valid);
    EXPECT_EQ(sat.m_min_delay, DELAY_PICOS(130));
    EXPECT_EQ(sat.m_max_delay, DELAY_PICOS(770));
    // Hold slack is the arc's minimum delay less its minDB, 80 - 100 = -20. Arc 1 has no minDB and
    // adds nothing, so the worst slack and the total are equal.
    EXPECT_EQ(sat.m_hold_worst_slack, DELAY_PICOS(-20));
    EXPECT_EQ(sat.m_hold_worst_arc, 0);
    EXPECT_EQ(sat.m_hold_tns, DELAY_PICOS(-20));
    EXPECT_EQ(sat.m_setup_worst_slack, DELAY_PICOS(-20));  // 300 - 320 on arc 1
    EXPECT_EQ(sat.m_setup_worst_arc, 1);
    // Setup slack is maxDB less the maximum delay: 500 - 450 = 50 on arc 0 and -20 on arc 1. The
    // sum lets positive slack offset negative slack, giving 30.
    EXPECT_EQ(sat.m_setup_slack_sum, DELAY_PICOS(30));
    EXPECT_EQ(sat.m_setup_wns, DELAY_PICOS(-20));
    EXPECT_EQ(sat.m_max_window_excess, DELAY_PICOS(0));  // (450-80) - (500-100) < 0

    // One route arc against two budget arcs cannot be compared arc by arc, so the result is
    // invalid and its per-arc lists stay empty. The total route delay is still filled in.
    const DELAY_SATISFACTION mismatch = f.manager->get_delay_satisfaction(NET, 0, {route[0]});
    EXPECT_FALSE(mismatch.m_valid);
    EXPECT_EQ(mismatch.m_max_delay, DELAY_PICOS(450));
    EXPECT_TRUE(mismatch.m_arc_min_dbs.empty());
    EXPECT_FALSE(f.manager->get_delay_satisfaction(NET, 0, {}).m_valid);
}

TEST(DelayBudgets, RouteDelaysAndPrinting)
{
    BUDGET_FIXTURE f;
    EXPECT_EQ(f.manager->get_connection_result(NET, 0), CONNECTION_RESULT());
    // Four delays are reduced to a pair of the smallest and the largest, so (10, 12, 30, 31) is
    // read back as (10, 31).
    const std::vector<MINMAX_DELAY> arcs{MINMAX_DELAY(10, 12, 30, 31)};
    f.manager->set_route_delays(NET, 0, arcs, MINMAX_DELAY(1, 2, 3, 4), MINMAX_DELAY());
    const CONNECTION_RESULT result = f.manager->get_connection_result(NET, 0);
    EXPECT_EQ(result.arc_delays, (std::vector<CONNECTION_RESULT::DELAY_PAIR>{{10, 31}}));
    EXPECT_EQ(result.source_cell_delay, CONNECTION_RESULT::DELAY_PAIR(1, 4));
    EXPECT_EQ(result.sink_cell_delay, CONNECTION_RESULT::NO_DELAY);  // undefined reads as no result

    // A minDB of 0 is defined and prints as 0. The second arc is undefined on both sides, which
    // shows how each of the two print forms writes that.
    f.manager->set_delay_budgets(NET, 0, {{0, 400}, {U, U}});
    EXPECT_EQ(stream_text([&](MESSAGE_STREAM& s) { f.manager->print_db(s, NET, 0, false); }), "(0,400)(undef,undef)");
    EXPECT_EQ(stream_text([&](MESSAGE_STREAM& s) { f.manager->print_db(s, NET, 0, true); }),
              "[0 400 9223372036854775807 undef ]");
    EXPECT_EQ(stream_text([&](MESSAGE_STREAM& s) { f.manager->print_db(s, NET, 9, false); }), "(NO DBs DEFINED)");
    EXPECT_EQ(stream_text([&](MESSAGE_STREAM& s) { f.manager->print_db(s, NET, 9, true); }), "[]");
}
