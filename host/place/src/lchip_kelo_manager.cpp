/*
 * Tracks kelo registers placed at gids and the row clocks that clock inputs ride, and judges
 * whether another register fits. Placements, injected conflicts, spine taps and row clock state
 * share one mutex: public methods lock it, while the _locked helpers expect the caller to hold it.
 * Setters for placements, delays and routed row clocks first pass the old value to an undo sink,
 * then change the map. Delay and tap queries prefer a stored value and otherwise derive one from
 * the region head tile. Netlist-wide routing of block clocks builds on the same region heads and
 * fills the routed row clock map.
 */
#include "host/place/h/lchip_kelo_manager.h"

#include "host/core/h/msg_internal_error.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/device_description.h"
#include "host/device/h/device_fabric.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/kelo_util.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>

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

namespace
{

// Tile (x, y) of the region head whose row clocks serve tile (x, y).
std::pair<int, int> region_head(const DEVICE_DESCRIPTION& description, int x, int y)
{
    // Rows restart at each sector, so the last region of a sector may be shorter. With sector size
    // 10 and region height 4, tile (13, 17) has offset 7 in its sector, 7 % 4 = 3, and the head is
    // (10, 14).
    const int s = description.sector_size;
    return {x - x % s, y - (y % s) % description.row_region_height};
}

} // namespace

// A row clock state passed in is used by reference and must outlive the manager; with null the
// manager owns a fresh one. The owned state has to be initialised before the reference that may
// bind to it.
LCHIP_KELO_MANAGER::LCHIP_KELO_MANAGER(const DEV_DEVICE* device, LCHIP_ROWCLOCK_STATE* rowclocks)
    : m_device(device), m_own_rowclocks(rowclocks == nullptr ? std::make_unique<LCHIP_ROWCLOCK_STATE>() : nullptr),
      m_rowclocks(rowclocks != nullptr ? *rowclocks : *m_own_rowclocks)
{
}

// Encodes the head tile as y * nx + x, so all gids of one region give the same number. With nx =
// 100, head (10, 14) becomes 1410. A null device, a gid that is not a routing gid or an index
// beyond the fabric gives -1.
int LCHIP_KELO_MANAGER::region_head_of(const DEV_DEVICE* device, int gid)
{
    if (device == nullptr || !dev_is_routing_gid(gid))
        return -1;
    const DEVICE_FABRIC& fabric = device->get_fabric();
    const std::uint32_t index = dev_routing_index_of_gid(gid);
    if (index >= fabric.num_route_elements())
        return -1;
    const auto [x, y] = region_head(device->get_description(), fabric.route_x[index], fabric.route_y[index]);
    return y * device->get_description().nx + x;
}

// Counts the distinct clocks over all registers placed in the gid's region. A clock and its
// inversion count as two. A clock already present there never fills the region further, so it
// passes even when the limit is reached. The caller holds the lock.
bool LCHIP_KELO_MANAGER::region_clocks_full_locked(int gid, const CDB_ATOM_OTERM* clock, bool inverted) const
{
    const int region = clock_region_of(gid);
    if (region == -1)
        return false;
    std::set<std::pair<const CDB_ATOM_OTERM*, bool>> clocks;
    for (const auto& [other_gid, registers] : m_placements)
        if (clock_region_of(other_gid) == region)
            for (const LCHIP_KELO_PLACEMENT& p : registers)
                clocks.emplace(p.m_clock, p.m_inverted);
    return !clocks.contains({clock, inverted}) &&
           static_cast<int>(clocks.size()) >= m_device->get_description().row_clocks;
}

// Checks run from strongest to weakest: an injected conflict overrides everything, then the
// location must be a kelo site, then the occupants and the region's clocks decide. Without a
// device the site check is skipped. The caller holds the lock.
std::pair<bool, int> LCHIP_KELO_MANAGER::can_place_locked(int gid, const CDB_ATOM_OTERM* clock, bool inverted) const
{
    if (const auto injected = m_injected_conflicts.find(gid); injected != m_injected_conflicts.end())
        return {false, injected->second};
    if (m_device != nullptr && !KELO::UTIL(m_device).is_kelo(gid, nullptr, nullptr))
        return {false, LCHIP_KELO_CONFLICT_LOCATION};
    const auto placed = m_placements.find(gid);
    if (placed == m_placements.end() || placed->second.empty())
    {
        if (region_clocks_full_locked(gid, clock, inverted))
            return {false, LCHIP_KELO_CONFLICT_CLOCK};
        // The code next to true carries no conflict; callers have to look at the first value
        // before they read the second.
        return {true, LCHIP_KELO_CONFLICT_OVERUSE};
    }
    // Every register there must match in clock and inversion to be reported as plain overuse. If a
    // location holds clocks A and B, a request for A is a clock conflict.
    const bool same_clock =
        std::all_of(placed->second.begin(), placed->second.end(),
                    [&](const LCHIP_KELO_PLACEMENT& p) { return p.m_clock == clock && p.m_inverted == inverted; });
    return {false, same_clock ? LCHIP_KELO_CONFLICT_OVERUSE : LCHIP_KELO_CONFLICT_CLOCK};
}

