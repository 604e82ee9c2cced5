#include "host/place/h/lchip_kelo_manager.h"

#include "host/core/h/msg_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>
#include <mutex>
#include <optional>

const char* LCHIP_KELO_CONFLICT::describe_conflict_type(int conflict_type)
{
    switch (conflict_type)
    {
    case LCHIP_KELO_CONFLICT_OVERUSE: return "location already holds a kelo register";
    case LCHIP_KELO_CONFLICT_CLOCK: return "location holds a kelo register of another clock";
    case LCHIP_KELO_CONFLICT_LOCATION: return "location cannot hold a kelo register";
    default: return "unknown kelo conflict";
    }
}

std::pair<bool, int> LCHIP_KELO_MANAGER::can_place_locked(int gid, const CDB_ATOM_OTERM* clock, bool inverted) const
{
    if (const auto injected = m_injected_conflicts.find(gid); injected != m_injected_conflicts.end())
        return {false, injected->second};
    const auto placed = m_placements.find(gid);
    if (placed == m_placements.end() || placed->second.empty())
        return {true, LCHIP_KELO_CONFLICT_OVERUSE};
    const bool same_clock = std::all_of(placed->second.begin(), placed->second.end(),
                                        [&](const LCHIP_KELO_PLACEMENT& p) {
                                            return p.m_clock == clock && p.m_inverted == inverted;
                                        });
    return {false, same_clock ? LCHIP_KELO_CONFLICT_OVERUSE : LCHIP_KELO_CONFLICT_CLOCK};
}

std::pair<bool, int> LCHIP_KELO_MANAGER::can_place(int gid, const CDB_ATOM_OTERM* clock, bool inverted,
                                                   bool /*check_clock*/) const
{
    const std::shared_lock lock(m_mutex);
    return can_place_locked(gid, clock, inverted);
}

bool LCHIP_KELO_MANAGER::place(int gid, const CDB_ATOM_OTERM* clock, bool inverted, bool /*check_clock*/)
{
    const std::unique_lock lock(m_mutex);
    const bool legal = can_place_locked(gid, clock, inverted).first;
    journal_placements_locked(gid);
    m_placements[gid].push_back({gid, clock, inverted});
    return legal;
}

void LCHIP_KELO_MANAGER::unplace(int gid, const CDB_ATOM_OTERM* clock, bool inverted)
{
    const std::unique_lock lock(m_mutex);
    const auto placed = m_placements.find(gid);
    if (placed == m_placements.end())
        return;
    journal_placements_locked(gid);
    auto& registers = placed->second;
    const auto it = std::find(registers.begin(), registers.end(), LCHIP_KELO_PLACEMENT{gid, clock, inverted});
    if (it != registers.end())
        registers.erase(it);
    if (registers.empty())
        m_placements.erase(placed);
}

void LCHIP_KELO_MANAGER::unplace(int gid)
{
    const std::unique_lock lock(m_mutex);
    journal_placements_locked(gid);
    m_placements.erase(gid);
}

int LCHIP_KELO_MANAGER::get_delay_from_rowclk_gid(std::uint32_t rowclock_gid) const
{
    const std::shared_lock lock(m_mutex);
    const auto it = m_rowclock_delays.find(rowclock_gid);
    return it == m_rowclock_delays.end() ? 0 : it->second;
}

int LCHIP_KELO_MANAGER::get_clock_spine_tap_re_driving_kelo(const CDB_ATOM_OTERM* clock, int kelo_gid) const
{
    const std::shared_lock lock(m_mutex);
    const auto it = m_spine_taps.find({clock, kelo_gid});
    return it == m_spine_taps.end() ? -1 : it->second;
}

void LCHIP_KELO_MANAGER::inject_conflict(int gid, int conflict_type)
{
    const std::unique_lock lock(m_mutex);
    m_injected_conflicts[gid] = conflict_type;
}

void LCHIP_KELO_MANAGER::set_rowclock_delay(std::uint32_t rowclock_gid, int delay_index)
{
    HOST_ASSERT(delay_index >= 0 && delay_index < NUM_ROWCLOCK_DELAYS, "PLACE");
    const std::unique_lock lock(m_mutex);
    journal_rowclock_delay_locked(rowclock_gid);
    m_rowclock_delays[rowclock_gid] = delay_index;
}

void LCHIP_KELO_MANAGER::set_clock_spine_tap(const CDB_ATOM_OTERM* clock, int kelo_gid, int spine_tap_gid)
{
    const std::unique_lock lock(m_mutex);
    m_spine_taps[{clock, kelo_gid}] = spine_tap_gid;
}

std::vector<LCHIP_KELO_PLACEMENT> LCHIP_KELO_MANAGER::get_placements() const
{
    const std::shared_lock lock(m_mutex);
    std::vector<LCHIP_KELO_PLACEMENT> result;
    for (const auto& [gid, registers] : m_placements)
        result.insert(result.end(), registers.begin(), registers.end());
    return result;
}

void LCHIP_KELO_MANAGER::incremental_unroute_kelo_clock(const CDB_ATOM_NODE* atom, bool)
{
    const std::unique_lock lock(m_mutex);
    m_unrouted_clocks.push_back(atom);
}

