// Steps that the backward and forward moves share: creating a moved register, deleting a register the move
// emptied, the location-box test of new registers and the legality of the LABs a move's loads sit in.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <memory>
#include <set>

// The new register is a copy of `from`, so it takes its settings from there, while its location
// constraints come from constraint_source. A null constraint_source means none are copied here.
// The suffix in the name shows which stage created it.
CDB_ATOM_NODE* FENRO_RETIME::CreateRetimedRegister(CDB_ATOM_NODE* from, const CDB_ATOM_NODE* constraint_source)
{
    const char* suffix = m_stgy->stgy() == FENRO_STRATEGY_POST_QUENCH ? "LRTM" : "RTM";
    CDB_ATOM_NODE* reg = FENRO_AMU::Get()->duplicate_atom(from, fenro_rtm_new_atom_name(from, suffix), false);
    if (constraint_source)
        FENRO_DESIGN::Get()->get_fitcc_design()->copy_atom_location_constraints(constraint_source, reg, false, false);
    if (fenro_rtm_hints_active(m_hints))
        m_hints->add_rtm_created_reg_name(reg->get_string_hpath());
    return reg;
}

// The atom leaves its LAB before it is deleted, so the LAB does not keep a reference to a deleted
// atom. An unplaced atom goes straight to deletion.
void FENRO_RETIME::RemoveAtomFromLabAndDelete(CDB_ATOM_NODE* atom)
{
    FENRO_AMU* amu = FENRO_AMU::Get();
    if (fenro_rtm_lab_of(atom) != -1)
    {
        // The record is pushed while the atom is still in its LAB, and just when changes are being
        // tracked.
        if (!amu->in_vcm_mode() && amu->is_tracking_enabled())
            amu->ctree()->push_change(
                std::make_unique<FENRO_CTREE_ANNO_RECORD>(atom, nullptr, true, true, true, false));
        amu->remove_from_lab(atom);
    }
    amu->delete_atom(atom);
}

// The bounds are inclusive: with x from 2 to 5, a register at x = 5 is inside. A null atom passes,
// so callers can test optional registers directly, but an existing atom must have a location.
bool FENRO_RETIME::IsInLocationBox(const CDB_ATOM_NODE* atom, int x_min, int y_min, int x_max, int y_max)
{
    if (!atom)
        return true;
    int x = -1;
    int y = -1;
    const bool found = atom->get_eplace_location(x, y);
    if (!found)
        FENRO_INTERNAL_ERROR("found");
    return x >= x_min && x <= x_max && y >= y_min && y <= y_max;
}

// Tests the LABs of the chain's loads and of the swapped LUTs, each once. The LAB of the first
// output is left out, as LegalizeBackwardMove has just legalised it. An empty or unplaced chain
// passes.
bool FENRO_RETIME::IsCarryChainFanoutLegal(const std::vector<CDB_ATOM_OTERM*>& chain,
                                           const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state) const
{
    if (chain.empty())
        return true;
    const int first_lab = fenro_rtm_lab_of(chain.front()->get_my_node());
    if (first_lab == -1)
        return true;
    std::set<int> labs;
    const auto note = [&](const CDB_ATOM_NODE* atom) {
        const int lab = fenro_rtm_lab_of(atom);
        if (lab != -1 && lab != first_lab)
            labs.insert(lab);
    };
    for (const CDB_ATOM_OTERM* output : chain)
        for (const CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
            note(load->get_my_node());
    // Swapped LUTs need not be loads of this chain, so they are added separately.
    for (const CDB_ATOM_NODE* swapped : state.m_swapped_luts)
        note(swapped);
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    for (const int lab : labs)
        if (!design->is_lab_legal(lab, 0))
            return false;
    return true;
}
