/*
 * Runs register retiming as one entry of a strategy's algorithm list. Run() sets up observers,
 * per-LUT attributes and the register queue, then loops: take the WNS map, ask for candidates, try
 * them until one move succeeds, and test the stop conditions. Each attempt stores its information
 * on the LUT first, and the move callbacks then erase that record or mark it failed. Cleanup()
 * drops the per-run state, so it must follow the last step that uses the register manager. The
 * minimum LUT delay and the first-run flags are shared by all objects in the process.
 */
#include "fitter/fenro/h/fenro_retime.h"

#include "fitter/fenro/apply/fenro_apply_pass_scope.h"
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime_keys.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/fitapi_msgs.h"
#include "host/fitcc/h/fitter_substage_verifier.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace
{

// Process-wide: set once by the first retiming object, read by the queue, the candidates and the skew
// carry-over of moved registers.
int s_min_lut_delay = INT_MAX;
// The largest delay of each LUT input, filled once.
std::vector<int> s_lut_input_delays;
// Once false it stays false: either a constructor found that the notice does not apply, or Run()
// has issued it.
bool s_pr_notice_pending = true;
// A disabled or skipped run leaves this set, so the flop domain cache is switched on by the first
// run that really starts.
bool s_first_retime_run = true;

// The whole-design domain key.
bool is_whole_design(const TDC_INCR_WNS_DOMAIN& domain)
{
    return domain == TDC_INCR_WNS_DOMAIN{};
}

// The two special slack values of a WNS map.
bool is_special_slack(int slack)
{
    return slack == INT_MAX || slack == INT_MIN + 1;
}

const char* rule_line()
{
    return "========================================";
}

const char* dash_line()
{
    return "----------------------------------------";
}

} // namespace

bool fenro_rtm_verification_enabled(bool per_call)
{
    // Both settings are read on the first call and then kept, so later changes to the keys have no
    // effect.
    static const bool verification = FENRO_KEYS::RTM_VERIFICATION.read();
    static const bool verification_per_call = FENRO_KEYS::RTM_VERIFICATION_PER_CALL.read();
    // At most one kind of caller gets true. With verification on and per-call mode off, per_call =
    // false gives true and per_call = true gives false.
    return verification && (per_call ? verification_per_call : !verification_per_call);
}

// Gives INT_MAX until a constructor has found a LUT input delay or a test has set a value.
int FENRO_RETIME::min_lut_delay()
{
    return s_min_lut_delay;
}

// Any value but INT_MAX makes later constructors skip the delay calculation. INT_MAX makes the
// next one work out the minimum again, reusing the per-input delays if they were already
// collected.
void FENRO_RETIME::set_min_lut_delay_for_test(int delay)
{
    s_min_lut_delay = delay;
}

