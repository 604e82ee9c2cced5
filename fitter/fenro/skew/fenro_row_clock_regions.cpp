/*
 * Tracks the clock inputs and the spare row clocks of each row clock region, and moves inputs onto
 * a row clock that carries a wanted delay. RecordRowClockInput has to run first: outside
 * incremental mode, MoveToDelayedRowClock refuses an input whose region has no table of spares.
 * The target comes from MoveIncremental or ChooseDelayedRowClock, and the edit goes through
 * FENRO_ROW_CLOCK_ACCESS. In the ideal flow no spares are reserved, and IsRowClockRegionFull
 * judges a region by its number of distinct settings instead.
 */
#include "fitter/fenro/h/fenro_row_clock_regions.h"

#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_skew_delays.h"
#include "fitter/fenro/h/fenro_skew_tables.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/timing/h/sta.h"

#include <algorithm>

namespace
{
constexpr int NUM_RESERVED_DELAYS = 3;

bool input_node_modifiable(const FENRO_DESIGN& design, const CDB_ATOM_ITERM* input)
{
    return design.is_atom_modifiable(input->get_my_node(), false, false, false);
}
} // namespace

int GetNodeWorstHoldSlack(const TDB_NODE* node, bool corner, int skew_mode, int strategy)
{
    // These cases return a marker, so callers must not read FENRO_HOLD_NOT_EVALUATED as a measured
    // slack.
    if (skew_mode == FENRO_SKEW_MODE_NO_HOLD ||
        (skew_mode == FENRO_SKEW_MODE_INCREMENTAL && strategy == FENRO_STRATEGY_SKEW_RACAD))
        return FENRO_HOLD_NOT_EVALUATED;
    return sta_get_node_worst_hold_slack(node, corner);
}

int FENRO_ROW_CLOCK_REGIONS::GetRowClockRegionId(const CDB_ATOM_ITERM* input, const LCHIP_KELO_MANAGER* manager)
{
    if (input == nullptr || manager == nullptr)
        return -1;
    const int rowclock = manager->get_routed_rowclock(input);
    return rowclock == -1 ? -1 : manager->get_rowclock_gid_region_id(rowclock);
}

void FENRO_ROW_CLOCK_REGIONS::RecordRowClockInput(CDB_ATOM_ITERM* input, const FENRO_ROW_CLOCK_ACCESS& access,
                                                  bool ideal_flow)
{
    const LCHIP_KELO_MANAGER* manager = access.manager();
    if (manager == nullptr)
        return;
    const int rowclock = manager->get_routed_rowclock(input);
    if (rowclock == -1)
        return;
    const int region = manager->get_rowclock_gid_region_id(rowclock);
    if (region == -1)
        return;
    // The sink is recorded in every flow, while spares are reserved once per region, when its
    // first input arrives, and not at all in the ideal flow.
    m_row_clock_region_sinks[region].push_back(input);
    if (ideal_flow || m_row_clock_region_info.find(region) != m_row_clock_region_info.end())
        return;
    std::vector<ROW_CLK_INFO> infos;
    for (const int spare : manager->get_unused_rowclocks(rowclock))
    {
        const auto gid = static_cast<std::uint32_t>(spare);
        // The first three spares get delays 1, 2 and 3 in advance and the rest stay at 0, meaning
        // free: five spares end up as 1, 2, 3, 0, 0. An init_gid of -1 marks a spare that no
        // source row clock has claimed.
        if (infos.size() < NUM_RESERVED_DELAYS)
        {
            const auto delay = static_cast<std::uint16_t>(infos.size() + 1);
            access.unassign_delayed_rowclock(spare);
            access.assign_rowclock_to_delay(gid, delay);
            infos.push_back({gid, -1, delay});
        }
        else
            infos.push_back({gid, -1, 0});
    }
    m_row_clock_region_info.insert(region, std::move(infos));
}

