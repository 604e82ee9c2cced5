// Backward retiming: the registers at a LUT's output move to the LUT's inputs. This file holds the move
// across one LUT with the checks that decide whether its fanout registers can move (and their failure
// messages), the reuse of an equivalent register, the merge of two registers and the duplication of reused
// registers that an unkept move tries last.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_convex_hull.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_rtm_lab_legalizer.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/sta.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <vector>

namespace
{

// The pins a register differs in that demux can never rebuild.
constexpr unsigned NEVER_DEMUXED = (1U << CLOCK) | (1U << ASYNCH_CLEAR);

// Backward moves kept with the slack-discontinuity check on, over the whole process.
int s_slack_check_tries = 0;

} // namespace

// Gathers the record of each register on the output into `state` and works out in `demux_mask`
// which pins must be demuxed before one register can stand for all of them. It returns false as
// soon as one register cannot be reconciled with the reference. A load without a live, valid
// record is an internal error, not a refusal. The mask is only added to here, and it is cleared
// just when no live reference comes in, so a caller with a reference must start it at 0.
bool FENRO_RETIME::CheckFanoutFlops(CDB_ATOM_OTERM* oterm, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, unsigned& demux_mask,
                                    FENRO_RTM_FLOP* reference)
{
    bool any_fanout = false;
    for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        any_fanout = true;
        CDB_ATOM_NODE* reg = load->get_my_node();
        FENRO_RTM_FLOP* flop = live_record(reg);
        if (!FENRO_RTM_FLOP::IsLive(flop) || !flop->is_valid())
            FENRO_INTERNAL_ERROR("!FENRO_RTM_FLOP::IsExpired(rtm_flop)");
        state.AddFlop(oterm, m_flop_mgr->GetFlopDomain(reg), flop);
    }
    if (!any_fanout)
    {
        // An output with no loads is acceptable only as a sum output, where it gets a placeholder
        // entry with domain -1 and no record. A plain LUT output without loads has no register to
        // move.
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
            demux_mask |= flop->SyncControlMask();
        // A pin fed by the very output being retimed sets its own bit: a match on pin 3 adds 1U <<
        // 3, which is 8.
        for (unsigned pin = 0; pin < MAX_INPUT_PINS; ++pin)
            if (flop->m_pins[pin] && flop->m_pins[pin]->get_source() == oterm)
                demux_mask |= 1U << pin;
        // Without a reference from the caller, the first record takes the role and is not compared
        // with itself.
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
        // A zero difference means the registers are incompatible for a reason no pin explains, so
        // demuxing cannot help. Otherwise the difference must be free of clock and asynchronous
        // clear bits; one such bit is enough to refuse the move, even when the other bits could be
        // demuxed.
        const bool mergeable = difference != 0 && (difference & NEVER_DEMUXED) == 0;
        if (!mergeable || disable_demux)
            return false;
        demux_mask |= difference;
    }
    return true;
}

