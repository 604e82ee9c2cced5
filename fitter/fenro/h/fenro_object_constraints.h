#pragma once
// Removal of the netlist constraints that name an object, reported to the host one constraint at a time.
// An atom that leaves the netlist for good takes its constraints with it, so that none names a freed atom
// or terminal.

#include "host/netlist/h/cdb_constraints_mgr.h"

class CDB_ATOM_NODE;

// Takes the object out of every constraint that names it, oldest (kind, index) first, and reports each
// removal with `report_argument`. True when the object had at least one constraint.
bool delete_object_constraints(CDB_CONSTRAINTS_MGR& store, const CDB_CONSTRAINT_TARGET& object, int report_argument);

// The atom, then each of its input terminals, then each of its output terminals leave every constraint of
// the atom's netlist. A null atom is an internal error.
void remove_atom_constraints(const CDB_ATOM_NODE* atom);
