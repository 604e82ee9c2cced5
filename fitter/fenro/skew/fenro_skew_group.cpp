/*
 * Decides which cells have to change skew together with a candidate register, and checks that the
 * skew slots of a location agree with its clock sinks. CollectSkewGroup walks the sinks that share
 * the candidate's clock line, or falls back to the candidate's own group, and feeds them to a
 * GROUP_COLLECTOR that notes slack violations and gathers the nodes; the notes then become the
 * verdict. CheckSkewLegality recounts the skew values at each changed location, holds them against
 * the slots and can pass its counts to DumpSkewSlots, which cross-checks them while printing.
 */
#include "fitter/fenro/h/fenro_skew_group.h"

#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <cstdlib>
#include <map>
#include <set>
#include <unordered_set>

namespace
{
// The violations a group check noted.
struct GROUP_VIOLATIONS
{
    bool setup = false;
    bool hold = false;
    bool leim = false; // a LEIM register violated

    // The LEIM flag needs no mention here, since test() raises it only together with a setup or
    // hold violation.
    bool any() const { return setup || hold; }
};

class GROUP_COLLECTOR
{
public:
    // The amount is copied now while the output is written through a reference, so the caller has
    // to reset the output and settle its amount before building the collector.
    GROUP_COLLECTOR(const FENRO_SKEW_GROUP_SCOPE& scope, int amount, FENRO_SKEW_GROUP& out)
        : m_scope(scope), m_amount(static_cast<unsigned>(amount)), m_out(out)
    {
    }

    bool hold_below(const FENRO_RTM_FLOP& record) const
    {
        return m_scope.delays.IsSlackBelowSkewDelta(record.m_hold_slack, m_amount, false, m_scope.setup_skew_delta,
                                                    m_scope.hold_skew_delta);
    }
    // Setup is judged on m_q_margin, whereas the hold check reads m_hold_slack.
    bool setup_below(const FENRO_RTM_FLOP& record) const
    {
        return m_scope.delays.IsSlackBelowSkewDelta(record.m_q_margin, m_amount, true, m_scope.setup_skew_delta,
                                                    m_scope.hold_skew_delta);
    }
    // Violations only add up: one bad record marks the whole collection until forget() is called.
    void test(const FENRO_RTM_FLOP& record, int mode, bool with_setup)
    {
        const bool hold = hold_below(record);
        const bool setup = with_setup && setup_below(record);
        m_violations.hold = m_violations.hold || hold;
        m_violations.setup = m_violations.setup || setup;
        m_violations.leim = m_violations.leim || ((hold || setup) && fenro_is_leim_mode(mode));
    }
    void add(CDB_ATOM_NODE* node)
    {
        // A node can arrive from the sink lists, the group and the candidate alike. The ID set
        // keeps it to one entry, at the place where it came first.
        if (m_moved.insert(node->get_id()).second)
            m_out.nodes.push_back(node);
    }
    void forget()
    {
        // Only the nodes and the notes are dropped; the output's amount and partial_group_move
        // survive.
        m_out.nodes.clear();
        m_moved.clear();
        m_violations = {};
    }
    const GROUP_VIOLATIONS& violations() const { return m_violations; }

private:
    const FENRO_SKEW_GROUP_SCOPE& m_scope;
    unsigned m_amount;
    FENRO_SKEW_GROUP& m_out;
    std::unordered_set<std::uint32_t> m_moved;
    GROUP_VIOLATIONS m_violations;
};

// The recorded value of a sink, its cell mode filled lazily; a value still missing is an internal error.
std::int32_t sink_value(const CDB_ATOM_ITERM* clock, int& mode, const FENRO_SKEW_LOCATION_SCOPE& scope)
{
    mode = scope.clock_values.GetCellMode(clock, scope.design, scope.value_context);
    return scope.clock_values.GetClockSkewValue(clock);
}
} // namespace

