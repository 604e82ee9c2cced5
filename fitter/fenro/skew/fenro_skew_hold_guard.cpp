/*
 * Checks hold slack around skewed cells, tries to repair violations by rerouting, and collects the
 * registers around a failed attempt. IsSkewedSeqNodesMetHhold leaves violated terminals in
 * m_hold_pairs, which FixHoldViolations may extend and then consumes. Each negative pair goes
 * through CollectHoldFixInputs, which picks the connections to slow down, and
 * reroute_with_hold_budget, which reroutes one of them under a delay budget. GetSurroundFlops
 * serves both as a source of extra pairs and as the feeder of the set behind
 * fenro_skew_surround_flops. The flags in m_flags steer these steps and have to be set before the
 * calls.
 */
#include "fitter/fenro/h/fenro_skew_hold_guard.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_multithreading.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace
{
// The family whose registers of failed attempts are never handed on.
constexpr int NO_SURROUND_FAMILY = 44;
// The router's budget limit for one hold repair: the hops of the terminal's connection.
constexpr unsigned HOLD_FIX_BUDGET_TERMS = 10;

// A missing chip database entry or missing routing counts as unrouted, and so does a terminal
// whose sink element is -1.
bool routed(const CDB_ATOM_ITERM* terminal)
{
    const CDB_CHIP_DB_ENTRY* entry = FENRO_DESIGN::Get()->get_chip_db_entry();
    const CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    return routing != nullptr && routing->get_sink_re(terminal) != -1;
}

// The register's timing-node inputs that are not clock pins.
void data_input_nodes(const FENRO_TDB_API& tdb, const CDB_ATOM_NODE* reg, std::vector<const TDB_NODE*>& out)
{
    for (const CDB_ATOM_ITERM* iterm : reg->iterms())
        if (const TDB_NODE* node = tdb.get_tdb_node_from_iterm(iterm);
            node != nullptr && !sta_is_node_in_clock_network(node))
            out.push_back(node);
}
} // namespace

FENRO_SURROUND_FLOP_SET& fenro_skew_surround_flops()
{
    // One set for the whole program, created on first use. GetSurroundFlops only inserts into it,
    // so its entries outlast the guard that added them.
    static FENRO_SURROUND_FLOP_SET flops;
    return flops;
}

FENRO_SKEW_HOLD_GUARD::FENRO_SKEW_HOLD_GUARD(FENRO_TDB_API& tdb, FENRO_MULTITHREADING& arena,
                                             const FENRO_SKEW_CLOCK_VALUES& clock_values, FLOP_RECORD_FN flop_record,
                                             const FENRO_WNS_MAP& core_wns_map, FENRO_SKEW_HOLD_LIMITS limits)
    : m_tdb(tdb), m_arena(arena), m_clock_values(clock_values), m_flop_record(std::move(flop_record)),
      m_core_wns_map(core_wns_map), m_limits(limits)
{
}

// In these modes the hold checks that ask here see FENRO_SKEW_NO_HOLD_LIMIT instead of a measured
// slack.
bool FENRO_SKEW_HOLD_GUARD::hold_unlimited() const
{
    return m_flags.skew_mode == 5 || (m_flags.skew_mode == 2 && m_flags.strategy == FENRO_STRATEGY_SKEW_RACAD);
}

int FENRO_SKEW_HOLD_GUARD::read_hold_slack(const TDB_NODE* node, bool update) const
{
    return hold_unlimited() ? FENRO_SKEW_NO_HOLD_LIMIT : sta_get_node_worst_hold_slack(node, update);
}