bool FENRO_ROW_CLOCK_REGIONS::IsRowClockRegionFull(const CDB_ATOM_ITERM* input, int index, bool is_register,
                                                   const FENRO_ROW_CLOCK_LIMIT_SCOPE& scope,
                                                   const LCHIP_KELO_MANAGER* manager) const
{
    if (!scope.ideal_flow)
        return false;
    const auto sinks = m_row_clock_region_sinks.find(GetRowClockRegionId(input, manager));
    // A region without recorded sinks counts as full.
    if (sinks == m_row_clock_region_sinks.end())
        return true;
    std::set<int> indexes;
    for (const CDB_ATOM_ITERM* sink : sinks->second)
    {
        if (!scope.clock_values.HasClockSkewValue(sink))
            continue;
        const std::int32_t value = scope.clock_values.GetClockSkewValue(sink);
        int sink_index = 0;
        if (is_register)
        {
            const FENRO_SKEW_INDEX_MAP& cascade = scope.tables.cascade_value_index_map();
            const auto it = cascade.find(value);
            // One sink value outside the cascade table ends the whole check with the answer not
            // full.
            if (it == cascade.end())
                return false;
            sink_index = it->second;
        }
        else
        {
            const CDB_ATOM_NODE* atom = sink->get_my_node();
            if (atom->is_ff() && scope.design.ComputeCellMode(atom) != DIM_FF)
                continue;
            sink_index = scope.tables.GetSkewIndex(value, false, false, scope.ideal_flow);
        }
        // A setting already present adds no new one, so it fits however many there are. With a
        // limit of 2, sinks at indexes 0, 1 and 3 make the region full for index 2 but not for
        // index 3.
        if (sink_index == index)
            return false;
        indexes.insert(sink_index);
    }
    return static_cast<int>(indexes.size()) > scope.half_sector_limit;
}

bool FENRO_ROW_CLOCK_REGIONS::MoveIncremental(CDB_ATOM_ITERM* input, std::vector<CDB_ATOM_ITERM*>& changed, int setting,
                                              const FENRO_ROW_CLOCK_ACCESS& access) const
{
    LCHIP_KELO_MANAGER* manager = access.edit_manager();
    const int routed = manager->get_routed_rowclock(input);
    if (routed == -1)
        return false;
    // Reuses a row clock that already has the delay, otherwise gives it to the first unused one.
    // The move fails only when the input has no routed row clock or no unused one is left.
    int target = manager->find_rowclock_with_delay(routed, setting);
    if (target == -1)
    {
        const std::vector<int> unused = manager->get_unused_rowclocks(routed);
        if (unused.empty())
            return false;
        target = unused.front();
        access.assign_rowclock_to_delay(static_cast<unsigned>(target), setting);
    }
    access.move_iterm_to_rowclock(input, target, changed);
    return true;
}

int FENRO_ROW_CLOCK_REGIONS::ChooseDelayedRowClock(std::vector<ROW_CLK_INFO>& infos, int from, int setting,
                                                   const FENRO_ROW_CLOCK_ACCESS& access) const
{
    if (const int carrying = access.edit_manager()->find_rowclock_with_delay(from, setting); carrying != -1)
        return carrying;
    for (ROW_CLK_INFO& info : infos)
    {
        // A spare fits if it is free or already has this delay, and no other source row clock has
        // claimed it. Say spares 10 to 13 have delays 1, 2, 3, 0 and the manager finds no carrier.
        // Source 5 asking for 2 claims spare 11; source 6 asking for 2 then passes it over and
        // gets 13, whose delay becomes 2.
        if ((info.delay != 0 && info.delay != setting) || (info.init_gid != -1 && info.init_gid != from))
            continue;
        if (info.delay == 0)
        {
            if (info.init_gid != -1)
                FENRO_INTERNAL_ERROR("row_clk_info.init_gid == DEV_ILLEGAL_GLOBAL_ID");
            access.assign_rowclock_to_delay(info.gid, setting);
            info.delay = static_cast<std::uint16_t>(setting);
        }
        if (info.init_gid == -1)
            info.init_gid = from;
        return static_cast<int>(info.gid);
    }
    return -1;
}