// The output is filled even when a violation is returned, so the result has to be read before the
// nodes are used. The group can grow on the way: LEIM records found on the shared line may be
// appended to it.
SKEW_GROUP_RESULT CollectSkewGroup(const FENRO_SKEW_CANDIDATE& candidate, std::vector<FENRO_RTM_FLOP*>& group,
                                   const SKEW_SLOT_CHOICE& choice, std::int32_t value, std::int32_t new_value,
                                   int amount_override, FENRO_SKEW_GROUP& out, const FENRO_SKEW_GROUP_SCOPE& scope)
{
    const FENRO_RTM_FLOP* master = candidate.flop;
    if (master == nullptr || FENRO_RTM_FLOP::IsExpired(master) || !master->is_valid())
        FENRO_INTERNAL_ERROR("!FENRO_RTM_FLOP::IsExpired(master_rtm) && master_rtm->is_valid()");
    out = {};
    // Going from value 100 to 250 gives an amount of 150, unless an override of 1 or more replaces
    // it.
    out.amount = amount_override >= 1 ? amount_override : std::abs(new_value - value);
    GROUP_COLLECTOR collector(scope, out.amount, out);
    // With check_hold_after_move set, a hold violation of the candidate does not stop the
    // collection. It still decides the verdict at the end, but by then the group is complete.
    const bool base_hold = collector.hold_below(*master);
    if (base_hold && !scope.check_hold_after_move)
        return SKEW_GROUP_HOLD_VIOLATED;

    const FENRO_SKEW_LOCATION_SCOPE& location = scope.location;
    const bool leim_candidate = fenro_is_leim_mode(candidate.mode);
    const bool leim_follow =
        leim_candidate && (choice.flags & SKEW_SLOT_LEIM) != 0 && (choice.flags & SKEW_SLOT_SHARED) == 0;
    const bool new_slot =
        (choice.flags & SKEW_SLOT_NEW) != 0 && scope.lab_clock_limit >= 2 && location.num_skew_slots >= 2;
    // A candidate at value 0 is not on a skewed line, so it takes other sinks along only in DIM_FF
    // mode.
    const bool share = ((choice.flags & 0xF0) != 0 && value != 0) || candidate.mode == DIM_FF;

    bool whole_location_moves = false;
    if (share)
    {
        const FENRO_SKEW_SINK_LISTS& lists =
            location.sinks.Lists(candidate.loc_key, "iter != m_clk_root_sink_cache.end()");
        std::set<std::int32_t> values;
        std::vector<FENRO_RTM_FLOP*> remembered;
        for (const auto& list : lists)
            for (const CDB_ATOM_ITERM* clock : list)
            {
                int mode = 0;
                const std::int32_t sink = sink_value(clock, mode, location);
                CDB_ATOM_NODE* node = clock->get_my_node();
                if (!(IsSkewableCell(node, mode, location.filter) || sink != 0) ||
                    (leim_follow && !fenro_is_leim_mode(mode)))
                    continue;
                // Noted before the value filter below, so the count covers the kept sinks of the
                // whole location, including those that stay where they are.
                values.insert(sink);
                if (sink != value && candidate.mode != DIM_FF)
                    continue;
                FENRO_RTM_FLOP* record = scope.record(node);
                // A cell that has to move but has no valid record cannot be tested, so the attempt
                // ends here with the output partly filled.
                if (record == nullptr || !record->is_valid())
                    return SKEW_GROUP_ABANDON;
                collector.test(*record, mode, true);
                if (new_slot && leim_candidate && mode == candidate.mode)
                    remembered.push_back(record);
                collector.add(node);
            }
        // DIM_FF sinks move as one and must therefore share a single value; finding no sink at all
        // fails this test as well.
        if (candidate.mode == DIM_FF && values.size() != 1)
        {
            FENRO_REPORT_INTERNAL_ERROR("skew_values.size() == 1");
            return SKEW_GROUP_ABANDON;
        }
        // The extra one makes room for value 0, which is in this set too: with a limit of 2, the
        // values 0, 50 and 100 still pass.
        if (candidate.mode != DIM_FF && values.size() > static_cast<std::size_t>(scope.lab_clock_limit) + 1)
            FENRO_REPORT_INTERNAL_ERROR("skew_values.size() <= value_limit");
        out.partial_group_move = false;
        whole_location_moves = !new_slot || candidate.mode == DIM_FF || !collector.violations().any();
        // A LEIM candidate whose line holds a violated LEIM register gets no fallback: the notes
        // are kept and lead to a violation verdict.
        if (!whole_location_moves && !(leim_candidate && collector.violations().leim))
        {
            // The shared line cannot move as a whole: the candidate's own group takes a line of its own.
            if (leim_candidate)
                group.insert(group.end(), remembered.begin(), remembered.end());
            // Has to be worked out before forget() empties the nodes. If the line held 5 nodes and
            // the group has 2 records, the move is partial.
            out.partial_group_move = group.size() < out.nodes.size();
            collector.forget();
        }
    }
    // Also reached when nothing was shared, as the flag then keeps its initial false.
    if (!whole_location_moves)
        for (FENRO_RTM_FLOP* record : group)
        {
            collector.test(*record, record->cell_mode(), scope.lab_clock_limit > 1);
            collector.add(record->m_atom);
        }
    // These nodes join without a slack test of their own.
    for (CDB_ATOM_NODE* node : candidate.nodes)
        collector.add(node);

    // Setup outranks hold when both are violated. The candidate's own hold result is kept outside
    // the collector, so forget() cannot erase it.
    if (collector.violations().setup)
        return SKEW_GROUP_SETUP_VIOLATED;
    if (collector.violations().hold || base_hold)
        return SKEW_GROUP_HOLD_VIOLATED;
    return SKEW_GROUP_GO;
}

