#pragma once
// The forests of terminals the connection manager reroutes together (a terminal, then the loads of each
// pipeline register it feeds), kept in logical-port order so that merging the forests of several
// terminals gives one node per terminal and an order that does not depend on addresses.

#include "kcore/h/kgl_forest_detail_sys.h"

#include <cstdint>

class CDB_ATOM_ITERM;

using FENRO_REROUTE_FOREST = KGL::FOREST<int, CDB_ATOM_ITERM*>;

// Logical-port order of terminals: atom id, then port id, then literal index, each unsigned.
bool fenro_iterm_port_before(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b);
// The hash that orders the slots of a rerouted-terminal set: from the logical port alone.
std::uint32_t fenro_iterm_port_slot_hash(const CDB_ATOM_ITERM* iterm);

// Orders the roots and, with `recursive`, every children list (before the roots) in logical-port order.
void sort_reroute_forest(FENRO_REROUTE_FOREST& forest, bool recursive);
// Adds the nodes of `source` that `target` lacks, matching equal terminals level by level; both forests
// must be sorted. Nodes of `target` are never removed.
void merge_reroute_forest(FENRO_REROUTE_FOREST& target, const FENRO_REROUTE_FOREST& source);
