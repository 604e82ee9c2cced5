/*
 * Turns a register into a skew candidate and keeps the picture of its location that later steps
 * rely on. The first AddSkewCandidate call for a location key scans the clock sinks there, stores
 * them in scope.sinks and fills the slots in scope.slots; later calls for that key reuse both.
 * Margins are then taken from the register, or from its group for ALM_FF, and tested against the
 * limits. A location with more delays than slots gives no candidate and is not stored, so the next
 * register there scans it again.
 */
#include "fitter/fenro/h/fenro_skew_locations.h"

#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/place_db.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

namespace
{
// A distinct delay in use at a location.
struct LOCATION_VALUE
{
    std::int32_t value = 0;
    int count = 0;
    bool four_skew = false;
    bool row_clock = false; // a DIM_FF location's value: a row-clock step
};

// Sinks of 50, 50 and 100 become two entries, 50 with count 2 and 100 with count 1. The four_skew
// flag stays that of the first sink seen with the value.
void count_value(std::vector<LOCATION_VALUE>& values, std::int32_t value, bool four_skew)
{
    for (LOCATION_VALUE& seen : values)
        if (seen.value == value)
        {
            ++seen.count;
            return;
        }
    values.push_back({value, 1, four_skew, false});
}

// The location's clock sinks and the distinct nonzero delays they use, with the location's LEIM index.
// False when the location uses more delays than it has slots.
bool scan_location(const FENRO_RTM_FLOP& flop, const std::vector<FENRO_RTM_FLOP*>& group,
                   const FENRO_SKEW_LOCATION_SCOPE& scope, FENRO_SKEW_SINK_LISTS& lists,
                   std::vector<LOCATION_VALUE>& values, int& leim_index)
{
    const FENRO_SKEW_TABLES& tables = scope.value_context.tables;
    if (flop.cell_mode() == DIM_FF)
    {
        // One register, one row clock: its value is not held against the slots.
        for (const FENRO_RTM_FLOP* member : group)
        {
            const CDB_ATOM_ITERM* clock = member->m_atom->get_input_term_by_type(DB_IPORT_CLK);
            scope.clock_values.GetCellMode(clock, scope.design, scope.value_context);
            lists[0].push_back(clock);
            const std::int32_t value = scope.clock_values.GetClockSkewValue(clock);
            // Equal values are entered once and their count stays 1, as a row-clock value is not
            // counted per sink.
            if (value != 0 && std::none_of(values.begin(), values.end(),
                                           [value](const LOCATION_VALUE& seen) { return seen.value == value; }))
                values.push_back({value, 1, false, true});
        }
        return true;
    }
    int x = -1;
    int y = -1;
    // The scan covers the registers placed at this position, not just the group, because they
    // share the location's slots.
    PLACE_DB::get()->get_xy_from_gid(flop.m_atom->get_location_index(), x, y);
    for (const CDB_ATOM_NODE* atom : PLACE_DB::get()->get_atoms_at(x, y, PLACE_DB_REGISTERS))
    {
        const CDB_ATOM_ITERM* clock = atom->is_ff() ? atom->get_input_term_by_type(DB_IPORT_CLK) : nullptr;
        if (clock == nullptr)
            continue;
        const int mode = scope.clock_values.GetCellMode(clock, scope.design, scope.value_context);
        if (mode == DIM_FF)
            continue;
        const std::int32_t value = scope.clock_values.GetClockSkewValue(clock);
        const bool four = tables.is_four_skew(mode);
        // A sink at zero takes no slot but still joins the lists below, so the later legality
        // check sees it.
        if (value != 0)
        {
            if (fenro_is_leim_mode(mode))
            {
                const int index = tables.GetSkewIndex(value, true, four, scope.ideal_flow);
                // Index 0 means no LEIM delay yet. With leim_index 0, index 3 is taken over; with
                // 2, another 2 is accepted and a 3 ends the scan.
                if (!(index == 0 || leim_index == 0 || index == leim_index))
                {
                    // Two LEIM delays in one location: the scan stops with what it has seen.
                    FENRO_REPORT_INTERNAL_ERROR("index == 0 || leim_index == 0 || index == leim_index");
                    break;
                }
                leim_index = std::max(leim_index, index);
            }
            count_value(values, value, four);
        }
        // The first list holds ALM_FF and LAB_KELO sinks, and in the branch above DIM_FF ones; the
        // remaining modes go to the second.
        lists[(mode == ALM_FF || mode == LAB_KELO) ? 0 : 1].push_back(clock);
    }
    // Using exactly the available number is allowed: with two slots, two nonzero delays fit and a
    // third rejects the location.
    return static_cast<int>(values.size()) <= scope.num_skew_slots;
}

// The location's slots, one per delay in use, in the order the scan met them.
void fill_slots(std::int64_t key, const std::vector<LOCATION_VALUE>& values, int leim_index,
                const FENRO_SKEW_LOCATION_SCOPE& scope)
{
    const FENRO_SKEW_TABLES& tables = scope.value_context.tables;
    SKEW_SLOT_VECTOR& slots = scope.slots.Create(key, scope.num_skew_slots);
    std::size_t position = 0;
    for (const LOCATION_VALUE& entry : values)
    {
        // A DIM_FF location is not held to the slot count by the scan, so it can bring more values
        // than slots; those left over are dropped.
        if (position == slots.size())
            break;
        SKEW_SLOT& slot = slots[position++];
        slot.index = static_cast<std::int8_t>(
            tables.GetSkewIndex(entry.value, !entry.row_clock, entry.four_skew, scope.ideal_flow));
        // The high byte holds the location's LEIM index and the low byte the number of sinks:
        // index 2 with 5 sinks packs to 0x0205. Every used slot repeats the same LEIM index.
        slot.count_word = static_cast<std::uint16_t>(((leim_index & 0xff) << 8) | (entry.count & 0xff));
    }
}

// The step delay of a sink's present value, read back through its index.
std::int32_t sink_delay(const CDB_ATOM_ITERM* clock, const FENRO_SKEW_LOCATION_SCOPE& scope)
{
    const FENRO_SKEW_TABLES& tables = scope.value_context.tables;
    // A sink without a recorded value counts as unskewed.
    const std::int32_t value =
        scope.clock_values.HasClockSkewValue(clock) ? scope.clock_values.GetClockSkewValue(clock) : 0;
    const int mode = scope.clock_values.GetCellMode(clock, scope.design, scope.value_context);
    // An ideal value is a step delay of its own.
    if (scope.ideal_flow)
        return value;
    // Going from value to index and back maps values that share a step to one delay, so the set in
    // CheckLocationSkewValues counts steps and not raw values.
    if (mode == DIM_FF)
        return tables.row_clock_step_delay(tables.GetSkewIndex(value, false, false, scope.ideal_flow));
    const bool four = tables.is_four_skew(mode);
    return tables.register_step_delay(tables.GetSkewIndex(value, true, four, false), four);
}
} // namespace

