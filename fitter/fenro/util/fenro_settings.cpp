/*
 * Turns host cfg entries into typed values, in two ways. The bulk way walks a constant table whose
 * rows pair a key with a struct member and a default, and a visitor stores each value according to
 * its type. That result is built once, on first use, and then shared, so a later cfg change does
 * not reach it. The key objects in the second half keep no copy and ask cfg again at each call,
 * with either their stored default or one the caller has computed.
 */
#include "fitter/fenro/h/fenro_settings.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "fitter/fenro/h/fenro_safe_format.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg_capture.h"

namespace
{

using S = FENRO_LOAD_SETTINGS;

// Adding a row is enough to have a setting loaded, since the array size is deduced and read()
// walks the whole table. Key and member are written separately in a row, so keep the two in step:
// a wrong member of the same type still compiles and fills another field. A bool row with
// std::nullopt has no default of its own here, which is different from a default of false.
const std::array s_settings{
    FENRO_SETTING{"fenro_activate_flop_dup", FENRO_BOOL_SETTING{&S::fenro_activate_flop_dup, std::nullopt}},
    FENRO_SETTING{"fenro_alm_leim_opt", FENRO_BOOL_SETTING{&S::fenro_alm_leim_opt, true}},
    FENRO_SETTING{"fenro_bdup_allow_margin", FENRO_INT_SETTING{&S::fenro_bdup_allow_margin, 200}},
    FENRO_SETTING{"fenro_cache_flop_domain", FENRO_BOOL_SETTING{&S::fenro_cache_flop_domain, true}},
    FENRO_SETTING{"fenro_cluster_gen_max_distance", FENRO_INT_SETTING{&S::fenro_cluster_gen_max_distance, 50}},
    FENRO_SETTING{"fenro_cluster_gen_use_convex_hull",
                  FENRO_BOOL_SETTING{&S::fenro_cluster_gen_use_convex_hull, false}},
    FENRO_SETTING{"fenro_debug_timing_gap_limit", FENRO_INT_SETTING{&S::fenro_debug_timing_gap_limit, -1}},
    FENRO_SETTING{"fenro_disable_incr_skew", FENRO_BOOL_SETTING{&S::fenro_disable_incr_skew, false}},
    FENRO_SETTING{"fenro_disable_lut_rotation", FENRO_BOOL_SETTING{&S::fenro_disable_lut_rotation, true}},
    FENRO_SETTING{"fenro_dup_alm_merge", FENRO_BOOL_SETTING{&S::fenro_dup_alm_merge, true}},
    FENRO_SETTING{"fenro_dup_move_partner", FENRO_BOOL_SETTING{&S::fenro_dup_move_partner, std::nullopt}},
    FENRO_SETTING{"fenro_incremental_skew_threshold", FENRO_INT_SETTING{&S::fenro_incremental_skew_threshold, 2048}},
    FENRO_SETTING{"fenro_ir_max_fanout", FENRO_INT_SETTING{&S::fenro_ir_max_fanout, 16}},
    FENRO_SETTING{"fenro_ir_stress_factor", FENRO_SINGLE_PRECISION_SETTING{&S::fenro_ir_stress_factor, 0.95}},
    FENRO_SETTING{"fenro_km_half_ale_rule", FENRO_BOOL_SETTING{&S::fenro_km_half_ale_rule, true}},
    FENRO_SETTING{"fenro_lab_clock_limit", FENRO_INT_SETTING{&S::fenro_lab_clock_limit, 1}},
    FENRO_SETTING{"fenro_legal_check_ff_feasible", FENRO_BOOL_SETTING{&S::fenro_legal_check_ff_feasible, true}},
    FENRO_SETTING{"fenro_legal_pack_roll", FENRO_BOOL_SETTING{&S::fenro_legal_pack_roll, true}},
    FENRO_SETTING{"fenro_legal_recover_orig", FENRO_BOOL_SETTING{&S::fenro_legal_recover_orig, std::nullopt}},
    FENRO_SETTING{"fenro_loc_eval_hf_allow_cnt", FENRO_INT_SETTING{&S::fenro_loc_eval_hf_allow_cnt, 4}},
    FENRO_SETTING{"fenro_loc_eval_hf_cutoff", FENRO_INT_SETTING{&S::fenro_loc_eval_hf_cutoff, 400}},
    FENRO_SETTING{"fenro_loc_eval_hf_limit", FENRO_INT_SETTING{&S::fenro_loc_eval_hf_limit, 40}},
    FENRO_SETTING{"fenro_loc_eval_max_edge_eval", FENRO_INT_SETTING{&S::fenro_loc_eval_max_edge_eval, 0}},
    FENRO_SETTING{"fenro_lutopt_dump_verilog", FENRO_BOOL_SETTING{&S::fenro_lutopt_dump_verilog, std::nullopt}},
    FENRO_SETTING{"fenro_lutopt_dump_verilog_depth", FENRO_INT_SETTING{&S::fenro_lutopt_dump_verilog_depth, 2}},
    FENRO_SETTING{"fenro_max_driver_count", FENRO_INT_SETTING{&S::fenro_max_driver_count, 30}},
    FENRO_SETTING{"fenro_max_incr_skew_num", FENRO_INT_SETTING{&S::fenro_max_incr_skew_num, 256}},
    FENRO_SETTING{"fenro_multi_pre_update", FENRO_INT_SETTING{&S::fenro_multi_pre_update, 1}},
    FENRO_SETTING{"fenro_multi_sort_by_margin", FENRO_BOOL_SETTING{&S::fenro_multi_sort_by_margin, true}},
    FENRO_SETTING{"fenro_packer_a2c_lab_check", FENRO_INT_SETTING{&S::fenro_packer_a2c_lab_check, 1}},
    FENRO_SETTING{"fenro_packer_allow_carry_repack", FENRO_INT_SETTING{&S::fenro_packer_allow_carry_repack, 0}},
    FENRO_SETTING{"fenro_packer_allow_slm_repack", FENRO_INT_SETTING{&S::fenro_packer_allow_slm_repack, 0}},
    FENRO_SETTING{"fenro_packer_check_feasible", FENRO_INT_SETTING{&S::fenro_packer_check_feasible, 1}},
    FENRO_SETTING{"fenro_packer_mod_ff_pack", FENRO_INT_SETTING{&S::fenro_packer_mod_ff_pack, 1}},
    FENRO_SETTING{"fenro_packer_pr_lab_check", FENRO_INT_SETTING{&S::fenro_packer_pr_lab_check, 0}},
    FENRO_SETTING{"fenro_packer_use_repack", FENRO_INT_SETTING{&S::fenro_packer_use_repack, 1}},
    FENRO_SETTING{"fenro_pessimism_delta", FENRO_INT_SETTING{&S::fenro_pessimism_delta, 0}},
    FENRO_SETTING{"fenro_post_route_skip_sta_update", FENRO_BOOL_SETTING{&S::fenro_post_route_skip_sta_update, true}},
    FENRO_SETTING{"fenro_pr_apply_check_local_wns",
                  FENRO_BOOL_SETTING{&S::fenro_pr_apply_check_local_wns, std::nullopt}},
    FENRO_SETTING{"fenro_rdup_any", FENRO_BOOL_SETTING{&S::fenro_rdup_any, true}},
    FENRO_SETTING{"fenro_rdup_ignore_dont_touch", FENRO_BOOL_SETTING{&S::fenro_rdup_ignore_dont_touch, false}},
    FENRO_SETTING{"fenro_resyn_reject_new_qfbk", FENRO_BOOL_SETTING{&S::fenro_resyn_reject_new_qfbk, true}},
    FENRO_SETTING{"fenro_resyn_skip_qfbk", FENRO_BOOL_SETTING{&S::fenro_resyn_skip_qfbk, true}},
    FENRO_SETTING{"fenro_roll_at_boundary", FENRO_BOOL_SETTING{&S::fenro_roll_at_boundary, true}},
    FENRO_SETTING{"fenro_roll_verbose", FENRO_INT_SETTING{&S::fenro_roll_verbose, 0}},
    FENRO_SETTING{"fenro_roll_verify", FENRO_BOOL_SETTING{&S::fenro_roll_verify, false}},
    FENRO_SETTING{"fenro_rtm_cleaup_inverters", FENRO_BOOL_SETTING{&S::fenro_rtm_cleaup_inverters, true}},
    FENRO_SETTING{"fenro_rtm_ignore_initial_state",
                  FENRO_BOOL_SETTING{&S::fenro_rtm_ignore_initial_state, std::nullopt}},
    FENRO_SETTING{"fenro_rtm_max_improve_loc", FENRO_INT_SETTING{&S::fenro_rtm_max_improve_loc, 5}},
    FENRO_SETTING{"fenro_run_multi_thread", FENRO_BOOL_SETTING{&S::fenro_run_multi_thread, true}},
    FENRO_SETTING{"fenro_skew_cache_debug", FENRO_BOOL_SETTING{&S::fenro_skew_cache_debug, std::nullopt}},
    FENRO_SETTING{"fenro_skew_flop_id", FENRO_INT_SETTING{&S::fenro_skew_flop_id, -1}},
    FENRO_SETTING{"fenro_skew_flop_value_debug", FENRO_BOOL_SETTING{&S::fenro_skew_flop_value_debug, std::nullopt}},
    FENRO_SETTING{"fenro_skip_global_signal_driven_lut",
                  FENRO_BOOL_SETTING{&S::fenro_skip_global_signal_driven_lut, true}},
    FENRO_SETTING{"fenro_skip_resyn", FENRO_BOOL_SETTING{&S::fenro_skip_resyn, std::nullopt}},
    FENRO_SETTING{"fenro_sync_taint_mgr_after_manual_netlist_updates",
                  FENRO_BOOL_SETTING{&S::fenro_sync_taint_mgr_after_manual_netlist_updates, true}},
    FENRO_SETTING{"fenro_verify_levels", FENRO_INT_SETTING{&S::fenro_verify_levels, 1}},
    FENRO_SETTING{"fenro_verify_write_verilog", FENRO_BOOL_SETTING{&S::fenro_verify_write_verilog, std::nullopt}},
    FENRO_SETTING{"flow_call_post_opt_skew_opt", FENRO_BOOL_SETTING{&S::flow_call_post_opt_skew_opt, false}},
};

// Visitor with one overload per kind of setting; a new kind needs its own overload here. It holds
// only references, so the settings object and the key string must outlive the visit, as they do
// inside the loop in read().
struct READ_INTO
{
    FENRO_LOAD_SETTINGS& settings;
    const std::string& key;

