#pragma once
// The settings of high-fanout splitting, duplicate rewiring and the writeback register's sector copies, read by
// the constructors of their algorithms.

#include "fitter/fenro/h/fenro_settings.h"

namespace FENRO_KEYS
{
// High-fanout splitting (FENRO_HFS); fenro_rdup_any and fenro_rdup_ignore_dont_touch are load-time settings.
inline constexpr FENRO_NUMBER_KEY RDUP_MAX_FANOUT_BBOX{"fenro_rdup_max_fanout_bbox", 0};
inline constexpr FENRO_NUMBER_KEY RDUP_BBOX_LIMIT{"fenro_rdup_bbox_limit", 20};
inline constexpr FENRO_NUMBER_KEY RDUP_MAX_FANOUT{"fenro_rdup_max_fanout", 3000};
inline constexpr FENRO_NUMBER_KEY RDUP_VERBOSE{"fenro_rdup_verbose", 0};
// 0: every copy is undone; 1: copies the apply engine accepts stay; 2: as 1, then the parent is re-placed.
inline constexpr FENRO_BOUNDED_KEY RDUP_MOVE{"fenro_rdup_move", 1, 0, 2};

// Duplicate rewiring (FENRO_DUP_REWIRE).
inline constexpr FENRO_SWITCH_KEY DUP_REWIRE_SKIP_MODIFICATION{"fenro_dup_rewire_skip_modification", false};
inline constexpr FENRO_SWITCH_KEY DUP_REWIRE_USE_NAMES{"fenro_dup_rewire_use_names_for_duplicate_detection", true};
inline constexpr FENRO_SWITCH_KEY DUP_REWIRE_VERBOSITY{"fenro_dup_rewire_verbosity", false};
inline constexpr FENRO_SWITCH_KEY DUP_REWIRE_ECHO{"fenro_dup_rewire_echo", false};
inline constexpr FENRO_TEXT_KEY DUP_REWIRE_HASH_REGNAME_SEGMENT{"fenro_dup_rewire_hash_regname_segment"};
inline constexpr FENRO_NUMBER_KEY DUP_REWIRE_HASH_MIN_FANOUT{"fenro_dup_rewire_hash_min_fanout", -1};

// Sector copies of the emulation writeback register (FENRO_SDUP).
inline constexpr FENRO_SWITCH_KEY EMULATION_FLOW{"fenro_emulation_flow", false}; // default: the design's options
} // namespace FENRO_KEYS
