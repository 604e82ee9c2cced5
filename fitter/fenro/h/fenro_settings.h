#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

// The optimiser's global switches and tuning constants, read from the configuration service exactly once
// when the library loads. Changing an ini variable afterwards has no effect on these values for the life of
// the process; every other setting is a key of FENRO_KEYS below, read where it is used.
//
// Members carry the names of their ini keys.
struct FENRO_LOAD_SETTINGS
{
    bool fenro_activate_flop_dup;
    bool fenro_alm_leim_opt;
    int fenro_bdup_allow_margin;
    bool fenro_cache_flop_domain;
    int fenro_cluster_gen_max_distance;
    bool fenro_cluster_gen_use_convex_hull;
    int fenro_debug_timing_gap_limit;
    bool fenro_disable_incr_skew;
    bool fenro_disable_lut_rotation;
    bool fenro_dup_alm_merge;
    bool fenro_dup_move_partner;
    int fenro_incremental_skew_threshold;
    int fenro_ir_max_fanout;
    double fenro_ir_stress_factor;
    bool fenro_km_half_ale_rule;
    // The clock-skew core's constructor overwrites this one with 2; no other member changes after load.
    int fenro_lab_clock_limit;
    bool fenro_legal_check_ff_feasible;
    bool fenro_legal_pack_roll;
    bool fenro_legal_recover_orig;
    int fenro_loc_eval_hf_allow_cnt;
    int fenro_loc_eval_hf_cutoff;
    int fenro_loc_eval_hf_limit;
    int fenro_loc_eval_max_edge_eval;
    bool fenro_lutopt_dump_verilog;
    int fenro_lutopt_dump_verilog_depth;
    int fenro_max_driver_count;
    int fenro_max_incr_skew_num;
    int fenro_multi_pre_update;
    bool fenro_multi_sort_by_margin;
    int fenro_packer_a2c_lab_check;
    int fenro_packer_allow_carry_repack;
    int fenro_packer_allow_slm_repack;
    int fenro_packer_check_feasible;
    int fenro_packer_mod_ff_pack;
    int fenro_packer_pr_lab_check;
    int fenro_packer_use_repack;
    int fenro_pessimism_delta;
    bool fenro_post_route_skip_sta_update;
    bool fenro_pr_apply_check_local_wns;
    bool fenro_rdup_any;
    bool fenro_rdup_ignore_dont_touch;
    bool fenro_resyn_reject_new_qfbk;
    bool fenro_resyn_skip_qfbk;
    bool fenro_roll_at_boundary;
    int fenro_roll_verbose;
    bool fenro_roll_verify;
    bool fenro_rtm_cleaup_inverters; // the key is spelled this way
    bool fenro_rtm_ignore_initial_state;
    int fenro_rtm_max_improve_loc;
    bool fenro_run_multi_thread;
    bool fenro_skew_cache_debug;
    int fenro_skew_flop_id;
    bool fenro_skew_flop_value_debug;
    bool fenro_skip_global_signal_driven_lut;
    bool fenro_skip_resyn;
    bool fenro_sync_taint_mgr_after_manual_netlist_updates;
    int fenro_verify_levels;
    bool fenro_verify_write_verilog;
    bool flow_call_post_opt_skew_opt; // a host flow variable, read here like the others

    // One configuration read per key, as the library does at load.
    static FENRO_LOAD_SETTINGS read();
};

// The values read when the library loaded. Mutable only for the clock-skew core's one write.
FENRO_LOAD_SETTINGS& fenro_settings();

// How one setting is read. A switch without a default takes the configuration service's own answer when
// unset. The stress factor is stored at single precision, so its default is held as 0.949999988079071.
struct FENRO_BOOL_SETTING
{
    bool FENRO_LOAD_SETTINGS::*member;
    std::optional<bool> default_value;
};
struct FENRO_INT_SETTING
{
    int FENRO_LOAD_SETTINGS::*member;
    int default_value;
};
struct FENRO_SINGLE_PRECISION_SETTING
{
    double FENRO_LOAD_SETTINGS::*member;
    double default_value;
};
struct FENRO_SETTING
{
    const char* key;
    std::variant<FENRO_BOOL_SETTING, FENRO_INT_SETTING, FENRO_SINGLE_PRECISION_SETTING> reader;
};