    void operator()(const FENRO_BOOL_SETTING& s) const
    {
        // The condition tests whether a default is present, not whether it is true. A row such as
        // fenro_roll_verify, with default false, still takes the first branch and passes false,
        // while fenro_skip_resyn, with std::nullopt, takes the second and leaves the fallback to
        // cfg_is_on.
        settings.*s.member = s.default_value ? cfg_is_on(key, *s.default_value).get() : cfg_is_on(key).get();
    }
    void operator()(const FENRO_INT_SETTING& s) const { settings.*s.member = cfg_get_int_value(key, s.default_value); }
    void operator()(const FENRO_SINGLE_PRECISION_SETTING& s) const
    {
        // cfg delivers a double and the member is a float, so precision is lost here: the default
        // 0.95 is stored as the nearest float, which does not compare equal to the double 0.95.
        settings.*s.member = static_cast<float>(cfg_get_double_value(key, s.default_value));
    }
};

} // namespace

// Builds a fresh object from cfg at each call and leaves the shared one behind fenro_settings()
// untouched.
FENRO_LOAD_SETTINGS FENRO_LOAD_SETTINGS::read()
{
    // The braces matter: a member that has no row in the table still gets a defined value instead
    // of an indeterminate one.
    FENRO_LOAD_SETTINGS settings{};
    for (const FENRO_SETTING& setting : s_settings)
    {
        const std::string key = setting.key;
        // The variant's active alternative picks the overload, so the type chosen in the table row
        // decides which cfg getter runs.
        std::visit(READ_INTO{settings, key}, setting.reader);
    }
    return settings;
}

