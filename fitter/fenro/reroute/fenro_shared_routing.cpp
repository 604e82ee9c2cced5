/*
 * Finds the input terminals that share routing with a given one and reroutes them together, using
 * queries that need the routing of the current design's chip database. A reroute first collects
 * the sharers, may hand them the terminal's delay budgets, then reroutes them and lastly the
 * terminal itself. Two small helpers find or create an atom's input and turn a const terminal into
 * an editable one.
 */
#include "fitter/fenro/h/fenro_shared_routing.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/vcm/h/vcm.h"
#include "host/vcm/h/vcm_util.h"

namespace
{
const CDB_RE_ROUTING* current_routing()
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const CDB_CHIP_DB_ENTRY* entry = design != nullptr ? design->get_chip_db_entry() : nullptr;
    return entry != nullptr ? entry->get_routing() : nullptr;
}
} // namespace

std::vector<CDB_ATOM_ITERM*> fenro_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm)
{
    const CDB_RE_ROUTING* routing = current_routing();
    if (routing == nullptr || iterm == nullptr)
        return {};
    // A routing that is not null proves that the design exists, so it is dereferenced here without
    // a check.
    return VCM_UTIL::get_shared_tlp_iterms(iterm, *routing, FENRO_DESIGN::Get()->get_route_info());
}

std::vector<CDB_ATOM_ITERM*> fenro_shared_lab_line_iterms(const CDB_ATOM_ITERM* iterm)
{
    const CDB_RE_ROUTING* routing = current_routing();
    if (routing == nullptr || iterm == nullptr)
        return {};
    return VCM_UTIL::get_shared_lab_line_iterms(iterm, *routing, FENRO_DESIGN::Get()->get_route_info());
}

void fenro_reroute_with_shared_iterms(CDB_ATOM_ITERM* iterm, FENRO_SHARED_REROUTE mode,
                                      FENRO_DELAY_BUDGET_TABLE* budgets)
{
    if (iterm == nullptr)
        return;
    std::vector<CDB_ATOM_ITERM*> sharing;
    if (mode != FENRO_SHARED_REROUTE::TERMINAL_ONLY)
    {
        sharing = fenro_shared_tlp_iterms(iterm);
        if (budgets != nullptr)
        {
            // The budgets are copied by value before the loop, as the writes below go into the
            // same table.
            const std::vector<TARVON::DELAY_BUDGET> own = (*budgets)[iterm];
            for (CDB_ATOM_ITERM* other : sharing)
                (*budgets)[other] = own;
        }
        // In this mode the TLP sharers receive budgets but are not kept for rerouting; the lab
        // line sharers take their place in the list.
        if (mode == FENRO_SHARED_REROUTE::LAB_LINE_SHARING)
            sharing = fenro_shared_lab_line_iterms(iterm);
    }
    FENRO_AMU& amu = *FENRO_AMU::Get();
    for (CDB_ATOM_ITERM* other : sharing)
        amu.get_vcm()->reroute(other, false, false);
    amu.get_vcm()->reroute(iterm, false, false);
    amu.get_tdb_api()->set_has_vcm_pending_changes(true);
}

CDB_ATOM_ITERM* fenro_input_terminal(CDB_ATOM_NODE* atom, int port_type)
{
    if (CDB_ATOM_ITERM* existing = atom->get_input_term_by_type(port_type))
        return existing;
    return atom->get_parent_netlist()->get_or_create_iterm(atom, port_type, 0);
}

CDB_ATOM_ITERM* fenro_editable_iterm(const CDB_ATOM_ITERM* iterm)
{
    // Looking the terminal up again through its atom, port type and index gives a non-const
    // pointer without a cast.
    if (iterm == nullptr)
        return nullptr;
    return iterm->get_my_node()->get_input_term_by_type(iterm->get_port_type(), iterm->get_port_index());
}
