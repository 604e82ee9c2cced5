// Clock sectors of the synthetic device: square blocks of tiles from the device's low corner.

#include "host/device/h/clk_block_db.h"

#include "host/core/h/msg_internal_error.h"
#include "host/device/h/dev_device.h"

#include <algorithm>
#include <memory>

namespace CLK
{

BLOCK_DB::BLOCK_DB(const DEV_DEVICE& device)
    : m_width(device.get_description().nx), m_height(device.get_description().ny),
      m_sector_size(device.get_description().sector_size), m_nx((m_width + m_sector_size - 1) / m_sector_size),
      m_ny((m_height + m_sector_size - 1) / m_sector_size)
{
}

SECTOR_REGION BLOCK_DB::get_dygr_clock_region_for_sector(int i, int j) const
{
    if (i < 0 || i >= m_nx || j < 0 || j >= m_ny)
        MSG_INTERNAL_ERROR::report("sector inside the grid", "CLK", __FILE__, __LINE__);
    return {i * m_sector_size, j * m_sector_size, std::min((i + 1) * m_sector_size, m_width),
            std::min((j + 1) * m_sector_size, m_height)};
}

std::pair<int, int> BLOCK_DB::get_sector_containing_device_coord(int x, int y, bool clip) const
{
    if (m_nx == 0 || m_ny == 0)
        return {-1, -1};
    if (x < 0 || x >= m_width || y < 0 || y >= m_height)
    {
        if (!clip)
            return {-1, -1};
        x = std::clamp(x, 0, m_width - 1);
        y = std::clamp(y, 0, m_height - 1);
    }
    return {x / m_sector_size, y / m_sector_size};
}

std::pair<int, int> BLOCK_DB::get_clk_sector_containing_device_coord(int x, int y, bool clip) const
{
    return get_sector_containing_device_coord(x, y, clip);
}

BLOCK_DB* obtain_block_db()
{
    // The database depends on the grid alone, so one of equal geometry serves a later device as well, and
    // pointers handed out stay valid while the geometry does.
    static std::unique_ptr<BLOCK_DB> s_db;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr)
        return nullptr;
    const BLOCK_DB fresh(*device);
    if (s_db == nullptr || !s_db->same_grid(fresh))
        s_db = std::make_unique<BLOCK_DB>(fresh);
    return s_db.get();
}

} // namespace CLK