// Returns a mutable reference to the one shared object, so a caller's write is seen by later
// callers.
FENRO_LOAD_SETTINGS& fenro_settings()
{
    // A function-local static is initialised on the first call, and the language makes that step
    // thread-safe. cfg therefore has to hold its final values before anyone calls this. Later
    // writes through the reference get no locking from here.
    static FENRO_LOAD_SETTINGS s_loaded = FENRO_LOAD_SETTINGS::read();
    return s_loaded;
}

// The span views the static table without copying it, so it stays valid as long as the program's
// static data and the rows cannot be changed through it.
std::span<const FENRO_SETTING> fenro_setting_table()
{
    return s_settings;
}

// Reads cfg at each call, so unlike the members of fenro_settings() the answer can change during a
// run.
bool FENRO_SWITCH_KEY::read() const
{
    return cfg_is_on(key, default_value).get();
}

// For defaults known only at run time: computed_default takes the place of default_value, which is
// ignored here.
bool FENRO_SWITCH_KEY::read_or(bool computed_default) const
{
    return cfg_is_on(key, computed_default).get();
}

// Goes through read_or, so the stored and the computed default share one lookup.
int FENRO_NUMBER_KEY::read() const
{
    return read_or(default_value);
}

int FENRO_NUMBER_KEY::read_or(int computed_default) const
{
    return cfg_get_int_value(key, computed_default);
}

int FENRO_BOUNDED_KEY::read() const
{
    return read_or(default_value);
}

// The limits go to cfg along with the default, so handling of values outside minimum to maximum
// happens there. computed_default is passed on unchecked, so the caller should keep it within the
// limits.
int FENRO_BOUNDED_KEY::read_or(int computed_default) const
{
    return cfg_get_bounded_int_value(key, computed_default, minimum, maximum);
}

// Stays in double precision, without the narrowing applied to single precision rows of the table.
double FENRO_REAL_KEY::read() const
{
    return cfg_get_double_value(key, default_value);
}

// Takes no default; read_float treats an empty result as not set.
std::string FENRO_TEXT_KEY::read() const
{
    return cfg_get_value(key);
}

// Accepts the text only if the whole of it is one number in float range. With a default of 2,
// "1.5" gives 1.5, while "1.5x" stops at the x, posts a warning and gives 2. Empty text gives the
// default without a warning.
float FENRO_TEXT_KEY::read_float(float default_value) const
{
    const std::string text = read();
    if (text.empty())
        return default_value;
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it on success, so a stale ERANGE from
    // earlier code would make a good number look bad.
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    // Three separate failures: nothing was converted, characters were left over, or the number
    // does not fit a float, such as 1e50. Leading white space is skipped by strtof, but trailing
    // white space counts as left over.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE)
    {
        msg_post_warning("FENRO", FENRO::safe_sprintf("%s: '%s' is not a number; using %g", key, text.c_str(),
                                                      static_cast<double>(default_value)));
        return default_value;
    }
    return value;
}
