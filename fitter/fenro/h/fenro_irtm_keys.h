#pragma once
// The settings of post-route incremental retiming, grouped by the object whose constructor reads them.

#include "fitter/fenro/h/fenro_settings.h"

namespace FENRO_KEYS
{
// The algorithm (default: on for the kelo families and family 52).
inline constexpr FENRO_SWITCH_KEY IRTM{"fenro_irtm", false};

// The domain driver.
inline constexpr FENRO_NUMBER_KEY KELO_INNER_LOOP{"fenro_kelo_inner_loop", 1};
inline constexpr FENRO_NUMBER_KEY KELO_MAX_TRY{"fenro_kelo_max_try", 3};

// The per-domain state.
inline constexpr FENRO_NUMBER_KEY KELO_MAX_NON_CRIT_ITERATIONS{"fenro_kelo_max_non_crit_iterations", 1};
inline constexpr FENRO_NUMBER_KEY KELO_CRIT_ITERATIONS{"fenro_kelo_crit_iterations", 100};
inline constexpr FENRO_NUMBER_KEY KELO_SETUP_ITERATIONS{"fenro_kelo_setup_iterations", 4};
inline constexpr FENRO_NUMBER_KEY KELO_HOLD_ITERATIONS{"fenro_kelo_hold_iterations", 8};
inline constexpr FENRO_NUMBER_KEY KELO_MAX_BATCH_SIZE{"fenro_kelo_max_batch_size", 12};
inline constexpr FENRO_NUMBER_KEY KELO_CRIT_RANGE{"fenro_kelo_crit_range", 1};

// The register queue.
inline constexpr FENRO_SWITCH_KEY IRTM_CACHE_DOMAIN{"fenro_irtm_cache_domain", true};

// The manager.
inline constexpr FENRO_SWITCH_KEY KELO_DUMP{"fenro_kelo_dump", false};
inline constexpr FENRO_SWITCH_KEY KELO_VERBOSE{"fenro_kelo_verbose", true};
inline constexpr FENRO_SWITCH_KEY KELO_HOLD_COSTING{"fenro_kelo_hold_costing", true};
inline constexpr FENRO_SWITCH_KEY KELO_FIX_HOLD_USING_WIRELUT{"fenro_kelo_fix_hold_using_wirelut", true};
inline constexpr FENRO_SWITCH_KEY KELO_FIX_HOLD_USING_REROUTE{"fenro_kelo_fix_hold_using_reroute", true};
inline constexpr FENRO_SWITCH_KEY KELO_REROUTE_SETUP_FIX{"fenro_kelo_reroute_setup_fix", true};
inline constexpr FENRO_NUMBER_KEY KELO_TCO_GB{"fenro_kelo_tco_gb", 60};
// The forward move's delay of one routing hop between kelo slots.
inline constexpr FENRO_NUMBER_KEY IRTM_HEURISTIC_HOP_DELAY{"fenro_irtm_heuristic_hop_delay", 80};
inline constexpr FENRO_SWITCH_KEY IRTM_CONVERT_TO_ALM{"fenro_irtm_convert_to_alm", false};
inline constexpr FENRO_SWITCH_KEY IRTM_DUMP_VERILOG{"fenro_irtm_dump_verilog", false};
inline constexpr FENRO_NUMBER_KEY IRTM_VERILOG_DEPTH{"fenro_irtm_verilog_depth", 1};
inline constexpr FENRO_NUMBER_KEY KELO_DEBUG_ATOM_ID{"fenro_kelo_debug_atom_id", 0};
inline constexpr FENRO_SWITCH_KEY KELO_PRESERVE_INITIAL_STATE{"fenro_kelo_preserve_initial_state", true};

// The verification hints (a host key: no "fenro_" prefix).
inline constexpr FENRO_SWITCH_KEY FINALIZE_RTM_VERIFICATION{"finalize_rtm_verification", true};
} // namespace FENRO_KEYS
