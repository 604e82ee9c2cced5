/*
 * Withdraws placed atoms from routing preservation while a placement fixup is running; outside a
 * fixup both methods return at once. The fan-in variant follows an atom's inputs to their drivers
 * and passes on the registers and LUTs whose LAB may be modified.
 */
#include "fitter/fenro/h/fenro_design.h"

#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/fmain_lab_manager.h"

void FENRO_DESIGN::veto_routing_preservation(const CDB_ATOM_NODE* atom) const
{
    if (!m_is_place_fixup)
        return;
    const int location = atom->get_location_index();
    if (location != CDB_ATOM_UNPLACED && RAPID_RECOMPILE_OP::is_candidate_for_routing_preservation(location))
        RAPID_RECOMPILE_OP::set_veto_routing_preservation(location);
}

void FENRO_DESIGN::veto_fanin_routing_preservation(const CDB_ATOM_NODE* atom) const
{
    if (!m_is_place_fixup || m_lab_mgr == nullptr)
        return;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (driver == nullptr)
            continue;
        const CDB_ATOM_NODE* fanin = driver->get_my_node();
        if (!fanin->is_ff() && !fanin->is_lcell_comb())
            continue;
        // A negative LAB means the driver sits in none, so is_lab_modifiable() is not asked about
        // it.
        const int lab = m_lab_mgr->get_lab_of_atom(fanin, nullptr, nullptr);
        if (lab >= 0 && m_lab_mgr->is_lab_modifiable(lab))
            veto_routing_preservation(fanin);
    }
}
