#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "fitter/fenro/h/fenro_dci_names.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/core/h/mem.h"
#include "tests/fenro_support/fenro_support_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using SETTINGS_TEST = FENRO_SUPPORT_TEST;

// The value a setting holds in `settings`, as a double.
double value_of(const FENRO_LOAD_SETTINGS& settings, const FENRO_SETTING& setting)
{
    return std::visit([&](const auto& reader) { return static_cast<double>(settings.*reader.member); }, setting.reader);
}

// Every load-time key with the value it holds when no ini variable is set (unset one-argument switches
// are off in the stand-in configuration service).
const std::map<std::string, double> s_expected_defaults = {
    {"fenro_activate_flop_dup", false},
    {"fenro_alm_leim_opt", true},
    {"fenro_bdup_allow_margin", 200},
    {"fenro_cache_flop_domain", true},
    {"fenro_cluster_gen_max_distance", 50},
    {"fenro_cluster_gen_use_convex_hull", false},
    {"fenro_debug_timing_gap_limit", -1},
    {"fenro_disable_incr_skew", false},
    {"fenro_disable_lut_rotation", true},
    {"fenro_dup_alm_merge", true},
    {"fenro_dup_move_partner", false},
    {"fenro_incremental_skew_threshold", 2048},
    {"fenro_ir_max_fanout", 16},
    {"fenro_ir_stress_factor", 0.949999988079071},
    {"fenro_km_half_ale_rule", true},
    {"fenro_lab_clock_limit", 1},
    {"fenro_legal_check_ff_feasible", true},
    {"fenro_legal_pack_roll", true},
    {"fenro_legal_recover_orig", false},
    {"fenro_loc_eval_hf_allow_cnt", 4},
    {"fenro_loc_eval_hf_cutoff", 400},
    {"fenro_loc_eval_hf_limit", 40},
    {"fenro_loc_eval_max_edge_eval", 0},
    {"fenro_lutopt_dump_verilog", false},
    {"fenro_lutopt_dump_verilog_depth", 2},
    {"fenro_max_driver_count", 30},
    {"fenro_max_incr_skew_num", 256},
    {"fenro_multi_pre_update", 1},
    {"fenro_multi_sort_by_margin", true},
    {"fenro_packer_a2c_lab_check", 1},
    {"fenro_packer_allow_carry_repack", 0},
    {"fenro_packer_allow_slm_repack", 0},
    {"fenro_packer_check_feasible", 1},
    {"fenro_packer_mod_ff_pack", 1},
    {"fenro_packer_pr_lab_check", 0},
    {"fenro_packer_use_repack", 1},
    {"fenro_pessimism_delta", 0},
    {"fenro_post_route_skip_sta_update", true},
    {"fenro_pr_apply_check_local_wns", false},
    {"fenro_rdup_any", true},
    {"fenro_rdup_ignore_dont_touch", false},
    {"fenro_resyn_reject_new_qfbk", true},
    {"fenro_resyn_skip_qfbk", true},
    {"fenro_roll_at_boundary", true},
    {"fenro_roll_verbose", 0},
    {"fenro_roll_verify", false},
    {"fenro_rtm_cleaup_inverters", true},
    {"fenro_rtm_ignore_initial_state", false},
    {"fenro_rtm_max_improve_loc", 5},
    {"fenro_run_multi_thread", true},
    {"fenro_skew_cache_debug", false},
    {"fenro_skew_flop_id", -1},
    {"fenro_skew_flop_value_debug", false},
    {"fenro_skip_global_signal_driven_lut", true},
    {"fenro_skip_resyn", false},
    {"fenro_sync_taint_mgr_after_manual_netlist_updates", true},
    {"fenro_verify_levels", 1},
    {"fenro_verify_write_verilog", false},
    {"flow_call_post_opt_skew_opt", false},
};

TEST_F(SETTINGS_TEST, EveryKeyHoldsItsDefaultWhenNothingIsSet)
{
    std::map<std::string, double> loaded;
    for (const FENRO_SETTING& setting : fenro_setting_table())
        loaded[setting.key] = value_of(fenro_settings(), setting);
    EXPECT_EQ(loaded, s_expected_defaults);
    // The stress factor passes through single precision.
    EXPECT_EQ(fenro_settings().fenro_ir_stress_factor, static_cast<double>(0.95f));
    EXPECT_DOUBLE_EQ(fenro_settings().fenro_ir_stress_factor, 0.949999988079071);
}

