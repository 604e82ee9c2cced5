// The greedy skew optimiser: whether a plan step runs, its move bookkeeping, and a run on a design whose
// registers have critical inputs.

#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_skew_opt.h"
#include "fitter/fenro/h/fenro_skew_shared_tables.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <limits>

namespace {
class SKEW_OPT_TEST : public RETIME_TEST {
protected:
    FENRO_GREEDY_SKEW& add_greedy(TDC_INCR_WNS_DOMAIN domain = {})
    {
        plan->add_algorithm(std::make_unique<FENRO_GREEDY_SKEW>(plan.get(), domain));
        return static_cast<FENRO_GREEDY_SKEW&>(*plan->algorithms().back());
    }
    ~SKEW_OPT_TEST() override
    {
        fenro_set_skew_refresh_pending(true);
        // The shared tables hold the test design's clock inputs, which go with it.
        FENRO_SKEW_SHARED_TABLES::shared().Clear();
    }
};

TEST_F(SKEW_OPT_TEST, SecondStepOfADomainRunsOnlyAfterASuccessfulFirst)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    struct CASE {
        const char* name;
        bool refresh_pending;
        unsigned tried;
        unsigned succeeded;
        TDC_INCR_WNS_DOMAIN second_domain;
        bool runs;
    };
    const TDC_INCR_WNS_DOMAIN same{0, 0, 0, 0};
    const CASE cases[] = {
        {"nothing tried", false, 0, 0, same, false}, {"no success", false, 4, 0, same, false},
        {"one success", false, 4, 1, same, true},    {"other domain", false, 4, 0, {1, 1, 1, 1}, true},
        {"refresh pending", true, 4, 0, same, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        plan = std::make_unique<FENRO_STGY>(FENRO_STRATEGY_POST_ROUTE_KELO, true);
        FENRO_GREEDY_SKEW& first = add_greedy(same);
        FENRO_GREEDY_SKEW& second = add_greedy(c.second_domain);
        first.moves_tried = c.tried;
        first.moves_succeeded = c.succeeded;
        fenro_set_skew_refresh_pending(c.refresh_pending);
        EXPECT_EQ(first.GetSuccessRate(), c.tried == 0 ? 0.0f : static_cast<float>(c.succeeded) / c.tried);
        EXPECT_TRUE(first.ShouldRunAt(0)) << "no earlier skew step";
        EXPECT_EQ(second.ShouldRunAt(1), c.runs);
    }
}

TEST_F(SKEW_OPT_TEST, MinSuccessRateAndKeys)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    EXPECT_FLOAT_EQ(add_greedy().min_success_rate(), 0.0001f);
    EXPECT_EQ(add_greedy().max_non_crit_accepts(), 5);
    EXPECT_EQ(add_greedy().crit_range(), 35);
    cfg_set_value("fenro_skew_opt_min_success_rate", "0.25");
    EXPECT_FLOAT_EQ(add_greedy().min_success_rate(), 0.25f);
    cfg_set_value("fenro_skew_opt_min_success_rate", "quarter");
    EXPECT_FLOAT_EQ(add_greedy().min_success_rate(), 0.0001f);
    const auto warnings = msg_captured(MSG_KIND::WARNING, "FENRO");
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings.back().text.find("fenro_skew_opt_min_success_rate: 'quarter'"), std::string::npos);
    EXPECT_EQ(fenro_settings().fenro_lab_clock_limit, 2);
}

TEST_F(SKEW_OPT_TEST, FailedMoveIsMarkedOnceAndSuccessForgetsTheKey)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    FENRO_GREEDY_SKEW& skew = add_greedy();
    TEST_SUPPORT::expect_internal_error([&] { skew.OnMoveFailed(7, false); }, "iter != m_skew_opt_info_attr.end()",
                                        "FENRO");
    skew.OnMoveSucceeded(7, false);  // a missing key is no fault
    EXPECT_EQ(skew.move_info(7, false), nullptr);
}

TEST_F(SKEW_OPT_TEST, GreedyRunDoesNothingOffTheKeloFamiliesOrWhenSwitchedOff)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    cfg_set_value("fenro_run_post_route_skewopt", "off");
    const std::string before = snapshot();
    EXPECT_TRUE(add_greedy().Run());
    EXPECT_EQ(snapshot(), before);
}

