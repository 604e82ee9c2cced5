#pragma once

#include <memory>
#include <vector>

#include "host/device/h/dev_constants.h"

class DEV_DEVICE;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;

// Interconnect pipeline register (kelo) sites of a device: routing kelo sites (flagged route
// elements: LEIMs and LEIM_WBs on bases 29 and 44, every k-th wire of the types the device file
// marks) and LAB kelo sites (the 643 blocks at z >= 6A of a LAB tile).
namespace KELO
{

// Bases 29 and 44 carry kelo registers in the core.
bool is_core_kelo_support_family(DEV_FAMILY_ENUM base_family);
// Bases 29, 44 and 52 carry kelo registers in the core or the periphery.
bool is_core_or_periphery_kelo_support_family(DEV_FAMILY_ENUM base_family);

// LAB kelo types of get_lab_kelo_type.
enum LAB_KELO_TYPE : int
{
    LAB_KELO_SCLR = 0,
    LAB_KELO_CEN = 1,
    LAB_KELO_CARRY = 2
};

class UTIL
{
public:
    explicit UTIL(const DEV_DEVICE* device);
    virtual ~UTIL();

    // The utility of a device (a new one per call: it holds no state of its own).
    static std::shared_ptr<UTIL> obtain(const DEV_DEVICE* device);

    // `gid` is a kelo site: a flagged routing gid, or a LAB kelo placement gid.
    bool is_kelo(int gid, const DYGR_ROUTE_INFO* route, const DYGR_PLACE_INFO* place) const;
    // `location` is a LAB kelo placement gid.
    bool is_lab_kelo(int location, const DYGR_PLACE_INFO* place) const;
    // LAB kelo type of a LAB kelo placement gid (0 sclr, 1 cen, 2 carry); -1 for other gids.
    int get_lab_kelo_type(int gid) const;
    // z of the LAB kelo sites of the given types (ascending, both halves, every ALM).
    std::vector<int> get_lab_kelo_z_coords(const std::vector<int>& types) const;
    // Flavour flag of a routing kelo site (set on odd tracks of kelo wires).
    bool get_kelo_flavour(int gid) const;
    // A clock routing-element gid of one of `element_types` within Manhattan distance `limit`
    // of the site's tile (nearest first, then lowest gid); -1 when none.
    int get_any_clk_re_gid_for_kelo(int gid, const std::vector<DEV_ELEMENT_ENUM>& element_types, int limit) const;

protected:
    const DEV_DEVICE* device() const { return m_device; }

private:
    const DEV_DEVICE* m_device;
};

} // namespace KELO
