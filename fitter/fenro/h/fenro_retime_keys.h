/*
 * Defines the named settings that steer register moves, each pairing a text name with the default
 * written beside it. An object built from them copies the values: the constructor of
 * FENRO_RETIME_BASE calls read() on five keys and keeps the results in its members, which trial
 * moves then consult, so a setting changed later does not reach an object that already exists. The
 * keys are inline constexpr, so every source file including this header shares one constant
 * object, and a changed default takes effect only once those files are rebuilt.
 */
#pragma once
// The settings of register retiming, read by the retiming algorithm, its base and its flop manager when they
// are built (and by Run for the skip margins).

#include "fitter/fenro/h/fenro_settings.h"

namespace FENRO_KEYS
{
// The retiming base (shared with the skew optimiser).
inline constexpr FENRO_SWITCH_KEY RTM_COST_CHECK{"fenro_rtm_cost_check", false};
// Copied into disable_demux of the base, so one value governs both retiming and the skew
// optimiser.
inline constexpr FENRO_SWITCH_KEY RTM_DISABLE_DEMUX{"fenro_rtm_disable_demux", false};
inline constexpr FENRO_SWITCH_KEY RTM_DUMP_VERILOG{"fenro_rtm_dump_verilog", false};
inline constexpr FENRO_NUMBER_KEY RETIME_FANOUT_THRESHOLD{"fenro_retime_fanout_threshold", 100};
// The limit is held against moves_tried, which reset_counters sets back to 0 at the start of a
// run, so it bounds a single run and not the life of the object.
inline constexpr FENRO_NUMBER_KEY RTM_LIMITED_MOVES{"fenro_rtm_limited_moves", 0};

// The retiming algorithm, in the order its constructor reads them.
inline constexpr FENRO_NUMBER_KEY RTM_CRIT_RANGE{"fenro_rtm_crit_range", 0};
// The late passes have a key of their own with the smaller default 2, so raising this one leaves
// them as they are.
inline constexpr FENRO_NUMBER_KEY RETIME_FLOP_RANGE{"fenro_retime_flop_range", 5};
// The flop range of the dispatcher's late passes.
inline constexpr FENRO_NUMBER_KEY RETIME_LATE_FLOP_RANGE{"fenro_retime_late_flop_range", 2};
inline constexpr FENRO_SWITCH_KEY RETIME_CONVEX_HULL_PLACE_FLOPS{"fenro_retime_convex_hull_place_flops", false};
inline constexpr FENRO_SWITCH_KEY RUN_PRE_APL_RETIME{"fenro_run_pre_apl_retime", false};
// The options of the call supply the fallback here, so the literal false is not what decides when
// the setting is absent.
inline constexpr FENRO_SWITCH_KEY RUN_EARLY_RETIME{"fenro_run_early_retime", false}; // default: the call's options
inline constexpr FENRO_SWITCH_KEY RTM_FREEZE_LUT_COUNT{"fenro_rtm_freeze_lut_count", false};
inline constexpr FENRO_SWITCH_KEY RTM_BYPASS_RECOVER{"fenro_rtm_bypass_recover", true};
inline constexpr FENRO_SWITCH_KEY RTM_DEMUX_RECOVER{"fenro_rtm_demux_recover", false};
inline constexpr FENRO_SWITCH_KEY RTM_FIX_SKIP_FF{"fenro_rtm_fix_skip_ff", true};
inline constexpr FENRO_SWITCH_KEY RTM_DEFER_LEGAL{"fenro_rtm_defer_legal", true};
inline constexpr FENRO_SWITCH_KEY RTM_DEFER_BWD_LEGAL{"fenro_rtm_defer_bwd_legal", true};
inline constexpr FENRO_SWITCH_KEY RTM_BWD_LEGALIZE_FIX{"fenro_rtm_bwd_legalize_fix", true};
inline constexpr FENRO_SWITCH_KEY RTM_CHECK_LUT_INPUTS{"fenro_rtm_check_lut_inputs", false};
inline constexpr FENRO_SWITCH_KEY CHECK_SLACK_DISCONTINUITY{"fenro_check_slack_discontinuity", false};
inline constexpr FENRO_SWITCH_KEY RTM_EARLY_RESET_ANNO{"fenro_rtm_early_reset_anno", false};
inline constexpr FENRO_SWITCH_KEY RTM_DUP_BWD_FLOPS{"fenro_rtm_dup_bwd_flops", false};
inline constexpr FENRO_SWITCH_KEY LOW_EFFORT_POST_APL_BLE_RETIME{"fenro_low_effort_post_apl_ble_retime", false};
inline constexpr FENRO_SWITCH_KEY RTM_DEMUX_ALL{"fenro_rtm_demux_all", false};
inline constexpr FENRO_SWITCH_KEY RETIME_ALONG_WIRE{"fenro_retime_along_wire", false};
inline constexpr FENRO_SWITCH_KEY RETIME_CHECK_LOCATION_CONSTRAINTS{"fenro_retime_check_location_constraints", true};
inline constexpr FENRO_SWITCH_KEY RTM_CREATE_INV_LUTS{"fenro_rtm_create_inv_luts", true};
inline constexpr FENRO_SWITCH_KEY RTM_DEBUG_MSG{"fenro_rtm_debug_msg", false};
// The default is the largest 32-bit signed int, in effect no bound; adding 1 to it in int
// arithmetic would overflow.
inline constexpr FENRO_NUMBER_KEY RETIME_MAX_QUEUE_SIZE{"fenro_retime_max_queue_size", 2147483647};
inline constexpr FENRO_NUMBER_KEY RTM_LEGAL_MAX_MOVES{"fenro_rtm_legal_max_moves", 100};
inline constexpr FENRO_NUMBER_KEY WIRE_RETIME_DISTANT{"fenro_wire_retime_distant", 8};
inline constexpr FENRO_NUMBER_KEY FLOP_DUP_MAX_FANOUT{"fenro_flop_dup_max_fanout", 1000};
// Same default as RETIME_FANOUT_THRESHOLD but a separate key, so changing one does not move the
// other.
inline constexpr FENRO_NUMBER_KEY PARALLEL_THRESHOLD_FANOUT{"fenro_parallel_threshold_fanout", 100};
inline constexpr FENRO_NUMBER_KEY MIN_FANOUT_FLOPTERM_CACHING{"fenro_min_fanout_flopterm_caching", 5000};
inline constexpr FENRO_NUMBER_KEY WIRE_RETIME_MARGIN_DIFF{"fenro_wire_retime_margin_diff", 100};
inline constexpr FENRO_SWITCH_KEY RTM_ALLOW_LOOP_MOVES{"fenro_rtm_allow_loop_moves", false};
inline constexpr FENRO_NUMBER_KEY RETIME_MAX_NON_CRIT_ACCEPTS{"fenro_retime_max_non_crit_accepts", 250};
// Read by the carry-chain moves.
inline constexpr FENRO_SWITCH_KEY RTM_DISABLE_CARRY_CHAIN{"fenro_rtm_disable_carry_chain", false};

// Read by Run.
inline constexpr FENRO_NUMBER_KEY RETIME_SKIP_DOMAIN_MARGIN{"fenro_retime_skip_domain_margin", 0};
inline constexpr FENRO_NUMBER_KEY RETIME_SKIP_FLOP_MARGIN{"fenro_retime_skip_flop_margin", 0};
inline constexpr FENRO_NUMBER_KEY RTM_DEBUG_ID{"fenro_rtm_debug_id", -1};

// The flop manager.
inline constexpr FENRO_NUMBER_KEY FLOP_FREE_THRESHOLD{"fenro_flop_free_threshold", 1000};
} // namespace FENRO_KEYS
