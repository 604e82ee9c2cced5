/*
 * Ties the text name of each setting to a typed constant, a number or an on/off switch, together
 * with its default, so the spelling of a name stands in one place.
 */
#pragma once
// The settings of the post-route ALM rotation, read by its solution's constructor and its implement.

#include "fitter/fenro/h/fenro_settings.h"

namespace FENRO_KEYS
{
inline constexpr FENRO_NUMBER_KEY ALM_ROT_FANOUT_LIMIT{"fenro_pr_alm_rot_fanout_limit", 50};
inline constexpr FENRO_NUMBER_KEY ALM_ROT_ATTEMPTS{"fenro_pr_alm_rot_attempts", 100};
inline constexpr FENRO_SWITCH_KEY ALM_ROT_ALLOW_KELO_ON_INPUT{"fenro_pr_alm_rot_allow_kelo_on_input", true};
inline constexpr FENRO_SWITCH_KEY ALM_ROT_ALLOW_KELO_ON_OUTPUT{"fenro_pr_alm_rot_allow_kelo_on_output", true};
// Worded as a skip: the default true leaves the check out, and false asks for it.
inline constexpr FENRO_SWITCH_KEY ALM_ROT_SKIP_AMM_CHECK{"fenro_pr_alm_rot_skip_amm_check", true};
inline constexpr FENRO_SWITCH_KEY ALM_ROT_FULL_ALM_MODE{"fenro_pr_alm_rot_full_alm_mode", true};
inline constexpr FENRO_SWITCH_KEY ALM_ROT_DEBUG_CHECK_MOVE{"fenro_pr_alm_rot_debug_check_move", false};
inline constexpr FENRO_SWITCH_KEY ALM_ROT_DEBUG_IMPLEMENT{"fenro_pr_alm_rot_debug_implement", false};
inline constexpr FENRO_SWITCH_KEY ALM_ROT_DISABLE_INCR_SKEW{"fenro_pr_alm_rot_disable_incr_skew", false};
// Negative like the key above but with the opposite default: true here means no cache, while false
// there keeps incremental skew on.
inline constexpr FENRO_SWITCH_KEY ALM_ROT_DISABLE_CHECK_MOVE_CACHE{"fenro_pr_alm_rot_disable_check_move_cache", true};
inline constexpr FENRO_SWITCH_KEY ALM_ROT_USE_FOM_PROXY{"fenro_pr_alm_rot_use_fom_proxy", true};
// The text name contains "use", which the constant's name lacks.
inline constexpr FENRO_SWITCH_KEY ALM_ROT_FOM_PROXY_WITH_ROUTED_DELAY{
    "fenro_pr_alm_rot_use_fom_proxy_with_routed_delay", true};
inline constexpr FENRO_NUMBER_KEY PR_MARGIN_THRESHOLD{"fenro_pr_margin_threshold", 20};
// Read by implement at every call.
inline constexpr FENRO_NUMBER_KEY ALM_EARLY_EXIT_LIMIT{"fenro_alm_early_exit_limit", 15}; // family 67 only
// Unlike the other names, this one does not begin with "fenro_"; the spelling is the key, so keep
// it exact.
inline constexpr FENRO_NUMBER_KEY ALM_LIMIT_REMAINING_ATTEMPTS{"alm_limit_fenro_remaining_attempts", 1000};
inline constexpr FENRO_SWITCH_KEY ALM_ROT_ENABLE_AUTO_RIPUP{"fenro_alm_rot_enable_auto_ripup", true};
} // namespace FENRO_KEYS
