// Forward retiming across one LUT: the registers at the LUT's data inputs are bypassed and one new register
// behind the LUT takes all its loads. The move state keeps the move only when timing does not get worse and
// otherwise returns the netlist to where it was.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_convex_hull.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_netlist.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_rtm_lab_legalizer.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_edge.h"

#include <map>
#include <vector>

namespace
{

bool is_forward_data_input(const CDB_ATOM_ITERM* iterm)
{
    return !iterm->is_used_as(DB_IPORT_CARRY_IN) && !iterm->is_used_as(DB_IPORT_SHARE_IN);
}

// The register record of the source of a LUT input the move bypasses.
FENRO_RTM_FLOP* bypassed_flop(const FENRO_RTM_FLOP_MGR& flops, const CDB_ATOM_OTERM* source)
{
    // A logic source is handled like a missing record, so CheckFaninFlops must have accepted the
    // LUT before this is called.
    FENRO_RTM_FLOP* flop = source->get_my_node()->is_ff() ? flops.GetFlop(source->get_my_node()) : nullptr;
    if (flop == nullptr)
        FENRO_INTERNAL_ERROR("rtm_flop != nullptr");
    return flop;
}

// The timing source node of the interconnect edge into `iterm`; null without one.
TDB_NODE* forward_timing_source(const FENRO_TDB_API& tdb, const CDB_ATOM_ITERM* iterm)
{
    const TDB_NODE* node = iterm ? tdb.get_tdb_node_from_iterm(iterm) : nullptr;
    const TDB_EDGE* edge = node ? tdb.get_ic_fanin_edge(node) : nullptr;
    return edge ? edge->get_src_node() : nullptr;
}

std::size_t flattened_fanout_count(const CDB_ATOM_NODE* atom)
{
    std::size_t count = 0;
    for (const CDB_ATOM_OTERM* output : atom->oterms())
        count += output->fanout(CDB_TRAVERSE::FLATTEN).size();
    return count;
}

} // namespace

// Stops at the first register that cannot be demultiplexed, leaving the earlier ones already
// changed. The list is taken by value, so the loop does not depend on the state's own list while
// DemuxFlop works on that state.
bool FENRO_RETIME::demux_fanin_flops(std::vector<FENRO_RTM_FLOP*> flops, unsigned demux_mask,
                                     FENRO_RTM_STATE<CDB_ATOM_NODE*>& state)
{
    // Registers whose synchronous controls differ, or that load synchronous data, get their controls rebuilt
    // in front of their data inputs, so that one register behind the logic can stand for all of them.
    for (FENRO_RTM_FLOP* fanin : flops)
    {
        CDB_ATOM_NODE* created = nullptr;
        bool merged = false;
        if (!DemuxFlop(fanin, nullptr, demux_mask, true, created, merged, state))
            return false;
    }
    return true;
}

// Offers the result to the state up to twice, before and after the convex hull placement. If the
// second offer is not an improvement, the first verdict stands. If both succeed, wns_changed comes
// from the second: true followed by false is reported as false.
bool FENRO_RETIME::SaveCostAfterMove(FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, bool& wns_changed)
{
    ApplyResultSkew(state);
    wns_changed = false;
    bool kept = state.SaveCostIfImproved(&wns_changed);
    if (m_convex_hull_place_flops)
    {
        fenro_convex_hull_move_atoms(state.m_new_atoms, 0);
        bool hull_wns_changed = false;
        if (state.SaveCostIfImproved(&hull_wns_changed))
        {
            kept = true;
            wns_changed = hull_wns_changed;
        }
    }
    return kept;
}