// Every load-time setting in order of key.
std::span<const FENRO_SETTING> fenro_setting_table();

// The optimiser's other settings, each key with its one default: read where they are used (mostly by the
// constructor of the object that keeps them), since a phase's scoped overrides, the Post Route repetition's
// among them, must reach the algorithms built under them.
struct FENRO_SWITCH_KEY
{
    const char* key;
    bool default_value;

    bool read() const;
    // For the keys whose default depends on the phase or the device: `default_value` is unused.
    bool read_or(bool computed_default) const;
};
struct FENRO_NUMBER_KEY
{
    const char* key;
    int default_value;

    int read() const;
};
// A count that drives loops: a value outside [minimum, maximum] is bad input naming the key and its origin.
struct FENRO_BOUNDED_KEY
{
    const char* key;
    int default_value;
    int minimum;
    int maximum;

    int read() const;
    int read_or(int computed_default) const;
};
struct FENRO_REAL_KEY
{
    const char* key;
    double default_value;

    double read() const;
};
// Text as set (empty when unset); its reader parses it.
struct FENRO_TEXT_KEY
{
    const char* key;

    std::string read() const;
};

// Each Post Route repetition reruns the whole plan and prints its report: bounded, so that one setting cannot
// keep a run going for hours.
inline constexpr int FENRO_MAX_POST_ROUTE_ITERATIONS = 100;
// The plan holds a step per iteration, timing domain and algorithm: bounded, so that one setting cannot make
// the plan outgrow the memory.
inline constexpr int FENRO_MAX_DOMAIN_ITERATIONS = 1000;

