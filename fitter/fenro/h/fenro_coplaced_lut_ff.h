#pragma once
// The LUT and register of one LUT-register pair at the same estimated placement.

class CDB_ATOM_NODE;

// For a register: the LUT driving its data input, when at the register's estimated x, y. For a LUT: the
// last register whose data input it drives (through hierarchy) at the LUT's estimated x, y. Else null.
CDB_ATOM_NODE* find_coplaced_lut_ff(const CDB_ATOM_NODE* atom);
