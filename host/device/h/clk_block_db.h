#pragma once
// The device's clock block database: the grid of clock sectors (sector_size x sector_size tiles, the last
// row and column clipped to the device) and the clock region of each.

#include <utility>

class DEV_DEVICE;

namespace CLK
{

// A clock region in tiles: low corner inclusive, high corner exclusive.
struct SECTOR_REGION
{
    int xl = 0;
    int yl = 0;
    int xh = 0;
    int yh = 0;
};

class BLOCK_DB
{
public:
    explicit BLOCK_DB(const DEV_DEVICE& device);

    // Sector columns and rows.
    int get_nx() const { return m_nx; }
    int get_ny() const { return m_ny; }
    // The region of sector (i, j); internal error outside the grid.
    SECTOR_REGION get_dygr_clock_region_for_sector(int i, int j) const;
    // The sector holding the tile (x, y); (-1, -1) for a tile off the device. With `clip`, a tile off the device
    // takes the nearest sector instead.
    std::pair<int, int> get_sector_containing_device_coord(int x, int y, bool clip) const;
    // The same by clock region (the regions are the sectors' on this device).
    std::pair<int, int> get_clk_sector_containing_device_coord(int x, int y, bool clip) const;

    bool same_grid(const BLOCK_DB& other) const
    {
        return m_width == other.m_width && m_height == other.m_height && m_sector_size == other.m_sector_size;
    }

private:
    int m_width;
    int m_height;
    int m_sector_size;
    int m_nx;
    int m_ny;
};

// The clock block database of the current device, made on first use and kept while that device is current;
// null without a current device.
BLOCK_DB* obtain_block_db();

} // namespace CLK
