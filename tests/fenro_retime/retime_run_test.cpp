/*
 * Runs whole retiming plans on the example design and judges them from the outside. Each test
 * switches on configuration keys, starts a strategy, adds retime entries and runs them, then reads
 * the captured messages, the counters on the retime object and the resulting netlist. The keys are
 * set before the strategy starts. A run edits the session's netlist in place, so a test that runs
 * several cases reloads the design between them, and the functional check reads an untouched copy
 * from file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_ctree.h"
#include "host/session/h/design_file_reader.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/netlist_sim_compare.h"

namespace {

using RETIME_RUN_TEST = RETIME_TEST;

TEST_F(RETIME_RUN_TEST, PhaseGateRunsOnlyTheEnabledRetimingPhases)
{
    struct CASE {
        const char* name;
        FENRO_STRATEGY_TYPE strategy;
        bool post_apl_ble_opts;
        const char* key;  // switched on
        bool runs;
    };
    // The late switch leaves the post cluster phase closed but opens post quench. The early switch
    // opens post apl-ble only together with do_post_apl_ble_opts, which is why that strategy
    // appears twice.
    for (const CASE& c : {
             CASE{"post cluster", FENRO_STRATEGY_POST_CLUSTER, true, "fenro_run_late_retime", false},
             CASE{"post quench off", FENRO_STRATEGY_POST_QUENCH, false, "fenro_run_pre_apl_retime", false},
             CASE{"post apl-ble without its options", FENRO_STRATEGY_POST_APL_BLE, false, "fenro_run_early_retime",
                  false},
             CASE{"post apl-ble", FENRO_STRATEGY_POST_APL_BLE, true, "fenro_run_early_retime", true},
             CASE{"post quench", FENRO_STRATEGY_POST_QUENCH, false, "fenro_run_late_retime", true},
         }) {
        cfg_set_value(c.key, "on");
        FENRO_OPTIONS options;
        options.do_post_apl_ble_opts = c.post_apl_ble_opts;
        start(c.strategy, options);
        msg_clear_captured();
        EXPECT_TRUE(add_retime().Run()) << c.name;
        const auto texts = channel_texts();
        // Run returns true whether or not the gate is open, so only the messages tell the two
        // outcomes apart: each case must give one of these texts once and the other not at all.
        EXPECT_EQ(count(texts, "FENRO Retime disabled."), c.runs ? 0 : 1) << c.name;
        EXPECT_EQ(count(texts, "FENRO Retiming Statistics:"), c.runs ? 1 : 0) << c.name;
        // The plan, the AMU, the design and the overrides all go before the next row, so that each
        // row starts with only its own key switched on.
        plan.reset();
        FENRO_AMU::destroy();
        fenro_delete_design();
        cfg_clear_overrides();
        load("pipe");  // a run that kept moves changed the design
    }
}

TEST_F(RETIME_RUN_TEST, EntryAfterAnUnsuccessfulEntryOfItsDomainIsSkippedSilently)
{
    cfg_set_value("fenro_run_late_retime", "on");
    start(FENRO_STRATEGY_POST_QUENCH);
    add_retime();
    add_retime();
    plan->Run(1);
    // The first entry reached success rate 0, not above the plan's minimum: the second does nothing at all.
    EXPECT_EQ(count(channel_texts(), "Collected "), 1);
    EXPECT_EQ(count(channel_texts(), "FENRO Retiming Statistics:"), 1);

    // An entry of another domain does not count.
    msg_clear_captured();
    // A fresh plan holds no results from the entries above, so only the two entries added next can
    // affect each other.
    plan = std::make_unique<FENRO_STGY>(FENRO_STRATEGY_POST_QUENCH, true);
    add_retime(TDC_INCR_WNS_DOMAIN{0, 0, 0, 0});
    add_retime();
    plan->Run(1);
    EXPECT_EQ(count(channel_texts(), "Collected "), 2);
}

// Road test: a Post Quench run on the example design tries its candidates, keeps the moves that improve
// timing (an unkept one leaves timing exactly as it was: the cost check is on), prints statistics that match
// its counters, leaves no change record behind and keeps every register's values cycle by cycle.
TEST_F(RETIME_RUN_TEST, RunKeepsItsMovesAndTheFunction)
{
    cfg_set_value("fenro_run_late_retime", "on");
    cfg_set_value("fenro_rtm_cost_check", "on");
    start(FENRO_STRATEGY_POST_QUENCH);
    annotate_all();
    FENRO_RETIME& retime = add_retime();
    plan->Run(1);

    EXPECT_TRUE(FENRO_AMU::Get()->ctree()->is_empty());
    EXPECT_GT(retime.moves_tried, 0u);
    EXPECT_GT(retime.moves_succeeded, 0u);
    EXPECT_EQ(retime.retimed_lut_status(), nullptr);  // the run cleaned up

    const auto texts = channel_texts();
    // The factor 100.0 makes the division floating point: 1 of 8 moves gives "12.50%", where
    // integer arithmetic would lose the fraction.
    const auto percent = [&](std::uint32_t n) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f%%", 100.0 * n / retime.moves_tried);
        return std::string(text);
    };
    const std::vector<std::string> statistics = {
        "========================================",
        "FENRO Retiming Statistics:",
        "----------------------------------------",
        "Num Moves Tried: " + std::to_string(retime.moves_tried),
        "Num Moves Succeeded: " + std::to_string(retime.moves_succeeded) + " [" + percent(retime.moves_succeeded) + "]",
        "Fmax improving moves: " + std::to_string(retime.fmax_improving_moves) + " [" +
            percent(retime.fmax_improving_moves) + "]",
        "Num Flops Added: " + std::to_string(retime.flops_added),
        "Num LUTs Added: " + std::to_string(retime.luts_added),
        "----------------------------------------",
    };
    // The next check steps back from the end of the log by the size of the expected block. A
    // shorter log would put that iterator before the beginning, so the test stops here instead.
    ASSERT_GE(texts.size(), statistics.size());
    EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<long>(statistics.size()), texts.end()), statistics);
    // Backward and forward successes are logged under different tags, so the two counts are added
    // to match the single counter.
    EXPECT_EQ(count(texts, "BwdSucess[") + count(texts, "FwdSucess["), static_cast<int>(retime.moves_succeeded));

    const auto before = read_design_file(TEST_SUPPORT::example_design_path("pipe"), *session.get_device());
    NETLIST_SIM_RUN run;
    run.cycles = 3000;
    run.seed = 7;
    run.options.clock_periods_ps = netlist_sim_clock_periods(*before);
    // Registers are paired by hierarchical path. One that the run removed has no partner in the
    // new netlist and is not observed.
    for (const CDB_ATOM_NODE* node : before->m_netlist->nodes())
        if (node->is_ff() && session.get_atom_netlist()->find_atom(node->get_string_hpath()))
            run.options.observed.push_back(node->get_string_hpath());
    const NETLIST_SIM_COMPARISON result = compare_netlists(*before->m_netlist, *session.get_atom_netlist(), run);
    EXPECT_TRUE(result.equal) << result.report;
}

}  // namespace
