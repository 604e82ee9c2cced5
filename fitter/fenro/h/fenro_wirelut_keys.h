#pragma once
// The settings of the post-route wire-LUT removal: the guards and the debug switch are read by its
// constructor, the rest by each run.

#include "fitter/fenro/h/fenro_settings.h"

namespace FENRO_KEYS
{
inline constexpr FENRO_SWITCH_KEY PR_WIRELUT_REMOVAL_DEBUG_MSG{"fenro_pr_wirelut_removal_debug_msg", false};
inline constexpr FENRO_SWITCH_KEY SET_REMOVE_WIRELUT_SETUP_GUARD{"set_fenro_remove_wirelut_setup_guard", false};
inline constexpr FENRO_NUMBER_KEY REMOVE_WIRELUT_SETUP_GUARD{"fenro_remove_wirelut_setup_guard", 100};
inline constexpr FENRO_SWITCH_KEY SET_REMOVE_WIRELUT_HOLD_GUARD{"set_fenro_remove_wirelut_hold_guard", false};
inline constexpr FENRO_NUMBER_KEY REMOVE_WIRELUT_HOLD_GUARD{"fenro_remove_wirelut_hold_guard", 100};
inline constexpr FENRO_SWITCH_KEY WIRELUT_REMOVAL{"fenro_wirelut_removal", false}; // default: the family
inline constexpr FENRO_BOUNDED_KEY MAX_REMOVE_WIRELUT_ITERATION{"fenro_max_remove_wirelut_iteration", 10, 0, 1000};
inline constexpr FENRO_NUMBER_KEY WIRELUT_MAX_DELAY{"fenro_wirelut_max_delay", 20000};
// The WNS threshold of the domain check has a key of its own, so that the period threshold can be set alone.
inline constexpr FENRO_NUMBER_KEY WIRELUT_MAX_WNS{"fenro_wirelut_max_wns", -10000};
} // namespace FENRO_KEYS
