#include "tests/fenro_apply/post_route_fixture.h"

#include "host/core/h/cfg.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {
// The model design after routing in the Post Route phase (the only phase with the window of recent tries).
class PostRouteApply : public PostRouteDesign {
protected:
    PostRouteApply() : PostRouteDesign(FENRO_STRATEGY_POST_ROUTE_KELO) {}

    // A solution whose connection-manager change the test scripts; it notes its label and the state it found.
    std::unique_ptr<TEST_PR_SOLN> scripted(std::string label, std::function<void()> stage, std::int32_t margin)
    {
        auto made = soln([this, label, stage = std::move(stage)] {
            tried.push_back(label);
            found.push_back(state());
            stage();
        });
        made->m_margin = margin;
        return made;
    }
    // A solution that keeps the change it makes to the clock period (a period is no netlist edit).
    std::unique_ptr<TEST_SOLN> kept(std::string label, int period_gain)
    {
        auto made = std::make_unique<TEST_SOLN>(
            [this, label, period_gain] {
                tried.push_back(label);
                if (period_gain != 0) {
                    period += period_gain;
                    tdb->get_timing_netlist()->set_clock_period(0, period);
                    sta_full_update_timing(true);
                }
                return true;
            },
            label);
        made->m_area = -1;
        return made;
    }

    std::vector<std::string> tried;
    std::vector<std::string> found;
    int period = 300;
};

// Routed changes through the engine: one that costs setup slack, one the connection manager cannot route
// and one without gain are undone to the exact netlist, routing and slacks; the improving one is kept and
// ends the loop.
TEST_F(PostRouteApply, EngineKeepsOrUndoesRoutedSolutionsExactly)
{
    auto engine = new_engine();
    SCRIPTED_GENERATOR script([&](const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& list) {
        list.push_back(scripted(
            "WORSEN",
            [&] {
                // The critical pin takes sync1's signal through lut_c, two LABs away: one LUT level more.
                VCM_CONNECTION into_lut_c = vcm->disconnect(in("lut_c", DB_IPORT_DATAB), false);
                into_lut_c.set_source(out("sync1", DB_OPORT_Q));
                vcm->connect(into_lut_c);
                VCM_CONNECTION pin = vcm->disconnect(in("lut_b", DB_IPORT_DATAC), false);
                pin.set_source(out("lut_c", DB_OPORT_COMB_OUT));
                vcm->connect(pin);
            },
            4));
        list.push_back(scripted(
            "NO GAIN", [&] { harmless_change(); }, 3));
        list.push_back(scripted(
            "NO ROUTE",
            [&] {
                vcm->inject_next_status(VCM_STATUS_NO_ROUTE);
                shorten_critical_path();
            },
            2));
        list.push_back(scripted(
            "IMPROVE", [&] { shorten_critical_path(); }, 1));
        list.push_back(scripted(
            "NEVER", [] {}, 0));
    });
    const std::string start = state();
    const int cost_before = FENRO_TDB_API::get_wns_cost(engine->m_wns_map);
    EXPECT_TRUE(engine->apply_one_driver(&script, out("sync1", DB_OPORT_Q), in("lut_b", DB_IPORT_DATAC), false));
    EXPECT_EQ(tried, (std::vector<std::string>{"WORSEN", "NO GAIN", "NO ROUTE", "IMPROVE"}));
    ASSERT_EQ(found.size(), 4u);
    for (const std::string& image : found) EXPECT_EQ(image, start);
    EXPECT_TRUE(logged("TEST PR : Setup Slack Degraded "));
    EXPECT_TRUE(logged("TEST PR : VCM Implement Failed (no-route)"));
    EXPECT_GT(FENRO_TDB_API::get_wns_cost(engine->m_wns_map), cost_before);
    EXPECT_NE(state(), start);
    EXPECT_TRUE(amu->ctree()->is_empty());
    EXPECT_FALSE(tdb->has_vcm_pending_changes());
}

// Window of 3 tries and a minimum gain of 100: tries gaining 50, 0 and 0 fill it; before the fourth the
// oldest (50) is dropped, the sum before the drop (50) is short of 100, and the fourth is not tried.
TEST_F(PostRouteApply, WindowOfLowGainsEndsTheLoop)
{
    cfg_set_value("fenro_apply_wns_window_size", "3");
    cfg_set_value("fenro_apply_min_wns_window_gain", "100");
    auto engine = new_engine();
    ASSERT_LT(FENRO_TDB_API::get_wns_cost(engine->m_wns_map), -50) << "a 50 ps longer period gains 50";
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    tdb->get_wns_domains(domains, false);
    ASSERT_FALSE(domains.empty());
    int call = 0;
    SCRIPTED_GENERATOR script(
        [&](const FENRO_APPLY_DRIVER& driver, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& list) {
            if (driver.m_index != 0) return;
            const int this_call = call++;
            list.push_back(kept(this_call == 0  ? "GAIN 50"
                                : this_call < 3 ? "GAIN 0"
                                                : "NOT TRIED",
                                this_call == 0 ? 50 : 0));
        });
    script.m_ma_value = 1;
    for (int i = 0; i < 4; ++i) engine->apply_generator(&script, domains.front());
    EXPECT_EQ(tried, (std::vector<std::string>{"GAIN 50", "GAIN 0", "GAIN 0"}));
    EXPECT_TRUE(logged("QUIT apply loop, because of low WNS gain = +0 @ " + std::to_string(fenro_try_count)));
    EXPECT_EQ(engine->accepted_count(), 3);
}

// With fenro_soln_dump_verilog every try writes its region as "golden"; an undone try's files go again, a
// kept one's region is written once more as "improved". Each try takes the next dump number.
TEST_F(PostRouteApply, SolutionDumpsKeepOnlyTheKeptTrysFiles)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR dir;
    cfg_set_value("fenro_soln_dump_verilog", "on");
    auto engine = new_engine();
    SCRIPTED_GENERATOR script(
        [&](const FENRO_APPLY_DRIVER& driver, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& list) {
            if (driver.m_index != 0) return;
            list.push_back(scripted(
                "NO GAIN", [&] { harmless_change(); }, 0));
            list.push_back(scripted(
                "IMPROVE", [&] { shorten_critical_path(); }, 0));
        });
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    tdb->get_wns_domains(domains, false);
    ASSERT_FALSE(domains.empty());
    script.m_ma_value = 1;
    EXPECT_TRUE(engine->apply_generator(&script, domains.front()));
    ASSERT_EQ(tried, (std::vector<std::string>{"NO GAIN", "IMPROVE"}));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator("vdump")) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"001_apply_finalize_soln_golden.v", "001_apply_finalize_soln_improved.v",
                                               "vdump_index.txt"}));
    EXPECT_EQ(TEST_SUPPORT::read_text_file("vdump/vdump_index.txt"), "index_cookie:2");
}
}  // namespace
