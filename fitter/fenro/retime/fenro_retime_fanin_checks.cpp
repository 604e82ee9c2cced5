// The checks that open a forward move: the registers at a LUT's data inputs must be able to become one
// register at its output (same clock, asynchronous clear, clocking and location constraints; synchronous
// controls equal or demultiplexable), and their locations must suit the LUT.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

#include <unordered_set>

namespace
{

// A LUT input other than the carry and share inputs.
bool is_fanin_data_input(const CDB_ATOM_ITERM* iterm)
{
    // Both functions below filter with this test, so the location check looks at the same inputs
    // whose registers CheckFaninFlops has recorded.
    return !iterm->is_used_as(DB_IPORT_CARRY_IN) && !iterm->is_used_as(DB_IPORT_SHARE_IN);
}

} // namespace

// Walks the LUT's data inputs, records each register in the state and compares it with one
// reference: the caller's if it is live, otherwise the first register met. demux_mask collects the
// controls that must be rebuilt before a merge. After a false result the state and the mask may be
// partly filled.
bool FENRO_RETIME::CheckFaninFlops(CDB_ATOM_OTERM* lut_output, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state,
                                   unsigned& demux_mask, const FENRO_RTM_FLOP* reference)
{
    // With a live reference the caller's mask bits are kept, so results can build up over several
    // calls; without one the mask starts from zero.
    if (!reference || FENRO_RTM_FLOP::IsExpired(reference))
    {
        demux_mask = 0;
        reference = nullptr;
    }
    const bool carry_sum = lut_output->is_used_as(DB_SUM_OUT);
    const CDB_ATOM_NODE* lut = lut_output->get_my_node();
    std::unordered_set<const CDB_ATOM_NODE*> lut_fanout;
    // For a sum output the set stays empty, which turns the loop test below off.
    if (!carry_sum)
        for (const CDB_ATOM_OTERM* output : lut->oterms())
            for (const CDB_ATOM_ITERM* load : output->fanout())
                lut_fanout.insert(load->get_my_node());
    bool sourced = false;
    for (const CDB_ATOM_ITERM* iterm : lut->iterms())
    {
        const CDB_ATOM_OTERM* source = is_fanin_data_input(iterm) ? iterm->get_source() : nullptr;
        if (!source)
            continue;
        sourced = true;
        // Logic, or a register that may not be moved (dont-touch, unsupported controls), at an input: the
        // forward candidates do not exclude either, so the move ends here.
        CDB_ATOM_NODE* reg = source->get_my_node();
        if (!reg->is_ff())
            return false;
        // Records are made on demand here; HaveCompatibleForwardLocations and the bypass step only
        // look them up and treat a missing one as an internal error.
        FENRO_RTM_FLOP* flop = m_flop_mgr->GetFlop(reg);
        if (!flop)
            flop = m_flop_mgr->CreateFlop(reg);
        if (!flop)
            return false;
        if (FENRO_RTM_FLOP::IsExpired(flop))
            FENRO_INTERNAL_ERROR("!FENRO_RTM_FLOP::IsExpired(rtm_flop)");
        if (!flop->is_valid() || flop->is_modified())
            return false;
        // In this mode a register's controls are marked for demultiplexing even when they match
        // those of the reference.
        if (m_demux_all && !disable_demux)
            demux_mask |= flop->SyncControlMask();
        state.AddFlop(lut_output, m_flop_mgr->GetFlopDomain(reg), flop);
        bool loop_refused = false;
        if (lut_fanout.contains(reg))
        {
            // The register is both a source and a load of this LUT. Such a loop is passable only
            // through the register's data pin: if the LUT also drives a control pin of it, the
            // move is refused whatever m_allow_loop_moves says.
            loop_refused = !m_allow_loop_moves || static_cast<int>(reg->get_id()) == state.m_driver_id;
            for (const CDB_ATOM_ITERM* pin : reg->iterms())
                if (!pin->is_used_as(DB_IPORT_DATA_IN) && pin->get_source() && pin->get_source()->get_my_node() == lut)
                    loop_refused = true;
        }
        if (!reference)
            reference = flop;
        else if (flop != reference)
        {
            bool demuxable = false;
            unsigned difference = 0;
            if (!flop->IsCompatible(*reference, true, true, demuxable, difference, m_check_location_constraints))
            {
                // A zero difference means the mismatch is not in a control, so demultiplexing
                // cannot cure it. A clock or asynchronous clear bit is refused too. If only other
                // bits are set, they join demux_mask and the scan goes on.
                const unsigned never_demuxed = (1U << CLOCK) | (1U << ASYNCH_CLEAR);
                if (difference == 0 || (difference & never_demuxed) != 0 || disable_demux)
                    return false;
                demux_mask |= difference;
            }
        }
        if (loop_refused)
            return false;
    }
    if (sourced)
        return true;
    if (!carry_sum)
        return false;
    // A sum output without any driven data input is still accepted, recorded with domain -1 and no
    // register; an ordinary LUT in that position was refused above.
    state.AddFlop(lut_output, -1, nullptr);
    return true;
}

// Tests the register against the LUT first and then, with check_fanin, what drives each fanin
// register's data pin, because those drivers feed the LUT directly once the registers are
// bypassed.
bool FENRO_RETIME::HaveCompatibleForwardLocations(const CDB_ATOM_NODE* reg, const CDB_ATOM_NODE* lut, bool check_lut,
                                                  bool check_fanin) const
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const bool result = design->have_compatible_location_constraints(reg, lut, check_lut, false);
    if (!result || !check_fanin)
        return result;
    if (!check_lut)
        FENRO_INTERNAL_ERROR("check_lut");
    const bool ignore_unconstrained = m_stgy->stgy() == FENRO_STRATEGY_POST_APL_BLE;
    for (const CDB_ATOM_ITERM* iterm : lut->iterms())
    {
        const CDB_ATOM_OTERM* source = is_fanin_data_input(iterm) ? iterm->get_source() : nullptr;
        if (!source)
            continue;
        const FENRO_RTM_FLOP* flop = m_flop_mgr->GetFlop(source->get_my_node());
        if (flop == nullptr)
            FENRO_INTERNAL_ERROR("rtm_flop != nullptr");
        // A data pin without a driver has no location to compare and passes.
        const CDB_ATOM_OTERM* data_source = flop->m_pins[DATA] ? flop->m_pins[DATA]->get_source() : nullptr;
        if (data_source &&
            !design->have_compatible_location_constraints(data_source->get_my_node(), lut, true, ignore_unconstrained))
            return false;
    }
    return true;
}
