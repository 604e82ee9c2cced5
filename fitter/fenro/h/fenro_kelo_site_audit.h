#pragma once
// The check after a global skew plan that every kelo register sits on an element kind the device's cut
// filters allow as a kelo site. It changes nothing: each register found elsewhere is reported on the
// retiming debug channel.

#include "fitter/fenro/h/fenro_settings.h"

namespace FENRO_KEYS
{
// Each excludes one row of allowed kelo-site kinds; the last turns each of the four into its opposite.
inline constexpr FENRO_SWITCH_KEY CUT_DEV_FILTER_LEIMS{"cut_dev_filter_leims", false};
inline constexpr FENRO_SWITCH_KEY CUT_DEV_FILTER_RAM_LEIMS{"cut_dev_filter_ram_leims", false};
inline constexpr FENRO_SWITCH_KEY CUT_DEV_FILTER_JW_LONG_WIRES{"cut_dev_filter_jw_long_wires", false};
inline constexpr FENRO_SWITCH_KEY CUT_DEV_FILTER_JW_SHORT_WIRES{"cut_dev_filter_jw_short_wires", false};
inline constexpr FENRO_SWITCH_KEY CUT_DEV_INVERT_FILTER{"cut_dev_invert_filter", false};
} // namespace FENRO_KEYS

class CDB_ATOM_NETLIST;
class FENRO_DESIGN;

// The messages printed: at most this many registers are named.
constexpr int FENRO_KELO_AUDIT_MESSAGE_LIMIT = 31;

// Whether a kelo register on element kind `element` lies outside the sites the filters allow (read now).
bool IsUnexpectedKeloSite(int element);

// Reports every kelo-marked or placer kelo register of the netlist on an element kind the filters exclude
// ("Unexpected-KELO-Flop-Type: <element>", the first 31 only); answers how many were found. Unplaced
// registers are passed over. Among the first 31 an element kind of 0 or of the generic element or beyond
// is the internal error "Invalid element <kind>".
int AuditKeloFlopSites(const FENRO_DESIGN& design, const CDB_ATOM_NETLIST& netlist);
