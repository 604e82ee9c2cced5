// Backward register bypass: the register at a LUT's output goes away, its loads read the LUT directly, and
// every driven LUT input gets a register of its own (one already on the input's driver when an equivalent
// one hangs there, else a copy of the reference register).

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include <unordered_set>
#include <vector>

namespace
{

// Connects the register's data input to `source`.
void connect_data_input(CDB_ATOM_NODE* reg, CDB_ATOM_OTERM* source)
{
    FENRO_AMU_CONNECTION connection;
    connection.oterm = source;
    connection.driver_atom = source->get_my_node();
    connection.driver_port_type = source->get_port_type();
    connection.driver_port_index = static_cast<std::uint16_t>(source->get_port_index());
    connection.load_atom = reg;
    connection.load_port_type = DB_IPORT_DATA_IN;
    connection.iterm = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
    FENRO_AMU::Get()->connect_iterm(connection, true);
}

} // namespace

// At least one of `fanout_flop` and `reference` must be live. A live `fanout_flop` is deleted at
// the end, so its atom must not be used afterwards, while `reference` takes precedence as the
// model for copies and is left in place. A sum output needs both `carry` and `share`. The one
// false return is a failure to preserve the initial state, which comes before any input is
// rewired.
bool FENRO_RETIME::BypassFlopBackward(FENRO_RTM_FLOP* fanout_flop, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state,
                                      CDB_ATOM_OTERM* comb_out, bool collect_inverters, bool record_reused_loads,
                                      std::vector<CDB_ATOM_NODE*>* registers, FENRO_RTM_FLOP* reference,
                                      RTM_INPUT_STATE* carry, RTM_INPUT_STATE* share,
                                      const FENRO_RTM_FLOP* placement_reference)
{
    const bool valid_fanout_flop = FENRO_RTM_FLOP::IsLive(fanout_flop);
    const bool valid_ref_flop = FENRO_RTM_FLOP::IsLive(reference);
    if (!(valid_fanout_flop || valid_ref_flop))
        FENRO_INTERNAL_ERROR("valid_fanout_flop || valid_ref_flop");
    if (comb_out->is_used_as(DB_SUM_OUT) && !(carry && share))
        FENRO_INTERNAL_ERROR("!comb_out->is_used_as(DB_SUM_OUT) || (carry != nullptr && share != nullptr)");
    CDB_ATOM_NODE* lut = comb_out->get_my_node();
    FENRO_AMU* amu = FENRO_AMU::Get();

    // Registers that power up to anything and have no asynchronous clear need no initial state.
    bool initial_state_free = false;
    // The shortcut is considered only with `m_demux_all`; otherwise the initial state is worked
    // out on every call.
    if (m_demux_all)
    {
        if (!state.unique_flops_built())
            state.BuildUniqueFlops();
        initial_state_free = state.all_power_up_dont_care() &&
                             !(valid_fanout_flop && fanout_flop->m_pins[ASYNCH_CLEAR]) &&
                             !(valid_ref_flop && reference->m_pins[ASYNCH_CLEAR]);
    }
    // The set names the inputs whose new register needs an inverter. If the caller does not allow
    // inverters, a null pointer is passed and the set stays empty.
    FENRO_RTM_ITERM_SET inverted;
    if (!initial_state_free &&
        !PreserveInitialStateBackward(lut, carry, share, collect_inverters ? &inverted : nullptr, state))
        return false;

    // Inputs of the LUT that read the departing register form a loop and are kept apart from the
    // ordinary loads, which can simply be switched to the LUT's output.
    std::unordered_set<const CDB_ATOM_ITERM*> loop;
    std::vector<CDB_ATOM_ITERM*> loads;
    if (valid_fanout_flop)
    {
        for (CDB_ATOM_ITERM* load : fanout_flop->m_q->fanout(CDB_TRAVERSE::FLATTEN))
        {
            if (load->get_my_node() == lut)
                loop.insert(load);
            else
                loads.push_back(load);
        }
    }
    else if (comb_out->has_fanout())
        FENRO_INTERNAL_ERROR("!comb_out->has_fanout(CDB_TRAVERSE::LOCAL)");
    // Undoing the move re-annotates the LUT's inputs.
    amu->anno_node(lut, true, false, true, false);

    const FENRO_RTM_FLOP* to_copy = valid_ref_flop ? reference : fanout_flop;
    const int strategy = m_stgy->stgy();
    std::vector<CDB_ATOM_ITERM*> inverter_inputs;
    const std::vector<CDB_ATOM_ITERM*> inputs(lut->iterms().begin(), lut->iterms().end());
    for (CDB_ATOM_ITERM* iterm : inputs)
    {
        CDB_ATOM_OTERM* source = iterm->get_source();
        // Undriven inputs need no register, and carry and share inputs are skipped, so none is
        // placed inside a chain.
        if (!source || iterm->get_port_type() == DB_IPORT_CARRY_IN || iterm->get_port_type() == DB_IPORT_SHARE_IN)
            continue;
        const CDB_ATOM_NODE* source_atom = source->get_my_node();
        if ((strategy == FENRO_STRATEGY_POST_LEGALIZER || strategy == FENRO_STRATEGY_POST_QUENCH) &&
            !source_atom->is_lcell_comb() && !source_atom->is_ff() && fenro_rtm_lab_of(source_atom) == -1)
            amu->set_anno_delta(iterm, 0, 0);

        const bool in_loop = loop.contains(iterm);
        const bool needs_inverter = inverted.contains(iterm);
        CDB_ATOM_NODE* reg = nullptr;
        // A loop input cannot share, because its source is the register about to be deleted. An
        // inverted input needs a register of its own, since an inverter at a shared register's
        // data input would also flip the value its other loads see.
        if (!in_loop && !needs_inverter)
            reg = FindEquivalentRegisterAtFanout(source, to_copy);
        if (reg)
        {
            // Reuse is tried first and judged afterwards. If the extra connection makes the
            // register's LAB illegal, that LAB is scheduled for legalization, the rewiring is
            // undone, and the null `reg` sends this input on to the copy below. A register without
            // a LAB (-1) is accepted without this test.
            FENRO_CTREE_MARKER* marker = amu->ctree()->get_marker();
            amu->change_iterms_driver({iterm}, reg->get_output_term_by_type(DB_OPORT_Q));
            const int lab = fenro_rtm_lab_of(reg);
            if (lab != -1 && !FENRO_DESIGN::Get()->is_lab_legal(lab, 0))
            {
                ScheduleLabLegalization(lab);
                amu->ctree()->goto_marker(marker);
                amu->ctree()->free_marker(marker);
                reg = nullptr;
            }
            else
            {
                amu->ctree()->free_marker(marker);
                if (record_reused_loads)
                    state.AddReusedLoad(iterm);
                if (!state.unique_flops_built())
                    FENRO_INTERNAL_ERROR("m_unique_flops_built");
                if (!state.all_power_up_dont_care())
                    state.AddReusedRegister(reg);
            }
        }
        if (!reg)
        {
            reg = CreateRetimedRegister(to_copy->m_atom, lut);
            // In a loop the old Q becomes the LUT's output after the move, so the new register
            // must take its data from `comb_out`; the input's former source is about to vanish.
            connect_data_input(reg, in_loop ? comb_out : source);
            amu->change_iterms_driver({iterm}, reg->get_output_term_by_type(DB_OPORT_Q));
            PlaceRetimedFlop(source, reg, {iterm}, lut, state, placement_reference);
            state.AddNewAtom(reg);
            if (needs_inverter)
                inverter_inputs.push_back(reg->get_input_term_by_type(DB_IPORT_DATA_IN));
        }
        // One entry is added per input handled, so a register reused for two inputs appears twice.
        if (registers)
            registers->push_back(reg);
        if (fenro_rtm_hints_active(m_hints))
            m_hints->update_demux_ff_driver(source, reg->get_output_term_by_type(DB_OPORT_Q));
    }
    // The loads move last: moved before the inputs have their registers, a load that feeds the LUT back
    // would close a combinational loop for a moment.
    if (!loads.empty())
        amu->change_iterms_driver(loads, comb_out);
    // By now both the loop inputs and the ordinary loads have left the old Q. Hints are passed on
    // first because they still need that terminal.
    if (valid_fanout_flop)
    {
        if (fenro_rtm_hints_active(m_hints))
            m_hints->update_demux_ff_driver(fanout_flop->m_q, comb_out);
        RemoveAtomFromLabAndDelete(fanout_flop->m_atom);
    }
    // The inverters go in front of the new registers' data inputs, once all inputs have been
    // rewired.
    InsertInverters(inverter_inputs);
    return true;
}