FENRO_RETIME::FENRO_RETIME(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_ALGORITHM_BASE(stgy, domain, "fenro_retime"), m_tdb(FENRO_DESIGN::Get()->get_tdb())
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const FENRO_STRATEGY_TYPE strategy = stgy->stgy();
    const FENRO_OPTIONS& options = design->get_options();
    using namespace FENRO_KEYS;
    m_crit_range = RTM_CRIT_RANGE.read();
    m_flop_range = RETIME_FLOP_RANGE.read();
    m_convex_hull_place_flops = RETIME_CONVEX_HULL_PLACE_FLOPS.read() && strategy == FENRO_STRATEGY_POST_APL_BLE;
    m_run_pre_apl_retime = RUN_PRE_APL_RETIME.read();
    m_run_early_retime = RUN_EARLY_RETIME.read_or(options.early_retime);
    m_freeze_lut_count = RTM_FREEZE_LUT_COUNT.read();
    m_bypass_recover = RTM_BYPASS_RECOVER.read();
    m_demux_recover = RTM_DEMUX_RECOVER.read();
    m_fix_skip_ff = RTM_FIX_SKIP_FF.read();
    m_defer_legal = RTM_DEFER_LEGAL.read();
    m_defer_bwd_legal = RTM_DEFER_BWD_LEGAL.read();
    m_bwd_legalize_fix = RTM_BWD_LEGALIZE_FIX.read();
    m_check_lut_inputs = RTM_CHECK_LUT_INPUTS.read();
    m_check_slack_discontinuity = CHECK_SLACK_DISCONTINUITY.read();
    m_early_reset_anno = RTM_EARLY_RESET_ANNO.read();
    m_dup_bwd_flops = RTM_DUP_BWD_FLOPS.read();
    m_run_late_retime = RUN_LATE_RETIME.read_or(options.late_retime);
    m_low_effort_post_apl_ble_retime = LOW_EFFORT_POST_APL_BLE_RETIME.read();
    m_demux_all = RTM_DEMUX_ALL.read() || design->ccycle_hybrid_retiming();
    m_retime_along_wire = RETIME_ALONG_WIRE.read();
    m_check_location_constraints = RETIME_CHECK_LOCATION_CONSTRAINTS.read();
    m_create_inv_luts = RTM_CREATE_INV_LUTS.read();
    m_debug_level = RTM_DEBUG_MSG.read() ? 2 : 3;
    m_max_queue_size = RETIME_MAX_QUEUE_SIZE.read();
    m_legal_max_moves = RTM_LEGAL_MAX_MOVES.read();
    m_wire_retime_distant = WIRE_RETIME_DISTANT.read();
    m_flop_dup_max_fanout = FLOP_DUP_MAX_FANOUT.read();
    m_parallel_threshold_fanout = PARALLEL_THRESHOLD_FANOUT.read();
    m_min_fanout_flopterm_caching = MIN_FANOUT_FLOPTERM_CACHING.read();
    m_wire_retime_margin_diff = WIRE_RETIME_MARGIN_DIFF.read();
    m_allow_loop_moves = RTM_ALLOW_LOOP_MOVES.read();
    m_disable_carry_chain = RTM_DISABLE_CARRY_CHAIN.read();

    // INT_MAX means that no minimum is known yet, so normally just the first object pays for this
    // scan.
    if (s_min_lut_delay == INT_MAX)
    {
        if (s_lut_input_delays.empty())
            for (int input = 0; input < design->max_lut_inputs(); ++input)
            {
                std::array<int, 8> delays{};
                m_tdb->get_comb_cell_delay(input, 0, delays, false);
                // Each input counts with its slowest delay, and the minimum is then taken over the
                // inputs: slowest delays of 90, 60 and 75 give 60.
                s_lut_input_delays.push_back(*std::max_element(delays.begin(), delays.end()));
            }
        if (!s_lut_input_delays.empty())
            s_min_lut_delay = *std::min_element(s_lut_input_delays.begin(), s_lut_input_delays.end());
    }
    // The setting alone is not enough: inverter LUTs are also limited to the two strategies around
    // APL BLE.
    m_create_inv_luts =
        m_create_inv_luts && (strategy == FENRO_STRATEGY_PRE_APL_BLE || strategy == FENRO_STRATEGY_POST_APL_BLE);
    if (s_pr_notice_pending)
        s_pr_notice_pending = design->disable_retime_in_pr() && design->has_pr_partition();
    m_device = FENRO_RTM_DEVICE::create(design->get_internal_family_enum());
    const bool low_effort_jx = dynamic_cast<const FENRO_RTM_DEVICE_JX*>(m_device.get()) != nullptr &&
                               m_low_effort_post_apl_ble_retime && strategy == FENRO_STRATEGY_POST_APL_BLE;
    // Must stay below the delay scan, because the manager is given the minimum LUT delay.
    m_flop_mgr = std::make_unique<FENRO_RTM_FLOP_MGR>(domain, m_debug_level, s_min_lut_delay, false);
    m_max_non_crit_accepts =
        RETIME_MAX_NON_CRIT_ACCEPTS.read_or(low_effort_jx ? 20 : RETIME_MAX_NON_CRIT_ACCEPTS.default_value);
    m_hints = FITTER::FFV::RTM_FV_HINT_MANAGER::get_instance();
}

FENRO_RETIME::~FENRO_RETIME()
{
    // This also runs after Cleanup() has detached the observers, or when Run() never attached
    // them, so detaching has to tolerate having nothing to do.
    attach_or_detach_observers(false);
}

// The attributes last for one run. try_candidate() and both move callbacks dereference them, so no
// move may be tried before this call or after Cleanup().
void FENRO_RETIME::create_lut_attributes()
{
    AMM_ATOM_MOD_UTILITY* utility = FENRO_DESIGN::Get()->get_amu_util();
    m_retimed_lut_status = std::make_unique<AMM_ATOM_ATTR_SPARSE<bool>>("Retimed LUT Status", utility);
    m_fwd_failure_info = std::make_unique<AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>>("Forward Retime Failure Info", utility);
    m_bwd_failure_info = std::make_unique<AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>>("Backward Retime Failure Info", utility);
}