const FENRO_SKEW_SINK_LISTS* FENRO_SKEW_LOCATION_SINKS::Find(std::int64_t key) const
{
    const auto it = m_clk_root_sink_cache.find(key);
    return it == m_clk_root_sink_cache.end() ? nullptr : &it->second;
}

// For callers to whom an absent location is an error: the text in missing becomes the error's
// message. Find is for those that can handle null.
const FENRO_SKEW_SINK_LISTS& FENRO_SKEW_LOCATION_SINKS::Lists(std::int64_t key, const char* missing) const
{
    const FENRO_SKEW_SINK_LISTS* lists = Find(key);
    if (lists == nullptr)
        FENRO_INTERNAL_ERROR(missing);
    return *lists;
}

bool AddSkewCandidate(FENRO_RTM_FLOP& flop, const std::vector<FENRO_RTM_FLOP*>& group,
                      const std::vector<CDB_ATOM_NODE*>& gathered, int root, std::int64_t key,
                      const FENRO_SKEW_CANDIDATE_LIMITS& limits, std::vector<FENRO_SKEW_CANDIDATE>& candidates,
                      const FENRO_SKEW_LOCATION_SCOPE& scope)
{
    if (group.empty())
        return false;
    const int mode = flop.cell_mode();
    const FENRO_SKEW_SINK_LISTS* lists = scope.sinks.Find(key);
    if (lists == nullptr)
    {
        FENRO_SKEW_SINK_LISTS scanned;
        std::vector<LOCATION_VALUE> values;
        int leim_index = 0;
        if (!scan_location(flop, group, scope, scanned, values, leim_index))
            return false;
        scope.sinks.Insert(key, std::move(scanned));
        fill_slots(key, values, leim_index, scope);
        // The scanned lists were moved into the cache, so the pointer has to come from there.
        lists = scope.sinks.Find(key);
    }

    const CDB_ATOM_ITERM* clock = flop.m_atom->get_input_term_by_type(DB_IPORT_CLK);
    if (!scope.clock_values.HasClockSkewValue(clock))
        FENRO_INTERNAL_ERROR("iter_enum != m_clock_skew_values.end()");
    const FENRO_SKEW_TABLES& tables = scope.value_context.tables;
    const int index = tables.GetSkewIndex(scope.clock_values.GetClockSkewValue(clock), mode != DIM_FF,
                                          tables.is_four_skew(mode), scope.ideal_flow);

    int output_margin = flop.m_q_margin;
    int input_margin = flop.m_input_margin;
    // An ALM_FF group is judged by its worst margins. A register with input -30 and output 80 next
    // to a member with -50 and 40 is treated as -50 and 40. Members that may not be skewed have no
    // say.
    if (mode == ALM_FF)
        for (const FENRO_RTM_FLOP* member : group)
        {
            if (member == &flop)
                continue;
            const CDB_ATOM_ITERM* member_clock = member->m_atom->get_input_term_by_type(DB_IPORT_CLK);
            const int member_mode = scope.clock_values.GetCellMode(member_clock, scope.design, scope.value_context);
            if (!IsSkewableCell(member->m_atom, member_mode, scope.filter))
                continue;
            output_margin = std::min(output_margin, member->m_q_margin);
            input_margin = std::min(input_margin, member->m_input_margin);
        }
    if (!fenro_is_skew_candidate(input_margin, output_margin, limits))
        return false;
    if (!scope.ideal_flow)
        CheckLocationSkewValues(*lists, mode == DIM_FF, scope);
    // The subtraction is done in 64 bits because two int margins can differ by more than an int
    // holds: 2000000000 and -1000000000 are 3000000000 apart, which is stored below as 2147483647.
    const long long gap =
        limits.prev_results ? output_margin : std::llabs(static_cast<long long>(output_margin) - input_margin);
    FENRO_SKEW_CANDIDATE candidate;
    candidate.key = flop.m_atom->get_id();
    candidate.reg = flop.m_atom;
    candidate.clock = clock;
    candidate.mode = mode;
    candidate.input_margin = input_margin;
    candidate.output_margin = output_margin;
    candidate.index = index;
    candidate.root = root;
    candidate.loc_key = key;
    // The candidate keeps a pointer to the caller's record, so that record has to stay alive as
    // long as the candidate is in use.
    candidate.flop = &flop;
    candidate.min_margin = std::min(input_margin, output_margin);
    candidate.margin_gap = static_cast<int>(std::min<long long>(gap, INT32_MAX));
    candidate.nodes = gathered;
    candidates.push_back(std::move(candidate));
    return true;
}

// Zero counts as a delay here. A register location may therefore show three: two nonzero delays
// and the unskewed sinks. A DIM_FF location has to agree on a single one, and a location with no
// sinks fails both tests.
void CheckLocationSkewValues(const FENRO_SKEW_SINK_LISTS& lists, bool dim_location,
                             const FENRO_SKEW_LOCATION_SCOPE& scope)
{
    std::set<std::int32_t> delays;
    for (const auto& list : lists)
        for (const CDB_ATOM_ITERM* clock : list)
            delays.insert(sink_delay(clock, scope));
    if (dim_location)
    {
        if (delays.size() != 1)
            FENRO_INTERNAL_ERROR("skew_values.size() == 1");
        return;
    }
    if (delays.empty() || delays.size() > 3)
        FENRO_REPORT_INTERNAL_ERROR("skew_values.size() == 1 || skew_values.size() == 2 || skew_values.size() == 3");
}