std::pair<bool, int> LCHIP_KELO_MANAGER::can_place(int gid, const CDB_ATOM_OTERM* clock, bool inverted,
                                                   bool /*check_clock*/) const
{
    const std::shared_lock lock(m_mutex);
    return can_place_locked(gid, clock, inverted);
}

// Records the register even when the location is not legal, so several can pile up on one gid; the
// result only reports legality. The check has to come before the insertion, or the new register
// would conflict with itself.
bool LCHIP_KELO_MANAGER::place(int gid, const CDB_ATOM_OTERM* clock, bool inverted, bool /*check_clock*/)
{
    const std::unique_lock lock(m_mutex);
    const bool legal = can_place_locked(gid, clock, inverted).first;
    journal_placements_locked(gid);
    m_placements[gid].push_back({gid, clock, inverted});
    return legal;
}

// Removes one matching register, so of two equal entries one stays. If none matches, the
// placements are unchanged, though an undo step has already been recorded.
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
    // Emptied entries are dropped, so a gid with no registers normally has no entry at all.
    if (registers.empty())
        m_placements.erase(placed);
}

// Clears the whole location, whatever clocks its registers use.
void LCHIP_KELO_MANAGER::unplace(int gid)
{
    const std::unique_lock lock(m_mutex);
    journal_placements_locked(gid);
    m_placements.erase(gid);
}

// A delay stored for the row clock wins. Otherwise the index is the region's position within its
// sector, wrapped at NUM_ROWCLOCK_DELAYS: with sector size 10 and region height 4, y = 17 gives 7
// / 4 = 1 before wrapping. A gid without a region gives 0.
int LCHIP_KELO_MANAGER::get_delay_from_rowclk_gid(std::uint32_t rowclock_gid) const
{
    const std::shared_lock lock(m_mutex);
    if (const auto it = m_rowclocks.m_rowclock_delays.find(rowclock_gid); it != m_rowclocks.m_rowclock_delays.end())
        return it->second;
    const int gid = static_cast<int>(rowclock_gid);
    if (clock_region_of(gid) == -1)
        return 0;
    const DEVICE_DESCRIPTION& description = m_device->get_description();
    const int y = m_device->get_fabric().route_y[dev_routing_index_of_gid(gid)];
    return (y % description.sector_size) / description.row_region_height % NUM_ROWCLOCK_DELAYS;
}

// A tap stored for this exact clock and gid pair wins. Otherwise the spine tap is looked up in the
// region's head tile, where the clock matters only in that it must not be null. The result is -1
// when no tap is found.
int LCHIP_KELO_MANAGER::get_clock_spine_tap_re_driving_kelo(const CDB_ATOM_OTERM* clock, int kelo_gid) const
{
    const std::shared_lock lock(m_mutex);
    if (const auto it = m_spine_taps.find({clock, kelo_gid}); it != m_spine_taps.end())
        return it->second;
    if (clock == nullptr || clock_region_of(kelo_gid) == -1)
        return -1;
    const DEVICE_FABRIC& fabric = m_device->get_fabric();
    const std::uint32_t index = dev_routing_index_of_gid(kelo_gid);
    const auto [x, y] = region_head(m_device->get_description(), fabric.route_x[index], fabric.route_y[index]);
    const std::int64_t tap = fabric.find_route_element(DEV_ELEMENT_SPINE_TAP, x, y, 0, 0);
    return tap < 0 ? -1 : dev_routing_gid_of_index(static_cast<std::uint32_t>(tap));
}

