// The merge of a register into its equivalent partner register of the same ALE half.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

#include <algorithm>

namespace
{
// The host's atom-modification operation a merge asks the dont-touch test about.
constexpr int MERGE_OPERATION = 8;

// Only LOCAL sources count, so an input port that exists but has no driver at that level adds
// nothing.
int connected_input_count(const CDB_ATOM_NODE* atom)
{
    return static_cast<int>(std::ranges::count_if(
        atom->iterms(), [](const CDB_ATOM_ITERM* iterm) { return iterm->get_source(CDB_TRAVERSE::LOCAL) != nullptr; }));
}

// The partner's input of the terminal's port type, else (a register) of the type the terminal is used as.
const CDB_ATOM_ITERM* partner_input(const CDB_ATOM_NODE* partner, const CDB_ATOM_ITERM* iterm)
{
    if (const CDB_ATOM_ITERM* same = partner->get_input_term_by_type(iterm->get_port_type()))
        return same;
    if (!partner->is_ff())
        return nullptr;
    // The fallback looks the partner up by usage type, so the value must lie in 0 to DB_IPORT_NONE
    // - 1 before it can stand in as a port type; anything else raises an internal error.
    const int usage_type = iterm->get_usage_type();
    if (usage_type < 0 || usage_type >= DB_IPORT_NONE)
        FENRO_INTERNAL_ERROR("usage_type != dsym_get_max_enum<DB_INPUT_PORT_TYPE>()");
    return partner->get_input_term_by_type(usage_type);
}
} // namespace

// Positions pair up as 1 with 2 and 4 with 5 inside one ALE; any other position has no partner.
// The result is also null when the slot read for the partner is empty, so callers must test it.
CDB_ATOM_NODE* FENRO_DESIGN::get_partner_register(const CDB_ATOM_NODE* atom) const
{
    if (m_lab_mgr == nullptr || !atom->is_ff())
        return nullptr;
    int ale = -1;
    int position = -1;
    const int lab = m_lab_mgr->get_lab_of_atom(atom, &ale, &position);
    if (lab < 0 || ale < 0)
        return nullptr;
    int partner = -1;
    switch (position)
    {
    case 1: partner = 2; break;
    case 2: partner = 1; break;
    case 4: partner = 5; break;
    case 5: partner = 4; break;
    default: return nullptr;
    }
    return m_lab_mgr->get_lab_atoms(lab)[static_cast<std::size_t>(ale * FMAIN_LAB_MANAGER::FRAGS_PER_ALE + partner)];
}

// On true the atom has been deleted and the caller's pointer is dead. Each refusal comes before
// the first edit, so false leaves the netlist and the LAB as they were.
bool FENRO_DESIGN::merge_duplicate_atom(CDB_ATOM_NODE* atom)
{
    FENRO_DONT_TOUCH_QUERY query;
    query.op = MERGE_OPERATION;
    query.check_placer_fixed = true;
    query.check_a2c = true;
    query.check_kelo = true;
    query.check_flag5 = true;
    query.strict_timing = true;
    if (atom == nullptr || is_dont_touch(atom, query, nullptr, nullptr))
        return false;
    CDB_ATOM_NODE* partner = get_partner_register(atom);
    if (partner == nullptr)
        return false;
    CDB_ATOM_OTERM* output = single_oterm(atom);
    CDB_ATOM_OTERM* partner_output = single_oterm(partner);
    // The loop below walks only this atom's inputs. Comparing the counts first catches a partner
    // with an extra driven input, for instance two against three, which the loop alone would miss.
    if (output == nullptr || partner_output == nullptr || connected_input_count(atom) != connected_input_count(partner))
        return false;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        const CDB_ATOM_ITERM* twin = partner_input(partner, iterm);
        if (twin == nullptr || twin->get_source(CDB_TRAVERSE::LOCAL) != iterm->get_source(CDB_TRAVERSE::LOCAL))
            return false;
    }

    // The loads are copied because re-driving them changes the fanout list they come from. They
    // must move to the partner before the atom is deleted, or they would lose their driver.
    const std::vector<CDB_ATOM_ITERM*> loads(output->fanout().begin(), output->fanout().end());
    FENRO_AMU& amu = *FENRO_AMU::Get();
    amu.remove_from_lab(atom);
    if (!loads.empty())
        amu.change_iterms_driver(loads, partner_output);
    amu.delete_atom(atom);
    return true;
}
