// The register loop of the skew optimiser: pick the next critical register whose output side has room,
// raise its setting one step, keep the step when the design's WNS cost improves (or stays equal while the
// register's input gains) and hold survives, undo it otherwise; stop by the rules of OptimizeFlops.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_skew_calibration.h"
#include "fitter/fenro/h/fenro_skew_cell_queries.h"
#include "fitter/fenro/h/fenro_skew_commit.h"
#include "fitter/fenro/h/fenro_skew_ideal_edges.h"
#include "fitter/fenro/h/fenro_skew_opt.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_constants.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace
{
// Limit on accepted steps in a row that leave the WNS cost unchanged, for the kinds other than
// greedy.
constexpr int IDEAL_MAX_NON_CRIT_ACCEPTS = 350;
// Highest input margin at which a register is still listed by those kinds.
constexpr int IDEAL_CRIT_RANGE = 70;

// The worst hold slack of one register's data side (1073741823 when it has none).
int register_hold_slack(const FENRO_TDB_API& tdb, const CDB_ATOM_NODE* reg)
{
    // The hold query takes a map of registers, so a single register is wrapped in a map of one,
    // keyed by its id.
    const std::map<int, const CDB_ATOM_NODE*> one{{static_cast<int>(reg->get_id()), reg}};
    return tdb.get_worst_hold_slack(&one, true, 0);
}

// The worst hold slack of the registers the analysis saw change.
int changed_registers_hold_slack(FENRO_TDB_API& tdb)
{
    const FENRO_FLOP_MAP* changed = tdb.get_changed_flops(false);
    // Zero stands for no change, which passes the caller's test for a negative slack.
    return changed != nullptr && !changed->empty() ? tdb.get_worst_hold_slack(changed, true, 0) : 0;
}

// The per-corner change of a clock input's four delays from `before` to `after`; none when either is missing or
// their corners differ.
std::optional<FENRO_DELAY_VECTOR> delay_change(const std::optional<FENRO_DELAY_VECTOR>& before,
                                               const std::optional<FENRO_DELAY_VECTOR>& after)
{
    // An empty before is also the ordinary case of a step whose change is already known:
    // TrySkewFlop then measures nothing and records nothing.
    if (!before || !after || after->size() != before->size())
        return std::nullopt;
    FENRO_DELAY_VECTOR deltas;
    for (std::size_t corner = 0; corner < before->size(); ++corner)
    {
        const FENRO_4_DELAYS& a = (*after)[corner];
        const FENRO_4_DELAYS& b = (*before)[corner];
        // The result is after minus before for each of the four values: a max rise going from 300
        // to 360 gives 60.
        deltas.push_back(
            {a.max_rise - b.max_rise, a.min_rise - b.min_rise, a.max_fall - b.max_fall, a.min_fall - b.min_fall});
    }
    return deltas;
}

// A trial setting change and its undo: a connection-manager checkpoint on the routed design, else a
// change-tree marker.
class SKEW_TRIAL
{
public:
    // The starting state is captured here, so the object has to be created before the first
    // setting is changed. The mode is read once, which makes undo use the same mechanism as the
    // capture.
    explicit SKEW_TRIAL(FENRO_AMU& amu) : m_amu(amu), m_vcm(amu.in_vcm_mode())
    {
        if (m_vcm)
            m_checkpoint = m_amu.get_vcm_checkpoint();
        else
            m_marker = m_amu.ctree()->get_marker();
    }
    // The marker is released on every way out, whether the trial was kept or undone; with a
    // checkpoint there is no marker to free.
    ~SKEW_TRIAL()
    {
        if (m_marker != nullptr)
            m_amu.ctree()->free_marker(m_marker);
    }
    // A copy would free the same marker a second time.
    SKEW_TRIAL(const SKEW_TRIAL&) = delete;
    SKEW_TRIAL& operator=(const SKEW_TRIAL&) = delete;

    // Implements the pending change (routed design); false when the connection manager refused it.
    bool implement() { return !m_vcm || m_amu.implement_vcm_changes(nullptr).status == VCM_STATUS_SUCCESS; }
    void keep()
    {
        // An incremental run works inside a post-route solution, whose own checkpoint must stay restorable.
        if (m_vcm && fenro_skew_mode() != FENRO_SKEW_MODE_INCREMENTAL)
            m_amu.clear_vcm_checkpoint_data();
    }
    // Timing is updated last, so that margins read after the call belong to the restored settings.
    void undo(FENRO_TDB_API& tdb)
    {
        if (m_vcm)
        {
            m_amu.restore_vcm_checkpoint(m_checkpoint);
            if (sta_get_incremental_updatability() != 0)
                sta_reset_incremental_updatability();
        }
        else
            m_amu.ctree()->goto_marker(m_marker);
        tdb.update_timing();
    }

private:
    FENRO_AMU& m_amu;
    bool m_vcm;
    std::uint64_t m_checkpoint = 0;
    FENRO_CTREE_MARKER* m_marker = nullptr;
};
} // namespace