// Either map may be null, but index_values needs value_counts beside it, because each used slot's
// index is followed to its value and that value's count must equal the slot's reference count.
void DumpSkewSlots(const SKEW_SLOT_VECTOR& slots, const FENRO_SKEW_VALUE_COUNTS* value_counts,
                   const FENRO_SKEW_INDEX_VALUES* index_values, int org, int next, int position, int node_id,
                   std::int64_t key, bool ideal_flow)
{
    fenro_msg_debug(1, "org_index = %d, next_index = %d, vec_index = %d, loc_key: %lld", org, next, position,
                    static_cast<long long>(key));
    if (value_counts != nullptr)
        for (const auto& [value, count] : *value_counts)
        {
            if (value == 0)
                FENRO_INTERNAL_ERROR("value != 0");
            fenro_msg_debug(1, "skew_value: %d,  skew_ref: %d,  value_size: %lu", value, count,
                            static_cast<unsigned long>(value_counts->size()));
        }
    std::size_t used = 0;
    for (const SKEW_SLOT& slot : slots)
    {
        if (slot.is_free())
            continue;
        ++used;
        if (index_values != nullptr)
        {
            const auto index_it = index_values->find(slot.index);
            if (index_it == index_values->end())
                FENRO_INTERNAL_ERROR("index_iter != index_values->end()");
            const auto value_it = value_counts != nullptr ? value_counts->find(index_it->second)
                                                          : FENRO_SKEW_VALUE_COUNTS::const_iterator{};
            if (value_counts == nullptr || value_it == value_counts->end())
                FENRO_INTERNAL_ERROR("skew_iter != skew_values->end()");
            if (value_it->second != slot.ref_cnt())
                FENRO_INTERNAL_ERROR("skew_iter->second == (idx_cnt_pair.second & 0x00ff)");
        }
        fenro_msg_debug(1, "skew_index: %d, ref: %d, leim_index: %d, node_id: %d", slot.index, slot.ref_cnt(),
                        slot.leim_index(), node_id);
    }
    // In the ideal flow each distinct value has a slot of its own, so the two totals must match.
    if (ideal_flow && value_counts != nullptr && used != value_counts->size())
        FENRO_INTERNAL_ERROR("index_cnt == skew_values->size()");
}

// Rebuilds the counts from the clock sinks instead of trusting the slots. The comparison of
// reference counts happens inside DumpSkewSlots and so runs only when a dump is asked for.
void CheckSkewLegality(KTL_HASH_LITE<std::int64_t, bool>& changed_locations, int lab_clock_limit,
                       const FENRO_SKEW_LOCATION_SCOPE& scope, bool dump)
{
    const FENRO_SKEW_TABLES& tables = scope.value_context.tables;
    for (const auto& entry : changed_locations)
    {
        const std::int64_t key = entry.first;
        const FENRO_SKEW_SINK_LISTS& lists = scope.sinks.Lists(key, "iter_vec != m_clk_root_sink_cache.end()");
        const SKEW_SLOT_VECTOR& slots = scope.slots.Slots(key);
        FENRO_SKEW_VALUE_COUNTS value_counts;
        FENRO_SKEW_INDEX_VALUES index_values;
        for (const auto& list : lists)
            for (const CDB_ATOM_ITERM* clock : list)
            {
                int mode = 0;
                const std::int32_t value = sink_value(clock, mode, scope);
                if (value == 0)
                    continue;
                ++value_counts[value];
                const bool is_register = clock->get_my_node()->is_ff() && mode != DIM_FF;
                const int index = tables.GetSkewIndex(value, is_register, tables.is_four_skew(mode), scope.ideal_flow);
                // emplace keeps the first value seen for an index, so a second value with the same
                // index does not replace it.
                index_values.emplace(index, value);
                if (index != 0 && mode != DIM_FF && FENRO_SKEW_SLOTS::LastSlotWithIndex(slots, index) < 0)
                    FENRO_INTERNAL_ERROR("index == 0 || cell_mode == DIM_FF || "
                                         "SkewVecGetValidSlopIdx(clk_skew_vec, index, CHECK_LEGALITY, dummy) >= 0");
            }
        // Value 0 was skipped above, so the limit applies without the extra one: sinks at 50, 50
        // and 100 make two values.
        if (value_counts.size() > static_cast<std::size_t>(lab_clock_limit))
            FENRO_INTERNAL_ERROR("skew_values.size() <= skew_limit");
        if (dump)
            DumpSkewSlots(slots, &value_counts, &index_values, -1, -1, -1, -1, key, scope.ideal_flow);
    }
    // Emptied so that the next call looks only at locations changed after this one.
    changed_locations.clear();
}