// The conflict holds for every clock tried at this gid, and a second call replaces the first. It
// is not journalled, so running undo steps leaves it in place.
void LCHIP_KELO_MANAGER::inject_conflict(int gid, int conflict_type)
{
    const std::unique_lock lock(m_mutex);
    m_injected_conflicts[gid] = conflict_type;
}

void LCHIP_KELO_MANAGER::set_rowclock_delay(std::uint32_t rowclock_gid, int delay_index)
{
    // Stored delays stay within 0 to NUM_ROWCLOCK_DELAYS - 1, the same range that the derived
    // delay has.
    HOST_ASSERT(delay_index >= 0 && delay_index < NUM_ROWCLOCK_DELAYS, "PLACE");
    const std::unique_lock lock(m_mutex);
    journal_rowclock_delay_locked(rowclock_gid);
    m_rowclocks.m_rowclock_delays[rowclock_gid] = delay_index;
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

// Only notes the atom as waiting; row clock assignments stay as they are. Repeated calls add
// repeated entries, and a commit removes them all together.
void LCHIP_KELO_MANAGER::incremental_unroute_kelo_clock(const CDB_ATOM_NODE* atom, bool)
{
    const std::unique_lock lock(m_mutex);
    m_unrouted_clocks.push_back(atom);
}

// Works from the registers passed in and not from the list of unrouted atoms, so it needs no lock.
// The first vector is always empty; the second holds the inputs used as DB_IPORT_CLK, in register
// order.
std::pair<std::vector<int>, std::vector<const CDB_ATOM_ITERM*>> LCHIP_KELO_MANAGER::
    incremental_get_clocks_to_be_rerouted(const std::vector<const CDB_ATOM_NODE*>& registers) const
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
    // Atoms not named in this commit stay on the waiting list.
    std::erase_if(m_unrouted_clocks, [&](const CDB_ATOM_NODE* atom) {
        return std::find(registers.begin(), registers.end(), atom) != registers.end();
    });
}

std::vector<const CDB_ATOM_NODE*> LCHIP_KELO_MANAGER::get_unrouted_clocks() const
{
    const std::shared_lock lock(m_mutex);
    return m_unrouted_clocks;
}

// Returns -1 for an input with no row clock; the setters likewise take -1 to mean none.
int LCHIP_KELO_MANAGER::get_routed_rowclock(const CDB_ATOM_ITERM* iterm) const
{
    const std::shared_lock lock(m_mutex);
    const auto it = m_rowclocks.m_routed_rowclocks.find(iterm);
    return it == m_rowclocks.m_routed_rowclocks.end() ? -1 : it->second;
}

// Takes no lock of its own, since both calls lock for themselves and the mutex must not be locked
// again by a thread that holds it.
int LCHIP_KELO_MANAGER::get_routed_rowclock_delay(const CDB_ATOM_ITERM* iterm) const
{
    const int rowclock = get_routed_rowclock(iterm);
    return rowclock == -1 ? 0 : get_delay_from_rowclk_gid(static_cast<std::uint32_t>(rowclock));
}

std::vector<CDB_ATOM_ITERM*> LCHIP_KELO_MANAGER::get_rowclock_iterms(int rowclock_gid) const
{
    const std::shared_lock lock(m_mutex);
    std::vector<CDB_ATOM_ITERM*> iterms;
    for (const auto& [iterm, gid] : m_rowclocks.m_routed_rowclocks)
        if (gid == rowclock_gid)
            iterms.push_back(iterm);
    return iterms;
}

// Finds the other inputs fed by the same source and riding the same row clock. If a source feeds
// inputs a, b and c, with a and b on row clock 40 and c on 41, asking for a returns only b. An
// unrouted input or one without a source gives an empty list.
std::vector<CDB_ATOM_ITERM*> LCHIP_KELO_MANAGER::get_same_rowclock_shared_iterms(const CDB_ATOM_ITERM* iterm) const
{
    const std::shared_lock lock(m_mutex);
    std::vector<CDB_ATOM_ITERM*> shared;
    const auto own = m_rowclocks.m_routed_rowclocks.find(iterm);
    if (own == m_rowclocks.m_routed_rowclocks.end() || iterm->get_source() == nullptr)
        return shared;
    for (CDB_ATOM_ITERM* other : iterm->get_source()->fanout())
        if (other != iterm)
            if (const auto it = m_rowclocks.m_routed_rowclocks.find(other);
                it != m_rowclocks.m_routed_rowclocks.end() && it->second == own->second)
                shared.push_back(other);
    return shared;
}