TEST_F(SETTINGS_TEST, LibraryRegistersWithTheMemoryTrackerAtLoad)
{
    const std::vector<std::string> modules = mem_registered_modules();
    EXPECT_NE(std::find(modules.begin(), modules.end(), "FENRO"), modules.end());
}

TEST_F(SETTINGS_TEST, TableIsInKeyOrder)
{
    std::string previous;
    for (const FENRO_SETTING& setting : fenro_setting_table()) {
        EXPECT_LT(previous, setting.key);
        previous = setting.key;
    }
}

TEST_F(SETTINGS_TEST, ValuesAreReadOnceAtLoad)
{
    cfg_set_value("fenro_ir_max_fanout", "99");
    cfg_set_value("fenro_skip_resyn", "on");
    cfg_set_value("fenro_ir_stress_factor", "0.5");
    cfg_set_value("flow_call_post_opt_skew_opt", "on");
    const FENRO_LOAD_SETTINGS reread = FENRO_LOAD_SETTINGS::read();
    EXPECT_EQ(reread.fenro_ir_max_fanout, 99);
    EXPECT_TRUE(reread.fenro_skip_resyn);
    EXPECT_EQ(reread.fenro_ir_stress_factor, 0.5);
    EXPECT_TRUE(reread.flow_call_post_opt_skew_opt);
    // The values the library loaded with stay as they were.
    EXPECT_EQ(fenro_settings().fenro_ir_max_fanout, 16);
    EXPECT_FALSE(fenro_settings().fenro_skip_resyn);
}

TEST_F(SETTINGS_TEST, MalformedIniValueFallsBackWithAWarningNamingKeyAndLine)
{
    TEST_SUPPORT::SCRATCH_DIR dir;
    const std::string ini =
        dir.write("ostrel.ini", "fenro_skip_resyn = on\nfenro_ir_max_fanout = many\nfenro_rdup_any = maybe\n");
    ASSERT_TRUE(cfg_load_ini(ini));
    const FENRO_LOAD_SETTINGS settings = FENRO_LOAD_SETTINGS::read();
    EXPECT_TRUE(settings.fenro_skip_resyn);
    EXPECT_EQ(settings.fenro_ir_max_fanout, 16);
    EXPECT_TRUE(settings.fenro_rdup_any);
    const auto warnings = msg_captured(MSG_KIND::WARNING);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].text.find("\"fenro_ir_max_fanout\" (" + ini + ":2)"), std::string::npos) << warnings[0].text;
    EXPECT_NE(warnings[1].text.find("\"fenro_rdup_any\" (" + ini + ":3)"), std::string::npos) << warnings[1].text;
}

TEST(DciNames, LookupsNumberKnownNamesAndAnswerZeroOtherwise)
{
    struct CASE {
        const char* kind;
        const char* port;
        int number;
    };
    const CASE cases[] = {
        {"EC", "PORTBWE", 12},
        {"EC", "PORTAWE", 6},
        {"EC", "PORTBDATAOUT", 2},
        {"MPDSP", "FP32_MULT_B", 4},
        {"MPDSP", "SCANOUT", 3},
        {"MLABCELL", "PORTBDATAOUT", 3},
        {"LABCELL", "DATAH", 8},
        {"FF", "Q", 1},
        {"FF", "CLK", 0},
        {"RAM", "D", 0},
        {"ff", "D", 0},
    };
    for (const CASE& c : cases) EXPECT_EQ(fenro_dci_port_number(c.kind, c.port), c.number) << c.kind << "/" << c.port;

    EXPECT_EQ(fenro_dci_cell_kind("LABCELL"), 1);
    EXPECT_EQ(fenro_dci_cell_kind("FF"), 2);
    EXPECT_EQ(fenro_dci_cell_kind("MLABCELL"), 3);
    EXPECT_EQ(fenro_dci_cell_kind("MPDSP"), 4);
    EXPECT_EQ(fenro_dci_cell_kind("EC"), 5);
    EXPECT_EQ(fenro_dci_cell_kind("RAM"), 0);
}

}  // namespace
