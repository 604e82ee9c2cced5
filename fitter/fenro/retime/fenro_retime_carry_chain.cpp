// Retiming across an arithmetic carry chain: the chain's cells are joined carry-out to carry-in, so a register
// can only cross the whole chain at once. A forward move bypasses the registers at the data inputs of every
// cell and puts one register on each used sum output; a backward move makes the registers at each sum output
// one (demultiplexing their differences) and gives every cell's data inputs registers of their own. The carry
// keeps the cells' initial states in step.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lblk_ale.h"

#include <algorithm>
#include <deque>
#include <set>

namespace
{

// Carry and share inputs are left out because they belong to the chain itself. An input without a
// source, such as a constant tie, does not count, since no register can sit in front of it.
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
    // Only the first load is followed, so any further load of the carry-out is not seen by the
    // walk.
    const CDB_ATOM_ITERM* load = carry_out ? carry_out->get_first_fanout() : nullptr;
    return load ? load->get_my_node() : nullptr;
}

} // namespace

// Lists the sum outputs of the whole chain in carry order, whichever cell `oterm` belongs to. The
// first pass walks towards the carry-in and adds at the front, the second walks towards the
// carry-out and adds at the back. Starting from cell 2 of cells 0 to 3, the list grows as 2, then
// 1 2, 0 1 2 and 0 1 2 3. An empty result means that the chain cannot be retimed.
std::vector<CDB_ATOM_OTERM*> FENRO_RETIME::CollectCarryChain(CDB_ATOM_OTERM* oterm) const
{
    std::deque<CDB_ATOM_OTERM*> chain{oterm};
    // The starting cell is entered first and both passes share the set, so a carry loop is caught
    // when it comes back to any visited cell. Without it the walk would not end.
    std::set<const CDB_ATOM_NODE*> seen{oterm->get_my_node()};
    for (const bool up : {true, false})
        for (CDB_ATOM_NODE* cell = chain_neighbour(oterm->get_my_node(), up); cell; cell = chain_neighbour(cell, up))
        {
            // A carry loop, or a chain through anything but LUTs, cannot be retimed.
            if (!cell->is_lcell_comb() || !seen.insert(cell).second)
                return {};
            // A cell without a sum output and without sourced data inputs is walked through but
            // not listed, so the list can be shorter than the chain.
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

// Accepts only a chain that is closed at both ends, so that its sum outputs are the only way out
// and no carry arrives from elsewhere. A cell that CollectCarryChain left out at either end also
// causes a refusal: the first listed cell then has a sourced carry-in, or the last one a carry-out
// with fanout.
bool FENRO_RETIME::IsRetimableCarryChain(const std::vector<CDB_ATOM_OTERM*>& chain) const
{
    if (m_disable_carry_chain || chain.empty())
        return false;
    // The first carry-in must exist and be a plain constant tie. A carry driven by logic would
    // reach the chain without crossing the registers that move.
    const CDB_ATOM_ITERM* carry_in = chain.front()->get_my_node()->get_input_term_by_type(DB_IPORT_CARRY_IN);
    if (!carry_in || !carry_in->is_vcc_or_gnd() || carry_in->get_source())
        return false;
    const CDB_ATOM_OTERM* carry_out = chain.back()->get_my_node()->get_output_term_by_type(DB_OPORT_CARRY_OUT);
    if (carry_out && carry_out->has_fanout())
        return false;
    for (const CDB_ATOM_OTERM* sum : chain)
    {
        const CDB_ATOM_NODE* cell = sum->get_my_node();
        // The moves handle registers at the sum outputs only, so a combinational output in use
        // would change by a cycle against its loads.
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
    // One mask serves the checks of all cells, so the demultiplexing below covers the needs of the
    // whole chain and not those of a single cell.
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
    // The box is read before anything moves, because the register it belongs to may be deleted
    // before the new registers are compared with it.
    const bool has_box = FENRO_DESIGN::Get()->get_location_constraint_box(flop->m_atom, x_min, y_min, x_max, y_max);
    state.Begin(dump_verilog, m_hints, false);
    if (!state.unique_flops_built())
        state.BuildUniqueFlops();
    if (!demux_fanin_flops({state.unique_flops().begin(), state.unique_flops().end()}, demux_mask, state))
        return fail("Demux failed.");

    // The carry and share states run along the chain so that each cell's initial state follows the previous one.
    RTM_INPUT_STATE carry = DONT_CARE;
    RTM_INPUT_STATE share = DONT_CARE;
    std::vector<CDB_ATOM_NODE*> new_regs;
    std::vector<CDB_ATOM_NODE*> cells;
    for (CDB_ATOM_OTERM* sum : chain)
    {
        // Reset for each cell, since a null after the bypass means that this cell got no new
        // register to check against the box.
        CDB_ATOM_NODE* reg = nullptr;
        if (!BypassFlopsForward(sum, flop, state, &reg, &carry, &share))
            return fail("Could not move the flop forward.");
        if (!LegalizeAfterMove(sum->get_my_node(), reg, state))
            return fail("Could not legalize.");
        if (reg)
            new_regs.push_back(reg);
        cells.push_back(sum->get_my_node());
    }
    // The old register may go only after the last cell has been bypassed, as several cells can
    // read it. Loads outside the chain keep it alive.
    if (flop->m_q && !flop->m_q->has_fanout())
        RemoveAtomFromLabAndDelete(flop->m_atom);
    if (!LegalizeScheduledLabs(cells))
        return fail("Could not legalize2.");
    // Checked after the LABs are legalized, so that the registers are judged by the places they
    // ended up in.
    if (m_check_location_constraints && has_box)
        for (const CDB_ATOM_NODE* reg : new_regs)
            if (!IsInLocationBox(reg, x_min, y_min, x_max, y_max))
                return fail("Violate location constraint.");
    bool wns_changed = false;
    const bool kept = SaveCostAfterMove(state, wns_changed);
    // Runs for a kept and a rejected move alike, once the cost has been decided.
    state.Finalize(m_hints);
    if (kept)
        fenro_rtm_debug(m_debug_level, "FwdSuccessCC[%8d][%3lu](%d)", id, static_cast<unsigned long>(chain.size()),
                        wns_changed ? 1 : 0);
    else
        fenro_rtm_debug(m_debug_level, "FwdFailedCC[%8d]: Did not improve timing(%d).", id, wns_changed ? 1 : 0);
    PrintMoveResult(state);
    return kept;
}

// A trial on local ALE objects that leaves the netlist as it is. In a chain of five, cells 0 and 1
// are tried together, then 2 and 3, and cell 4 has no partner and is not tried. Writing the bound
// as `i + 1 < size` also keeps an empty chain from wrapping the unsigned size.
bool FENRO_RETIME::CanLegalizeCarryChain(const std::vector<CDB_ATOM_OTERM*>& chain) const
{
    // Two neighbouring cells of a chain share one ALE, one in each half.
    for (std::size_t i = 0; i + 1 < chain.size(); i += 2)
    {
        LBLK_TX_ON_ATOMS atoms;
        atoms.add_atom(chain[i]->get_my_node(), 0);
        atoms.add_atom(chain[i + 1]->get_my_node(), 3);
        LBLK_ALE ale;
        ale.initialize(atoms.positions());
        if (!ale.is_legal() || !ale.apply(atoms, LBLK_OPTS{}))
            return false;
    }
    return true;
}

// Works in two sweeps over the chain. The first reduces the registers at each sum output to one,
// the second moves these across their cells. They cannot be joined, because every bypass is given
// the register of the last cell, which is known only once the first sweep is done.
bool FENRO_RETIME::MoveBackwardCC(CDB_ATOM_OTERM* oterm, FENRO_RTM_FLOP* flop)
{
    const std::vector<CDB_ATOM_OTERM*> chain = CollectCarryChain(oterm);
    if (chain.empty())
        return false;
    CDB_ATOM_NODE* driver = oterm->get_my_node();
    const int id = static_cast<int>(driver->get_id());
    const auto fail = [&](const char* reason) {
        fenro_rtm_debug(m_debug_level, "BwdFailedCC[%8d]: %s", id, reason);
        return false;
    };
    FENRO_RTM_STATE<CDB_ATOM_NODE*> state(this, false, driver, id);
    unsigned demux_mask = 0;
    for (CDB_ATOM_OTERM* sum : chain)
        if (!CheckFanoutFlops(sum, state, demux_mask, flop))
            return fail("Flops at fanout of carry-chain cannot be merged");
    // Counts how many inputs of the chain each net feeds, carry nets included. A net that goes to
    // one data input in each of three cells ends up with a count of 3.
    for (const CDB_ATOM_OTERM* sum : chain)
        for (const CDB_ATOM_ITERM* iterm : sum->get_my_node()->iterms())
            if (CDB_ATOM_OTERM* source = iterm->get_source())
                ++state.m_input_source_counts[source];
    state.BuildUniqueFlops();
    // The limit applies only when something must be demultiplexed, and a count equal to the
    // threshold still passes.
    if (demux_mask != 0 && state.unique_flops().size() > static_cast<std::size_t>(fanout_threshold))
    {
        fenro_rtm_debug(m_debug_level, "BwdFailedCC[%8d]: Too many fanouts need demuxing (%d/%d).", id,
                        static_cast<int>(state.unique_flops().size()), fanout_threshold);
        return false;
    }
    if (!IsRetimableCarryChain(chain))
        return fail("This is not a retimeable carry-chain");
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (m_check_location_constraints &&
        !design->have_compatible_location_constraints(flop->m_atom, driver, true, false))
        return fail("Flop and driver node do not have the same location constraints.");
    int x_min = -1;
    int y_min = -1;
    int x_max = -1;
    int y_max = -1;
    const bool has_box = design->get_location_constraint_box(flop->m_atom, x_min, y_min, x_max, y_max);
    state.Begin(dump_verilog, m_hints, false);

    // Per sum output, the one register its fanout registers become (null where the sum drives nothing).
    std::vector<FENRO_RTM_FLOP*> moving;
    for (CDB_ATOM_OTERM* sum : chain)
    {
        // Read before DemuxFanout, which can merge registers and so change what the sum output
        // drives.
        const std::size_t record_count = state.get_rtm_flop(sum).size();
        if (record_count == 0)
        {
            moving.push_back(nullptr);
            continue;
        }
        FENRO_RTM_FLOP* first = live_record(sum->get_first_fanout()->get_my_node());
        if (!FENRO_RTM_FLOP::IsLive(first))
            FENRO_INTERNAL_ERROR("!FENRO_RTM_FLOP::IsExpired(ref_rtm_flop)");
        FENRO_RTM_FLOP* carried = DemuxFanout(state, demux_mask, first, sum, nullptr);
        if (!FENRO_RTM_FLOP::IsLive(carried))
            return fail("Demux Fanout failed.");
        // With two or more records, loads may remain on the sum beside the carried register. They
        // are folded into it so that a single register is left to move.
        if (record_count >= 2)
            MergeOtherLoadsInto(carried->m_atom, sum);
        // With a mask of 0 this acts only if the sum itself drives a control pin of the register.
        // Such a pin has to become data logic first, or the register could not move back across
        // the sum.
        CDB_ATOM_NODE* created = nullptr;
        bool merged = false;
        if (!Demux(sum, 0, carried, state, created, merged, nullptr))
            return fail("Demux failed.");
        if (merged)
            FENRO_INTERNAL_ERROR("!merged");
        if (created)
        {
            // Demux has already moved the register back across the new LUT, so the one now sitting
            // at the sum is a different register and must be looked up again.
            carried = live_record(sum->get_first_fanout()->get_my_node());
            if (!FENRO_RTM_FLOP::IsLive(carried))
                FENRO_INTERNAL_ERROR("!FENRO_RTM_FLOP::IsExpired(ref_rtm_flop)");
        }
        moving.push_back(carried);
    }
    // The last cell's register is handed to the bypass of every cell, so a chain whose last sum
    // drives nothing is refused.
    if (!moving.back())
        return false;
    FENRO_RTM_FLOP* last = moving.back();

    // The carry and share states run along the chain so that each cell's initial state follows the previous one.
    RTM_INPUT_STATE carry = DONT_CARE;
    RTM_INPUT_STATE share = DONT_CARE;
    // The caller's register may have been merged away in the first sweep. The last cell's register
    // then takes over as the placement reference.
    const FENRO_RTM_FLOP* placement = FENRO_RTM_FLOP::IsLive(flop) ? flop : last;
    std::vector<CDB_ATOM_NODE*> moved;
    std::vector<CDB_ATOM_NODE*> cells;
    // Runs from the first cell to the last because the carry state of one cell feeds the next.
    // Cells with a null entry in `moving` are visited as well, since the carry passes through them
    // and their inputs need the same delay.
    for (std::size_t i = 0; i < chain.size(); ++i)
    {
        if (!BypassFlopBackward(moving[i], state, chain[i], m_create_inv_luts, true, &moved, last, &carry, &share,
                                placement))
            return fail("Could not move the flop backwards.");
        if (!LegalizeBackwardMove(chain[i], moving[i], state, false))
            return fail("Could not legalize.");
        cells.push_back(chain[i]->get_my_node());
    }
    if (!CanLegalizeCarryChain(chain))
        return fail("Carry chain could not legalize.");
    if (!LegalizeScheduledLabsWithMargin(state, cells))
        return fail("Could not legalize2.");
    if (!IsCarryChainFanoutLegal(chain, state))
        return fail("Carry chain fanout became illegal.");
    if (m_check_location_constraints && has_box)
        for (const CDB_ATOM_NODE* reg : moved)
            if (!IsInLocationBox(reg, x_min, y_min, x_max, y_max))
                return fail("Violate location constraint.");
    bool wns_changed = false;
    bool kept = SaveCostAfterMove(state, wns_changed);
    // Under this strategy a move that did not pay off gets a second chance with duplicated
    // registers, and that result replaces the first verdict. It has to happen before Finalize.
    if (!kept && m_stgy->stgy() == FENRO_STRATEGY_POST_APL_BLE)
        kept = DuplicateBackwardRegisters(state, true, wns_changed);
    state.Finalize(m_hints);
    if (!kept)
    {
        fenro_rtm_debug(m_debug_level, "BwdFailedCC[%8d]: Did not improve timing(%d).", id, wns_changed ? 1 : 0);
        PrintMoveResult(state);
        return false;
    }
    fenro_rtm_debug(m_debug_level, "BwdSuccessCC[%8d][%3lu](%d)", id, static_cast<unsigned long>(chain.size()),
                    wns_changed ? 1 : 0);
    PrintMoveResult(state);
    if (state.m_skipped_initialization)
        fenro_rtm_debug(m_debug_level,
                        "BwdFixedCC[%8d] Skipped an initialization which would have resulted in a functional bug", id);
    return true;
}