// Tests the outputs or the data inputs of the clocked cells, as check_outputs says; the ideal flow
// tests both and includes the clock pins. With record set, violated input terminals are kept for
// FixHoldViolations. Without a timing netlist there is nothing to measure and the result is true.
bool FENRO_SKEW_HOLD_GUARD::IsSkewedSeqNodesMetHhold(const std::vector<const CDB_ATOM_ITERM*>& clock_inputs, int mode,
                                                     bool record, bool check_outputs)
{
    const TDB_NETLIST* timing = m_tdb.get_timing_netlist();
    const bool ideal = m_flags.ideal_flow;
    std::vector<TDB_NODE*> nodes;
    std::vector<CDB_ATOM_ITERM*> terminals;
    if (timing != nullptr)
    {
        if (check_outputs || ideal)
            for (const CDB_ATOM_ITERM* clock : clock_inputs)
                for (const CDB_ATOM_OTERM* oterm : clock->get_my_node()->oterms())
                    if (TDB_NODE* node = timing->get_tdb_node_from_oterm(oterm))
                    {
                        nodes.push_back(node);
                        // Keeps terminals in step with nodes. An output can fail the check, but
                        // its null terminal keeps it out of the hold pairs.
                        terminals.push_back(nullptr);
                    }
        if (!check_outputs || ideal)
            for (const CDB_ATOM_ITERM* clock : clock_inputs)
                for (CDB_ATOM_ITERM* iterm : clock->get_my_node()->iterms())
                    if (TDB_NODE* node = m_tdb.get_tdb_node_from_iterm(iterm);
                        node != nullptr && (ideal || !sta_is_node_in_clock_network(node)))
                    {
                        nodes.push_back(node);
                        terminals.push_back(iterm);
                    }
    }

    std::vector<int> slacks(nodes.size());
    if (hold_unlimited())
        std::fill(slacks.begin(), slacks.end(), FENRO_SKEW_NO_HOLD_LIMIT);
    else if (nodes.size() > 2)
    {
        // One batch update, then every slot reads its own node.
        sta_nodes_update_slack(nodes);
        // The batch update has already run, so the tasks read without updating, and each writes
        // only its own slot. With one or two nodes the serial branch lets each read do its own
        // update.
        m_arena.FenroParallelTask([&](std::size_t i) { slacks[i] = sta_get_node_worst_hold_slack(nodes[i], false); },
                                  nodes.size());
    }
    else
        for (std::size_t i = 0; i < nodes.size(); ++i)
            slacks[i] = sta_get_node_worst_hold_slack(nodes[i], true);

    // RAM and DIM_FF cells must clear an extra margin: with a pessimism_delta of 30, a slack of 20
    // fails and is recorded although it is positive. A slack equal to the threshold passes.
    int threshold = (mode == VLT_RAM || mode == DIM_FF) ? m_limits.pessimism_delta : 0;
    if (m_flags.skew_mode == 0 && m_flags.skew_flow_mode == 2)
        threshold = m_limits.racad_hold_violate_limit;

    // Cleared on each call, so the pairs describe the latest check only.
    m_hold_pairs.clear();
    bool met = true;
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        if (slacks[i] >= threshold)
            continue;
        met = false;
        // The answer is settled at the first violation; the scan goes on only when the pairs are
        // wanted.
        if (!record)
            break;
        if (terminals[i] != nullptr)
            m_hold_pairs.push_back({terminals[i], slacks[i]});
    }
    return met;
}

// True means that each negative pair was repaired, or that the recorded pairs were all
// non-negative and needed no work. With hold checking off or no pairs at all it returns false. The
// value of implemented changes only if a repair is tried.
bool FENRO_SKEW_HOLD_GUARD::FixHoldViolations(const std::vector<CDB_ATOM_NODE*>& nodes, int margin, int mode,
                                              bool& implemented)
{
    if (!m_flags.check_hold)
        return false;
    if (m_flags.use_std_delta)
    {
        std::vector<const CDB_ATOM_NODE*> around;
        // Handing in a local vector keeps these registers out of the shared set. The margin has no
        // effect here, as it counts only for SURROUND_REFUSED_BEFORE_MOVE.
        GetSurroundFlops(nodes, margin, SURROUND_HOLD_FAILED, &around);
        const TDB_NETLIST* timing = m_tdb.get_timing_netlist();
        for (const CDB_ATOM_NODE* reg : around)
        {
            const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_OPORT_Q);
            const TDB_NODE* q_node = q != nullptr && timing != nullptr ? timing->get_tdb_node_from_oterm(q) : nullptr;
            if (q_node == nullptr)
                continue;
            const int h = sta_get_node_worst_hold_slack(q_node, false);
            if (h >= 0)
                continue;
            // The fanouts that carry the register's worst hold path.
            for (CDB_ATOM_ITERM* load : q->fanout())
                if (const TDB_NODE* node = m_tdb.get_tdb_node_from_iterm(load);
                    node != nullptr && sta_get_node_worst_hold_slack(node, false) == h)
                    m_hold_pairs.push_back({load, h});
        }
    }
    if (m_hold_pairs.empty())
        return false;

    bool fixed = true;
    const bool any_negative = std::any_of(m_hold_pairs.begin(), m_hold_pairs.end(),
                                          [](const ITERM_HOLD_PAIR& pair) { return pair.hold_slack < 0; });
    if (any_negative)
    {
        // One margin map serves the repairs of this call; it is not fetched again between
        // reroutes.
        const FENRO_WNS_MAP wns_map = m_tdb.get_wns_map();
        // The cells just skewed: a connection driven by one of them is refused by
        // FixItermHoldViolation.
        KTL_HASH_SET_LITE<const CDB_ATOM_NODE*> protect;
        for (const CDB_ATOM_NODE* node : nodes)
            protect.insert(node);
        for (const ITERM_HOLD_PAIR& pair : m_hold_pairs)
            if (pair.hold_slack < 0 && !FixItermHoldViolation(pair, protect, wns_map, mode, implemented))
            {
                fixed = false;
                break;
            }
    }
    if (fixed && m_flags.flops_changed)
        m_flags.from_solution = true;
    // The pairs are used up whether or not the repair worked.
    m_hold_pairs.clear();
    return fixed;
}

