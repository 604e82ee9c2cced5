/*
 * Binds each tunable of the post-route moves to a key string and a fallback value, on/off for
 * switch keys and an integer for number keys. The first group feeds the generator, which picks the
 * kinds of solution to build; the later groups hold limits that apply inside one solution. The
 * constants are inline, so several sources can include them and share one object per key.
 */
#pragma once
// The settings of the post-route duplication and moves (FENRO_PR_MDUP) and of its solutions, read by
// their constructors.

#include "fitter/fenro/h/fenro_settings.h"

namespace FENRO_KEYS
{
inline constexpr FENRO_SWITCH_KEY PR_MDUP_ALLOW_KELO_CONNECTED_ATOMS{"fenro_pr_mdup_allow_kelo_connected_atoms", true};
inline constexpr FENRO_SWITCH_KEY PR_MDUP_DEBUG_MSG{"fenro_pr_mdup_debug_msg", false};
inline constexpr FENRO_SWITCH_KEY PR_ALM_ROT_DEBUG_MSG{"fenro_pr_alm_rot_debug_msg", false};
inline constexpr FENRO_SWITCH_KEY PR_REG_DUP_TO_ALM_REG{"fenro_pr_reg_dup_to_alm_reg", false};
inline constexpr FENRO_NUMBER_KEY PR_REG_DUP_TO_ALM_REG_FANOUT_THRESHOLD{"fenro_pr_reg_dup_to_alm_reg_fanout_threshold",
                                                                         100};
inline constexpr FENRO_NUMBER_KEY PR_MDUP_MAX_SESIG_FANOUT{"fenro_pr_mdup_max_sesig_fanout", 5000};
// For this key and the three below, the note beside the literal names what decides the default, so
// editing the literal alone may not change behaviour.
inline constexpr FENRO_SWITCH_KEY PR_ALM_ROT{"fenro_pr_alm_rot", false};                          // default: family
inline constexpr FENRO_SWITCH_KEY PR_PLACEMENT_ADJUSTMENT{"fenro_pr_placement_adjustment", true}; // default: family
inline constexpr FENRO_SWITCH_KEY PR_REG_DUP_TO_KELO{"fenro_pr_reg_dup_to_kelo", false};          // default: strategy
inline constexpr FENRO_SWITCH_KEY PR_REG_MOVE_TO_KELO{"fenro_pr_reg_move_to_kelo", false};        // default: strategy

// FENRO_PR_KELO_MOVE_SOLN.
inline constexpr FENRO_NUMBER_KEY PR_KELO_MOVE_FANOUT_LIMIT{"fenro_pr_kelo_move_fanout_limit", 40};

// FENRO_PR_MDUP_SOLN.
inline constexpr FENRO_SWITCH_KEY PR_MDUP_FILTER_USING_CONVEX_HULL{"fenro_pr_mdup_filter_using_convex_hull", true};
// Counted as column plus row offset: at 2, a site at (1,1) or (2,0) qualifies, while (2,1) is 3
// away and does not.
inline constexpr FENRO_NUMBER_KEY PR_MOVE_MAX_MANHATTAN_DISTANCE{"fenro_pr_move_max_manhattan_distance", 2};
inline constexpr FENRO_NUMBER_KEY PR_MDUP_FANOUT_LIMIT{"fenro_pr_mdup_fanout_limit", 50};

// FENRO_PR_REG_DUP_SOLN.
inline constexpr FENRO_NUMBER_KEY PR_DUP_DIST_TRY{"fenro_pr_dup_dist_try", 3};
// Each ring location yields at most one free site, so 10 sites means 10 different locations.
inline constexpr FENRO_NUMBER_KEY PR_DUP_MAX_LOCATIONS_TRY{"fenro_pr_dup_max_locations_try", 10};
inline constexpr FENRO_SWITCH_KEY PR_DUP_DST_RAM_LUTRAM{"fenro_pr_dup_dst_ram_lutram", false};
} // namespace FENRO_KEYS
