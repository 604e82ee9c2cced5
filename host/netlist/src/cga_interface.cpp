/*
 * Writes enum and integer parameters through the atom's one set_parameter call, and hands out a
 * single shared const interface object that callers must not delete.
 */
#include "host/netlist/h/cga_interface.h"

#include "host/netlist/h/cdb_atom_node.h"

void CGA_INTERFACE::set_enum_param(CDB_ATOM_NODE* atom, int param, int value) const
{
    atom->set_parameter(param, value);
}

void CGA_INTERFACE::set_int_param(CDB_ATOM_NODE* atom, int param, long long value) const
{
    atom->set_parameter(param, value);
}

const CGA_INTERFACE* cga_current_interface()
{
    static const CGA_INTERFACE interface;
    return &interface;
}