// Repairs a single terminal. A refusal before the connection manager is asked to implement leaves
// implemented true; it turns false when implementing fails or when changed registers void the
// repair.
bool FENRO_SKEW_HOLD_GUARD::FixItermHoldViolation(const ITERM_HOLD_PAIR& pair,
                                                  const KTL_HASH_SET_LITE<const CDB_ATOM_NODE*>& protect,
                                                  const FENRO_WNS_MAP& wns_map, int /*mode*/, bool& implemented)
{
    implemented = true;
    const CDB_ATOM_OTERM* driver = pair.terminal->get_source();
    if (driver == nullptr || protect.contains(driver->get_my_node()))
        return false;
    std::vector<CDB_ATOM_ITERM*> inputs;
    std::vector<HOLD_FIX_INPUT> fixes;
    // CollectHoldFixInputs can succeed with an empty list, when none of the driver's inputs has
    // negative hold slack. Nothing could be repaired then, so this counts as a failure.
    if (!CollectHoldFixInputs(pair.terminal, driver->get_my_node(), pair.hold_slack, wns_map, inputs, fixes) ||
        inputs.empty())
        return false;
    // The inputs are rerouted one at a time and not rolled back here, so earlier ones may already
    // be changed when a later one fails.
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        // A violation beyond the hold-fix limit needs a delay LUT, which this optimiser does not insert into
        // a routed design: such a repair is refused.
        if (!fixes[i].small || !reroute_with_hold_budget(inputs[i], fixes[i], implemented))
            return false;
    }
    // Outside skew mode 2, a repair that went along with changed registers does not count as
    // implemented.
    if (implemented && m_flags.flops_changed && m_flags.skew_mode != 2)
        implemented = false;
    return implemented;
}

// The order matters: budgets are filled first, then the connection is marked for reroute, and only
// then are the pending changes implemented with those budgets. The first two refusals come before
// the connection is touched.
bool FENRO_SKEW_HOLD_GUARD::reroute_with_hold_budget(CDB_ATOM_ITERM* input, const HOLD_FIX_INPUT& fix,
                                                     bool& implemented)
{
    const FENRO_TDB_API& tdb = m_tdb;
    // The connection gets at least the missing hold time on top of its delay and keeps its setup room.
    const auto hold_fix_budget = [&tdb, fix](const CDB_ATOM_ITERM* terminal, TARVON::DELAY_BUDGET& budget) {
        const TDB_NODE* node = tdb.get_tdb_node_from_iterm(terminal);
        const TDB_EDGE* edge = node != nullptr ? tdb.get_ic_fanin_edge(node) : nullptr;
        if (edge == nullptr)
            return false;
        const auto [max_rise, min_rise, max_fall, min_fall] = edge->get_4_delays();
        // A connection without a setup path has room near INT_MAX: the sums saturate at an unlimited budget.
        const auto saturated = [](std::int64_t value) {
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, TARVON::DELAY_BUDGET::UNDEFINED));
        };
        // With minimum delays of 300 and 280 and a hold slack of -40, the floor is 340, enough for
        // both transitions.
        budget.minDB = saturated(std::int64_t{std::max(min_rise, min_fall)} - fix.hold_slack);
        // Takes the smaller maximum: delays of 400 and 420 with a setup room of 150 give a ceiling
        // of 550.
        budget.maxDB = saturated(std::int64_t{std::min(max_rise, max_fall)} + fix.setup_room);
        return true;
    };
    VCM_IMPLEMENT_ARGS args;
    if (!m_tdb.set_delay_budgets(input, HOLD_FIX_BUDGET_TERMS, args.budgets, hold_fix_budget, true, true))
        return false;
    // Only the connection manager's changes are undone with a rejected attempt.
    FENRO_AMU& amu = *FENRO_AMU::Get();
    if (!amu.in_vcm_mode() || amu.get_vcm() == nullptr)
        return false;
    amu.get_vcm()->reroute(input, false, false);
    m_tdb.set_has_vcm_pending_changes(true);
    implemented = amu.implement_vcm_changes(&args).status == VCM_STATUS_SUCCESS;
    return implemented;
}

