#pragma once
// What the rerouting moves' budget rules read of a load: its min margin against the generating engine's
// per-domain WNS map and its worst hold slack.

#include "fitter/fenro/h/fenro_reroute_budgets.h"

class CDB_ATOM_ITERM;
class FENRO_APPLY_SOLN;

struct FENRO_LOAD_TIMING
{
    int margin = FENRO_NO_TIMING_VALUE;
    bool has_node = false;
    int hold = FENRO_NO_TIMING_VALUE;
};

// The load's timing against the map of the engine that generated `soln` (the design's current map when
// the solution has no engine); FENRO_NO_TIMING_VALUE for a load without a timing node.
FENRO_LOAD_TIMING fenro_load_timing(const FENRO_APPLY_SOLN& soln, const CDB_ATOM_ITERM* iterm);