// Tries one backward move across the LUT that drives `oterm` and returns true only if the result
// is kept. The order is checks, `state.Begin`, demux and merge down to a single register, bypass,
// legalization, location check and finally the cost decision. `flop` must be a usable record,
// because its atom and Q terminal are read directly here, although CheckFanoutFlops would accept a
// null reference.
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
    FENRO_AMU* amu = FENRO_AMU::Get();

    // In this strategy alone, one driven input whose minimum margin is still INT_MAX is enough to
    // refuse the LUT. Inputs without a source are skipped.
    if (m_check_lut_inputs && m_stgy->stgy() == FENRO_STRATEGY_PRE_APL_BLE)
        for (const CDB_ATOM_ITERM* iterm : lut->iterms())
            if (iterm->get_source() && m_tdb->get_iterm_min_margin(iterm, reference_wns_map, true) == INT_MAX)
                return fail("LUT failed CheckLutInputs");
    unsigned demux_mask = 0;
    if (!CheckFanoutFlops(oterm, state, demux_mask, flop))
        return fail("Flops at fanout of LUT cannot be merged");
    // The counts are per driver, not per input: a source wired to two inputs of this LUT ends with
    // a count of 2.
    for (const CDB_ATOM_ITERM* iterm : lut->iterms())
        if (CDB_ATOM_OTERM* source = iterm->get_source())
            ++state.m_input_source_counts[source];
    const std::size_t record_count = state.get_rtm_flop(oterm).size();
    // The fanout limit applies only when something has to be demuxed, and the limit itself still
    // passes: with a threshold of 8, eight records go on and nine are refused.
    if (demux_mask != 0 && record_count > static_cast<std::size_t>(fanout_threshold))
    {
        fenro_rtm_debug(m_debug_level, "BwdFailed[%8d]: Too many fanouts need demuxing (%lu/%d).", id,
                        static_cast<unsigned long>(record_count), fanout_threshold);
        return false;
    }
    if (!IsRetimableLut(lut, false, true, true))
        return fail("This is not a retimeable LUT");
    if (m_check_location_constraints && !design->have_compatible_location_constraints(flop->m_atom, lut, true, false))
        return fail("Flop and driver node do not have the same location constraints.");
    int x_min = -1;
    int y_min = -1;
    int x_max = -1;
    int y_max = -1;
    // The constraint box is read now because the bypass deletes the register it carries across,
    // and the new registers are compared with this box at the very end.
    const bool has_box = design->get_location_constraint_box(flop->m_atom, x_min, y_min, x_max, y_max);
    // A lone register whose single load is this same LUT forms a closed loop with it, so the move
    // would only recreate the same loop.
    if (record_count == 1 && flop->m_q->get_number_of_fanout() == 1 &&
        flop->m_q->get_first_fanout()->get_my_node() == lut)
        return fail("Flop in a loop with comb.");

    state.Begin(dump_verilog, m_hints, false);
    CDB_ATOM_OTERM* new_output = nullptr;
    // DemuxFanout picks the record that goes on as the representative register; null means the
    // fanout could not be brought together.
    FENRO_RTM_FLOP* carried = DemuxFanout(state, demux_mask, flop, oterm, &new_output);
    if (!carried)
        return fail("Demux Fanout failed.");
    // The demux may have replaced the LUT. Both `oterm` and `lut` then have to follow the new
    // output, since all later steps work on them and the old node is deleted.
    if (m_demux_all && new_output && amu->is_deleted_node(lut))
    {
        oterm = new_output;
        lut = oterm->get_my_node();
    }
    if (record_count >= 2)
        MergeOtherLoadsInto(carried->m_atom, oterm);
    CDB_ATOM_NODE* created = nullptr;
    bool merged = false;
    // The pair `created` and `merged` decides what moves on. Both set means a new LUT has taken
    // over and the old one must be gone. Only `created` means the register has to be looked up
    // again on the output. Neither leaves `carried` as it was, and `merged` alone is a broken
    // invariant.
    if (!Demux(oterm, 0, carried, state, created, merged, nullptr))
        return fail("Demux failed.");
    if (created && merged)
    {
        if (!amu->is_deleted_node(lut))
            FENRO_INTERNAL_ERROR("FENRO_AMU::Get()->is_deleted_node(driver_node)");
        oterm = created->get_output_term_by_type(DB_OPORT_COMB_OUT);
        lut = created;
    }
    else if (created)
    {
        // The register the demux left on the output's own wire moves on.
        if (!oterm->has_fanout())
            return false;
        carried = live_record(oterm->get_first_fanout()->get_my_node());
        if (!FENRO_RTM_FLOP::IsLive(carried))
            FENRO_INTERNAL_ERROR("!FENRO_RTM_FLOP::IsExpired(d_rtm_flop)");
    }
    else if (merged)
        FENRO_INTERNAL_ERROR("!merged");
    std::vector<CDB_ATOM_NODE*> moved;
    // The reference argument is null, so the carried register itself is the model for the copies,
    // and it also serves as the placement reference. Carry and share states are null too, which
    // BypassFlopBackward accepts only when the output is not a sum output.
    if (!BypassFlopBackward(carried, state, oterm, m_create_inv_luts, true, &moved, nullptr, nullptr, nullptr, carried))
        return fail("Could not move the flop backwards.");
    if (!LegalizeBackwardMove(oterm, carried, state, true))
        return fail("Could not legalize.");
    // `moved` holds reused registers as well as new ones, so a register that was already on an
    // input's driver must lie inside the box too.
    if (m_check_location_constraints && has_box)
        for (const CDB_ATOM_NODE* reg : moved)
            if (!IsInLocationBox(reg, x_min, y_min, x_max, y_max))
                return fail("Violate location constraint.");
    bool wns_changed = false;
    bool kept = SaveCostAfterMove(state, wns_changed);
    // Duplication is a second chance for a move whose cost was not accepted, in this strategy
    // only. It resets `wns_changed` first, so the value logged below then describes the
    // duplication attempt.
    if (!kept && m_stgy->stgy() == FENRO_STRATEGY_POST_APL_BLE)
        kept = DuplicateBackwardRegisters(state, false, wns_changed);
    // Finalize runs for kept and unkept moves alike, and must come before the early return below.
    state.Finalize(m_hints);
    if (!kept)
    {
        fenro_rtm_debug(m_debug_level, "BwdFailed[%8d]: Did not improve timing(%d).", id, wns_changed ? 1 : 0);
        PrintMoveResult(state);
        return false;
    }
    fenro_rtm_debug(m_debug_level, "BwdSucess[%8d](%d)", id, wns_changed ? 1 : 0);
    if (m_check_slack_discontinuity)
    {
        ++s_slack_check_tries;
        // A failed slack check is raised as an internal error; it does not turn the kept move into
        // a failed one.
        if (!sta_incr_check_slack())
        {
            fenro_rtm_debug(m_debug_level, "** Slack discontinuity detected (try_cnt: %d) **", s_slack_check_tries);
            FENRO_INTERNAL_ERROR("!m_tdb_api");
        }
        fenro_rtm_debug(m_debug_level, "Check-slack OK (try_cnt: %d)", s_slack_check_tries);
    }
    PrintMoveResult(state);
    if (state.m_skipped_initialization)
        fenro_rtm_debug(m_debug_level,
                        "BwdFixed[%8d] Skipped an initialization which would have resulted in a functional bug", id);
    return true;
}