// Prefers to slow down the terminal's own connection. If that is unrouted or lacks setup room, it
// turns to the inputs of the driving cell, provided that is combinational. False means that
// neither way is open.
bool FENRO_SKEW_HOLD_GUARD::CollectHoldFixInputs(CDB_ATOM_ITERM* terminal, const CDB_ATOM_NODE* driver, int hold_slack,
                                                 const FENRO_WNS_MAP& wns_map, std::vector<CDB_ATOM_ITERM*>& inputs,
                                                 std::vector<HOLD_FIX_INPUT>& records) const
{
    const int setup_delta = m_limits.setup_skew_delta;
    if (routed(terminal))
    {
        const int margin = m_tdb.get_iterm_min_margin(terminal, wns_map, true);
        // With a hold slack of -40, a margin of 100 and a setup delta of 20 the sum is 40, so the
        // connection qualifies with a setup room of 80. The sum is formed in long long because the
        // margin can lie near INT_MAX.
        if (static_cast<long long>(hold_slack) + margin - setup_delta > 0)
        {
            records.push_back({hold_slack > m_limits.hold_fix_limit, margin - setup_delta, hold_slack});
            inputs.push_back(terminal);
            return true;
        }
    }
    if (!driver->is_lcell_comb())
        return false;
    for (CDB_ATOM_ITERM* input : driver->iterms())
    {
        const TDB_NODE* node = input->is_connected() ? m_tdb.get_tdb_node_from_iterm(input) : nullptr;
        if (node == nullptr)
            continue;
        const int e = sta_get_node_worst_hold_slack(node, true);
        // An input that already meets hold needs no added delay.
        if (e >= 0)
            continue;
        const int f = m_tdb.get_iterm_min_margin(input, wns_map, true);
        // All or nothing: one violated input without enough room discards those gathered so far,
        // since the rest could not cure the violation on their own. A sum of exactly 0 is accepted
        // here, unlike in the test on the terminal above.
        if (static_cast<long long>(e) + f - setup_delta < 0)
        {
            inputs.clear();
            records.clear();
            return false;
        }
        inputs.push_back(input);
        records.push_back({e > m_limits.hold_fix_limit, f - setup_delta, e});
    }
    return true;
}

