// The Reschedule Forward solution.

#include "fitter/fenro/h/fenro_reschedule_kelo_forward_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <vector>

// Reads the domain and count of the old register before schedule_forward() edits the netlist.
// After an accepted move each new register gets that count plus one, so 2 becomes 3.
bool FENRO_RESCHEDULE_KELO_FORWARD_SOLN::implement()
{
    save_timing_state(false);
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const bool ccycles = design.ccycle_report();
    const int domain = ccycles ? design.get_tdb()->get_register_output_clock(m_oterm->get_my_node()) : -1;
    const int ccycle = ccycles ? design.get_ccycle(m_oterm->get_my_node(), domain) : 0;
    std::vector<CDB_ATOM_NODE*> new_regs;
    if (!schedule_forward(m_oterm, &new_regs))
    {
        // The timing check is not reached on this path, so the saved mode is put back here.
        FENRO_AMU::Get()->set_mode(m_saved_amu_mode);
        return false;
    }
    const bool result = check_timing_cost(nullptr, nullptr, nullptr);
    if (result && ccycles)
        for (const CDB_ATOM_NODE* reg : new_regs)
            design.update_ccycle_count(reg, domain, ccycle + 1, false);
    return result;
}
