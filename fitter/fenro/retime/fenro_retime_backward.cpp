// Backward retiming: the registers at a LUT's output move to the LUT's inputs. This file holds the checks
// that decide whether a LUT's fanout registers can move (with their failure messages) and the small edits
// the move cores share: new register, reuse of an equivalent register, LAB scheduling, atom removal.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

#include <climits>
#include <vector>

namespace
{

// The pins a register differs in that demux can never rebuild.
constexpr unsigned NEVER_DEMUXED = (1U << CLOCK) | (1U << ASYNCH_CLEAR);

// The pins whose presence the demux-all mode rebuilds whatever the other registers look like.
unsigned demux_all_bits(const FENRO_RTM_FLOP& flop)
{
    unsigned bits = 0;
    for (const unsigned pin : {SYNCH_DATA, SYNCH_CLEAR, SYNCH_LOAD, ENABLE})
        if (flop.m_pins[pin])
            bits |= 1U << pin;
    if (flop.m_pins[DATA] && flop.m_pins[SYNCH_LOAD])
        bits |= 1U << DATA;
    return bits;
}

} // namespace

bool FENRO_RETIME::CheckFanoutFlops(CDB_ATOM_OTERM* oterm, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, unsigned& demux_mask,
                                    FENRO_RTM_FLOP* reference)
{
    bool any_fanout = false;
    for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        any_fanout = true;
        CDB_ATOM_NODE* reg = load->get_my_node();
        FENRO_RTM_FLOP* flop = reg->is_ff() ? m_flop_mgr->GetFlop(reg) : nullptr;
        if (reg->is_ff() && !FENRO_RTM_FLOP::IsLive(flop))
            flop = m_flop_mgr->CreateFlop(reg);
        if (!FENRO_RTM_FLOP::IsLive(flop) || !flop->is_valid())
            FENRO_INTERNAL_ERROR("!FENRO_RTM_FLOP::IsExpired(rtm_flop)");
        state.AddFlop(oterm, m_flop_mgr->GetFlopDomain(reg), flop);
    }
    if (!any_fanout)
    {
        if (!oterm->is_used_as(DB_SUM_OUT))
            return false;
        state.AddFlop(oterm, -1, nullptr);
        return true;
    }
    if (!FENRO_RTM_FLOP::IsLive(reference))
    {
        demux_mask = 0;
        reference = nullptr;
    }
    for (FENRO_RTM_FLOP* flop : state.get_rtm_flop(oterm))
    {
        if (m_demux_all && !disable_demux)
            demux_mask |= demux_all_bits(*flop);
        for (unsigned pin = 0; pin < MAX_INPUT_PINS; ++pin)
            if (flop->m_pins[pin] && flop->m_pins[pin]->get_source() == oterm)
                demux_mask |= 1U << pin;
        if (!reference)
        {
            reference = flop;
            continue;
        }
        if (flop == reference)
            continue;
        bool demuxable = false;
        unsigned difference = 0;
        if (flop->IsCompatible(*reference, false, true, demuxable, difference, m_check_location_constraints))
            continue;
        const bool mergeable = difference != 0 && (difference & NEVER_DEMUXED) == 0;
        if (!mergeable || disable_demux)
            return false;
        demux_mask |= difference;
    }
    return true;
}

