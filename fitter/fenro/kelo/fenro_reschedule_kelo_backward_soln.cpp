// The Reschedule Backward solution.

#include "fitter/fenro/h/fenro_reschedule_kelo_backward_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

CDB_ATOM_ITERM* fenro_writable_iterm(const CDB_ATOM_ITERM* iterm)
{
    for (CDB_ATOM_ITERM* own : iterm->get_my_node()->iterms())
        if (own == iterm)
            return own;
    return nullptr;
}

bool FENRO_RESCHEDULE_KELO_BACKWARD_SOLN::implement()
{
    save_timing_state(false);
    if (!schedule_backward(fenro_writable_iterm(m_iterm)))
    {
        // Refused before any edit (or rolled back): the layer's mode goes back as the check would leave it.
        FENRO_AMU::Get()->set_mode(m_saved_amu_mode);
        return false;
    }
    return check_timing_cost(nullptr, nullptr, nullptr);
}