// Tests come first and edits start at state.Begin. From there a failed step simply returns:
// nothing here undoes the edits itself, that is left to the move state.
bool FENRO_RETIME::RetimeForward(CDB_ATOM_OTERM* oterm, FENRO_RTM_FLOP* flop)
{
    CDB_ATOM_NODE* lut = oterm->get_my_node();
    const int id = static_cast<int>(lut->get_id());
    const auto fail = [&](const char* reason) {
        fenro_rtm_debug(m_debug_level, "FwdFailed[%8d]: %s", id, reason);
        return false;
    };
    FENRO_RTM_STATE<CDB_ATOM_NODE*> state(this, true, lut, id);
    unsigned demux_mask = 0;
    // With a null reference the first fanin register becomes the reference and the mask starts at
    // zero. This call also creates the register records that the location check needs.
    if (!CheckFaninFlops(oterm, state, demux_mask, nullptr))
        return fail("Flops at fanin are not compatible.");
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const FENRO_DONT_TOUCH_QUERY query{.op = 5,
                                       .check_placer_fixed = true,
                                       .check_a2c = true,
                                       .check_kelo = true,
                                       .check_flag5 = true,
                                       .strict_timing = true};
    // Excluding chain cells matters further down, where BypassFlopsForward is given null carry and
    // share states, which it does not accept for a sum output.
    if (!lut->is_lcell_comb() || is_lcell_part_of_a_chain(lut) ||
        (!fenro_settings().fenro_rtm_ignore_initial_state && fenro_rtm_is_inverter_lut(lut)) ||
        design->is_dont_touch(lut, query, nullptr, nullptr))
        return fail("LUT is not retimeable.");
    if (m_check_location_constraints && !HaveCompatibleForwardLocations(flop->m_atom, lut, true, true))
        return fail("Flop and load node do not have the same location constraints.");
    int x_min = -1;
    int y_min = -1;
    int x_max = -1;
    int y_max = -1;
    // Read now because the register may be deleted before the box is compared with the new
    // register's location.
    const bool has_box = design->get_location_constraint_box(flop->m_atom, x_min, y_min, x_max, y_max);
    state.Begin(dump_verilog, m_hints, false);
    state.Uniquify();
    // Has to precede the bypass, which connects the LUT inputs to whatever drives the registers'
    // data pins at that time.
    if (!demux_fanin_flops(state.get_rtm_flop(oterm), demux_mask, state))
        return fail("Demux failed.");
    for (const CDB_ATOM_ITERM* load : oterm->fanout())
        if (flattened_fanout_count(load->get_my_node()) == 0)
            return fail("comb_out drives a lut with 0 fanout.");
    CDB_ATOM_NODE* new_reg = nullptr;
    if (!BypassFlopsForward(oterm, flop, state, &new_reg, nullptr, nullptr))
        return fail("Could not move the flop forward.");
    // The bypass leaves the reference register in place even when it has lost its last load, as it
    // still reads it; the deletion happens here instead.
    if (flop->m_q && !flop->m_q->has_fanout())
        RemoveAtomFromLabAndDelete(flop->m_atom);
    if (new_reg && fenro_rtm_lab_of(lut) != -1 && !LegalizeAfterMove(lut, new_reg, state))
        return fail("Could not legalize.");
    // Handles the labs that BypassFlopsForward only scheduled when m_defer_legal is set.
    if (!LegalizeScheduledLabs({lut}))
        return fail("Could not legalize2.");
    // Tested after both legalization steps, so a location they change is the one compared with the
    // saved box.
    if (m_check_location_constraints && has_box && new_reg && !IsInLocationBox(new_reg, x_min, y_min, x_max, y_max))
        return fail("Violate location constraint.");
    bool wns_changed = false;
    const bool kept = SaveCostAfterMove(state, wns_changed);
    state.Finalize(m_hints);
    if (kept)
        fenro_rtm_debug(m_debug_level, "FwdSucess[%8d](%d)", id, wns_changed ? 1 : 0);
    else
        fenro_rtm_debug(m_debug_level, "FwdFailed[%8d]: Did not improve timing(%d).", id, wns_changed ? 1 : 0);
    PrintMoveResult(state);
    return kept;
}

