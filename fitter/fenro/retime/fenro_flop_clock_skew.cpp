/*
 * Passes a register's clock edge delay on to the timing database of the current design.
 */
#include "fitter/fenro/h/fenro_flop_clock_skew.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_tdb_api.h"

void set_flop_clock_skew(const CDB_ATOM_NODE* reg, int delay)
{
    FENRO_DESIGN::Get()->get_tdb()->set_clock_edge_delay(reg, delay, true);
}
