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
    // For the keys whose default depends on the phase or the design: `default_value` is unused.
    int read_or(int computed_default) const;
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
    // The text as a decimal float: `default_value` when unset, and also, with a warning naming the key and the
    // text, when it is not a whole number in the float range.
    float read_float(float default_value) const;
};

// Each Post Route repetition reruns the whole plan and prints its report: bounded, so that one setting cannot
// keep a run going for hours.
inline constexpr int FENRO_MAX_POST_ROUTE_ITERATIONS = 100;
// The plan holds a step per iteration, timing domain and algorithm: bounded, so that one setting cannot make
// the plan outgrow the memory.
inline constexpr int FENRO_MAX_DOMAIN_ITERATIONS = 1000;
// The apply engine's window keeps one entry per recent try.
inline constexpr int FENRO_MAX_APPLY_WNS_WINDOW = 1000000;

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
inline constexpr FENRO_SWITCH_KEY RTM_VERIFICATION{"fenro_rtm_verification", true};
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
inline constexpr FENRO_BOUNDED_KEY APPLY_WNS_WINDOW_SIZE{"fenro_apply_wns_window_size", 1000, 0,
                                                         FENRO_MAX_APPLY_WNS_WINDOW};
inline constexpr FENRO_NUMBER_KEY APPLY_MAX_BOB{"fenro_apply_max_bob", 0}; // default: 8 in place fix-up
inline constexpr FENRO_NUMBER_KEY APPLY_TRACK_LAB{"fenro_apply_track_lab", -1};
inline constexpr FENRO_NUMBER_KEY TNS_ONLY_NEG{"fenro_tns_only_neg", 1};
inline constexpr FENRO_SWITCH_KEY APPLY_USE_RACAD{"fenro_apply_use_racad", true};
inline constexpr FENRO_NUMBER_KEY APPLY_MIN_WNS_WINDOW_GAIN{"fenro_apply_min_wns_window_gain", 100};
inline constexpr FENRO_NUMBER_KEY APPLY_DFS_CR{"fenro_apply_dfs_cr", 1600};
inline constexpr FENRO_SWITCH_KEY SOLN_DUMP_VERILOG{"fenro_soln_dump_verilog", false};
inline constexpr FENRO_SWITCH_KEY SOLN_VERILOG_DEPTH{"fenro_soln_verilog_depth", true};
inline constexpr FENRO_SWITCH_KEY DISABLE_PROFILE_BINS{"fenro_disable_profile_bins", false}; // default: by caller
inline constexpr FENRO_SWITCH_KEY FLOW_CALL_GLOBAL_SKEW_OPT{"flow_call_global_skew_opt", false};
inline constexpr FENRO_NUMBER_KEY ENDPOINT_MAX_TIE{"fenro_endpoint_max_tie", 10};
inline constexpr FENRO_NUMBER_KEY ENDPOINT_OFFSET{"fenro_endpoint_offset", 0};
// Register duplication's move generator (read when it is made).
inline constexpr FENRO_SWITCH_KEY MOVE_HALF_ALE{"fenro_move_half_ale", true};
inline constexpr FENRO_SWITCH_KEY HALF_ALE_CHECK_PARTNER{"fenro_half_ale_check_partner", false};
inline constexpr FENRO_SWITCH_KEY DUP_MOVE_ENDPOINT{"fenro_dup_move_endpoint", true};
inline constexpr FENRO_NUMBER_KEY DUP_DIST_THRESHOLD{"fenro_dup_dist_threshold", 0};
inline constexpr FENRO_NUMBER_KEY RDUP_DIST_THRESHOLD{"fenro_rdup_dist_threshold", 8};
inline constexpr FENRO_SWITCH_KEY DISABLE_REG_DUP{"fenro_disable_reg_dup", false}; // default: the design's options
inline constexpr FENRO_SWITCH_KEY MDUP_ALLOW_SLM{"fenro_mdup_allow_slm", true};
inline constexpr FENRO_SWITCH_KEY DISABLE_FLOP_DUP{"fenro_disable_flop_dup", false};
// Values below 1 switch the location evaluator's timing refresh off; read once per process.
inline constexpr FENRO_NUMBER_KEY LOC_EVAL_FANOUT_FIX{"fenro_loc_eval_fanout_fix", 100};
inline constexpr FENRO_SWITCH_KEY BYPASS_REMOVAL_DEBUG_MSG{"fenro_bypass_removal_debug_msg", false};
inline constexpr FENRO_SWITCH_KEY SKEW_OPT_TRICK{"fenro_skew_opt_trick", true};