// Keeps the direction of the LUT's latest successful move, true for forward, and erases the
// failure record of that direction only; a record for the other direction stays.
void FENRO_RETIME::OnMoveSucceeded(CDB_ATOM_NODE* lut, bool forward, void* /*pass_through*/)
{
    m_retimed_lut_status->set(lut, forward);
    failure_info(forward)->erase(lut);
}

void FENRO_RETIME::OnMoveFailed(CDB_ATOM_NODE* lut, bool forward, void* /*pass_through*/)
{
    AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>* info = failure_info(forward);
    RTM_LUT_INFO prev_info;
    // try_candidate() stores a fresh record before each move. A missing record, or one already
    // marked as failed, means the callback does not match an attempt, which is an internal error.
    const bool found = info->get(lut, prev_info);
    if (!(found && !prev_info.failed_move()))
        FENRO_INTERNAL_ERROR("found && !prev_info.failed_move()");
    prev_info.failed = true;
    info->set(lut, prev_info);
}

// The phase name is filled in even when its switch is off. Other strategies leave it untouched and
// return false, so the caller may use it only after a true result.
bool FENRO_RETIME::phase_enabled(const char*& phase) const
{
    const FENRO_OPTIONS& options = FENRO_DESIGN::Get()->get_options();
    switch (m_stgy->stgy())
    {
    case FENRO_STRATEGY_POST_APL_BLE:
        phase = "Post APL-BLE Retime";
        return m_run_early_retime && options.do_post_apl_ble_opts;
    case FENRO_STRATEGY_POST_QUENCH: phase = "Post Quench Retime"; return m_run_late_retime;
    case FENRO_STRATEGY_PRE_APL_BLE: phase = "Pre APL-BLE Retime"; return m_run_pre_apl_retime;
    default: return false;
    }
}

// The nearest earlier entry of type 0 decides alone. If it covered the same domain and its success
// rate did not exceed the minimum, this run is skipped; a rate equal to the minimum also skips. If
// it covered another domain, the search ends with false and older entries are not looked at.
bool FENRO_RETIME::skipped_by_earlier_entry() const
{
    const auto& algorithms = m_stgy->algorithms();
    // The index is signed so that the first entry starts at -1 and the loop body does not run.
    for (int index = static_cast<int>(m_stgy->cur_index()) - 1; index >= 0; --index)
    {
        const FENRO_ALGORITHM_BASE& earlier = *algorithms[static_cast<std::size_t>(index)];
        if (earlier.GetAlgType() != 0)
            continue;
        return earlier.domain() == m_domain && earlier.GetSuccessRate() <= m_stgy->min_success_rate();
    }
    return false;
}

// Derives the clock pairs and the cross-clock flag from reference_wns_map, so the main loop calls
// it whenever it replaces that map. One pair with different launch and latch clocks is enough to
// set the flag.
void FENRO_RETIME::note_reference_map()
{
    m_domain_clock_pairs.clear();
    m_cross_clock_domains = false;
    for (const auto& [domain, values] : reference_wns_map)
    {
        if (is_whole_design(domain))
            continue;
        m_domain_clock_pairs.emplace(domain.launch_clock, domain.latch_clock);
        m_cross_clock_domains = m_cross_clock_domains || domain.launch_clock != domain.latch_clock;
    }
}