std::pair<std::vector<int>, std::vector<const CDB_ATOM_ITERM*>>
LCHIP_KELO_MANAGER::incremental_get_clocks_to_be_rerouted(const std::vector<const CDB_ATOM_NODE*>& registers) const
{
    std::vector<const CDB_ATOM_ITERM*> clock_inputs;
    for (const CDB_ATOM_NODE* reg : registers)
        for (const CDB_ATOM_ITERM* iterm : reg->iterms())
            if (iterm->is_used_as(DB_IPORT_CLK))
                clock_inputs.push_back(iterm);
    return {{}, std::move(clock_inputs)};
}

void LCHIP_KELO_MANAGER::incremental_commit_clock_routing(const std::vector<const CDB_ATOM_NODE*>& registers,
                                                          CDB_RE_ROUTING_INCREMENTAL_DB*)
{
    const std::unique_lock lock(m_mutex);
    std::erase_if(m_unrouted_clocks, [&](const CDB_ATOM_NODE* atom) {
        return std::find(registers.begin(), registers.end(), atom) != registers.end();
    });
}

std::vector<const CDB_ATOM_NODE*> LCHIP_KELO_MANAGER::get_unrouted_clocks() const
{
    const std::shared_lock lock(m_mutex);
    return m_unrouted_clocks;
}

int LCHIP_KELO_MANAGER::get_routed_rowclock(const CDB_ATOM_ITERM* iterm) const
{
    const std::shared_lock lock(m_mutex);
    const auto it = m_routed_rowclocks.find(iterm);
    return it == m_routed_rowclocks.end() ? -1 : it->second;
}

std::vector<CDB_ATOM_ITERM*> LCHIP_KELO_MANAGER::get_same_rowclock_shared_iterms(const CDB_ATOM_ITERM* iterm) const
{
    const std::shared_lock lock(m_mutex);
    std::vector<CDB_ATOM_ITERM*> shared;
    const auto own = m_routed_rowclocks.find(iterm);
    if (own == m_routed_rowclocks.end() || iterm->get_source() == nullptr)
        return shared;
    for (CDB_ATOM_ITERM* other : iterm->get_source()->fanout())
        if (other != iterm)
            if (const auto it = m_routed_rowclocks.find(other); it != m_routed_rowclocks.end() && it->second == own->second)
                shared.push_back(other);
    return shared;
}

void LCHIP_KELO_MANAGER::move_iterm_to_rowclock(std::vector<CDB_ATOM_ITERM*>& moved, CDB_ATOM_ITERM* iterm,
                                                int rowclock_gid)
{
    std::vector<CDB_ATOM_ITERM*> group{iterm};
    const std::vector<CDB_ATOM_ITERM*> shared = get_same_rowclock_shared_iterms(iterm);
    group.insert(group.end(), shared.begin(), shared.end());
    const std::unique_lock lock(m_mutex);
    for (CDB_ATOM_ITERM* member : group)
        set_routed_rowclock_locked(member, rowclock_gid);
    moved.insert(moved.end(), group.begin(), group.end());
}

void LCHIP_KELO_MANAGER::set_routed_rowclock(CDB_ATOM_ITERM* iterm, int rowclock_gid)
{
    const std::unique_lock lock(m_mutex);
    set_routed_rowclock_locked(iterm, rowclock_gid);
}

void LCHIP_KELO_MANAGER::set_routed_rowclock_locked(CDB_ATOM_ITERM* iterm, int rowclock_gid)
{
    journal_routed_rowclock_locked(iterm);
    if (rowclock_gid == -1)
        m_routed_rowclocks.erase(iterm);
    else
        m_routed_rowclocks[iterm] = rowclock_gid;
}

void LCHIP_KELO_MANAGER::set_undo_sink(UNDO_SINK sink)
{
    const std::unique_lock lock(m_mutex);
    m_undo_sink = std::move(sink);
}

void LCHIP_KELO_MANAGER::journal_placements_locked(int gid)
{
    if (!m_undo_sink)
        return;
    const auto it = m_placements.find(gid);
    std::vector<LCHIP_KELO_PLACEMENT> before = it == m_placements.end() ? std::vector<LCHIP_KELO_PLACEMENT>{} : it->second;
    m_undo_sink([this, gid, before = std::move(before)] {
        const std::unique_lock lock(m_mutex);
        if (before.empty())
            m_placements.erase(gid);
        else
            m_placements[gid] = before;
    });
}

void LCHIP_KELO_MANAGER::journal_rowclock_delay_locked(std::uint32_t rowclock_gid)
{
    if (!m_undo_sink)
        return;
    const auto it = m_rowclock_delays.find(rowclock_gid);
    const std::optional<int> before =
        it == m_rowclock_delays.end() ? std::nullopt : std::optional<int>(it->second);
    m_undo_sink([this, rowclock_gid, before] {
        const std::unique_lock lock(m_mutex);
        if (before)
            m_rowclock_delays[rowclock_gid] = *before;
        else
            m_rowclock_delays.erase(rowclock_gid);
    });
}

void LCHIP_KELO_MANAGER::journal_routed_rowclock_locked(CDB_ATOM_ITERM* iterm)
{
    if (!m_undo_sink)
        return;
    const auto it = m_routed_rowclocks.find(iterm);
    const int before = it == m_routed_rowclocks.end() ? -1 : it->second;
    m_undo_sink([this, iterm, before] {
        const std::unique_lock lock(m_mutex);
        if (before == -1)
            m_routed_rowclocks.erase(iterm);
        else
            m_routed_rowclocks[iterm] = before;
    });
}
