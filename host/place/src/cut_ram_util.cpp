/*
 * Picks the block clock of a RAM port: CLK1 when its parameter says so, CLK0 for any other or
 * unset value.
 */
#include "host/place/h/cut_ram_util.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

int CUT_RAM_UTIL::get_physical_port_clock(const CDB_ATOM_NODE* atom, int port_type)
{
    long long clock = 0;
    return atom->get_parameter(CUT_RAM_PARAM_PORT_CLOCK + port_type, clock) && clock == DB_IPORT_BLOCK_CLK1
               ? DB_IPORT_BLOCK_CLK1
               : DB_IPORT_BLOCK_CLK0;
}
