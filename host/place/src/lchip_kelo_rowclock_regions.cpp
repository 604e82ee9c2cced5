/*
 * Answers questions about the row clocks that share a region and manages their stored delays. Each
 * query starts from one row clock gid, finds its region's head tile and lists the row clocks there
 * from the fabric, which needs no lock. The lock is taken afterwards to compare that list with the
 * routed inputs or stored delays. A gid that is not a row clock yields an empty list or -1,
 * whereas assigning a delay to it fails an assertion.
 */
#include "host/core/h/msg_internal_error.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/device_description.h"
#include "host/device/h/device_fabric.h"
#include "host/place/h/lchip_kelo_manager.h"

#include <mutex>
#include <set>

namespace
{

// The index is checked against the fabric size before it is used to read the element type.
bool is_rowclock_gid(const DEV_DEVICE* device, int gid)
{
    if (device == nullptr || !dev_is_routing_gid(gid))
        return false;
    const DEVICE_FABRIC& fabric = device->get_fabric();
    const std::uint32_t index = dev_routing_index_of_gid(gid);
    return index < fabric.num_route_elements() && fabric.route_element[index] == DEV_ELEMENT_ROW_CLOCK;
}

} // namespace

// A manager built without a device falls back to the current one, so the result can still be null
// and has to be tested.
const DEV_DEVICE* LCHIP_KELO_MANAGER::rowclock_device() const
{
    return m_device != nullptr ? m_device : DMGR_UTILITY::get_current_device();
}

std::vector<int> LCHIP_KELO_MANAGER::region_rowclocks(int rowclock_gid) const
{
    std::vector<int> rowclocks;
    const DEV_DEVICE* device = rowclock_device();
    if (!is_rowclock_gid(device, rowclock_gid))
        return rowclocks;
    // Row clocks live in their region's head tile.
    const int head = region_head_of(device, rowclock_gid);
    const int nx = device->get_description().nx;
    const DEVICE_FABRIC& fabric = device->get_fabric();
    // Undoes the y * nx + x encoding of region_head_of().
    const std::size_t tile = fabric.tile_of(head % nx, head / nx);
    for (std::uint32_t index = fabric.tile_first_route[tile]; index < fabric.tile_first_route[tile + 1]; ++index)
        if (fabric.route_element[index] == DEV_ELEMENT_ROW_CLOCK)
            rowclocks.push_back(dev_routing_gid_of_index(index));
    return rowclocks;
}

// Numbers regions up each column of sectors, then moves to the next column. Both divisions round
// up so that partial regions and sectors get numbers too. With sector size 10, region height 4 and
// ny = 40 there are 3 regions per sector and 12 per column, so head (10, 14) gives 12 + 3 + 1 =
// 16.
int LCHIP_KELO_MANAGER::get_rowclock_gid_region_id(int rowclock_gid) const
{
    const DEV_DEVICE* device = rowclock_device();
    if (!is_rowclock_gid(device, rowclock_gid))
        return -1;
    const DEVICE_DESCRIPTION& description = device->get_description();
    const int head = region_head_of(device, rowclock_gid);
    const int x = head % description.nx;
    const int y = head / description.nx;
    const int s = description.sector_size;
    const int h = description.row_region_height;
    const int regions_per_sector = (s + h - 1) / h;
    const int regions_per_column = (description.ny + s - 1) / s * regions_per_sector;
    return x / s * regions_per_column + y / s * regions_per_sector + y % s / h;
}

std::vector<int> LCHIP_KELO_MANAGER::get_unused_rowclocks(int rowclock_gid) const
{
    std::vector<int> unused = region_rowclocks(rowclock_gid);
    const std::shared_lock lock(m_mutex);
    std::set<int> used;
    for (const auto& [iterm, gid] : m_rowclocks.m_routed_rowclocks)
        used.insert(gid);
    // The row clock asked about is left out even if no input rides it, so the result holds only
    // alternatives to it.
    std::erase_if(unused, [&](int gid) { return gid == rowclock_gid || used.contains(gid); });
    return unused;
}

// Matches stored delays only; a row clock whose delay is merely derived from its position is not
// found. The first match in fabric order wins, and it may be the given row clock itself.
int LCHIP_KELO_MANAGER::find_rowclock_with_delay(int rowclock_gid, int delay_index) const
{
    const std::vector<int> rowclocks = region_rowclocks(rowclock_gid);
    const std::shared_lock lock(m_mutex);
    for (const int gid : rowclocks)
        if (const auto it = m_rowclocks.m_rowclock_delays.find(static_cast<std::uint32_t>(gid));
            it != m_rowclocks.m_rowclock_delays.end() && it->second == delay_index)
            return gid;
    return -1;
}

void LCHIP_KELO_MANAGER::assign_rowclock_to_delay(int rowclock_gid, int delay_index)
{
    HOST_ASSERT(is_rowclock_gid(rowclock_device(), rowclock_gid), "PLACE");
    // This call checks the delay range, locks and journals, so the mutex must not be held here.
    set_rowclock_delay(static_cast<std::uint32_t>(rowclock_gid), delay_index);
}

void LCHIP_KELO_MANAGER::unassign_delayed_rowclock(int rowclock_gid)
{
    const std::unique_lock lock(m_mutex);
    const auto gid = static_cast<std::uint32_t>(rowclock_gid);
    // Returning early avoids an undo step for a change that does not happen. After a removal the
    // delay is derived from the position again.
    if (!m_rowclocks.m_rowclock_delays.contains(gid))
        return;
    journal_rowclock_delay_locked(gid);
    m_rowclocks.m_rowclock_delays.erase(gid);
}
