#pragma once
// What the host asks the optimiser besides running a phase: the skew-based RACAD phase with its edge
// skews, whether retiming made a register, and the netlist's kelo-register count and hold check.

#include "fitter/fenro/h/fenro_racad_mgr.h"

class CDB_ATOM_NODE;

// Runs the Skew Based RACAD phase and adds its per-edge skews to the caller's map, which must be empty;
// the phase's result.
bool fenro_racad(FENRO_EDGE_SKEW_MAP& tdb_edge_to_skew_map, bool placer_done);

// A register whose hierarchical path carries a retiming marker ("~RTM", "~RTMUX", "~RTINV", any case).
bool fenro_atom_was_retimed(const CDB_ATOM_NODE* atom);

// Counts (and with list_kelo_flops names) the kelo registers; with check_hold, reports every terminal
// with negative hold slack. False when the hold check found a violation. Only during a phase.
bool fenro_netlist_statistics(bool list_kelo_flops, bool check_hold);
