/*
 * Declares the named settings of QDUP duplication as compile-time constants, each pairing the text
 * name of a setting with the value it falls back to. Switch keys carry a bool and number keys an
 * int, so the key type fixes how a value is given. There is no logic or mutable state here, and
 * because the constants are inline, every source file that includes the header shares one
 * definition of each.
 */
#pragma once
// The settings of QDUP duplication, read by its constructor (Run reads the pass arguments).

#include "fitter/fenro/h/fenro_settings.h"

namespace FENRO_KEYS
{
// Editing this false need not change the behaviour, because the default comes from the phase.
inline constexpr FENRO_SWITCH_KEY EARLY_HFF_DUP{"fenro_early_hff_dup", false}; // default: the phase's options
inline constexpr FENRO_NUMBER_KEY QDUP_ITER{"fenro_qdup_iter", 1};
inline constexpr FENRO_NUMBER_KEY QDUP_TRIGGER_DIST{"fenro_qdup_trigger_dist", 0};
inline constexpr FENRO_NUMBER_KEY QDUP_CLUSTER_DIST{"fenro_qdup_cluster_dist", 0};
inline constexpr FENRO_NUMBER_KEY QDUP_SLIDE_DIST{"fenro_qdup_slide_dist", 0};
inline constexpr FENRO_SWITCH_KEY QDUP_MIN_SLIDE_BBOX{"fenro_qdup_min_slide_bbox", false};
// Independent of the next switch: nothing in the declarations stops both from being true at once.
inline constexpr FENRO_SWITCH_KEY QDUP_ONLY_COMB{"fenro_qdup_only_comb", false};
inline constexpr FENRO_SWITCH_KEY QDUP_ONLY_FF{"fenro_qdup_only_ff", false};
inline constexpr FENRO_SWITCH_KEY QDUP_VERBOSITY{"fenro_qdup_verbosity", false};
// A plain number key, so no range is declared with it, unlike a FENRO_BOUNDED_KEY, which also
// lists its limits.
inline constexpr FENRO_NUMBER_KEY QDUP_CLUSTER_METHOD{"fenro_qdup_cluster_method", 3};
inline constexpr FENRO_SWITCH_KEY QDUP_CHECK_IO_COLUMNS{"fenro_qdup_check_io_columns", false};
inline constexpr FENRO_NUMBER_KEY QDUP_IO_COLUMN_FANOUT_THRESHOLD{"fenro_qdup_io_column_fanout_threshold", 16};
inline constexpr FENRO_NUMBER_KEY QDUP_SKIP_MARGIN{"fenro_qdup_skip_margin", 10000};
// Separate from the QDUP margin above and ten times smaller (1000 against 10000), so changing one
// leaves the other as it is.
inline constexpr FENRO_NUMBER_KEY CDUP_SKIP_MARGIN{"fenro_cdup_skip_margin", 1000};
inline constexpr FENRO_SWITCH_KEY QDUP_IGNORE_SETUP_MARGIN{"fenro_qdup_ignore_setup_margin", false};
inline constexpr FENRO_SWITCH_KEY QDUP_DUPLICATE_ASYNC{"fenro_qdup_duplicate_async", true};
inline constexpr FENRO_SWITCH_KEY QDUP_FILTER_ASYNC{"fenro_qdup_filter_async", true};
inline constexpr FENRO_SWITCH_KEY QDUP_SEPARATE_ASYNC{"fenro_qdup_separate_async", false};
inline constexpr FENRO_SWITCH_KEY QDUP_DUPLICATE_GLOBAL{"fenro_qdup_duplicate_global", true};
inline constexpr FENRO_SWITCH_KEY QDUP_DUPLICATE_CLOCKS{"fenro_qdup_duplicate_clocks", false};
inline constexpr FENRO_SWITCH_KEY QDUP_DUPLICATE_REGION{"fenro_qdup_duplicate_region", false};
inline constexpr FENRO_SWITCH_KEY QDUP_DUPLICATE_REGION_WITH_FANOUT_CHECK{
    "fenro_qdup_duplicate_region_with_fanout_check", true};
// The text name ends in "_from_fanout", which the constant's name lacks; search for both when
// tracing this setting.
inline constexpr FENRO_SWITCH_KEY QDUP_AUTO_DERIVE_DUPLICATES{"fenro_qdup_auto_derive_duplicates_from_fanout", true};
inline constexpr FENRO_NUMBER_KEY QDUP_MAX_AUTO_DUPLICATES{"fenro_qdup_max_auto_duplicates", 16};
inline constexpr FENRO_SWITCH_KEY QDUP_USE_SRC_LOC{"fenro_qdup_use_src_loc", true};
inline constexpr FENRO_SWITCH_KEY QDUP_TWO_PASS{"fenro_qdup_two_pass", false};
inline constexpr FENRO_SWITCH_KEY ENABLE_LUT_DUP{"fenro_enable_lut_dup", false};
// Already true while ENABLE_LUT_DUP is false, so turning on that switch alone leaves this one on
// too.
inline constexpr FENRO_SWITCH_KEY REVERT_LUT_DUP{"fenro_revert_lut_dup", true};
inline constexpr FENRO_SWITCH_KEY QDUP_MAXFAN{"fenro_qdup_maxfan", false};
inline constexpr FENRO_SWITCH_KEY QDUP_USER_DUP{"fenro_qdup_user_dup", true};
inline constexpr FENRO_SWITCH_KEY QDUP_VERIFICATION{"fenro_qdup_verification", false};
inline constexpr FENRO_SWITCH_KEY QDUP_ALLOW_SYNCHRONIZER_SECONDARY_SIGNALS{
    "fenro_qdup_allow_synchronizer_secondary_signals", true};
inline constexpr FENRO_SWITCH_KEY QDUP_CREATE_RPT_TABLE{"fenro_qdup_create_rpt_table", true};
inline constexpr FENRO_SWITCH_KEY QDUP_RPT_EXTRA_INFO{"fenro_qdup_rpt_extra_info", false};
} // namespace FENRO_KEYS
