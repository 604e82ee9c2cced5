#pragma once

#include <optional>
#include <span>
#include <variant>

// The optimiser's global switches and tuning constants, read from the configuration service exactly once
// when the library loads. Changing an ini variable afterwards has no effect on these values for the life of
// the process; every other fenro_* switch is read by the constructor of the algorithm that uses it.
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