bool FENRO_RETIME::MoveBackwardComb(CDB_ATOM_OTERM* oterm, FENRO_RTM_FLOP* flop)
{
    CDB_ATOM_NODE* lut = oterm->get_my_node();
    const int id = static_cast<int>(lut->get_id());
    FENRO_RTM_STATE<CDB_ATOM_NODE*> state(this, false, lut, id);
    const auto fail = [&](const char* reason) {
        fenro_rtm_debug(m_debug_level, "BwdFailed[%8d]: %s", id, reason);
        return false;
    };
    FENRO_DESIGN* design = FENRO_DESIGN::Get();

    if (m_check_lut_inputs && m_stgy->stgy() == FENRO_STRATEGY_PRE_APL_BLE)
        for (const CDB_ATOM_ITERM* iterm : lut->iterms())
            if (iterm->get_source() && m_tdb->get_iterm_min_margin(iterm, reference_wns_map, true) == INT_MAX)
                return fail("LUT failed CheckLutInputs");
    unsigned demux_mask = 0;
    if (!CheckFanoutFlops(oterm, state, demux_mask, flop))
        return fail("Flops at fanout of LUT cannot be merged");
    for (const CDB_ATOM_ITERM* iterm : lut->iterms())
        if (CDB_ATOM_OTERM* source = iterm->get_source())
            ++state.m_input_source_counts[source];
    const std::vector<FENRO_RTM_FLOP*>& records = state.get_rtm_flop(oterm);
    if (demux_mask != 0 && records.size() > static_cast<std::size_t>(fanout_threshold))
    {
        fenro_rtm_debug(m_debug_level, "BwdFailed[%8d]: Too many fanouts need demuxing (%lu/%d).", id,
                        static_cast<unsigned long>(records.size()), fanout_threshold);
        return false;
    }
    if (!IsRetimableLut(lut, false, true, true))
        return fail("This is not a retimeable LUT");
    if (m_check_location_constraints && !design->have_compatible_location_constraints(flop->m_atom, lut, true, false))
        return fail("Flop and driver node do not have the same location constraints.");
    if (records.size() == 1 && flop->m_q->get_number_of_fanout() == 1 &&
        flop->m_q->get_first_fanout()->get_my_node() == lut)
        return fail("Flop in a loop with comb.");

    // Every check passed. The edit (demux of the fanout, bypass, legalisation) is not wired in yet: the
    // move opens and ends unchanged, as an attempt.
    state.Begin(dump_verilog, m_hints, false);
    return false;
}

CDB_ATOM_NODE* FENRO_RETIME::FindEquivalentRegisterAtFanout(CDB_ATOM_OTERM* oterm, const FENRO_RTM_FLOP* flop)
{
    const auto equivalent = [&](const CDB_ATOM_NODE* reg) {
        return flop->IsCompatibleWithFF(reg, true, true, m_check_location_constraints);
    };
    const bool cached =
        m_min_fanout_flopterm_caching >= 0 && oterm->get_number_of_fanout() > m_min_fanout_flopterm_caching;
    if (cached)
        if (const auto entry = m_flop_term_cache.find(oterm); entry != m_flop_term_cache.end())
            for (CDB_ATOM_ITERM* data : entry->second)
            {
                CDB_ATOM_NODE* reg = data->get_my_node();
                const FENRO_RTM_FLOP* record = m_flop_mgr->GetFlop(reg);
                if (data->get_source() == oterm && FENRO_RTM_FLOP::IsLive(record) && record->is_valid() &&
                    equivalent(reg))
                    return reg;
            }
    for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        CDB_ATOM_NODE* reg = load->get_my_node();
        if (!reg->is_ff() || load->get_port_type() != DB_IPORT_DATA_IN || !equivalent(reg))
            continue;
        if (cached)
        {
            m_flop_term_cache[oterm].push_back(load);
            m_flop_term_atoms.insert(oterm->get_my_node());
            m_flop_term_atoms.insert(reg);
        }
        return reg;
    }
    return nullptr;
}

void FENRO_RETIME::MergeFlops(CDB_ATOM_NODE* kept, CDB_ATOM_NODE* merged)
{
    CDB_ATOM_OTERM* from = merged->get_output_term_by_type(DB_OPORT_Q);
    CDB_ATOM_OTERM* to = kept->get_output_term_by_type(DB_OPORT_Q);
    std::vector<CDB_ATOM_ITERM*> loads;
    if (from)
        collect_fanout_iterms(from, loads);
    if (!loads.empty())
        FENRO_AMU::Get()->change_iterms_driver(loads, to);
    if (fenro_rtm_hints_active(m_hints))
        m_hints->update_demux_ff_driver(from, to);
    RemoveAtomFromLabAndDelete(merged);
}
