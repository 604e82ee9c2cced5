/*
 * Presents the fabric's placement arrays as block objects. Each block holds a fabric pointer and
 * an array index, and its getters read the fabric on demand. The place view creates the blocks
 * once in index order, so a place gid is also a position in that vector and a tile's blocks form
 * one contiguous slice.
 */
#include "host/dygr/h/dygr_place.h"

#include "host/device/h/device_fabric.h"

int DYGR_PLACE_BLOCK::get_x() const
{
    return m_fabric->place_x[m_index];
}
int DYGR_PLACE_BLOCK::get_y() const
{
    return m_fabric->place_y[m_index];
}
int DYGR_PLACE_BLOCK::get_z() const
{
    return m_fabric->place_z[m_index];
}
DEV_ELEMENT_ENUM DYGR_PLACE_BLOCK::get_element_enum() const
{
    return m_fabric->place_element[m_index];
}
bool DYGR_PLACE_BLOCK::is_lab_kelo() const
{
    return m_fabric->place_is_lab_kelo[m_index] != 0;
}

DEV_ELEMENT_ENUM DYGR_PLACE_BLOCK::get_physical_implementation() const
{
    DEV_ELEMENT_ENUM element = get_element_enum();
    return element == DEV_ELEMENT_MLABCELL ? DEV_ELEMENT_MLAB_PHYS_IMPL : element;
}

DYGR_PLACE_INFO::DYGR_PLACE_INFO(const DEVICE_FABRIC* fabric) : m_fabric(fabric)
{
    uint32_t n = fabric->num_place_blocks();
    // Pointers and spans into m_blocks are handed out to callers, so the vector must not grow
    // after construction.
    m_blocks.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        m_blocks.emplace_back(fabric, i);
}

int DYGR_PLACE_INFO::get_num_columns() const
{
    return m_fabric->nx;
}
int DYGR_PLACE_INFO::get_num_rows() const
{
    return m_fabric->ny;
}

const DYGR_PLACE_BLOCK* DYGR_PLACE_INFO::get_place_block(int gid) const
{
    // The sign is tested first because a negative gid cast to size_t would become a huge value.
    if (gid < 0 || static_cast<size_t>(gid) >= m_blocks.size())
        return nullptr;
    return &m_blocks[static_cast<size_t>(gid)];
}

int DYGR_PLACE_INFO::get_location_index(int x, int y, int z) const
{
    return static_cast<int>(m_fabric->find_place_block_at(x, y, z));
}

int DYGR_PLACE_INFO::get_place_block_gid(DEV_ELEMENT_ENUM element, int x, int y, int z) const
{
    // A missing block comes back as the fabric's negative result, passed on unchanged.
    return static_cast<int>(m_fabric->find_place_block(element, x, y, z));
}

std::span<const DYGR_PLACE_BLOCK> DYGR_PLACE_INFO::get_place_blocks_at(int x, int y) const
{
    if (!m_fabric->in_grid(x, y))
        return {};
    // Entry tile + 1 marks where the next tile starts: starts of 10 and 14 give blocks 10 to 13.
    // The start array therefore needs one entry beyond the last tile.
    size_t tile = m_fabric->tile_of(x, y);
    uint32_t first = m_fabric->tile_first_place[tile];
    return std::span<const DYGR_PLACE_BLOCK>(m_blocks).subspan(first, m_fabric->tile_first_place[tile + 1] - first);
}