// The result is true on every return path, including disabled, skipped and no registers, so it
// does not tell whether anything moved.
bool FENRO_RETIME::Run()
{
    const char* phase = nullptr;
    if (!phase_enabled(phase))
    {
        fenro_rtm_debug(1, "FENRO Retime disabled.");
        return true;
    }
    if (skipped_by_earlier_entry())
        return true;
    const FENRO_APPLY_PROFILE_BIN profile(phase, "FENRO Retime");
    m_tdb->update_timing();
    attach_or_detach_observers(true);
    if (s_first_retime_run)
        FENRO_RTM_FLOP_MGR::SetFlopDomainCache(true);
    m_flop_mgr->Initialize(false, false, false);
    create_lut_attributes();
    if (s_pr_notice_pending)
    {
        FITAPI_MSGS_COMMON::FITAPI_FITTER_FENRO_RTM_DISABLED_FOR_PR();
        s_pr_notice_pending = false;
    }
    reset_counters();
    s_first_retime_run = false;
    // Emptied so that the first pass does not compare against the map of an earlier run.
    reference_wns_map.clear();

    std::vector<CDB_ATOM_NODE*> atoms;
    m_flop_mgr->CollectFlops(m_flop_range, m_max_queue_size, m_max_non_crit_accepts, atoms);
    // Observers and attributes already exist at this point, so even this early return has to go
    // through Cleanup().
    if (m_flop_mgr->queue_limit() == 0)
    {
        fenro_rtm_debug(1, "No flops in design!");
        Cleanup();
        return true;
    }
    std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> verifier;
    if (fenro_rtm_verification_enabled(true))
        verifier = std::make_unique<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER>(
            "retime", m_stgy->name(), m_stgy->stgy() == FENRO_STRATEGY_POST_ROUTE_KELO ? 5 : 2);

    m_iteration = 0;
    const int skip_domain_margin = FENRO_KEYS::RETIME_SKIP_DOMAIN_MARGIN.read();
    const int skip_flop_margin = FENRO_KEYS::RETIME_SKIP_FLOP_MARGIN.read();
    bool last_move_succeeded = true;
    std::vector<FENRO_RTM_FLOP*> queue;
    std::vector<FENRO_RTM_CANDIDATE> candidates;
    for (bool running = true; running;)
    {
        ++m_iteration;
        const FENRO_WNS_MAP map = m_tdb->get_wns_map();
        const auto domain_entry = map.find(m_domain);
        // A domain is non-critical only if it has its own entry with an ordinary slack at or above
        // the margin. With a margin of 100, a WNS of 150 is non-critical, while 80, a special
        // value or a missing entry is critical. The end() test must come before the entry is read.
        const bool critical = is_whole_design(m_domain) || domain_entry == map.end() ||
                              is_special_slack(domain_entry->second.first) ||
                              domain_entry->second.first < skip_domain_margin;
        bool map_changed = false;
        // The reference is replaced only when the comparison reports a difference, and
        // GetNextCandidates() is told about it through map_changed.
        if (!compare_wns_maps(map, reference_wns_map, nullptr))
        {
            reference_wns_map = map;
            note_reference_map();
            map_changed = true;
        }
        GetNextCandidates(candidates, queue, map_changed, last_move_succeeded);
        // Non-critical implies that domain_entry is valid, so the message below may read it. Only
        // the first candidate's register is checked; if its slack reaches the flop margin, the
        // whole loop ends, not just this candidate. The steps after the loop still run.
        if (!critical && !candidates.empty())
        {
            const FENRO_RTM_FLOP* first = candidates.front().flop;
            const int margin = m_tdb->get_min_slack(first->m_atom);
            if (!is_special_slack(margin) && margin >= skip_flop_margin)
            {
                if (GetRtmDebugChannel().level() >= 1)
                    fenro_rtm_debug(1, "Skipping retiming on domain {%d, %d} domain-wns = %d flop-wns = %d -- %s",
                                    m_domain.launch_clock, m_domain.latch_clock, domain_entry->second.first, margin,
                                    first->m_atom->get_string_hpath().c_str());
                break;
            }
        }
        if (candidates.empty())
        {
            last_move_succeeded = false;
            fenro_rtm_debug(1, "Stopping since no further improvement can be done.");
            running = false;
        }
        else
        {
            // The first success ends the list, since the remaining candidates were chosen for the
            // netlist before that move. The next pass asks for new ones.
            for (const FENRO_RTM_CANDIDATE& candidate : candidates)
            {
                last_move_succeeded = try_candidate(candidate);
                if (last_move_succeeded)
                    break;
            }
        }
        if (!running)
            break;
        if (m_queue_position >= m_flop_mgr->queue_length())
        {
            fenro_rtm_debug(1, "Stopping since no further improvement can be done.");
            // The limit is compared as unsigned, so a negative setting becomes a huge number and
            // in practice never stops the loop, while 0 stops it after the first pass.
            running = false;
        }
        else if (consecutive_non_crit_accepts >= static_cast<std::uint32_t>(m_max_non_crit_accepts))
        {
            fenro_rtm_debug(1, "Stopping on reaching threshold for continuous non-critical acceptances.");
            running = false;
        }
    }
    if (m_stgy->stgy() == FENRO_STRATEGY_POST_QUENCH)
        CheckFloatingAtoms();
    // Needs the register manager's records, so it has to come before Cleanup(). After APL BLE,
    // registers with synchronous data, clear, load or enable pins are left in place.
    RetimeAlongWire(m_stgy->stgy() == FENRO_STRATEGY_POST_APL_BLE);
    print_statistics();
    Cleanup();
    // Ends the verified span here instead of at function exit, which leaves the inverter removal
    // below outside it.
    verifier.reset();
    RemoveRedundantInverters();
    return true;
}

