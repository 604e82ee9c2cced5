/*
 * Compile-time keys pairing each setting's name with its values: whether the patch runs, how many
 * stages it gets, and which margins and slacks qualify a path.
 */
#pragma once
// The settings of the post-quench hold patch, read by its constructor.

#include "fitter/fenro/h/fenro_settings.h"

namespace FENRO_KEYS
{
inline constexpr FENRO_BOUNDED_KEY MAX_PATCH_STAGES{"fenro_max_patch_stages", 3, 0, 1000};
inline constexpr FENRO_SWITCH_KEY RUN_HOLD_PATCH{"fenro_run_hold_patch", false};
inline constexpr FENRO_SWITCH_KEY HOLD_PATCH_DEBUG{"fenro_hold_patch_debug", false};
// Compared inclusively, so at 250 an input with positive hold slack 200 already counts as
// hold-critical.
inline constexpr FENRO_NUMBER_KEY HOLD_PATCH_MARGIN{"fenro_hold_patch_margin", 250};
inline constexpr FENRO_NUMBER_KEY MIN_ROOT_MARGIN{"fenro_min_root_margin", 800};
// A minimum difference: at 500, launching margin 1300 against candidate margin 800 just qualifies.
inline constexpr FENRO_NUMBER_KEY LONG_SHORT_GAP{"fenro_long_short_gap", 500};
inline constexpr FENRO_NUMBER_KEY HOLD_DELTA{"fenro_hold_delta", 50};
} // namespace FENRO_KEYS
