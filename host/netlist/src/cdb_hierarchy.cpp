/*
 * Maps terminals across a hierarchy boundary and classifies black boxes and ports as hierarchical.
 */
#include "host/netlist/h/cdb_hierarchy.h"

#include "host/netlist/h/cdb_atom_node.h"

const CDB_ATOM_OTERM* cdb_hier_get_equivalent_oterm(const CDB_ATOM_ITERM* iterm)
{
    return iterm->get_hier_equivalent_oterm();
}

const CDB_ATOM_ITERM* cdb_hier_get_equivalent_iterm(const CDB_ATOM_OTERM* oterm)
{
    const CDB_ATOM_NODE* port = oterm->get_my_node();
    if (!port->is_port() || port->iterms().empty())
        return nullptr;
    // A matching port index wins; without one, the port's first input terminal serves. Non-ports
    // and ports without inputs returned null above.
    for (const CDB_ATOM_ITERM* iterm : port->iterms())
        if (iterm->get_port_index() == oterm->get_port_index())
            return iterm;
    return port->iterms().front();
}

bool cdb_is_hierarchical(const CDB_ATOM_NODE* atom)
{
    return atom->is_blackbox() || atom->is_port();
}
