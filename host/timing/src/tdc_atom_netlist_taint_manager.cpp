/*
 * Hands out one shared taint manager, built on first call.
 */
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"

TDC_ATOM_NETLIST_TAINT_MANAGER* tdc_get_atom_netlist_taint_manager()
{
    static TDC_ATOM_NETLIST_TAINT_MANAGER manager;
    return &manager;
}