// Works in three stages: check, repair, check again. Timing must already reflect the move when
// this is called. The flag fixed reports that a repair was made, which can be true even when the
// result is false, and the caller uses it to look at the other changed registers as well.
bool FENRO_SKEW_OPT::HoldMetAfterMove(const FENRO_SKEW_CANDIDATE& entry, const std::vector<CDB_ATOM_NODE*>& moved,
                                      bool& fixed)
{
    FENRO_SKEW_HOLD_FLAGS& flags = m_hold_guard.flags();
    // A greedy step is always hold checked and, where it fails, repaired.
    flags.check_hold = true;
    flags.attempt_registers = moved;
    std::vector<const CDB_ATOM_ITERM*> clocks;
    for (const CDB_ATOM_NODE* reg : moved)
        clocks.push_back(reg->get_input_term_by_type(DB_IPORT_CLK));
    fixed = false;
    // With check_hold just set, the third argument depends on use_std_delta alone. The check after
    // a repair passes false instead.
    bool met = m_hold_guard.IsSkewedSeqNodesMetHhold(clocks, entry.mode, flags.check_hold && !flags.use_std_delta,
                                                     flags.is_dec_skew);
    if (!met)
    {
        bool implemented = true;
        fixed = m_hold_guard.FixHoldViolations(flags.attempt_registers, 0, entry.mode, implemented);
        if (fixed)
        {
            // The second check would otherwise judge the slacks from before the repair.
            m_tdb_api->update_timing();
            met = m_hold_guard.IsSkewedSeqNodesMetHhold(clocks, entry.mode, false, flags.is_dec_skew);
        }
        // The neighbourhood is noted for a later attempt only if the repair's changes could be
        // implemented; a successful second check makes it unnecessary.
        if (!met && implemented)
            m_hold_guard.GetSurroundFlops(moved, 0, SURROUND_HOLD_FAILED, nullptr);
    }
    // The flag is valid for one step, so it is cleared before the guard is used elsewhere.
    flags.check_hold = false;
    return met;
}

// Looks for a reference step in order of cost: a delta already recorded for setting 1, then a
// reference amount already set, and last a trial on a real register. False means that none of
// these gave one. After a trial the design is back at its former setting, and only the measured
// delta remains.
bool FENRO_SKEW_OPT::EnsureReferenceSkew(bool registers_only)
{
    // Both steps are the delay of setting 1, once for registers and once for blocks.
    const std::int32_t flop_step = FENRO_SKEW_TABLES::DeviceSettingDelay(1, false, m_is_4skew_device);
    const std::int32_t block_step = FENRO_SKEW_TABLES::DeviceSettingDelay(1, true, false);
    // The two amounts are set together, so the one that is not being changed is passed back in as
    // it stands.
    if (m_delays.HasStdSkewDelta(flop_step, true))
        m_delays.SetReferenceAmounts(flop_step, m_delays.dsp_reference_amount());
    if (!registers_only && m_delays.HasStdSkewDelta(block_step, false))
    {
        m_delays.SetReferenceAmounts(m_delays.flop_reference_amount(), block_step);
        return true;
    }
    if (m_delays.flop_reference_amount() > 0)
        return true;

    // Measure the first setting on a LEIM register of the domain that has none, then take it back.
    CDB_ATOM_NODE* reference = nullptr;
    for (CDB_ATOM_NODE* node : m_design->get_atom_netlist()->nodes())
    {
        const CDB_ATOM_ITERM* clock = node->is_ff() ? node->get_input_term_by_type(DB_IPORT_CLK) : nullptr;
        // A default-constructed domain means no restriction. The register must also be at step 0,
        // so that the measured change is that of setting 1 alone.
        if (clock != nullptr && node->is_modifiable() &&
            (m_domain == TDC_INCR_WNS_DOMAIN{} || m_tdb_api->ff_in_domain(node, m_domain, false)) &&
            m_clock_values.GetCellMode(clock, *m_design, m_value_context) == LAB_LEIM &&
            cdb_clock_skew_step(*node) == 0)
        {
            reference = node;
            break;
        }
    }
    if (reference == nullptr)
        return false;
    const CDB_ATOM_ITERM* clock = reference->get_input_term_by_type(DB_IPORT_CLK);
    // Read before the setting is touched. If there is nothing to compare against, the function
    // leaves while the design is still unchanged.
    const std::optional<FENRO_DELAY_VECTOR> before = GetClockInputDelays(*m_design, clock, LAB_LEIM);
    if (!before)
        return false;
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // Changes already pending would be mixed into this trial, and the measured difference would no
    // longer be that of one setting.
    if (m_tdb_api->has_vcm_pending_changes())
        FENRO_INTERNAL_ERROR("!has_vcm_pending_changes()");
    SKEW_TRIAL trial(amu);
    SetFlopSkewValue(amu, reference, 1);
    m_tdb_api->note_atom_changed(reference);
    if (!trial.implement())
        FENRO_INTERNAL_ERROR("result.success()");
    m_tdb_api->update_timing();
    // The measurement is recorded for every kind: without it the standard deltas would have no reference.
    const std::optional<FENRO_DELAY_VECTOR> deltas =
        delay_change(before, GetClockInputDelays(*m_design, clock, LAB_LEIM));
    const bool measured = deltas.has_value();
    if (measured)
    {
        m_delays.RecordStdSkewDelta(flop_step, true, *deltas);
        m_delays.SetReferenceAmounts(flop_step, m_delays.dsp_reference_amount());
    }
    // Runs whether or not the measurement worked. The deltas are values of their own and survive
    // the undo.
    trial.undo(*m_tdb_api);
    return measured;
}