// LUT resynthesis (read when its generator is made).
inline constexpr FENRO_NUMBER_KEY RESYN_VERBOSE{"fenro_resyn_verbose", 0};
inline constexpr FENRO_SWITCH_KEY RESYN_CSYN_COMPAT{"fenro_resyn_csyn_compat", false};
inline constexpr FENRO_SWITCH_KEY PRE_APL_CSYN_COMPAT{"fenro_pre_apl_csyn_compat", false};
inline constexpr FENRO_SWITCH_KEY RESYN_CHARZ_USE_FDI{"fenro_resyn_charz_use_fdi", true};
inline constexpr FENRO_SWITCH_KEY RESYN_FIX_FDI_QUERY{"fenro_resyn_fix_fdi_query", true};
inline constexpr FENRO_SWITCH_KEY RESYN_ALLOW_SLM{"fenro_resyn_allow_slm", true};

// Post-route LUT optimisations (read by each variant's constructor). The rotation reads its
// non-improvement switch and its margin from keys without a module prefix.
inline constexpr FENRO_NUMBER_KEY LUT_ROT_PASSES{"fenro_lut_rot_passes", 10};
inline constexpr FENRO_NUMBER_KEY LUT_ROT_NEAR_CRITICAL{"fenro_lut_rot_near_critical", 50};
inline constexpr FENRO_SWITCH_KEY LUT_ROT_NONIMPROVE_EXIT{"post_route_resyn_nonimprove_exit", true};
inline constexpr FENRO_NUMBER_KEY LUT_ROT_MARGIN{"post_route_rot_margin", 50};
inline constexpr FENRO_NUMBER_KEY LUT_ROT_HOLD_MARGIN{"fenro_lut_rot_hold_margin", 0};
inline constexpr FENRO_SWITCH_KEY LUT_ROT_AVOID_KELOS{"fenro_lut_rot_avoid_kelos", true};
inline constexpr FENRO_NUMBER_KEY LUT_ROT_MAX_NON_CRITICAL_OPS{"fenro_lut_rot_max_non_critical_ops", 10};
inline constexpr FENRO_NUMBER_KEY PR_RESYN_PASSES{"fenro_pr_resyn_passes", 10};
inline constexpr FENRO_NUMBER_KEY PR_RESYN_NEAR_CRITICAL{"fenro_pr_resyn_near_critical", 50};
inline constexpr FENRO_SWITCH_KEY PR_RESYN_NONIMPROVE_EXIT{"fenro_pr_resyn_nonimprove_exit", true};
inline constexpr FENRO_NUMBER_KEY PR_RESYN_MARGIN{"fenro_pr_resyn_margin", 100};
inline constexpr FENRO_NUMBER_KEY PR_RESYN_HOLD_MARGIN{"fenro_pr_resyn_hold_margin", 0};
inline constexpr FENRO_SWITCH_KEY PR_RESYN_AVOID_KELOS{"fenro_pr_resyn_avoid_kelos", true};
inline constexpr FENRO_SWITCH_KEY PR_RESYN_FAKE_TAINT{"fenro_pr_resyn_fake_taint", true};
inline constexpr FENRO_NUMBER_KEY PR_RESYN_MAX_NON_CRITICAL_OPS{"fenro_pr_resyn_max_non_critical_ops", 20};
inline constexpr FENRO_NUMBER_KEY PR_RMINV_PASSES{"fenro_pr_rminv_passes", 1};
inline constexpr FENRO_NUMBER_KEY PR_RMINV_NEAR_CRITICAL{"fenro_pr_rminv_near_critical", 200};
inline constexpr FENRO_SWITCH_KEY PR_RMINV_NONIMPROVE_EXIT{"fenro_pr_rminv_nonimprove_exit", true};
inline constexpr FENRO_NUMBER_KEY PR_RMINV_MARGIN{"fenro_pr_rminv_margin", 200};
inline constexpr FENRO_NUMBER_KEY PR_RMINV_HOLD_MARGIN{"fenro_pr_rminv_hold_margin", 0};
inline constexpr FENRO_NUMBER_KEY PR_RMINV_MAX_NON_CRITICAL_OPS{"fenro_pr_rminv_max_non_critical_ops", 1000};