namespace FENRO_KEYS
{
// The design model (per optimiser call).
inline constexpr FENRO_SWITCH_KEY DISABLE_RETIME_IN_PR{"fenro_disable_retime_in_pr", true};
inline constexpr FENRO_SWITCH_KEY RTM_CCYCLE_HYBRID_RETIMING{"fenro_rtm_enable_ccycle_hybrid_retiming", false};
inline constexpr FENRO_SWITCH_KEY USE_VCM{"fenro_use_vcm", true}; // post-route phases edit through the VCM
inline constexpr FENRO_SWITCH_KEY POST_ROUTE_FULL_REROUTE{"fenro_post_route_full_reroute", true};
inline constexpr FENRO_SWITCH_KEY RTM_CCYCLE_REPORT{"fenro_rtm_enable_ccycle_report", true};
inline constexpr FENRO_SWITCH_KEY DESTRUCTOR_SYNC_TAINT{"fenro_destructor_sync_taint_mgr_after_manual_netlist_updates",
                                                        true};
inline constexpr FENRO_SWITCH_KEY PRE_APL_BLE_CLEAR_PLACEMENT{"fenro_pre_apl_ble_clear_placement", true};
// Slack (ns) above which a domain is left alone; a negative value warns and the default stands.
inline constexpr FENRO_NUMBER_KEY TIMING_OPT_SKIP_THRESHOLD{"fenro_timing_opt_skip_threshold", 40};

// The call and its plans.
inline constexpr FENRO_SWITCH_KEY DISABLE_PTI_MESSAGES{"fenro_disable_pti_messages", false}; // default: by phase
inline constexpr FENRO_SWITCH_KEY DISABLE_POST_ROUTE_MESSAGES{"fenro_disable_post_route_messages",
                                                              false}; // default: on in post-route phases
inline constexpr FENRO_BOUNDED_KEY POST_ROUTE_MAX_ITERATION{
    "fenro_post_route_max_iteration", 1, 0, FENRO_MAX_POST_ROUTE_ITERATIONS}; // default: 2 on kelo families
inline constexpr FENRO_BOUNDED_KEY POST_ROUTE_MAX_UNCHANGED_ITERATION{"fenro_post_route_max_unchg_iteration", 2, 0,
                                                                      FENRO_MAX_POST_ROUTE_ITERATIONS};
inline constexpr FENRO_TEXT_KEY POST_ROUTE_ITER_INI_LIST{"fenro_post_route_iter_ini_list"};
inline constexpr FENRO_SWITCH_KEY REPORT_FMAX_PER_PHASE{"report_fmax_per_phase", false};
inline constexpr FENRO_SWITCH_KEY PIECEMEAL_VERIFICATION{"fenro_piecemeal_verification", false};
inline constexpr FENRO_SWITCH_KEY DUMP_NETLIST{"fenro_dump_netlist", false};
inline constexpr FENRO_SWITCH_KEY SHOW_TIMING_STATS{"fenro_show_timing_stats", false};
inline constexpr FENRO_SWITCH_KEY REPORT_FMAX_POST_BLE_RACAD{"report_fmax_post_ble_racad_fmax", false};
inline constexpr FENRO_SWITCH_KEY REPORT_FMAX_POST_ROUTE_RACAD{"report_fmax_post_route_racad_fmax", false};
inline constexpr FENRO_SWITCH_KEY DUMP_CLOCK_SKEW_VALUES{"fenro_dump_clock_skew_values", false};
inline constexpr FENRO_SWITCH_KEY DUMP_VERILOG_FOR_VERIFICATION{"fenro_dump_verilog_for_verification", false};
inline constexpr FENRO_TEXT_KEY RTM_MIN_SUCCESS_RATE{"fenro_rtm_min_success_rate"};
inline constexpr FENRO_TEXT_KEY DISABLE_ALGS_LIST{"fenro_disable_algs_list"};
inline constexpr FENRO_SWITCH_KEY NO_OP{"fenro_no_op", false};
inline constexpr FENRO_TEXT_KEY RUN_UNIT_SCRIPT{"fenro_run_unit_script"};
inline constexpr FENRO_SWITCH_KEY TWO_ROUND_SKEW_OPT_FLOW{"fenro_two_round_skew_opt_flow", true};
inline constexpr FENRO_BOUNDED_KEY DOMAIN_MAX_ITER{"fenro_domain_max_iter", 20, 0, FENRO_MAX_DOMAIN_ITERATIONS};
inline constexpr FENRO_SWITCH_KEY RUN_EARLY_INTERLEAVE{"fenro_run_early_interleave", true};
inline constexpr FENRO_SWITCH_KEY RTM_VERIFICATION{"fenro_rtm_verification", false};
inline constexpr FENRO_SWITCH_KEY RTM_VERIFICATION_PER_CALL{"fenro_rtm_verification_per_call", false};

// Netlist editing.
inline constexpr FENRO_SWITCH_KEY ATOM_DELETE_USE_FLAG{"fenro_atom_delete_use_flag", false};
inline constexpr FENRO_SWITCH_KEY POST_ROUTE_HIGH_EFFORT_TARVON{"fenro_post_route_high_effort_tarvon_settings", true};
inline constexpr FENRO_SWITCH_KEY POST_ROUTE_HIGH_EFFORT_TARVON_JX{
    "fenro_post_route_high_effort_tarvon_settings_for_jx", true};
// Read again at every use, unlike the load-time copy in FENRO_LOAD_SETTINGS.
inline constexpr FENRO_SWITCH_KEY SYNC_TAINT_AFTER_NETLIST_UPDATES{"fenro_sync_taint_mgr_after_manual_netlist_updates",
                                                                   true};

// The apply engine and its learned filter.
inline constexpr FENRO_NUMBER_KEY APPLY_CFI_CHECK{"fenro_apply_cfi_check", 0};
inline constexpr FENRO_SWITCH_KEY APPLY_DFS_FIX{"fenro_apply_dfs_fix", true};
inline constexpr FENRO_SWITCH_KEY DUP_INCREMENTAL{"fenro_dup_incremental", true};
inline constexpr FENRO_SWITCH_KEY USE_BUMP_BLACKLIST{"fenro_use_bump_blacklist", true};
inline constexpr FENRO_NUMBER_KEY APPLY_CHECK_SLACK_START{"fenro_apply_check_slack_start", 0};
inline constexpr FENRO_NUMBER_KEY APPLY_CHECK_HOLD_SLACK{"fenro_apply_check_hold_slack", 0};
inline constexpr FENRO_NUMBER_KEY APPLY_CHECK_SLACK_MOD{"fenro_apply_check_slack_mod", 0};
inline constexpr FENRO_NUMBER_KEY APPLY_CHECK_SLACK_IE{"fenro_apply_check_slack_ie", 0};
inline constexpr FENRO_NUMBER_KEY APPLY_CHECK_SLACK{"fenro_apply_check_slack", 0};
inline constexpr FENRO_NUMBER_KEY APPLY_MAX_ACCEPT{"fenro_apply_max_accept", 0};
inline constexpr FENRO_REAL_KEY ML_MIN_ACCEPTANCE{"fenro_ml_min_acceptance", 0.1};
inline constexpr FENRO_REAL_KEY ML_MIN_VALID{"fenro_ml_min_valid", -1.0};
inline constexpr FENRO_NUMBER_KEY ML_IGNORE_MAX_FALSE_COUNT{"fenro_ml_ignore_max_false_cnt", 0};
inline constexpr FENRO_SWITCH_KEY APPLY_TRICKS_ML{"fenro_apply_tricks_ml", false};
inline constexpr FENRO_TEXT_KEY APPLY_TRICKS_ML_MODEL{"fenro_apply_tricks_ml_model"};

// The timing facade.
inline constexpr FENRO_NUMBER_KEY TIMING_STATS_MIN_MARGIN{"fenro_timing_stats_min_margin", 25};
inline constexpr FENRO_NUMBER_KEY TIMING_STATS_MAX_MARGIN{"fenro_timing_stats_max_margin", 4000};
inline constexpr FENRO_SWITCH_KEY FMAX_SHOW_CRIT_PATH{"fenro_fmax_show_crit_path", false};
inline constexpr FENRO_SWITCH_KEY NO_SHOW_FMAX{"fenro_no_show_fmax", false};
inline constexpr FENRO_SWITCH_KEY USE_TDC_TAINT{"fenro_use_tdc_taint", false}; // default: on post-route
inline constexpr FENRO_SWITCH_KEY DISABLE_INCR_TIMING_FOR_TAINT{"fenro_disable_incr_timing_for_taint", false};
inline constexpr FENRO_SWITCH_KEY USE_ENHANCED_U2B2_INCR_MODE{"fenro_use_enhanced_u2b2_incr_mode", true};
inline constexpr FENRO_SWITCH_KEY SKIP_CROSS_DOMAINS{"fenro_skip_cross_domians", false}; // the key is spelled so
inline constexpr FENRO_SWITCH_KEY POST_ROUTE_ALL_STA_ANALYSIS_TYPES{"fenro_post_route_enable_all_sta_analysis_types",
                                                                    false};
inline constexpr FENRO_SWITCH_KEY U2B2_ALL_STAGE{"fenro_u2b2_all_stage", true};
inline constexpr FENRO_SWITCH_KEY USE_CURRENT_ANNO{"fenro_use_current_anno", true};
inline constexpr FENRO_SWITCH_KEY SHOW_ANNO{"fenro_show_anno", false};
inline constexpr FENRO_SWITCH_KEY ANNO_4_DELAYS{"fenro_anno_4_delays", false}; // default: by family
inline constexpr FENRO_SWITCH_KEY ANNO_PRE_APL_PRESERVE_KELO{"fenro_anno_pre_apl_preserve_kelo", false};
inline constexpr FENRO_NUMBER_KEY TOBEL_LUT_INPUT{"fenro_tobel_lut_input", -1};
inline constexpr FENRO_SWITCH_KEY PTI_DEM{"fenro_pti_dem", true};
inline constexpr FENRO_SWITCH_KEY ANNO_USE_MIN_DELTA{"fenro_anno_use_min_delta", true};
inline constexpr FENRO_SWITCH_KEY RACAD_DEBUG{"fenro_racad_debug", false};
inline constexpr FENRO_NUMBER_KEY CHECK_ASYNC_TRANSFER{"fenro_check_async_transfer", 1};
} // namespace FENRO_KEYS
