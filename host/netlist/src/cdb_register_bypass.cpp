/*
 * Answers true only for a flip-flop that has the bypass parameter set nonzero.
 */
#include "host/netlist/h/cdb_register_bypass.h"

#include "host/netlist/h/cdb_atom_node.h"

bool cdb_is_bypassed_register(const CDB_ATOM_NODE& atom)
{
    long long value = 0;
    return atom.is_ff() && atom.get_parameter(CDB_REGISTER_BYPASS_PARAM, value) && value != 0;
}