// The dispatcher and its phase flows.
inline constexpr FENRO_SWITCH_KEY RUN_PRE_APL{"fenro_run_pre_apl", true};
inline constexpr FENRO_SWITCH_KEY RUN_POST_BLE{"fenro_run_post_ble", true};
inline constexpr FENRO_SWITCH_KEY RUN_POST_QUENCH{"fenro_run_post_quench", true};
inline constexpr FENRO_SWITCH_KEY RUN_POST_ROUTE{"fenro_run_post_route", true};
inline constexpr FENRO_SWITCH_KEY POST_ROUTE_KELO{"fenro_post_route_kelo", true};
inline constexpr FENRO_SWITCH_KEY POST_ROUTE_EARLY_KELO{"fenro_post_route_early_kelo", true};
inline constexpr FENRO_NUMBER_KEY RUN_RDUP{"fenro_run_rdup", 0}; // default: the design's options
inline constexpr FENRO_SWITCH_KEY EARLY_RDUP_USE_QDUP{"fenro_early_rdup_use_qdup", false};
inline constexpr FENRO_SWITCH_KEY EARLY_RDUP_USE_HFS{"fenro_early_rdup_use_hfs", true};
inline constexpr FENRO_SWITCH_KEY LATE_RDUP_USE_HFS{"fenro_late_rdup_use_hfs", true};
inline constexpr FENRO_SWITCH_KEY RUN_LATE_RETIME{"fenro_run_late_retime", false}; // default: the design's options
inline constexpr FENRO_NUMBER_KEY RUN_INTERLEAVE_FLOW{"fenro_run_interleave_flow", 0};
inline constexpr FENRO_NUMBER_KEY INTERLEAVE_CRIT_RANGE{"fenro_interleave_crit_range", -1};
inline constexpr FENRO_NUMBER_KEY RUN_APL_FLOW{"fenro_run_apl_flow", 0}; // default: the design's options
inline constexpr FENRO_NUMBER_KEY APL_BLE_CRIT_RANGE{"fenro_apl_ble_crit_range", -1};
inline constexpr FENRO_NUMBER_KEY RUN_POST_APL_FLOW{"fenro_run_post_apl_flow", -1};
inline constexpr FENRO_NUMBER_KEY RUN_FLOW{"fenro_run_flow", 0}; // default: the design's options
inline constexpr FENRO_NUMBER_KEY DISPATCH_PRE_ROLL{"fenro_dispatch_pre_roll", 0};
inline constexpr FENRO_NUMBER_KEY DISPATCH_CHECK_LEGAL{"fenro_dispatch_check_legal", 0};
inline constexpr FENRO_SWITCH_KEY POST_QUENCH_DUP_REWIRE{"fenro_post_quench_dup_rewire", false};
inline constexpr FENRO_NUMBER_KEY ROLL_CRIT_RANGE{"fenro_roll_crit_range", 0};
inline constexpr FENRO_SWITCH_KEY POST_QUENCH_NEW_TNS{"fenro_post_quench_new_tns", true};
inline constexpr FENRO_NUMBER_KEY POST_QUENCH_CRIT_RANGE{"fenro_post_quench_crit_range", -1};
inline constexpr FENRO_NUMBER_KEY POST_QUENCH_RETIME_CR0{"fenro_post_quench_retime_cr0", 0};
inline constexpr FENRO_NUMBER_KEY POST_QUENCH_RETIME_CR1{"fenro_post_quench_retime_cr1", 400};
inline constexpr FENRO_NUMBER_KEY POST_QUENCH_RETIME_CR3{"fenro_post_quench_retime_cr3", 0};
inline constexpr FENRO_NUMBER_KEY RUN_POST_QUENCH_FLOW{"fenro_run_post_quench_flow", -1};
inline constexpr FENRO_NUMBER_KEY RUN_POST_ROUTE_FLOW{"fenro_run_post_route_flow", 2};
inline constexpr FENRO_NUMBER_KEY RUN_POST_ROUTE_KELO_FLOW{"fenro_run_post_route_kelo_flow", 0};
inline constexpr FENRO_NUMBER_KEY POST_ROUTE_DUMP_LABS{"fenro_post_route_dump_labs", 0};
inline constexpr FENRO_NUMBER_KEY POST_ROUTE_CRIT_RANGE{"fenro_post_route_crit_range", -1};
inline constexpr FENRO_NUMBER_KEY POST_ROUTE_RETIME_CR1{"fenro_post_route_retime_cr1", -1};
inline constexpr FENRO_SWITCH_KEY POST_ROUTE_USE_LCHIP{"fenro_post_route_use_lchip", true};
inline constexpr FENRO_SWITCH_KEY POST_ROUTE_PRE_MERGE{"fenro_post_route_pre_merge", false}; // default: full reroute
inline constexpr FENRO_SWITCH_KEY POST_ROUTE_RESET_LOCAL_CLOCK_TBFF{"fenro_post_route_reset_local_clock_tbff", true};
inline constexpr FENRO_SWITCH_KEY POST_ROUTE_INFER_CLOCK_REGION_CONSTRAINTS{
    "fenro_post_route_infer_clock_region_constraints", true};
