#pragma once
// The clock skews the skew-based RACAD phase settles on, per clock edge of the timing netlist: filled by
// its algorithms while the phase runs and handed to the host (and emptied) by fenro_racad.

#include "kcore/h/ktl_hash_lite_sys.h"

class TDB_EDGE;

using FENRO_EDGE_SKEW_MAP = KTL_HASH_LITE<TDB_EDGE*, int>;

// The process-wide table.
FENRO_EDGE_SKEW_MAP& fenro_racad_edge_skews();
