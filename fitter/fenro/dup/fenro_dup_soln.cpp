// The copy of a driver next to the loads it takes.

#include "fitter/fenro/h/fenro_dup_soln.h"

#include <algorithm>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_blegal.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dup_services.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_loc_eval.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_verify_dump.h"
#include "fitter/fenro/h/fenro_verilog.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/place/h/fmain_lab_manager.h"

// Takes over the load list and the estimates; nothing in the netlist changes until implement(). A
// LAB of -1 is accepted and means the copy gets a location but no LAB. The emptiness test reads
// m_loads because the parameter has been moved from by then.
FENRO_DUP_SOLN::FENRO_DUP_SOLN(CDB_ATOM_OTERM* driver, std::vector<CDB_ATOM_ITERM*> loads, int margin, bool rdup_name,
                               int lab, int x, int y, std::unique_ptr<FENRO_LOC_EVAL> estimates)
    : m_driver(driver), m_estimates(std::move(estimates)), m_loads(std::move(loads)), m_margin(margin),
      m_rdup_name(rdup_name), m_lab(lab), m_x(x), m_y(y)
{
    if (m_loads.empty())
        FENRO_INTERNAL_ERROR("!m_loads.empty()");
}

FENRO_DUP_SOLN::~FENRO_DUP_SOLN()
{
    // Dump files exist once implement() has obtained a dump. They are removed here unless the
    // solution was committed, which covers an abandoned solution and a failed implement() alike.
    if (m_dump != nullptr && !m_committed)
        m_dump->remove_dump_files();
}

// Lists the LABs that hold the loads, without duplicates and in the order first met. The copy's
// own LAB and loads outside a LAB are left out: with m_lab 7 and loads in LABs 4, 7, 4 and -1, the
// result is just 4.
std::vector<std::int32_t> FENRO_DUP_SOLN::affected_lab_ids() const
{
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    std::vector<std::int32_t> out;
    if (labs == nullptr)
        return out;
    const auto add = [&](const CDB_ATOM_ITERM* iterm) {
        const int lab = labs->get_lab_of_atom(iterm->get_my_node(), nullptr, nullptr);
        if (lab != -1 && lab != m_lab && std::find(out.begin(), out.end(), lab) == out.end())
            out.push_back(lab);
    };
    for (const CDB_ATOM_ITERM* load : m_loads)
    {
        // A hierarchical load can spread over several LABs, so the LAB of each leaf input behind
        // it is looked up instead.
        if (!cdb_is_hierarchical(load->get_my_node()))
        {
            add(load);
            continue;
        }
        std::vector<CDB_ATOM_ITERM*> leaves;
        collect_leaf_iterms(load, leaves);
        for (const CDB_ATOM_ITERM* leaf : leaves)
            add(leaf);
    }
    return out;
}

// Gives the partner register of the driver a chance to be packed afresh within its own LAB. It
// does nothing when there is no partner or the partner may not be modified.
void FENRO_DUP_SOLN::replace_alm_partner(const CDB_ATOM_NODE* atom)
{
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    CDB_ATOM_NODE* partner = design.get_partner_register(atom);
    if (partner == nullptr || !design.is_atom_modifiable(partner, true, true, true))
        return;
    const int lab = design.get_lab_mgr()->get_lab_of_atom(partner, nullptr, nullptr);
    if (lab == -1)
        FENRO_INTERNAL_ERROR("lab_id != -1");
    FENRO_CTREE& ctree = *FENRO_AMU::Get()->ctree();
    // The marker has to be taken before the move, so that going back to it undoes the move as well
    // as the failed placement.
    FENRO_CTREE_MARKER* marker = ctree.get_marker();
    FENRO_AMU::Get()->move_to_lab(partner, lab, -1, -1);
    // A partner the packer cannot place again stays where it was; the copy is kept either way.
    if (!FENRO_BLEGAL().try_place_atom_in_lab(lab, partner, false))
        ctree.goto_marker(marker);
    ctree.free_marker(marker);
}

// Makes the copy, places it and then handles the driver's partner register. On false no copy was
// made and nothing was placed.
bool FENRO_DUP_SOLN::implement()
{
    CDB_ATOM_NODE* atom = m_driver->get_my_node();
    // The dump is started while the netlist is still unchanged, and the module is written after
    // the last edit below, so the two describe the logic before and after.
    m_dump = fenro_write_verify_dump({atom});
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_OTERM* copy = amu.dup_oterm(m_driver, m_loads);
    if (copy == nullptr)
        return false;
    CDB_ATOM_NODE* copy_atom = copy->get_my_node();
    // In an empty ALE when the LAB has one (the copy then shares no ALM input pins), else among the LAB's new
    // atoms for the legaliser to pack.
    if (m_lab != -1)
    {
        const int ale = find_empty_ale(m_lab);
        amu.add_atom_to_lab(copy_atom, m_lab, ale, ale == -1 ? -1 : first_position_of(copy_atom));
    }
    amu.set_location(copy_atom, -1, static_cast<float>(m_x), static_cast<float>(m_y), true);
    // This must follow set_location, since the estimates are checked against the copy at its final
    // coordinates.
    if (m_estimates != nullptr)
        m_estimates->check_margin_estimates(copy_atom);
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    if (RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro() && fenro_settings().fenro_dup_alm_merge)
        if (CDB_ATOM_NODE* partner = design.get_partner_register(atom))
            design.merge_duplicate_atom(partner);
    if (fenro_settings().fenro_dup_move_partner)
        replace_alm_partner(atom);
    if (m_dump != nullptr)
        m_dump->write_module("fenro", "fenro", fenro_verify_tag());
    return true;
}