bool FENRO_ROW_CLOCK_REGIONS::MoveToDelayedRowClock(CDB_ATOM_ITERM* input, FENRO_INIT_ROW_CLOCK_TABLE* init_table,
                                                    FENRO_MOVED_INPUT_SET& moved, std::vector<CDB_ATOM_ITERM*>& changed,
                                                    int setting, const FENRO_ROW_CLOCK_MOVE_SCOPE& scope)
{
    const FENRO_ROW_CLOCK_ACCESS& access = scope.access;
    if (!access.incr_flow() && scope.delays.clock_deltas(input) == nullptr)
        return false;
    LCHIP_KELO_MANAGER* manager = access.manager();
    if (manager == nullptr || !input_node_modifiable(scope.design, input))
        return false;
    // Inputs sharing the row clock can move along, so a single one that may not be modified blocks
    // the move.
    const std::vector<CDB_ATOM_ITERM*> sharing = manager->get_same_rowclock_shared_iterms(input);
    if (!std::all_of(sharing.begin(), sharing.end(),
                     [&](const CDB_ATOM_ITERM* other) { return input_node_modifiable(scope.design, other); }))
        return false;
    if (scope.incremental_mode)
        return MoveIncremental(input, changed, setting, access);

    const auto region_it = m_row_clock_region_info.find(GetRowClockRegionId(input, manager));
    if (region_it == m_row_clock_region_info.end() || moved.find(input) != moved.end())
        return false;
    std::vector<ROW_CLK_INFO>& infos = region_it->second;
    const int from = manager->get_routed_rowclock(input);
    int target = -1;
    if (setting != 0 || init_table == nullptr)
    {
        target = ChooseDelayedRowClock(infos, from, setting, access);
        if (init_table != nullptr)
            init_table->insert(input, from);
    }
    else
    {
        // Setting 0 goes back to the row clock that an earlier nonzero setting noted in the table.
        // The claims in the region are released, but the spares keep their delays.
        const auto first = init_table->find(input);
        if (first == init_table->end())
            FENRO_INTERNAL_ERROR("clk_gid_iter != init_clk_gid_table->end()");
        target = first->second;
        for (ROW_CLK_INFO& info : infos)
            info.init_gid = -1;
    }
    // True does not prove a move: with no fitting spare, or when already on the target, the input
    // stays and changed gets nothing.
    if (target == -1 || target == from)
        return true;

    std::vector<CDB_ATOM_ITERM*> moved_now;
    access.move_iterm_to_rowclock(input, target, moved_now);
    // One move can report several inputs, and the set lets each enter changed only once per batch.
    for (CDB_ATOM_ITERM* member : moved_now)
        if (moved.insert(member, true).second)
            changed.push_back(member);
    m_changed_rowclocks.insert(target);
    m_changed_rowclocks.insert(from);
    // In the incremental flow the access object has set the pending flag instead.
    if (!access.incr_flow())
        for (const CDB_ATOM_ITERM* member : moved_now)
            access.tdb().note_atom_changed(member->get_my_node());
    return true;
}

const std::vector<CDB_ATOM_ITERM*>* FENRO_ROW_CLOCK_REGIONS::region_sinks(int region) const
{
    // Null means nothing was recorded for the region. The pointer refers to the table itself and
    // must not be used after Clear.
    const auto it = m_row_clock_region_sinks.find(region);
    return it == m_row_clock_region_sinks.end() ? nullptr : &it->second;
}

const std::vector<ROW_CLK_INFO>* FENRO_ROW_CLOCK_REGIONS::region_info(int region) const
{
    const auto it = m_row_clock_region_info.find(region);
    return it == m_row_clock_region_info.end() ? nullptr : &it->second;
}

void FENRO_ROW_CLOCK_REGIONS::Clear()
{
    // Drops only the records; delays already assigned in the kelo manager stay.
    m_row_clock_region_sinks.clear();
    m_row_clock_region_info.clear();
    m_changed_rowclocks.clear();
}
