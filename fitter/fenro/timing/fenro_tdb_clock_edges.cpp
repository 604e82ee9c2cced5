// The delay of a register's clock edge written on a new register, so that a copy sees its clock like the
// register it was made from.

#include "fitter/fenro/h/fenro_tdb_api.h"

#include "host/timing/h/tdb_constants.h"
#include "host/timing/h/tdb_edge.h"

void FENRO_TDB_API::set_clock_edge_delay(const CDB_ATOM_NODE* atom, int delay, bool single)
{
    TDB_EDGE* edge = get_register_clock_edge(atom);
    if (edge == nullptr)
        return;
    if (single)
    {
        edge->set_4_delays(delay, delay, delay, delay);
        return;
    }
    for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
        edge->set_4_delays(delay, delay, delay, delay, corner);
}