// Gives the highest index a register can hold; TrySkewFlop refuses to go on from it. In the ideal
// flow it is the last entry of the step table, so a table of 8 gives 7, while a ceiling of 0 stops
// a three-step register at once.
int FENRO_SKEW_OPT::SkewCeiling(int mode) const
{
    if (!fenro_ideal_clk_skew_flow())
        return m_tables.is_four_skew(mode) ? 4 : 3;
    // The ideal steps serve the four-step kinds; a three-step register has none to take.
    return m_tables.is_four_skew(mode) ? static_cast<int>(m_tables.ideal_flop_inc_values().size()) - 1 : 0;
}

// The new value and the step's delta both come from here, so the two ends of a move are measured
// on the same scale.
std::int32_t FENRO_SKEW_OPT::RegisterStepValue(int index, int mode) const
{
    if (fenro_ideal_clk_skew_flow())
        return GetSkewStepValue(m_tables, static_cast<unsigned>(index), mode, false);
    return m_tables.register_step_delay(static_cast<unsigned>(index), m_tables.is_four_skew(mode));
}

// Moves the clock edge of each register by amount, which is the difference between two steps and
// not the total skew. The returned list holds the former delays, which undo needs. The caller has
// to update timing.
std::vector<FENRO_SKEW_OPT::IDEAL_EDGE_CHANGE> FENRO_SKEW_OPT::ApplyIdealStep(const std::vector<CDB_ATOM_NODE*>& nodes,
                                                                              std::int32_t amount)
{
    FENRO_DELAY_VECTOR std_delta;
    const bool has_std = m_delays.GetStdSkewDelta(std_delta, amount, true, m_use_std_delta);
    std::vector<IDEAL_EDGE_CHANGE> changes;
    changes.reserve(nodes.size());
    for (const CDB_ATOM_NODE* reg : nodes)
    {
        // The new entry's saved vector is empty, as ApplyIdealClockSkew appends to it.
        IDEAL_EDGE_CHANGE& change = changes.emplace_back();
        change.edge = ApplyIdealClockSkew(*m_tdb_api, reg->get_input_term_by_type(DB_IPORT_CLK), amount,
                                          has_std ? &std_delta : nullptr, &change.saved);
    }
    return changes;
}

