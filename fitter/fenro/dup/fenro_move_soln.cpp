// The move of a driver (and of the register packed with it) to the evaluated place.

#include "fitter/fenro/h/fenro_move_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_dup_services.h"
#include "fitter/fenro/h/fenro_loc_eval.h"
#include "host/netlist/h/cdb_atom_term.h"

FENRO_MOVE_SOLN::FENRO_MOVE_SOLN(CDB_ATOM_OTERM* driver, CDB_ATOM_OTERM* partner, int margin, int lab, int x, int y,
                                 std::unique_ptr<FENRO_LOC_EVAL> estimates)
    : m_driver(driver), m_partner(partner), m_estimates(std::move(estimates)), m_margin(margin), m_lab(lab), m_x(x),
      m_y(y)
{
}

FENRO_MOVE_SOLN::~FENRO_MOVE_SOLN() = default;

bool FENRO_MOVE_SOLN::implement()
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_NODE* atom = m_driver->get_my_node();
    CDB_ATOM_NODE* partner = m_partner != nullptr ? m_partner->get_my_node() : nullptr;
    amu.break_slm_pair(atom, true, true);
    if (partner != nullptr)
        amu.break_slm_pair(partner, true, true);
    // Into an empty ALE when the LAB has one (the atoms then share no ALM input pins), else among the LAB's new
    // atoms for the legaliser to pack.
    const int ale = find_empty_ale(m_lab);
    for (CDB_ATOM_NODE* moved : {atom, partner})
    {
        if (moved == nullptr)
            continue;
        if (ale != -1)
        {
            amu.move_to_lab(moved, m_lab, ale, first_position_of(moved));
            amu.set_location(moved, -1, static_cast<float>(m_x), static_cast<float>(m_y), true);
        }
        else
            amu.set_location(moved, m_lab, static_cast<float>(m_x), static_cast<float>(m_y), true);
    }
    if (m_estimates != nullptr)
        m_estimates->check_margin_estimates(atom);
    return true;
}

void FENRO_MOVE_SOLN::commit()
{
    m_apply->blacklist_atom(m_driver->get_my_node());
    if (m_partner != nullptr)
        m_apply->blacklist_atom(m_partner->get_my_node());
}
