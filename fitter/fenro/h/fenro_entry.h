#pragma once
// The optimiser's entry: one call runs one optimisation phase of the host's flow.

#include "fitter/fenro/h/fenro_strategy.h"

class CDB_ATOM_NETLIST;

// Runs the phase: creates the design, the edit layer and the plan, runs the plan (repeated for Post Route
// while the WNS cost improves) and tears everything down again, also when the phase throws. False when
// Post APL-BLE finds an unplaced atom (nothing is created then) or a repeated Post Route pass fails.
bool fenro(FENRO_STRATEGY_TYPE strategy, FENRO_OPTIONS options);

// The body of one phase; the design singleton exists.
bool fenro_run_phase();

// Post APL-BLE's precondition: no atom other than ports and blackboxes is both unplaced and without a
// floating position. The first such atom is reported through the host's illegal-placement message.
bool fenro_check_all_atoms_placed();

// Creates the edit layer when absent.
void fenro_create_amu(bool use_pti_dem);

// The profiling-bin name of a phase ("FENRO Unknown" for the strategies without one).
const char* fenro_profile_bin_name(FENRO_STRATEGY_TYPE strategy);

// The default with which algorithms read fenro_disable_profile_bins; off during the post-route phases
// 32, 64, 256 and 512.
bool& fenro_disable_profile_bins_default();