void LCHIP_KELO_MANAGER::move_iterm_to_rowclock(std::vector<CDB_ATOM_ITERM*>& moved, CDB_ATOM_ITERM* iterm,
                                                int rowclock_gid)
{
    std::vector<CDB_ATOM_ITERM*> group{iterm};
    // The group must be gathered before the lock is taken, as this call locks the mutex itself. It
    // also has to precede the changes, because sharing is judged by the row clock the input rides
    // now.
    const std::vector<CDB_ATOM_ITERM*> shared = get_same_rowclock_shared_iterms(iterm);
    group.insert(group.end(), shared.begin(), shared.end());
    const std::unique_lock lock(m_mutex);
    // Each member gets its own undo step. An input with no row clock so far moves alone.
    for (CDB_ATOM_ITERM* member : group)
        set_routed_rowclock_locked(member, rowclock_gid);
    // Appends to what the caller already collected, with the requested input ahead of those that
    // followed it.
    moved.insert(moved.end(), group.begin(), group.end());
}

namespace
{

bool is_block_clock_input(const CDB_ATOM_ITERM* iterm)
{
    const int port = iterm->get_port_type();
    return port == DB_IPORT_BLOCK_CLK0 || port == DB_IPORT_BLOCK_CLK1 || port == DB_IPORT_CLK;
}

} // namespace

// Gives clock inputs of placed RAM and MAC blocks a row clock in their block's region. It collects
// the inputs, drops assignments that left their region, then fills the gaps, so valid assignments
// survive a repeated call. Inputs of one region with the same source and inversion share a row
// clock. The changes go straight into the map without undo steps.
void LCHIP_KELO_MANAGER::route_block_clocks_to_rowclocks(const CDB_ATOM_NETLIST& netlist)
{
    const DEV_DEVICE* device = rowclock_device();
    if (device == nullptr)
        return;
    const DEVICE_FABRIC& fabric = device->get_fabric();
    const DYGR_PLACE_INFO& place = *device->get_dygr_die_info()->get_place_info();
    // The block clock inputs with the row clocks of their block's region (the region head tile's), in netlist order.
    struct BLOCK_CLOCK
    {
        CDB_ATOM_ITERM* iterm;
        std::size_t head;
    };
    std::vector<BLOCK_CLOCK> inputs;
    std::map<std::size_t, std::vector<int>> region_rowclocks;
    for (const CDB_ATOM_NODE* atom : netlist.nodes())
    {
        // The lookup applies to RAM and MAC atoms only; all others get null and are skipped, as
        // are atoms without a place block.
        const DYGR_PLACE_BLOCK* block =
            atom->is_ram_block() || atom->is_mac() ? place.get_place_block(atom->get_location_index()) : nullptr;
        if (block == nullptr)
            continue;
        const auto [head_x, head_y] = region_head(device->get_description(), block->get_x(), block->get_y());
        const std::size_t head = fabric.tile_of(head_x, head_y);
        // The first block of a region triggers the scan of its head tile; later blocks reuse the
        // list. A tile's routing elements are contiguous, ending where the next tile's begin.
        if (const auto [it, added] = region_rowclocks.try_emplace(head); added)
            for (std::uint32_t index = fabric.tile_first_route[head]; index < fabric.tile_first_route[head + 1];
                 ++index)
                if (fabric.route_element[index] == DEV_ELEMENT_ROW_CLOCK)
                    it->second.push_back(dev_routing_gid_of_index(index));
        for (CDB_ATOM_ITERM* iterm : atom->iterms())
            if (is_block_clock_input(iterm) && iterm->get_source() != nullptr)
                inputs.push_back({iterm, head});
    }
    const std::unique_lock lock(m_mutex);
    auto& routed = m_rowclocks.m_routed_rowclocks;
    // Per region head tile: the row clock each (clock, inversion) rides. An input on a row clock of another
    // region (its block moved) is routed afresh.
    std::map<std::size_t, std::map<std::pair<const CDB_ATOM_OTERM*, bool>, int>> taken;
    // When inputs of one clock already ride different row clocks of the region, each keeps its
    // own, and the first in netlist order is the one that new inputs join.
    for (const BLOCK_CLOCK& input : inputs)
        if (const auto it = routed.find(input.iterm); it != routed.end())
        {
            const std::vector<int>& rowclocks = region_rowclocks[input.head];
            if (std::find(rowclocks.begin(), rowclocks.end(), it->second) == rowclocks.end())
                routed.erase(it);
            else
                taken[input.head].try_emplace({input.iterm->get_source(), input.iterm->is_inverted()}, it->second);
        }
    // Built after the pass above, so row clocks released by moved blocks can be handed out again.
    // It covers all routed inputs, including those that are not in this netlist's block list.
    std::set<int> used;
    for (const auto& [iterm, gid] : routed)
        used.insert(gid);
    for (const BLOCK_CLOCK& input : inputs)
    {
        if (routed.contains(input.iterm))
            continue;
        auto& region = taken[input.head];
        // The -1 also remembers a failed search: later inputs with the same clock and inversion
        // find the entry and do not search again.
        const auto [it, added] = region.try_emplace({input.iterm->get_source(), input.iterm->is_inverted()}, -1);
        if (added)
            for (const int gid : region_rowclocks[input.head])
                if (used.insert(gid).second)
                {
                    it->second = gid;
                    break;
                }
        // Inputs that found no free row clock stay out of the map, so they read as unrouted.
        if (it->second != -1)
            routed[input.iterm] = it->second;
    }
}