inline constexpr FENRO_SWITCH_KEY POST_ROUTE_RUN_RDUP{"fenro_post_route_run_rdup", true};

// The design model's LAB repairs.
inline constexpr FENRO_SWITCH_KEY INFER_DEDICATED_DISABLE{"fenro_infer_dedicated_disable", true};
inline constexpr FENRO_SWITCH_KEY REPAIR_SDATA_DEDICATED_DISABLE{"fenro_repair_sdata_dedicated_disable", true};
inline constexpr FENRO_SWITCH_KEY USE_LCHIP{"fenro_use_lchip", true};
inline constexpr FENRO_SWITCH_KEY INVALIDATE_UNMODIFIABLE_LABS{"fenro_invalidate_unmodifiable_labs", true};

// Convex-hull register placement: the placement switch is read at every run, the others once per process.
inline constexpr FENRO_SWITCH_KEY CONVEX_HULL_PLACEMENT{"fenro_convex_hull_placement", false};
inline constexpr FENRO_SWITCH_KEY CONVEX_HULL_MOVE_PACKED_FFS{"fenro_convex_hull_move_packed_ffs", true};
inline constexpr FENRO_SWITCH_KEY CONVEX_HULL_BREAK_PACKED_FFS{"fenro_convex_hull_break_packed_ffs", false};
inline constexpr FENRO_SWITCH_KEY CONVEX_HULL_SKIP_PACKED_FFS{"fenro_convex_hull_skip_packed_ffs", false};
inline constexpr FENRO_SWITCH_KEY CONVEX_HULL_ONLY_MOVE_RETIMED_FFS{"fenro_convex_hull_only_move_retimed_ffs", false};
inline constexpr FENRO_SWITCH_KEY CONVEX_HULL_DUMP{"fenro_convex_hull_dump", false};

// Load clustering of register duplication.
inline constexpr FENRO_SWITCH_KEY KCLUSTER_DUMP_ECHO{"fenro_kcluster_dump_echo", false};
inline constexpr FENRO_SWITCH_KEY KCLUSTER_UNIQUIFY_LOCATIONS{"fenro_kcluster_uniquify_locations", true};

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
inline constexpr FENRO_SWITCH_KEY U2B2_FF{"fenro_u2b2_ff", true};
inline constexpr FENRO_SWITCH_KEY USE_CURRENT_ANNO{"fenro_use_current_anno", true};
inline constexpr FENRO_SWITCH_KEY SHOW_ANNO{"fenro_show_anno", false};
inline constexpr FENRO_SWITCH_KEY ANNO_4_DELAYS{"fenro_anno_4_delays", false}; // default: by family
inline constexpr FENRO_SWITCH_KEY ANNO_PRE_APL_PRESERVE_KELO{"fenro_anno_pre_apl_preserve_kelo", false};
inline constexpr FENRO_NUMBER_KEY TOBEL_LUT_INPUT{"fenro_tobel_lut_input", -1};
inline constexpr FENRO_SWITCH_KEY PTI_DEM{"fenro_pti_dem", true};
inline constexpr FENRO_SWITCH_KEY ANNO_USE_MIN_DELTA{"fenro_anno_use_min_delta", true};
inline constexpr FENRO_SWITCH_KEY RACAD_DEBUG{"fenro_racad_debug", false};
inline constexpr FENRO_NUMBER_KEY CHECK_ASYNC_TRANSFER{"fenro_check_async_transfer", 1};

