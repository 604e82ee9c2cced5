#pragma once
// Kelo questions that depend on the compilation.

class CDB_ATOM_NETLIST;
class CMP_FACADE;

struct CUT_DEV_KELO_UTIL
{
    // Register placement on routing kelo sites is on for the compilation: the family carries kelo
    // registers in the core.
    static bool is_rfpar_enabled(const CMP_FACADE* cmp, const CDB_ATOM_NETLIST* netlist);
};
