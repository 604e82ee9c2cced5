/*
 * Hands out the stored netlist pointer after recording the call by name.
 */
#include "host/netlist/h/cdb_chip_db_entry.h"

#include "host/core/h/host_call_log.h"

CDB_ATOM_NETLIST* CDB_CHIP_DB_ENTRY::get_atom_netlist() const
{
    host_call_log_record("CDB_CHIP_DB_ENTRY::get_atom_netlist");
    return m_netlist;
}