// Builds the work list for BuildQueue, smallest input margin first. Where the registers come from
// depends on the run: the incremental set, the registers left by the previous skew step, or the
// whole netlist.
void FENRO_SKEW_OPT::CollectSkewFlops()
{
    m_flop_list.clear();
    // BuildQueue advances before it reads, so -1 makes it start with entry 0.
    m_list_pos = -1;
    m_list_stale = false;
    const FENRO_WNS_MAP map = m_tdb_api->get_wns_map();
    const bool incremental = fenro_skew_mode() == FENRO_SKEW_MODE_INCREMENTAL;
    std::vector<std::pair<int, CDB_ATOM_NODE*>> ranked;
    std::vector<std::pair<int, CDB_ATOM_NODE*>> incremental_all;
    const auto consider = [&](CDB_ATOM_NODE* reg) {
        if (reg == nullptr || !reg->is_ff() || !reg->is_modifiable() ||
            reg->get_input_term_by_type(DB_IPORT_CLK) == nullptr)
            return;
        if (!(m_domain == TDC_INCR_WNS_DOMAIN{}) && !m_tdb_api->ff_in_domain(reg, m_domain, false))
            return;
        const int margin = m_tdb_api->get_ff_input_min_margin(reg, map);
        if (incremental)
            incremental_all.emplace_back(margin, reg);
        // A range of zero or less means no limit. With 15, margins of -40 and 15 are listed and 16
        // is not.
        if (m_crit_range <= 0 || margin <= m_crit_range)
            ranked.emplace_back(margin, reg);
    };
    if (incremental)
    {
        // The set's registers are looked up again by id to get the nodes of this design; an id
        // that finds nothing gives null, which consider drops.
        for (const CDB_ATOM_NODE* reg : fenro_incr_skew_set())
            consider(m_design->get_atom_netlist()->get_atom_by_id(reg->get_id()));
        // No critical register in the set: a small set is taken whole.
        if (ranked.empty() &&
            incremental_all.size() < static_cast<std::size_t>(std::max(0, fenro_settings().fenro_max_incr_skew_num)))
        {
            // Small means fewer than the configured number. A negative setting is raised to 0, and
            // then no set qualifies.
            ranked = std::move(incremental_all);
            m_incr_set_used = true;
        }
    }
    else if (m_prev_skew_results)
    {
        // Only the registers around the failed attempts of the previous skew step, critical or not, for as
        // many non-improving steps as they take.
        m_crit_range = -1;
        // OptimizeFlops compares this as an unsigned number, where -1 is 4294967295, so the limit
        // is out of practical reach.
        m_max_non_crit_accepts = -1;
        for (const std::uint32_t id : m_prev_skew_registers)
            if (CDB_ATOM_NODE* live = m_design->get_atom_netlist()->get_atom_by_id(id);
                live != nullptr && m_design->ComputeCellMode(live) != COMB_BYPASS)
                consider(live);
    }
    else
        for (CDB_ATOM_NODE* reg : m_design->get_atom_netlist()->nodes())
            consider(reg);
    // Only the margins are compared and the sort is stable, so equal margins keep the order in
    // which they were collected and the result does not depend on pointer values.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [margin, reg] : ranked)
    {
        // The cut comes after the sort, so it drops the least critical registers.
        if (static_cast<int>(m_flop_list.size()) >= m_max_queue_size)
            break;
        m_flop_list.push_back(reg);
    }
}

// Finds or creates the register's record and refreshes its margins and hold slack on each call,
// since an accepted step may have moved them. The result is null when no record can be created.
FENRO_RTM_FLOP* FENRO_SKEW_OPT::SkewRecord(CDB_ATOM_NODE* reg)
{
    FENRO_RTM_FLOP* record = m_flop_mgr.GetFlop(reg);
    if (!FENRO_RTM_FLOP::IsLive(record) || !record->is_valid())
        record = m_flop_mgr.CreateFlop(reg);
    if (record == nullptr)
        return nullptr;
    const FENRO_WNS_MAP map = m_tdb_api->get_wns_map();
    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_OPORT_Q);
    record->m_input_margin = m_tdb_api->get_ff_input_min_margin(reg, map);
    // Without a Q output nothing limits that side, so the margin is set to the maximum delay.
    record->m_q_margin = q != nullptr ? m_tdb_api->get_oterm_min_margin(q, map, true) : CDB_MAX_TSM_DELAY;
    record->m_hold_slack = register_hold_slack(*m_tdb_api, reg);
    return record;
}

