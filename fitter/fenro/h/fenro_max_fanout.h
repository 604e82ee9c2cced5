#pragma once
// The user's maximum-fanout assignment of an output, as the duplication passes read it.

class CDB_ATOM_OTERM;

// 0 when the output's instance (or, with `also_atom`, its atom's instance) switches maximum-fanout assignments
// off; else the maximum fanout assigned to the output's instance or, with `also_atom`, to its atom's; 0 when
// none is assigned.
int get_max_fanout_assignment(const CDB_ATOM_OTERM* oterm, bool also_atom);
