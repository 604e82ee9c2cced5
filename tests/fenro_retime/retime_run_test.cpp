#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_ctree.h"
#include "host/session/h/design_file_writer.h"
#include "tests/fenro_retime/retime_fixture.h"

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
        EXPECT_EQ(count(texts, "FENRO Retime disabled."), c.runs ? 0 : 1) << c.name;
        EXPECT_EQ(count(texts, "FENRO Retiming Statistics:"), c.runs ? 1 : 0) << c.name;
        plan.reset();
        FENRO_AMU::destroy();
        fenro_delete_design();
        cfg_clear_overrides();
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
    plan = std::make_unique<FENRO_STGY>(FENRO_STRATEGY_POST_QUENCH, true);
    add_retime(TDC_INCR_WNS_DOMAIN{0, 0, 0, 0});
    add_retime();
    plan->Run(1);
    EXPECT_EQ(count(channel_texts(), "Collected "), 2);
}

// Road test: with no move kind available, a Post Quench run walks the candidates of the example design,
// tries each once, prints its statistics and leaves the design exactly as it was.
TEST_F(RETIME_RUN_TEST, RunWalksItsCandidatesAndChangesNothing)
{
    cfg_set_value("fenro_run_late_retime", "on");
    cfg_set_value("fenro_rtm_cost_check", "on");
    start(FENRO_STRATEGY_POST_QUENCH);
    annotate_all();
    const std::string before = write_design_text(*session.get_design(), *session.get_device());
    const std::string image = snapshot();
    FENRO_RETIME& retime = add_retime();
    plan->Run(1);

    EXPECT_EQ(write_design_text(*session.get_design(), *session.get_device()), before);
    EXPECT_EQ(snapshot(), image);
    EXPECT_TRUE(FENRO_AMU::Get()->ctree()->is_empty());
    EXPECT_GT(retime.moves_tried, 0u);
    EXPECT_EQ(retime.moves_succeeded, 0u);
    EXPECT_EQ(retime.retimed_lut_status(), nullptr);  // the run cleaned up

    const auto texts = channel_texts();
    const std::string tried = "Num Moves Tried: " + std::to_string(retime.moves_tried);
    const std::vector<std::string> statistics = {
        "========================================",
        "FENRO Retiming Statistics:",
        "----------------------------------------",
        tried,
        "Num Moves Succeeded: 0 [0.00%]",
        "Fmax improving moves: 0 [0.00%]",
        "Num Flops Added: 0",
        "Num LUTs Added: 0",
        "----------------------------------------",
    };
    ASSERT_GE(texts.size(), statistics.size());
    EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<long>(statistics.size()), texts.end()), statistics);
    EXPECT_EQ(count(texts, "Stopping since no further improvement can be done."), 1);
}

}  // namespace
