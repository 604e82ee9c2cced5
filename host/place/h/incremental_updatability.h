#pragma once
// Which atoms the timing analysis cannot update incrementally (their placement or routing must stay
// where the timing netlist saw it). Stand-in: no atom, unless a test marks it.

class CDB_ATOM_NODE;

bool sta_cannot_be_updated_incrementally(const CDB_ATOM_NODE* atom, int base_family);

// ---- stand-in controls ----
void sta_set_cannot_be_updated_incrementally(const CDB_ATOM_NODE* atom, bool cannot);
void sta_clear_incremental_updatability();
