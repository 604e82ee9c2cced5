#include "host/netlist/h/cdb_hierarchy.h"

#include "host/netlist/h/cdb_atom_node.h"

const CDB_ATOM_OTERM* cdb_hier_get_equivalent_oterm(const CDB_ATOM_ITERM* iterm)
{
    return iterm->get_hier_equivalent_oterm();
}

bool cdb_is_hierarchical(const CDB_ATOM_NODE* atom) { return atom->is_blackbox() || atom->is_port(); }