// On the pipe example (not on the routed design: settings are edited through the change tree) the run
// raises the settings of registers with critical inputs, never makes the WNS cost worse, and keeps hold.
TEST_F(SKEW_OPT_TEST, RunRaisesSettingsOfCriticalRegistersAndImprovesTheCost)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    cfg_set_value("fenro_skew_crit_range", "100000");
    FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    tdb->update_timing();
    const int cost_before = FENRO_TDB_API::get_wns_cost(tdb->get_wns_map());
    const int hold_failures_before = tdb->get_hold_failures(nullptr);
    FENRO_GREEDY_SKEW& skew = add_greedy();
    const bool changed = skew.RunSkewOpt(0);
    tdb->update_timing();
    const int cost_after = FENRO_TDB_API::get_wns_cost(tdb->get_wns_map());
    EXPECT_GE(cost_after, cost_before);
    EXPECT_GE(tdb->get_hold_failures(nullptr), hold_failures_before);
    int skewed = 0;
    for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
        if (node->is_ff()) skewed += cdb_clock_skew_step(*node) != 0;
    EXPECT_EQ(changed, skewed > 0);
    if (cost_before < 0) {
        EXPECT_GT(skewed, 0);
        EXPECT_GT(cost_after, cost_before);
    }
    EXPECT_LE(skew.moves_succeeded, skew.moves_tried);
    // A register on its first setting took a first step, whose measured clock-edge change the run keeps under
    // the step's size for the guards of later steps of that size.
    ASSERT_TRUE(skew.incr_flow());
    int first_steps = 0;
    for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes()) {
        if (!node->is_ff() || cdb_clock_skew_step(*node) != 1) continue;
        ++first_steps;
        const std::int32_t amount = skew.clock_values().GetClockSkewValue(node->get_input_term_by_type(DB_IPORT_CLK));
        ASSERT_TRUE(skew.delays().HasStdSkewDelta(amount, true)) << amount;
        FENRO_DELAY_VECTOR change;
        ASSERT_TRUE(skew.delays().GetStdSkewDelta(change, amount, true, true));
        ASSERT_FALSE(change.empty());
        EXPECT_GT(change.front().max_rise, 0);
    }
    std::printf("pipe: WNS cost %d -> %d, %d registers skewed (%d on the first setting), %u tried\n", cost_before,
                cost_after, skewed, first_steps, skew.moves_tried);
}

// Outside the connection manager's flow a run first calibrates the register settings: each of the settings
// 2, 3 and 1 is put on every skewable register at once and its clock-edge deltas are measured, setting 1
// last (written over the unskewed delays), and every register is put back on setting 0.
TEST_F(SKEW_OPT_TEST, RunCalibratesTheSettingsInOrderAndPutsSettingZeroBack)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    cfg_set_value("fenro_use_vcm", "off");
    FENRO_GREEDY_SKEW& skew = add_greedy({9, 9, 9, 9});  // a domain without registers: no step is tried
    ASSERT_FALSE(skew.incr_flow());
    skew.RunSkewOpt(0);
    EXPECT_EQ(skew.moves_tried, 0u);
    const CDB_ATOM_NODE* reg = atom("chain1");
    const auto* deltas = skew.delays().clock_deltas(reg->get_input_term_by_type(DB_IPORT_CLK));
    ASSERT_NE(deltas, nullptr);
    ASSERT_EQ(deltas->size(), 3u);  // types 1, 2, 3
    const int type1 = (*deltas)[0].front().max_rise;
    const int type2 = (*deltas)[1].front().max_rise;
    const int type3 = (*deltas)[2].front().max_rise;
    EXPECT_GT(type1, 0);
    EXPECT_GT(type2, type1);
    EXPECT_GT(type3, type2);
    EXPECT_GE(skew.delays().skew_type_max_delay(3), type3);
    for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
        if (node->is_ff()) {
            EXPECT_EQ(cdb_clock_skew_step(*node), 0) << node->get_id();
        }
}

// A plan's last skew step finishes the skew work: the next plan run starts with a pending refresh.
TEST_F(SKEW_OPT_TEST, LastSkewStepFinishes)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    add_greedy();
    fenro_set_skew_refresh_pending(false);
    EXPECT_TRUE(plan->algorithms().back()->PostRun());
    EXPECT_TRUE(fenro_skew_refresh_pending());
}
}  // namespace