// Applies the filters in turn and adds at most one candidate, so a false result leaves the queue
// as it was. The margin filter needs the output to lead by more than the guard band: with a band
// of 20 and an output margin of 100, an input margin of -50 passes and one of 85 does not, as 105
// is not below 100.
bool FENRO_SKEW_OPT::ConsiderSkewFlop(CDB_ATOM_NODE* reg, std::vector<FENRO_SKEW_CANDIDATE>& queue)
{
    const long long key = reg->get_id();
    // A register whose move is marked as failed is not tried again while the mark stands.
    if (const FENRO_SKEW_MOVE_INFO* info = move_info(key, false); info != nullptr && info->failed_move())
        return false;
    const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_IPORT_CLK);
    if (clock == nullptr)
        return false;
    const int mode = m_clock_values.GetCellMode(clock, *m_design, m_value_context);
    // DIM_FF registers are skewed through row clocks, which this loop does not drive.
    if (mode == INVALID_FENRO_CELL_MODE || mode == DIM_FF)
        return false;
    FENRO_RTM_FLOP* record = SkewRecord(reg);
    if (record == nullptr)
        return false;
    // Worth a step only while the input is the more critical side by more than the guard band.
    if (record->m_input_margin + m_setup_skew_delta >= record->m_q_margin)
        return false;
    // A register that meets its slack needs no help, except when the list comes from the previous
    // step's failures, critical or not.
    if (!m_prev_skew_results && m_tdb_api->get_min_input_slack(reg) >= 0)
        return false;
    const int only_id = fenro_settings().fenro_skew_flop_id;
    // An id of -1 lets all registers through. The range rejects a register only when both its
    // margins lie above it.
    if ((only_id != -1 && only_id != key) ||
        (m_crit_range > 0 && m_crit_range < record->m_input_margin && m_crit_range < record->m_q_margin))
        return false;
    const std::int64_t location = GetLocationKey(reg);
    if (location == -1)
        return false;
    // AddSkewCandidate reads the mode from the record, so it has to be set first.
    record->set_cell_mode(mode);
    // This member outlives the call: TrySkewFlop passes the same group to CollectSkewGroup. It
    // must therefore not be refilled between queueing a candidate and trying it.
    m_rtm_flops.clear();
    std::vector<CDB_ATOM_NODE*> gathered;
    if (mode == LAB_KELO && m_skew_flow_mode == 0)
        CollectLabClockPartners(*FENRO_AMU::Get(), record, m_rtm_flops, gathered);
    else if ((mode == SEQ_BYPASS || mode == ALM_FF) && m_skew_flow_mode == 0)
        CollectClockPartners(
            record, [this](CDB_ATOM_NODE* partner) { return SkewRecord(partner); }, m_rtm_flops, gathered);
    else
        m_rtm_flops.push_back(record);
    return AddSkewCandidate(*record, m_rtm_flops, gathered, -1, location,
                            {.crit_range = m_crit_range,
                             .setup_skew_delta = m_setup_skew_delta,
                             .min_skew_value = m_min_skew_value,
                             .prev_results = m_prev_skew_results,
                             .ideal_flow = m_location_scope.ideal_flow},
                            queue, m_location_scope);
}

// Supplies the next register to try, or leaves the queue empty when the list is used up. Without a
// rebuild it goes on from the last position, so after a failed step the next register follows and
// not the same one. The result tells the caller whether the list was collected anew.
bool FENRO_SKEW_OPT::BuildQueue(std::vector<FENRO_SKEW_CANDIDATE>& queue, bool wns_changed, int last_status)
{
    bool rebuilt = false;
    if (m_list_stale || (wns_changed && last_status == SKEW_SUCCESS))
    {
        CollectSkewFlops();
        rebuilt = true;
    }
    queue.clear();
    // Stops at the first register that qualifies, so the margins used for it are those of the
    // moment it is tried.
    while (queue.empty() && m_list_pos + 1 < static_cast<int>(m_flop_list.size()))
    {
        ++m_list_pos;
        ConsiderSkewFlop(m_flop_list[static_cast<std::size_t>(m_list_pos)], queue);
    }
    if (queue.size() > 1)
        FENRO_INTERNAL_ERROR("queue->size() <= 1");
    if (m_debug_level == 1 && !queue.empty())
        fenro_msg_debug(1, "SkewOpt flop_id:%d, input_margin:%d, output_margin:%d", static_cast<int>(queue[0].key),
                        queue[0].input_margin, queue[0].output_margin);
    return rebuilt;
}

