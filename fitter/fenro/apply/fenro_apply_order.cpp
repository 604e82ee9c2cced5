/*
 * Ranks solutions and drivers for sorting, comparing their main keys first and the driver atom's
 * id last, so a tie between different atoms is still settled.
 */
#include "fitter/fenro/h/fenro_apply_order.h"

#include "fitter/fenro/h/fenro_apply_driver.h"
#include "fitter/fenro/h/fenro_apply_soln.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

namespace
{
std::uint32_t driver_atom_id(const CDB_ATOM_OTERM* oterm)
{
    return oterm->get_my_node()->get_id();
}
} // namespace

bool fenro_soln_order(const FENRO_APPLY_SOLN& a, const FENRO_APPLY_SOLN& b)
{
    // The larger margin goes first; with margins of 40 each, area 2 goes before area 3.
    if (a.margin() != b.margin())
        return a.margin() > b.margin();
    if (a.area() != b.area())
        return a.area() < b.area();
    return driver_atom_id(a.m_oterm) < driver_atom_id(b.m_oterm);
}

bool fenro_driver_order(const FENRO_APPLY_DRIVER& a, const FENRO_APPLY_DRIVER& b)
{
    if (a.order_key() != b.order_key())
        return a.order_key() < b.order_key();
    return driver_atom_id(a.m_oterm) < driver_atom_id(b.m_oterm);
}
