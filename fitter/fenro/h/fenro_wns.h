#pragma once
// WNS maps as the host's timing analysis returns them, and the records the facade's margin queries fill.

#include "host/timing/h/tdc_incr_domain.h"

class CDB_ATOM_NODE;

// Domain -> {value a WNS cost sums, worst slack}, ordered by the domain's first two ints.
using FENRO_WNS_MAP = TDC_INCR_WNS_MAP;

// True when every domain of `a` is in `b` with the same first value and the maps have one size. With `diff`
// (maps of one size only) the walk goes on and adds each mismatch: the absolute difference of the first
// values, or the first value of `a` as it is when `b` lacks the domain.
bool compare_wns_maps(const FENRO_WNS_MAP& a, const FENRO_WNS_MAP& b, int* diff);

// The slack of one domain at a node; CDB_MAX_TSM_DELAY for a null node or a domain the node does not see.
int get_node_domain_wns(const class TDB_NODE* node, const TDC_INCR_WNS_DOMAIN& domain, bool update);

// A register and the LUT packed with it (null when none), with the smaller of their margins.
struct FENRO_PACKED_PAIR
{
    CDB_ATOM_NODE* reg = nullptr;
    CDB_ATOM_NODE* lut = nullptr;
    int margin = 0;
};
