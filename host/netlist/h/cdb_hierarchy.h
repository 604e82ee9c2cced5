#pragma once
// Design hierarchy of the atom netlist: blackboxes hold child netlists, and an input terminal at a
// hierarchy boundary (a hierarchy port) names the output inside that carries its signal on.

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_ATOM_NODE;

// The output on the far side of a hierarchy port, or null for an ordinary input terminal.
const CDB_ATOM_OTERM* cdb_hier_get_equivalent_oterm(const CDB_ATOM_ITERM* iterm);

// The input terminal whose signal an output of a hierarchy port atom carries on (the port's input of the same
// index, else its first input); null for an output of any other atom.
const CDB_ATOM_ITERM* cdb_hier_get_equivalent_iterm(const CDB_ATOM_OTERM* oterm);

// Whether the atom is a hierarchy element: a blackbox or a hierarchy port atom.
bool cdb_is_hierarchical(const CDB_ATOM_NODE* atom);
