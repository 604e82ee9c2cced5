// Retiming across an arithmetic carry chain: the chain's cells are joined carry-out to carry-in, so a register
// can only cross the whole chain at once. A forward move bypasses the registers at the data inputs of every
// cell and puts one register on each used sum output; the carry keeps the cells' initial states in step.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

#include <deque>
#include <set>

namespace
{

bool has_sourced_data_input(const CDB_ATOM_NODE* cell)
{
    for (const CDB_ATOM_ITERM* iterm : cell->iterms())
        if (!iterm->is_used_as(DB_IPORT_CARRY_IN) && !iterm->is_used_as(DB_IPORT_SHARE_IN) && iterm->get_source())
            return true;
    return false;
}

// The next cell along the chain from `cell`, through its carry-in (`up`) or its carry-out's first load.
CDB_ATOM_NODE* chain_neighbour(const CDB_ATOM_NODE* cell, bool up)
{
    if (up)
    {
        const CDB_ATOM_ITERM* carry_in = cell->get_input_term_by_type(DB_IPORT_CARRY_IN);
        const CDB_ATOM_OTERM* driver = carry_in ? carry_in->get_source() : nullptr;
        return driver ? driver->get_my_node() : nullptr;
    }
    const CDB_ATOM_OTERM* carry_out = cell->get_output_term_by_type(DB_OPORT_CARRY_OUT);
    const CDB_ATOM_ITERM* load = carry_out ? carry_out->get_first_fanout() : nullptr;
    return load ? load->get_my_node() : nullptr;
}

} // namespace

std::vector<CDB_ATOM_OTERM*> FENRO_RETIME::CollectCarryChain(CDB_ATOM_OTERM* oterm) const
{
    std::deque<CDB_ATOM_OTERM*> chain{oterm};
    std::set<const CDB_ATOM_NODE*> seen{oterm->get_my_node()};
    for (const bool up : {true, false})
        for (CDB_ATOM_NODE* cell = chain_neighbour(oterm->get_my_node(), up); cell; cell = chain_neighbour(cell, up))
        {
            // A carry loop, or a chain through anything but LUTs, cannot be retimed.
            if (!cell->is_lcell_comb() || !seen.insert(cell).second)
                return {};
            CDB_ATOM_OTERM* sum = cell->get_output_term_by_type(DB_SUM_OUT);
            if (sum)
                up ? chain.push_front(sum) : chain.push_back(sum);
            else if (has_sourced_data_input(cell))
                // A move crosses the cells of the list only: the registers at such a cell's inputs would stay
                // behind while the carry it passes on moved, and the chain's function would shift by a cycle.
                return {};
        }
    return {chain.begin(), chain.end()};
}

bool FENRO_RETIME::IsRetimableCarryChain(const std::vector<CDB_ATOM_OTERM*>& chain) const
{
    if (m_disable_carry_chain || chain.empty())
        return false;
    const CDB_ATOM_ITERM* carry_in = chain.front()->get_my_node()->get_input_term_by_type(DB_IPORT_CARRY_IN);
    if (!carry_in || !carry_in->is_vcc_or_gnd() || carry_in->get_source())
        return false;
    const CDB_ATOM_OTERM* carry_out = chain.back()->get_my_node()->get_output_term_by_type(DB_OPORT_CARRY_OUT);
    if (carry_out && carry_out->has_fanout())
        return false;
    for (const CDB_ATOM_OTERM* sum : chain)
    {
        const CDB_ATOM_NODE* cell = sum->get_my_node();
        const CDB_ATOM_OTERM* comb = cell->get_output_term_by_type(DB_OPORT_COMB_OUT);
        if ((comb && comb->has_fanout()) || !IsRetimableLut(cell, true, false, false))
            return false;
    }
    return true;
}

bool FENRO_RETIME::RetimeForwardCarryChain(CDB_ATOM_OTERM* oterm, FENRO_RTM_FLOP* flop)
{
    const std::vector<CDB_ATOM_OTERM*> chain = CollectCarryChain(oterm);
    if (chain.empty())
        return false;
    CDB_ATOM_NODE* lut = oterm->get_my_node();
    const int id = static_cast<int>(lut->get_id());
    const auto fail = [&](const char* reason) {
        fenro_rtm_debug(m_debug_level, "FwdFailedCC[%8d]: %s", id, reason);
        return false;
    };
    FENRO_RTM_STATE<CDB_ATOM_NODE*> state(this, true, lut, id);
    unsigned demux_mask = 0;
    for (CDB_ATOM_OTERM* sum : chain)
        if (!CheckFaninFlops(sum, state, demux_mask, flop))
            return fail("Flops at fanin are not compatible.");
    if (!IsRetimableCarryChain(chain))
        return fail("This is not a retimeable carry-chain.");
    if (m_check_location_constraints && !HaveCompatibleForwardLocations(flop->m_atom, lut, true, true))
        return fail("Flop and load node does not have the same location constraints.");
    int x_min = -1;
    int y_min = -1;
    int x_max = -1;
    int y_max = -1;
    const bool has_box = FENRO_DESIGN::Get()->get_location_constraint_box(flop->m_atom, x_min, y_min, x_max, y_max);
    state.Begin(dump_verilog, m_hints, false);
    if (!state.unique_flops_built())
        state.BuildUniqueFlops();
    if (!demux_fanin_flops(std::vector<FENRO_RTM_FLOP*>(state.unique_flops().begin(), state.unique_flops().end()),
                           demux_mask))
        return fail("Demux failed.");

    // The carry and share states run along the chain so that each cell's initial state follows the previous one.
    RTM_INPUT_STATE carry = DONT_CARE;
    RTM_INPUT_STATE share = DONT_CARE;
    std::vector<CDB_ATOM_NODE*> new_regs;
    std::vector<CDB_ATOM_NODE*> cells;
    for (CDB_ATOM_OTERM* sum : chain)
    {
        CDB_ATOM_NODE* reg = nullptr;
        if (!BypassFlopsForward(sum, flop, state, &reg, &carry, &share))
            return fail("Could not move the flop forward.");
        if (!LegalizeAfterMove(sum->get_my_node(), reg, state))
            return fail("Could not legalize.");
        if (reg)
            new_regs.push_back(reg);
        cells.push_back(sum->get_my_node());
    }
    if (flop->m_q && !flop->m_q->has_fanout())
        RemoveAtomFromLabAndDelete(flop->m_atom);
    if (!LegalizeScheduledLabs(cells))
        return fail("Could not legalize2.");
    if (m_check_location_constraints && has_box)
        for (const CDB_ATOM_NODE* reg : new_regs)
            if (!IsInLocationBox(reg, x_min, y_min, x_max, y_max))
                return fail("Violate location constraint.");
    bool wns_changed = false;
    const bool kept = SaveCostAfterMove(state, wns_changed);
    state.Finalize(m_hints);
    if (kept)
        fenro_rtm_debug(m_debug_level, "FwdSuccessCC[%8d][%3lu](%d)", id, static_cast<unsigned long>(chain.size()),
                        wns_changed ? 1 : 0);
    else
        fenro_rtm_debug(m_debug_level, "FwdFailedCC[%8d]: Did not improve timing(%d).", id, wns_changed ? 1 : 0);
    PrintMoveResult(state);
    return kept;
}
