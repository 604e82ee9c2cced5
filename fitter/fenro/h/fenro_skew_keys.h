/*
 * Compile-time constants that pair each skew setting's name with a typed value (switch, number or
 * text), so the code that reads a setting uses a constant instead of repeating its string.
 */
#pragma once
// The settings of the clock-skew optimiser, read by the skew core's constructor.

#include "fitter/fenro/h/fenro_settings.h"

namespace FENRO_KEYS
{
inline constexpr FENRO_SWITCH_KEY SKEW_DEBUG_MSG{"fenro_skew_debug_msg", false};
inline constexpr FENRO_NUMBER_KEY SKEW_MAX_NON_CRIT_ACCEPTS{"fenro_skew_max_non_crit_accepts", 5};
// The largest signed 32-bit value, so in effect the queue has no bound unless the setting is
// given.
inline constexpr FENRO_NUMBER_KEY SKEW_MAX_QUEUE_SIZE{"fenro_skew_max_queue_size", 2147483647};
inline constexpr FENRO_NUMBER_KEY SKEW_CRIT_RANGE{"fenro_skew_crit_range", 35};
// The 5 here and in the hold key below is repeated in the initialisers of FENRO_SKEW_HOLD_LIMITS
// and FENRO_SKEW_GROUP_SCOPE; change them together, or a struct left at its defaults tests with a
// different guard band.
inline constexpr FENRO_NUMBER_KEY SETUP_SKEW_DELTA{"fenro_setup_skew_delta", 5};
inline constexpr FENRO_NUMBER_KEY HOLD_SKEW_DELTA{"fenro_hold_skew_delta", 5};
inline constexpr FENRO_SWITCH_KEY RUN_POST_ROUTE_SKEWOPT{"fenro_run_post_route_skewopt", true};
inline constexpr FENRO_SWITCH_KEY IDEA_SKEW_POSITIVE_ONLY{"fenro_idea_skew_positive_only", true};
inline constexpr FENRO_SWITCH_KEY CALL_CASCADE_SKEW_OPT{"fenro_call_cascade_skew_opt", false};
inline constexpr FENRO_SWITCH_KEY SKEW_OPT_INCR_FLOW{"fenro_skew_opt_incr_flow", false};
// Compared with negative slacks: at -200, a violation of -150 is repaired by a reroute, one of
// -250 by a delay LUT.
inline constexpr FENRO_NUMBER_KEY HOLD_FIX_LIMIT{"fenro_hold_fix_limit", -200};
inline constexpr FENRO_NUMBER_KEY MIN_SKEW_VALUE{"fenro_min_skew_value", 70};
// Must stay equal to the racad_hold_violate_limit initialiser in FENRO_SKEW_HOLD_LIMITS.
inline constexpr FENRO_NUMBER_KEY RACAD_HOLD_VIOLATE_LIMIT{"fenro_racad_hold_violate_limit", -450};
inline constexpr FENRO_SWITCH_KEY RAM_DSP_ROW_CLOCK_OPT{"fenro_ram_dsp_row_clock_opt", true};
inline constexpr FENRO_SWITCH_KEY DIM_ROW_CLOCK_OPT{"fenro_dim_row_clock_opt", true};
inline constexpr FENRO_NUMBER_KEY HALF_SECTOR_CLK_LIMIT{"fenro_half_sector_clk_limit", 6};
inline constexpr FENRO_NUMBER_KEY SKEW_FLOP_RANGE{"fenro_skew_flop_range", 5};
// Either asks for the global kind's runs; either also switches the enhanced block skew on.
inline constexpr FENRO_SWITCH_KEY FLOW_CALL_ENHANCE_SKEW_OPT{"flow_call_enhance_skew_opt", false};
// Parsed as a float; empty gives 0.0001.
inline constexpr FENRO_TEXT_KEY SKEW_OPT_MIN_SUCCESS_RATE{"fenro_skew_opt_min_success_rate"};
} // namespace FENRO_KEYS