// Takes one register and its group up by one choice of slot. Up to the creation of the trial
// nothing in the design is changed, so the early returns need no undo. After it, each way out
// either undoes the step or keeps it, and CommitSkewMove is told which.
SKEW_STATUS FENRO_SKEW_OPT::TrySkewFlop(const FENRO_SKEW_CANDIDATE& entry)
{
    const int id = static_cast<int>(entry.key);
    fenro_msg_debug(3, "Ref skew flop ID = %d", id);
    if (entry.clock == nullptr)
        FENRO_INTERNAL_ERROR("clk_iterm != nullptr");
    const std::int32_t value = m_clock_values.GetClockSkewValue(entry.clock);
    const int h = entry.index;
    if (h >= SkewCeiling(entry.mode))
    {
        fenro_msg_debug(m_debug_level, "SkewOptFailed[%8d]: Reached Ceiling", id);
        return SKEW_CEILING;
    }
    // The location decides what is possible: a negative position means that it has no slot for a
    // further delay.
    const SKEW_SLOT_CHOICE choice = m_slots.GetNextSkewSlot(entry.loc_key, h, entry.mode);
    if (choice.position < 0)
    {
        fenro_msg_debug(m_debug_level, "SkewOptFailed[%8d]: Reached LAB Clock Limitation", id);
        return SKEW_NO_SETTING;
    }
    const int o = choice.index;
    const std::int32_t new_value = RegisterStepValue(o, entry.mode);
    FENRO_SKEW_GROUP group;
    const FENRO_SKEW_GROUP_SCOPE group_scope{m_location_scope,
                                             m_delays,
                                             [this](CDB_ATOM_NODE* reg) { return SkewRecord(reg); },
                                             m_setup_skew_delta,
                                             m_hold_skew_delta,
                                             fenro_settings().fenro_lab_clock_limit,
                                             true};
    // The group that has to move together is gathered and its setup side tested with the planned
    // values, before anything is implemented.
    const SKEW_GROUP_RESULT checked =
        CollectSkewGroup(entry, m_rtm_flops, choice, value, new_value, 0, group, group_scope);
    if (checked == SKEW_GROUP_ABANDON)
        return SKEW_ABANDONED;
    if (checked == SKEW_GROUP_SETUP_VIOLATED)
    {
        fenro_msg_debug(m_debug_level, "SkewOptFailed[%8d]: Lacks Margin", id);
        return SKEW_LACKS_MARGIN;
    }
    // A hold shortfall found before the move is left to the hold check after it.

    FENRO_AMU& amu = *FENRO_AMU::Get();
    // The figures to compare with have to be read before the settings change.
    const int cost_before = FENRO_TDB_API::get_wns_cost(m_tdb_api->get_wns_map());
    // Sets the floor for the register's hold slack after the move. With a guard band of 30, a
    // register at 50 may fall to 30, while one at 10 may not fall below 10.
    const int hold_before = register_hold_slack(*m_tdb_api, entry.reg);
    const int hold_failures_before = m_tdb_api->get_hold_failures(nullptr);
    ++moves_tried;
    SKEW_TRIAL trial(amu);
    // The ideal flow models the step on the clock edges only; the settings follow when the plan's skew work
    // ends (CommitSkews).
    const bool ideal = fenro_ideal_clk_skew_flow();
    // The distance between the two steps: from a step of 50 to one of 110 the edges move by 60.
    const std::int32_t delta = new_value - RegisterStepValue(h, entry.mode);
    // The greedy kind learns the clock-edge change of each step size it keeps, so that the setup and hold
    // guards of later steps of that size test the measured change instead of an estimate from the step.
    std::optional<FENRO_DELAY_VECTOR> delays_before;
    // Measuring is limited to step sizes without a recorded delta, so each size is learned once.
    if (m_skew_flow_mode == FENRO_SKEW_KIND_GREEDY && m_incr_flow && delta != 0 &&
        !m_delays.HasStdSkewDelta(delta, true))
        delays_before = GetClockInputDelays(*m_design, entry.clock, entry.mode);
    std::vector<IDEAL_EDGE_CHANGE> ideal_changes;
    if (ideal)
        ideal_changes = ApplyIdealStep(group.nodes, delta);
    else
        for (CDB_ATOM_NODE* reg : group.nodes)
            SetFlopSkewValue(amu, reg, o);
    // The edge delays go back first, so the timing update at the end of trial.undo covers them
    // too. Outside the ideal flow the list is empty and only the trial is undone.
    const auto undo = [&] {
        for (const IDEAL_EDGE_CHANGE& change : ideal_changes)
            m_tdb_api->set_edge_4_delays(change.edge, change.saved, false, false);
        trial.undo(*m_tdb_api);
    };
    FENRO_SKEW_COMMIT_SCOPE commit{*m_design, m_clock_values, m_value_context,          m_slots,
                                   m_delays,  m_flop_mgr,     m_changed_skew_locations, m_incr_flow};
    commit.ideal_flow = ideal;
    const FENRO_SKEW_MOVE move{entry.loc_key, entry.mode, group.nodes, h, o, choice.position, group.partial_group_move};
    // A refused change still has to be undone and reported as failed, so that the settings and the
    // commit's records agree.
    if (!trial.implement())
    {
        undo();
        CommitSkewMove(move, false, commit);
        return SKEW_NOT_APPLIED;
    }
    m_tdb_api->update_timing();
    bool fixed = false;
    // This may add a repair to the design, so the cost is read after it and includes what the
    // repair did to setup.
    bool hold_met = HoldMetAfterMove(entry, group.nodes, fixed);
    const FENRO_WNS_MAP map = m_tdb_api->get_wns_map();
    const int cost_after = FENRO_TDB_API::get_wns_cost(map);
    // A higher cost value is better: from -120 to -100 is an improvement. At an unchanged -120,
    // the step still counts if the register's own input margin rises, say from -50 to -40.
    const bool improved = cost_after > cost_before;
    const bool input_gained =
        cost_after == cost_before && m_tdb_api->get_ff_input_min_margin(entry.reg, map) > entry.input_margin;
    // No hold path of the design newly fails, and the register keeps its own hold guard band (or, already
    // short of it, gets no worse).
    hold_met = hold_met && m_tdb_api->get_hold_failures(nullptr) >= hold_failures_before &&
               register_hold_slack(*m_tdb_api, entry.reg) >= std::min(hold_before, m_hold_skew_delta);
    // Hold is judged before setup, so a step that improves WNS but breaks hold is refused. The
    // wider look at changed registers is made after a repair or for ALM_FF.
    SKEW_STATUS status = SKEW_SUCCESS;
    if (!hold_met)
        status = SKEW_HOLD_VIOLATED;
    else if (!improved && !input_gained)
    {
        status = SKEW_NOT_IMPROVED;
        m_hold_guard.GetSurroundFlops(group.nodes, 0, SURROUND_NOT_IMPROVED, nullptr);
    }
    else if ((fixed || entry.mode == ALM_FF) && changed_registers_hold_slack(*m_tdb_api) < 0)
        status = SKEW_HOLD_VIOLATED;
    const char* mode_name = fenro_cell_mode_name(entry.mode);
    if (status != SKEW_SUCCESS)
    {
        // The undo comes first, so that the failed move is recorded against the restored design.
        undo();
        CommitSkewMove(move, false, commit);
        fenro_msg_debug(m_debug_level,
                        "SkewOptFailed[%8d] : Did not improve timing(%d:%d), ff_mode:%s, m_do_local_cascade:%d, "
                        "org_index:%d, next_index:%d",
                        id, fixed ? 1 : 0, status == SKEW_HOLD_VIOLATED ? -1 : 0, mode_name, 0, h, o);
        return status;
    }
    trial.keep();
    // Measured while the new setting is in place. It is empty unless delays_before was taken
    // above.
    if (const std::optional<FENRO_DELAY_VECTOR> change =
            delay_change(delays_before, GetClockInputDelays(*m_design, entry.clock, entry.mode)))
        m_delays.RecordStdSkewDelta(delta, true, *change);
    CommitSkewMove(move, true, commit);
    ++moves_succeeded;
    if (improved)
    {
        // A real WNS gain starts the count of non-improving steps again, so the stop rule sees
        // only an unbroken run of them.
        ++fmax_improving_moves;
        consecutive_non_crit_accepts = 0;
    }
    else
        ++consecutive_non_crit_accepts;
    fenro_msg_debug(m_debug_level,
                    "SkewOptSuccess[%8d](%d), ff_mode:%s, m_do_local_cascade:%d, org_index:%d, next_index:%d", id,
                    improved ? 1 : 0, mode_name, 0, h, o);
    return SKEW_SUCCESS;
}

