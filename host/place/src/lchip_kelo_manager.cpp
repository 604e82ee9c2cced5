#include "host/place/h/lchip_kelo_manager.h"

#include "host/core/h/msg_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>
#include <mutex>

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
    m_placements[gid].push_back({gid, clock, inverted});
    return legal;
}

void LCHIP_KELO_MANAGER::unplace(int gid, const CDB_ATOM_OTERM* clock, bool inverted)
{
    const std::unique_lock lock(m_mutex);
    const auto placed = m_placements.find(gid);
    if (placed == m_placements.end())
        return;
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