// AIC inference.
inline constexpr FENRO_SWITCH_KEY ENABLE_AIC{"fenro_enable_aic", false};
inline constexpr FENRO_NUMBER_KEY AIC_VERBOSE{"fenro_aic_verbose", 0};
inline constexpr FENRO_NUMBER_KEY MIN_AIC_MARGIN{"fenro_min_aic_margin", 0};
inline constexpr FENRO_NUMBER_KEY MIN_AIC_PACK_MARGIN{"fenro_min_aic_pack_margin", 800};
inline constexpr FENRO_NUMBER_KEY MAX_AIC_PER_LAB{"fenro_max_aic_per_lab", 1000};
inline constexpr FENRO_NUMBER_KEY MAX_RAM_AIC_PER_LAB{"fenro_max_ram_aic_per_lab", 0};
inline constexpr FENRO_NUMBER_KEY MAX_DSP_AIC_PER_LAB{"fenro_max_dsp_aic_per_lab", 0};
inline constexpr FENRO_SWITCH_KEY AIC_TO_LUT_121{"fenro_aic_to_lut_121", false};
inline constexpr FENRO_SWITCH_KEY IGNORE_FF_AIC_PACK{"fenro_ignore_ff_aic_pack", false};
inline constexpr FENRO_SWITCH_KEY PR_AIC_BEST_LAB_AREA{"fenro_pr_aic_best_lab_area", true};
inline constexpr FENRO_SWITCH_KEY AIC_MAP_TO_LUT{"fenro_aic_map_to_lut", true};
inline constexpr FENRO_SWITCH_KEY STRICT_AIC_LUT{"fenro_strict_aic_lut", false};
// Annotated on timing edges: a negative delay is bad input.
inline constexpr FENRO_BOUNDED_KEY AIC4_DELAY{"fenro_aic4_delay", 65, 0, 1000000};
inline constexpr FENRO_BOUNDED_KEY AIC8_DELAY{"fenro_aic8_delay", 30, 0, 1000000};
inline constexpr FENRO_SWITCH_KEY SKIP_AIC_IN_APL_BLE{"fenro_skip_aic_in_apl_ble", false};
inline constexpr FENRO_SWITCH_KEY AIC_INFER_TRUE_AIC8{"fenro_aic_infer_true_aic8", false};
inline constexpr FENRO_SWITCH_KEY PR_AIC_IGNORE_DT{"fenro_pr_aic_ignore_dt", false};
inline constexpr FENRO_NUMBER_KEY REPORT_MAX_AIC_PER_LAB{"fenro_report_max_aic_per_lab", 0};
inline constexpr FENRO_SWITCH_KEY WRITE_AIC_LOCATIONS{"fenro_write_aic_locations", false};

// ALM register forward rescheduling, read once per process.
inline constexpr FENRO_SWITCH_KEY ALM_FF_FWD_RETIME_USE_INCR_RACAD{"fenro_alm_ff_fwd_retime_use_incr_racad", false};
inline constexpr FENRO_SWITCH_KEY SKIP_SECONDARY_SIG{"fenro_skip_secondary_sig", false};
inline constexpr FENRO_NUMBER_KEY ALM_FF_FWD_RETIME_BYPASS_FANOUTS_THRESHOLD{
    "fenro_alm_ff_fwd_retime_bypass_fanouts_threshold", 40};
} // namespace FENRO_KEYS
