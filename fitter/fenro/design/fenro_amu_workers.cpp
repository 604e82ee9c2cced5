// The record-free netlist workers of the atom-modification layer: what an edit does to the netlist,
// placement and LAB model, without building a change record. The change records' undo and redo call them.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_design.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/place/h/fmain_lab_manager.h"

namespace {
// Null when there is no current design, so callers must test it; their edits then leave the LAB
// model alone.
FMAIN_LAB_MANAGER* lab_manager()
{
    return FENRO_DESIGN::Get() != nullptr ? FENRO_DESIGN::Get()->get_lab_mgr() : nullptr;
}

// The output the atom names as its main one: the combinational output of a LUT, the register output of
// a register, else the atom's only output.
const CDB_ATOM_OTERM* main_output(const CDB_ATOM_NODE* atom)
{
    if (atom->is_lcell_comb())
        return atom->get_output_term_by_type(DB_OPORT_COMB_OUT);
    if (atom->is_ff())
        return atom->get_output_term_by_type(DB_OPORT_Q);
    return atom->get_single_oterm();
}
} // namespace

// The new input term is handed back both as the result and through made, which may be null if the
// caller does not want it.
CDB_ATOM_ITERM* FENRO_AMU::connect_iterm_internal(FENRO_AMU_CONNECTION& connection, bool /*annotate*/,
                                                  CDB_ATOM_ITERM** made)
{
    CDB_ATOM_ITERM* iterm = nullptr;
    m_amm->connect(connection, &iterm);
    if (made != nullptr)
        *made = iterm;
    return iterm;
}

void FENRO_AMU::disconnect_iterm_internal(CDB_ATOM_ITERM* iterm, FENRO_AMU_CONNECTION* connection, bool /*annotate*/)
{
    m_amm->disconnect(iterm, connection);
}

// A null driver means disconnect: the terms are detached one by one and no connection is recorded.
// Otherwise they move to the driver in a single call.
void FENRO_AMU::change_iterms_src(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* driver,
                                  const std::vector<TDB_NODE*>* /*sources*/)
{
    if (driver == nullptr)
    {
        for (CDB_ATOM_ITERM* iterm : iterms)
            m_amm->disconnect(iterm, nullptr);
        return;
    }
    bool driver_deleted = false;
    m_amm->move_iterms(iterms, driver, driver_deleted);
}

void FENRO_AMU::move_all_loads_internal(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to)
{
    // The loads are copied into a vector first, because moving them changes the fanout being read.
    const std::vector<CDB_ATOM_ITERM*> loads = from->fanout(CDB_TRAVERSE::LOCAL);
    move_iterms_to_oterm(to, loads, true);
}

void FENRO_AMU::move_iterms_to_oterm(CDB_ATOM_OTERM* driver, const std::vector<CDB_ATOM_ITERM*>& iterms,
                                     bool /*annotate*/)
{
    bool driver_deleted = false;
    m_amm->move_iterms(iterms, driver, driver_deleted);
}

// Order matters: the side tables are keyed by pointers to the atom and its terms, so their entries
// go while the atom can still be walked. Left behind, they would hold dangling keys that a later
// object at the same address could match. The LAB model is likewise updated before the netlist
// deletes the atom.
void FENRO_AMU::delete_atom_now(CDB_ATOM_NODE* atom)
{
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        m_oterm_global_types.erase(oterm);
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        m_iterm_global_types.erase(iterm);
    m_deleted_nodes.erase(atom);
    if (FMAIN_LAB_MANAGER* labs = lab_manager())
        labs->assign_atom(atom, -1, -1, -1);
    m_amm->delete_atom(atom, m_atom_delete_use_flag, false);
}

void FENRO_AMU::delete_iterm_now(CDB_ATOM_ITERM* iterm)
{
    // The entry is erased before the term is removed, for the same reason as in delete_atom_now.
    m_iterm_global_types.erase(iterm);
    m_amm->get_netlist()->remove_iterm(iterm);
}

void FENRO_AMU::set_lutmask_internal(CDB_ATOM_NODE* atom, std::uint64_t mask)
{
    m_amm->set_lutmask(atom, mask, 0, false);
}

void FENRO_AMU::set_bool_data_raw(CDB_ATOM_NODE* atom, int param, bool value)
{
    m_amm->set_bool_param(atom, param, value);
}

void FENRO_AMU::set_enum_data_internal(CDB_ATOM_NODE* atom, int param, int value)
{
    m_amm->set_enum_param(atom, param, value);
}

void FENRO_AMU::set_power_up_internal(CDB_ATOM_NODE* atom, bool high)
{
    atom->set_power_up(high ? CDB_POWER_UP::HIGH : CDB_POWER_UP::LOW);
}

void FENRO_AMU::set_gid_internal(CDB_ATOM_NODE* atom, std::uint32_t gid, bool /*is_kelo*/)
{
    atom->set_location(static_cast<int>(gid));
}

// Without a lab manager this does nothing, so move_to_lab_internal and set_location_internal then
// change only the atom's eplace coordinates.
void FENRO_AMU::add_atom_to_lab_internal(CDB_ATOM_NODE* atom, int lab, int ale, int frag)
{
    if (FMAIN_LAB_MANAGER* labs = lab_manager())
        labs->assign_atom(atom, lab, ale, frag);
}

void FENRO_AMU::move_to_lab_internal(CDB_ATOM_NODE* atom, int x, int y, int lab, int ale, int frag)
{
    atom->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
    add_atom_to_lab_internal(atom, lab, ale, frag);
}

void FENRO_AMU::set_location_internal(CDB_ATOM_NODE* atom, int lab, int ale, int frag, float x, float y,
                                      bool /*anno*/)
{
    atom->set_eplace_location(x, y);
    add_atom_to_lab_internal(atom, lab, ale, frag);
}

// True for a side output with at most n loads. With n = 1, a register's extra output with one load
// qualifies, while its Q output does not, however few loads it has. The driver must not be null.
bool FENRO_AMU::is_lonely_oterm(const CDB_ATOM_OTERM* driver, int n)
{
    return driver != main_output(driver->get_my_node()) && driver->get_number_of_fanout() <= n;
}