// Runs the loop: BuildQueue offers one register, TrySkewFlop tries it, and the outcome decides
// whether the list is collected again or read on. It ends when the list is used up without success
// or when one of the limits is reached. The locations changed on the way are checked once at the
// end.
void FENRO_SKEW_OPT::OptimizeFlops()
{
    // The standard deltas scale every step from a measured reference step; without one no step is modelled.
    if (m_use_std_delta && !EnsureReferenceSkew(true))
        return;
    const bool incremental = fenro_skew_mode() == FENRO_SKEW_MODE_INCREMENTAL;
    // Set before the first candidate is built, because the location code chooses its step lookup
    // by this flag.
    m_location_scope.ideal_flow = fenro_ideal_clk_skew_flow();
    m_skew_opt_info_attr[0].clear();
    m_skew_opt_info_attr[1].clear();
    reference_wns_map.clear();
    if (!incremental)
        m_tdb_api->update_timing();
    // Both limits are changed for the run, here and in CollectSkewFlops, so both exits below put
    // the old values back.
    const int saved_non_crit = m_max_non_crit_accepts;
    const int saved_crit_range = m_crit_range;
    const bool incremental_from_costing = incremental && !m_from_solution;
    if (m_skew_flow_mode != FENRO_SKEW_KIND_GREEDY)
    {
        // Ideal steps are small: many of them may be needed, over a wider band of registers.
        m_max_non_crit_accepts = IDEAL_MAX_NON_CRIT_ACCEPTS;
        m_crit_range = IDEAL_CRIT_RANGE;
    }
    else if (incremental_from_costing)
        m_crit_range = 15;
    m_list_stale = true;
    CollectSkewFlops();
    if (m_flop_list.empty())
    {
        fenro_msg_debug(1, "%s", "No flops in design!");
        m_max_non_crit_accepts = saved_non_crit;
        m_crit_range = saved_crit_range;
        return;
    }
    m_iteration = 0;
    // Starting from success makes the first BuildQueue collect the list and report it, which the
    // stop rule at the end of the list depends on.
    int last_status = SKEW_SUCCESS;
    bool rebuilt = false;
    std::vector<FENRO_SKEW_CANDIDATE> queue;
    for (bool stop = false; !stop;)
    {
        ++m_iteration;
        const FENRO_WNS_MAP map = m_tdb_api->get_wns_map();
        bool wns_changed = false;
        // The comparison is with the map last seen here, so a change is reported once and not
        // again in later rounds.
        if (map != reference_wns_map)
        {
            reference_wns_map = map;
            wns_changed = true;
        }
        // Stays true over failed steps until one succeeds, and so marks a list that has been read
        // without a success since it was built.
        rebuilt = BuildQueue(queue, wns_changed || m_iteration == 1, last_status) || rebuilt;
        last_status = 0;
        if (queue.empty())
        {
            fenro_msg_debug(m_debug_level, "%s", "Stopping since no further improvement can be done.");
            break;
        }
        const FENRO_SKEW_CANDIDATE entry = queue.front();
        m_skew_opt_info_attr[0].try_emplace(entry.key);
        const SKEW_STATUS status = TrySkewFlop(entry);
        if (status == SKEW_SUCCESS)
        {
            OnMoveSucceeded(entry.key, false);
            rebuilt = false;
            // An accepted step shifts margins, so the order of the list no longer holds and the
            // next round collects it again.
            m_list_stale = true;
            last_status = SKEW_SUCCESS;
        }
        else
        {
            OnMoveFailed(entry.key, false);
            last_status = status;
        }
        // The last entry has been tried and nothing succeeded since the list was built, so another
        // pass would meet the same registers. In a list of three this happens at position 2.
        if (rebuilt && m_list_pos >= static_cast<int>(m_flop_list.size()) - 1)
        {
            fenro_msg_debug(m_debug_level, "%s", "Stopping since no further improvement can be done.");
            stop = true;
        }
        else if (consecutive_non_crit_accepts >= static_cast<std::uint32_t>(m_max_non_crit_accepts))
        {
            fenro_msg_debug(m_debug_level, "%s",
                            "Stopping on reaching threshold for continuous non-critical acceptances.");
            stop = true;
        }
        else if ((limited_moves != 0 && moves_tried == static_cast<std::uint32_t>(limited_moves)) ||
                 (incremental && m_single_incr_node))
        {
            fenro_msg_debug(m_debug_level, "Stopping on reaching user set skew_num limit (%u skew_num)", moves_tried);
            stop = true;
        }
        else if (m_skew_flow_mode == 0 && incremental_from_costing &&
                 m_iteration > static_cast<unsigned>(m_max_non_crit_accepts))
        {
            fenro_msg_debug(m_debug_level, "%s", "Stopping since reach the incr-skew limit.");
            stop = true;
        }
    }
    if (!m_changed_skew_locations.empty())
        CheckSkewLegality(m_changed_skew_locations, fenro_settings().fenro_lab_clock_limit, m_location_scope,
                          m_debug_level == 1 && fenro_settings().fenro_skew_flop_value_debug);
    // Puts back the caller's limits, so the next run does not start from this one's.
    m_max_non_crit_accepts = saved_non_crit;
    m_crit_range = saved_crit_range;
}
