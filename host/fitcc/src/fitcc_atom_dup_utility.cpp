/*
 * Decides whether an atom may be copied: null and refused atoms fail first, then the port type
 * selects the required cell kind.
 */
#include "host/fitcc/h/fitcc_atom_dup_utility.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

bool FITCC_ATOM_DUP_UTILITY::is_duplicable(const CDB_ATOM_NODE* atom, int port_type) const
{
    if (atom == nullptr || m_refused.contains(atom))
        return false;
    if (port_type == DB_OPORT_COMB_OUT)
        return atom->is_lcell_comb();
    if (port_type == DB_OPORT_Q)
        return atom->is_ff();
    return false;
}
