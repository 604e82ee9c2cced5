#pragma once
// A register whose bypass parameter is set passes its data input straight to its output: timing treats
// it as a wire (no register stage), the optimiser may turn it back into a register.

class CDB_ATOM_NODE;

// The register's boolean parameter that selects the pass-through.
inline constexpr int CDB_REGISTER_BYPASS_PARAM = 5;

bool cdb_is_bypassed_register(const CDB_ATOM_NODE& atom);