void LCHIP_KELO_MANAGER::set_routed_rowclock(CDB_ATOM_ITERM* iterm, int rowclock_gid)
{
    const std::unique_lock lock(m_mutex);
    set_routed_rowclock_locked(iterm, rowclock_gid);
}

// Journals first, because the undo step must see the old value. Storing -1 erases the entry, which
// keeps -1 out of the map and out of the sets of used row clocks. The caller holds the lock
// exclusively.
void LCHIP_KELO_MANAGER::set_routed_rowclock_locked(CDB_ATOM_ITERM* iterm, int rowclock_gid)
{
    journal_routed_rowclock_locked(iterm);
    if (rowclock_gid == -1)
        m_rowclocks.m_routed_rowclocks.erase(iterm);
    else
        m_rowclocks.m_routed_rowclocks[iterm] = rowclock_gid;
}

// An empty sink turns journalling off. The sink is called with the mutex held, and the steps it
// receives lock that mutex, so it must store them for later and not run them at once.
void LCHIP_KELO_MANAGER::set_undo_sink(UNDO_SINK sink)
{
    const std::unique_lock lock(m_mutex);
    m_undo_sink = std::move(sink);
}

// Saves the whole register list of the gid, so steps have to run newest first. After placing A and
// then B, the saved lists are {} and {A}; running them in reverse ends at {}, while the other
// order would end at {A}. Steps capture this and must not outlive the manager.
void LCHIP_KELO_MANAGER::journal_placements_locked(int gid)
{
    if (!m_undo_sink)
        return;
    const auto it = m_placements.find(gid);
    std::vector<LCHIP_KELO_PLACEMENT> before =
        it == m_placements.end() ? std::vector<LCHIP_KELO_PLACEMENT>{} : it->second;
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
    const auto it = m_rowclocks.m_rowclock_delays.find(rowclock_gid);
    // The optional tells a missing entry from a stored delay of 0. The difference matters because
    // a missing entry makes the delay query derive one from the position.
    const std::optional<int> before =
        it == m_rowclocks.m_rowclock_delays.end() ? std::nullopt : std::optional<int>(it->second);
    m_undo_sink([this, rowclock_gid, before] {
        const std::unique_lock lock(m_mutex);
        if (before)
            m_rowclocks.m_rowclock_delays[rowclock_gid] = *before;
        else
            m_rowclocks.m_rowclock_delays.erase(rowclock_gid);
    });
}

void LCHIP_KELO_MANAGER::journal_routed_rowclock_locked(CDB_ATOM_ITERM* iterm)
{
    if (!m_undo_sink)
        return;
    const auto it = m_rowclocks.m_routed_rowclocks.find(iterm);
    // Here -1 can stand for a missing entry, since the setter never stores it.
    const int before = it == m_rowclocks.m_routed_rowclocks.end() ? -1 : it->second;
    m_undo_sink([this, iterm, before] {
        const std::unique_lock lock(m_mutex);
        if (before == -1)
            m_rowclocks.m_routed_rowclocks.erase(iterm);
        else
            m_rowclocks.m_routed_rowclocks[iterm] = before;
    });
}