// Works in a fixed order: settle the power-up values, put the new register behind the LUT, then
// reconnect the LUT inputs past the old registers. The first two steps need the old registers
// still connected. A false result can leave the netlist half edited, so the caller must give up
// the move.
bool FENRO_RETIME::BypassFlopsForward(CDB_ATOM_OTERM* lut_output, const FENRO_RTM_FLOP* reference,
                                      FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, CDB_ATOM_NODE** new_reg,
                                      RTM_INPUT_STATE* carry, RTM_INPUT_STATE* share)
{
    CDB_ATOM_NODE* lut = lut_output->get_my_node();
    const bool carry_chain = lut_output->is_used_as(DB_SUM_OUT);
    if (!(!carry_chain || (carry != nullptr && share != nullptr)))
        FENRO_INTERNAL_ERROR("!carry_chain || (carry != nullptr && share != nullptr)");
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_AMU* amu = FENRO_AMU::Get();
    const bool hints = fenro_rtm_hints_active(m_hints);
    // Kept to tell at the end whether the initial state step inverted the LUT function.
    const std::uint64_t mask_before = lut->get_lutmask();
    std::vector<CDB_ATOM_ITERM*> loads;
    collect_fanout_iterms(lut_output, loads);

    state.BuildUniqueFlops();
    // Power-up values may be ignored only if hybrid retiming is on, no register cares about its
    // power-up value, and the reference has no asynchronous clear or is absent or expired.
    const bool skip_initial_state =
        design->ccycle_hybrid_retiming() && state.all_power_up_dont_care() &&
        (!reference || FENRO_RTM_FLOP::IsExpired(reference) || reference->m_pins[ASYNCH_CLEAR] == nullptr);
    bool arith_cell = false;
    if (!skip_initial_state)
    {
        bool inverter_luts_needed = false;
        if (!PreserveInitialStateForward(lut, carry, share, loads, inverter_luts_needed, arith_cell, state))
            return false;
        // Inverter LUTs change what the output drives, so the earlier list of loads is out of
        // date.
        if (inverter_luts_needed)
        {
            loads.clear();
            collect_fanout_iterms(lut_output, loads);
        }
    }

    CDB_ATOM_NODE* reg = nullptr;
    if (!loads.empty())
    {
        // Reached only with loads present, and then the reference must be live: the new register
        // is modelled on its atom.
        reg = CreateRetimedRegister(reference->m_atom, lut);
        CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_OPORT_Q);
        FENRO_AMU_CONNECTION connection;
        connection.oterm = lut_output;
        connection.driver_atom = lut;
        connection.driver_port_type = lut_output->get_port_type();
        connection.driver_port_index = static_cast<std::uint16_t>(lut_output->get_port_index());
        // Must be read before the loads change driver, while the first load's timing edge still
        // starts at the LUT.
        connection.tdb_source = forward_timing_source(*m_tdb, loads.front());
        // The list was gathered before the register existed, so its own data pin is not in it and
        // the register does not end up driving itself.
        amu->change_iterms_driver(loads, q);
        connection.load_atom = reg;
        connection.load_port_type = DB_IPORT_DATA_IN;
        connection.iterm = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
        amu->connect_iterm(connection, true);
        PlaceRetimedFlop(lut_output, reg, loads, lut, state, reference);
        state.AddNewAtom(reg);
        // Waits until the data pin is connected, since the inverter goes between the LUT and that
        // pin.
        if (arith_cell)
            InsertInverters({reg->get_input_term_by_type(DB_IPORT_DATA_IN)});
        // The original names are found through the LUT's present sources, so this must run before
        // the loop below replaces them.
        if (hints && (reference->m_pins[SYNCH_DATA] || reference->m_pins[SYNCH_CLEAR] ||
                      reference->m_pins[SYNCH_LOAD] || reference->m_pins[ENABLE]))
            for (const CDB_ATOM_ITERM* iterm : lut->iterms())
                if (is_forward_data_input(iterm) && iterm->get_source())
                    m_hints->update_demux_ff_orig_name(
                        reg, bypassed_flop(*m_flop_mgr, iterm->get_source())->m_atom->get_string_hpath());
    }
    else if (!carry_chain)
        FENRO_INTERNAL_ERROR("carry_chain");
    // Stays null when the output had no loads, which is accepted for a sum output only.
    if (new_reg)
        *new_reg = reg;

    const int lut_lab = fenro_rtm_lab_of(lut);
    // Iterates over a copy because the body disconnects and reconnects these terms.
    for (CDB_ATOM_ITERM* iterm : std::vector<CDB_ATOM_ITERM*>(lut->iterms()))
    {
        CDB_ATOM_OTERM* source = is_forward_data_input(iterm) ? iterm->get_source() : nullptr;
        if (!source)
            continue;
        const FENRO_RTM_FLOP* flop = bypassed_flop(*m_flop_mgr, source);
        CDB_ATOM_NODE* bypassed = flop->m_atom;
        CDB_ATOM_ITERM* data = bypassed->get_input_term_by_type(DB_IPORT_DATA_IN);
        // In a loop, where the LUT drives the old register R and R feeds the LUT, R's data pin was
        // among the loads moved above. Its source is now the new register's output, so the LUT
        // input is joined to that and the loop still holds one register.
        CDB_ATOM_OTERM* driver = data ? data->get_source() : nullptr;
        if (driver)
        {
            if (hints)
                m_hints->update_demux_ff_driver(source, driver);
            amu->change_iterms_driver({iterm}, driver);
        }
        else
        {
            // A constant data input: the LUT input takes over the same tie and inversion.
            FENRO_AMU_CONNECTION connection;
            if (data)
                design->get_amu_util()->get_connection(data, connection);
            connection.tdb_source = forward_timing_source(*m_tdb, data);
            connection.load_atom = lut;
            connection.load_port_type = iterm->get_port_type();
            connection.load_port_index = static_cast<std::uint16_t>(iterm->get_port_index());
            connection.iterm = iterm;
            amu->disconnect_iterm(iterm, nullptr, false);
            amu->connect_iterm(connection, true);
        }
        // A register feeding two inputs of this LUT survives the first pass, because the second
        // input still loads it, and goes on the second. The reference is spared here and left to
        // the caller.
        if (!source->has_fanout())
        {
            if (!reference || bypassed != reference->m_atom)
                RemoveAtomFromLabAndDelete(bypassed);
            continue;
        }
        const int bypassed_lab = fenro_rtm_lab_of(bypassed);
        // Only a register that keeps other loads and sits in a different lab from the LUT is
        // checked here; RetimeForward legalizes around the LUT itself.
        if (lut_lab == -1 || bypassed_lab == -1 || bypassed_lab == lut_lab || design->is_lab_legal(bypassed_lab, 0))
            continue;
        fenro_rtm_debug(m_debug_level, "Orig lab illegal after forward bypass");
        if (!m_bypass_recover)
            return false;
        amu->anno_node(bypassed, true, true, true, false);
        amu->remove_from_lab(bypassed);
        // The register returns to the same lab but without a fixed position in it, which breaks up
        // its old ALM and leaves the legalizer free to find another place.
        amu->add_atom_to_lab(bypassed, bypassed_lab, -1, -1);
        if (m_defer_legal)
            ScheduleLabLegalization(bypassed_lab);
        else
        {
            FENRO_RTM_LAB_LEGALIZER legalizer(m_legal_max_moves, reference_wns_map);
            if (!legalizer.legalize(bypassed_lab))
                return false;
            fenro_rtm_debug(m_debug_level, "Recovered by breaking up ALM");
        }
    }

    if (reg)
    {
        // Candidates are collected first, since gobbling changes the fanout being walked. Ordering
        // by atom id rather than by pointer keeps the sequence repeatable between runs.
        std::map<CDB_ATOM_NODE*, int, FENRO_ATOM_ID_LESS> buffers;
        for (const CDB_ATOM_ITERM* load : reg->get_output_term_by_type(DB_OPORT_Q)->fanout())
        {
            CDB_ATOM_NODE* load_atom = load->get_my_node();
            const CDB_ATOM_OTERM* comb = load_atom->get_output_term_by_type(DB_OPORT_COMB_OUT);
            int port_type = 0;
            if (load_atom->is_lcell_comb() && get_single_lut_data_input(load_atom, &port_type) && comb &&
                comb->has_fanout())
                buffers.emplace(load_atom, port_type);
        }
        GobbleBuffers(buffers);
    }
    if (hints)
    {
        // The flag is true only for an exact complement: a mask of 0x8000000000000000 that became
        // 0x7FFFFFFFFFFFFFFF counts as inverted, an unchanged one does not.
        m_hints->make_pending_fwd_move(lut->get_string_hpath(), lut->get_lutmask() == ~mask_before);
        if (reg)
            m_hints->update_demux_ff_driver(lut_output, reg->get_output_term_by_type(DB_OPORT_Q));
    }
    return true;
}
