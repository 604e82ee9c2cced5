/*
 * Screens atoms for a clock skew change and carries that change out. visit_driver filters each
 * driver and sink pair and returns a plain driver object to say the pair qualifies, while generate
 * adds one solution when the generator is enabled. implement then puts the atom behind m_oterm
 * into the shared incremental skew set and runs the incremental optimizer over it.
 */
#include "fitter/fenro/h/fenro_skew_opt_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_skew_calibration.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/lab_sublocation_info.h"

bool FENRO_SKEW_OPT_SOLN::implement()
{
    const CDB_ATOM_NODE* atom = m_oterm->get_my_node();
    const int location = atom->get_location_index();
    // With a negative location index there is no sublocation to look up, so the register goes on
    // to the optimizer.
    if (FENRO_DESIGN::Get()->is_kelo_reg(atom) && location >= 0)
    {
        // Registers on a kelo carry position keep their clock.
        LAB::LAB_SUBLOCATION_INFO info;
        // This return comes before the insert below, so a refused register leaves the shared set
        // unchanged.
        if (FENRO_AMU::Get()->get_gid_sublocation_info(location, info) && info.type == LAB::LAB_LOCATION_KELO_CARRY)
            return false;
    }
    fenro_incr_skew_set().insert(atom);
    return RunIncrementalSkewOpt(FENRO_INCR_SKEW_FROM_SKEW_SOLN);
}

void FENRO_SKEW_OPT_SOLN_GENERATOR::generate(FENRO_APPLY& /*engine*/, const FENRO_APPLY_DRIVER& /*driver*/,
                                             std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out)
{
    if (m_enabled)
        out.push_back(std::make_unique<FENRO_SKEW_OPT_SOLN>());
}

std::unique_ptr<FENRO_APPLY_DRIVER> FENRO_SKEW_OPT_SOLN_GENERATOR::visit_driver(FENRO_APPLY& /*engine*/,
                                                                                CDB_ATOM_OTERM* oterm,
                                                                                const CDB_ATOM_ITERM* iterm)
{
    if (oterm == nullptr || iterm == nullptr)
        return nullptr;
    const CDB_ATOM_NODE* sink = iterm->get_my_node();
    // A sink inside the driving atom is refused: shifting its clock moves launch and capture
    // together and gains nothing.
    if (!sink->is_modifiable() || sink == oterm->get_my_node())
        return nullptr;
    if (sink->is_ff())
    {
        if (!CUT_ATOM_UTIL::is_lab_marked_reg(sink) && !CUT_ATOM_UTIL::is_kelo_marked_reg(sink))
            return nullptr;
    }
    else if (!IsSkewBlock(*sink))
        return nullptr;
    if (ff_cga_flag5_input8_undriven(sink))
        return nullptr;
    return std::make_unique<FENRO_APPLY_DRIVER>();
}