// Returns a register already fed by `oterm` through its data input that can stand in for `flop`,
// or null. The cache is a shortcut for wide nets only: a hit returns at once, while a miss still
// falls through to the full scan.
CDB_ATOM_NODE* FENRO_RETIME::FindEquivalentRegisterAtFanout(CDB_ATOM_OTERM* oterm, const FENRO_RTM_FLOP* flop)
{
    const auto equivalent = [&](const CDB_ATOM_NODE* reg) {
        return flop->IsCompatibleWithFF(reg, true, true, m_check_location_constraints);
    };
    // A negative threshold turns the cache off. With a threshold of 100, a net of 101 loads uses
    // the cache and one of 100 is scanned directly.
    const bool cached =
        m_min_fanout_flopterm_caching >= 0 && oterm->get_number_of_fanout() > m_min_fanout_flopterm_caching;
    if (cached)
        if (const auto entry = m_flop_term_cache.find(oterm); entry != m_flop_term_cache.end())
            for (CDB_ATOM_ITERM* data : entry->second)
            {
                // Entries can be out of date, so each is checked again: its data input must still
                // hang on this output and its record must be live and valid before compatibility
                // is even asked.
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
        // Just the register that was found is remembered, so one output can collect several
        // entries over time as different reference registers are looked up.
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

// Every load atom except `kept` is folded into it and deleted, so the caller must have established
// that the output drives nothing but registers. The atoms are listed first because merging deletes
// them and changes the fanout being walked; the search keeps a register that loads the output on
// two pins from being merged twice.
void FENRO_RETIME::MergeOtherLoadsInto(CDB_ATOM_NODE* kept, const CDB_ATOM_OTERM* output)
{
    std::vector<CDB_ATOM_NODE*> others;
    for (const CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
        if (CDB_ATOM_NODE* other = load->get_my_node();
            other != kept && std::find(others.begin(), others.end(), other) == others.end())
            others.push_back(other);
    for (CDB_ATOM_NODE* other : others)
        MergeFlops(kept, other);
}

// The loads and the hints must be moved from one Q terminal to the other before the deletion,
// since that takes the old terminal with it. A merged register without loads is simply deleted.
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

// Gives reused registers private copies, one margin group at a time, until the cost improves. The
// map is ordered by margin, so the most critical loads come first. Groups add up: with margins
// -300, -300 and -120, the two loads at -300 are copied and judged, and if that is not enough the
// load at -120 is copied on top of them.
bool FENRO_RETIME::DuplicateBackwardRegisters(FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, bool skip_shared,
                                              bool& wns_changed)
{
    wns_changed = false;
    if (!m_dup_bwd_flops || state.m_reused_loads.empty())
        return false;
    std::map<int, std::vector<CDB_ATOM_ITERM*>> groups;
    for (CDB_ATOM_ITERM* load : state.m_reused_loads)
        if (!(skip_shared && SourceFeedsOtherLuts(load)))
            groups[m_tdb->get_iterm_min_margin(load, reference_wns_map, true)].push_back(load);

    FENRO_AMU* amu = FENRO_AMU::Get();
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_CTREE_MARKER* marker = amu->ctree()->get_marker();
    bool kept = false;
    for (const auto& [margin, loads] : groups)
    {
        std::set<int> labs;
        for (CDB_ATOM_ITERM* load : loads)
        {
            CDB_ATOM_NODE* reg = load->get_source()->get_my_node();
            CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
            CDB_ATOM_OTERM* data_source = data ? data->get_source() : nullptr;
            if (!data_source)
                continue;
            // The copy takes over the original register's data connection, including its timing
            // source, and then exactly one load. Other loads of the original stay where they are.
            CDB_ATOM_NODE* copy = CreateRetimedRegister(reg, nullptr);
            FENRO_AMU_CONNECTION connection;
            design->get_amu_util()->get_connection(data, connection);
            connection.tdb_source = amu->get_timing_source(data);
            connection.load_atom = copy;
            connection.iterm = copy->get_input_term_by_type(DB_IPORT_DATA_IN);
            amu->connect_iterm(connection, true);
            amu->change_iterms_driver({load}, copy->get_output_term_by_type(DB_OPORT_Q));
            PlaceRetimedFlop(data_source, copy, {load}, load->get_my_node(), state, nullptr);
            if (const int lab = fenro_rtm_lab_of(copy); lab != -1)
                labs.insert(lab);
        }
        // A copy the packer could not slot leaves its LAB illegal: the group counts only once legal.
        if (!labs.empty() && !FENRO_RTM_LAB_LEGALIZER(m_legal_max_moves, reference_wns_map).legalize(labs))
            break;
        if (state.SaveCostIfImproved(&wns_changed))
        {
            kept = true;
            break;
        }
    }
    // Without an improvement, the marker takes back the copies of all groups tried, not just the
    // last one. The marker is freed on both paths.
    if (!kept)
        amu->ctree()->goto_marker(marker);
    amu->ctree()->free_marker(marker);
    return kept;
}