bool FENRO_RETIME::try_candidate(const FENRO_RTM_CANDIDATE& candidate)
{
    CDB_ATOM_NODE* lut = candidate.oterm->get_my_node();
    // Has to precede the move, because OnMoveFailed() expects an unfailed record for this LUT and
    // direction.
    failure_info(candidate.info.forward)->set(lut, candidate.info);
    // Cleared per candidate so that entries from a previous attempt do not carry over into this
    // one.
    m_move_legalization_set.clear();
    // A term used as a sum output selects the carry-chain variant of the move, in either
    // direction.
    const bool carry_chain = candidate.oterm->is_used_as(DB_SUM_OUT);
    if (candidate.info.forward)
    {
        PrintCandidate(candidate.flop, carry_chain ? "FwdCC" : "FwdComb");
        return carry_chain ? RetimeForwardCarryChain(candidate.oterm, candidate.flop)
                           : RetimeForward(candidate.oterm, candidate.flop);
    }
    PrintCandidate(candidate.flop, carry_chain ? "BwdCC" : "BwdComb");
    return carry_chain ? MoveBackwardCC(candidate.oterm, candidate.flop)
                       : MoveBackwardComb(candidate.oterm, candidate.flop);
}

void FENRO_RETIME::print_statistics() const
{
    if (GetRtmDebugChannel().level() < 1)
        return;
    fenro_rtm_debug(1, "%s", rule_line());
    fenro_rtm_debug(1, "FENRO Retiming Statistics:");
    fenro_rtm_debug(1, "%s", dash_line());
    fenro_rtm_debug(1, "Num Moves Tried: %u", moves_tried);
    fenro_rtm_debug(1, "Num Moves Succeeded: %u [%.2f%%]", moves_succeeded, success_rate() * 100.0);
    // The share is taken of the moves tried, not of those that succeeded: 3 improving moves out of
    // 12 tried print as 25.00%. The zero test avoids a division by zero.
    const double fmax_share =
        moves_tried == 0 ? 0.0 : static_cast<double>(fmax_improving_moves) / static_cast<double>(moves_tried) * 100.0;
    fenro_rtm_debug(1, "Fmax improving moves: %u [%.2f%%]", fmax_improving_moves, fmax_share);
    fenro_rtm_debug(1, "Num Flops Added: %d", flops_added);
    fenro_rtm_debug(1, "Num LUTs Added: %d", luts_added);
    if (m_retime_along_wire)
    {
        fenro_rtm_debug(1, "Num Forward Moves Alonged Wire: %d", static_cast<int>(fwd_moves_along_wire));
        fenro_rtm_debug(1, "Num Backward Moves Alonged Wire: %d", static_cast<int>(bwd_moves_along_wire));
    }
    fenro_rtm_debug(1, "%s", dash_line());
}

void FENRO_RETIME::Cleanup()
{
    // Detached first, because the move callbacks dereference the attributes that are released
    // below.
    attach_or_detach_observers(false);
    m_flop_mgr->Reset(false);
    m_retimed_lut_status.reset();
    m_fwd_failure_info.reset();
    m_bwd_failure_info.reset();
    m_flop_term_cache.clear();
    m_flop_term_atoms.clear();
}

bool FENRO_RETIME::PostRun()
{
    // Only the last retiming entry of the strategy does this closing work; earlier entries go
    // straight to the base class and leave the flop domain cache on for the next one.
    if (static_cast<int>(m_stgy->cur_index()) == m_stgy->last_retime_index())
    {
        FENRO_RTM_FLOP_MGR::SetFlopDomainCache(false);
        m_tdb->update_timing_netlist();
        // Reported only after update_timing_netlist(), since it declares that the timing netlist
        // matches the atom netlist.
        if (fenro_settings().fenro_sync_taint_mgr_after_manual_netlist_updates)
            tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
        sta_increm_update_timing();
    }
    return FENRO_ALGORITHM_BASE::PostRun();
}
