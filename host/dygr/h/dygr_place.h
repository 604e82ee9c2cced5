#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/device/h/dev_constants.h"

struct DEVICE_FABRIC;

// Placement sites. A placement gid (location index) is a block index >= 0, dense, in tile order.
// LAB and MLAB tiles hold, in this order: the LAB block (226, z 0); per ALM a and half h the cell
// (644 in a LAB, 645 in an MLAB) at z = 6a + 3h and two registers (643) at z + 1 and z + 2; then the
// LAB kelo sites (643) at z = 6A + ((type - 2) * 2 + half) * A + alm for kelo types 2, 3, 4.
// I/O tiles hold pads (25) at z 0..3; RAM and DSP tiles one block (262, 1336) at z 0.

class DYGR_PLACE_BLOCK
{
public:
    DYGR_PLACE_BLOCK(const DEVICE_FABRIC* fabric, uint32_t index) : m_fabric(fabric), m_index(index) {}

    int get_gid() const { return static_cast<int>(m_index); }
    int get_x() const;
    int get_y() const;
    int get_z() const;
    DEV_ELEMENT_ENUM get_element_enum() const;
    bool is_lab_kelo() const;

    // Base enum of the block's physical implementation: 395 (MLAB) for MLAB cells, else the element.
    DEV_ELEMENT_ENUM get_physical_implementation() const;

private:
    const DEVICE_FABRIC* m_fabric;
    uint32_t m_index;
};

class DYGR_PLACE_INFO
{
public:
    explicit DYGR_PLACE_INFO(const DEVICE_FABRIC* fabric);

    int get_num_columns() const; // nx
    int get_num_rows() const;    // ny

    int get_num_place_blocks() const { return static_cast<int>(m_blocks.size()); }

    // Block of a placement gid; null for negative or unknown gids.
    const DYGR_PLACE_BLOCK* get_place_block(int gid) const;

    // Location index of (x, y, z) among the cell, register and LAB-kelo sites; -1 when none.
    int get_location_index(int x, int y, int z) const;

    // Placement gid of (element, x, y, z within that element); -1 when none.
    int get_place_block_gid(DEV_ELEMENT_ENUM element, int x, int y, int z) const;

    // Every block of tile (x, y), in gid order; empty outside the grid.
    std::span<const DYGR_PLACE_BLOCK> get_place_blocks_at(int x, int y) const;

    // Every block, in gid order.
    std::span<const DYGR_PLACE_BLOCK> get_place_blocks() const { return m_blocks; }

private:
    const DEVICE_FABRIC* m_fabric;
    std::vector<DYGR_PLACE_BLOCK> m_blocks;
};