// Finds the registers around a failed attempt, in one of two ways. After a refused move or a hold
// failure it follows the data inputs back to their fanin registers and takes those short of hold
// slack; for SURROUND_NOT_IMPROVED it takes changed registers with too little input margin. The
// nodes come by value because an empty list is replaced by the attempt's registers.
void FENRO_SKEW_HOLD_GUARD::GetSurroundFlops(std::vector<CDB_ATOM_NODE*> nodes, int margin, int status,
                                             std::vector<const CDB_ATOM_NODE*>* out)
{
    if ((m_flags.ideal_flow && !m_flags.use_std_delta) || m_flags.prev_skew_results ||
        (status != SURROUND_REFUSED_BEFORE_MOVE && status != SURROUND_HOLD_FAILED && status != SURROUND_NOT_IMPROVED) ||
        m_flags.is_dec_skew || m_flags.skew_mode == 2 || m_flags.device_family_code == NO_SURROUND_FAMILY)
        return;
    // Skewed already in the ideal flow: the attempt's neighbourhood is someone else's work.
    const auto skewed = [this](const FENRO_RTM_FLOP& record) {
        if (!m_flags.ideal_flow)
            return false;
        const CDB_ATOM_ITERM* clock = record.m_pins[CLOCK];
        return clock != nullptr && m_clock_values.HasClockSkewValue(clock) &&
               m_clock_values.GetClockSkewValue(clock) != 0;
    };
    const auto live_record = [this](const CDB_ATOM_NODE* reg) -> FENRO_RTM_FLOP* {
        FENRO_RTM_FLOP* record = reg != nullptr && reg->is_ff() ? m_flop_record(reg) : nullptr;
        return FENRO_RTM_FLOP::IsLive(record) && record->is_valid() ? record : nullptr;
    };

    // Results wait here until the scan is complete, so that an already skewed register can end the
    // call with nothing handed on.
    std::vector<const CDB_ATOM_NODE*> taken;
    if (status == SURROUND_REFUSED_BEFORE_MOVE || status == SURROUND_HOLD_FAILED)
    {
        if (nodes.empty())
            nodes = m_flags.attempt_registers;
        std::vector<const TDB_NODE*> starts;
        for (const CDB_ATOM_NODE* node : nodes)
            data_input_nodes(m_tdb, node, starts);
        std::vector<const CDB_ATOM_NODE*> fanin;
        // Shared by the walks from the different starts, as the fanin cones of one attempt can
        // overlap.
        KTL_HASH_SET_LITE<int> visited;
        KTL_HASH_SET_LITE<const CDB_ATOM_NODE*> passed;
        for (const TDB_NODE* start : starts)
            FENRO_DESIGN::Get()->CollectFaninRegisters(start, fanin, visited, passed);
        // For a refused move the margin is added to the limit: with a margin of 100 and a
        // hold_skew_delta of 20 the limit is 120, against 20 after a hold failure.
        const int limit = (status == SURROUND_REFUSED_BEFORE_MOVE ? margin : 0) + m_limits.hold_skew_delta;
        const TDB_NETLIST* timing = m_tdb.get_timing_netlist();
        KTL_HASH_SET_LITE<const CDB_ATOM_NODE*> seen;
        for (const CDB_ATOM_NODE* reg : fanin)
        {
            const FENRO_RTM_FLOP* record = live_record(reg);
            if (record == nullptr || !seen.insert(reg).second)
                continue;
            const TDB_NODE* q_node =
                record->m_q != nullptr && timing != nullptr ? timing->get_tdb_node_from_oterm(record->m_q) : nullptr;
            if (q_node == nullptr || read_hold_slack(q_node, true) >= limit)
                continue;
            if (skewed(*record))
                return;
            taken.push_back(reg);
        }
    }
    else
    {
        // The change in cost from the stored map to the present one. Costs of 500 before and 450
        // now give 50, so registers with an input margin of 50 or less are taken below.
        const long long drop = static_cast<long long>(FENRO_TDB_API::get_wns_cost(m_core_wns_map)) -
                               FENRO_TDB_API::get_wns_cost(m_tdb.get_wns_map());
        std::vector<FENRO_RTM_FLOP*> records;
        if (const FENRO_FLOP_MAP* changed = m_tdb.get_changed_flops(true))
            for (const auto& [id, reg] : *changed)
                if (FENRO_RTM_FLOP* record = live_record(reg))
                {
                    // Only the input side is due for a refresh, because the test below reads
                    // m_input_margin alone.
                    record->set(FENRO_RTM_FLOP::REFRESH_INPUTS, true);
                    record->set(FENRO_RTM_FLOP::REFRESH_Q, false);
                    records.push_back(record);
                }
        const FENRO_WNS_MAP& map = m_core_wns_map;
        // Each task refreshes one record against the stored map and then clears both refresh
        // marks.
        m_arena.FenroParallelTask(
            [&records, &map](std::size_t i) {
                FENRO_RTM_FLOP& record = *records[i];
                if (record.is_modified())
                    FENRO_INTERNAL_ERROR("!m_is_modified");
                const bool inputs = record.test(FENRO_RTM_FLOP::REFRESH_INPUTS);
                const bool q = record.test(FENRO_RTM_FLOP::REFRESH_Q);
                if (inputs || q)
                    record.UpdateCost(map, inputs, q, false);
                record.set(FENRO_RTM_FLOP::REFRESH_INPUTS | FENRO_RTM_FLOP::REFRESH_Q, false);
            },
            records.size());
        for (const FENRO_RTM_FLOP* record : records)
        {
            if (record->m_input_margin > drop)
                continue;
            if (skewed(*record))
                return;
            taken.push_back(record->m_atom);
        }
    }
    for (const CDB_ATOM_NODE* reg : taken)
    {
        // The caller's vector takes precedence; without one the registers go to the shared set.
        if (out != nullptr)
            out->push_back(reg);
        else
            fenro_skew_surround_flops().insert(reg);
    }
}
