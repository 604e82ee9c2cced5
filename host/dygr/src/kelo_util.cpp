/*
 * Answers kelo questions about a device from its fabric tables. A global id is read either as a
 * routing id, whose index selects flags and coordinates, or directly as a placement block index,
 * and file-local helpers do the bounds checks for the flag and block tests. The family tests at
 * the top need no device. UTIL only borrows the device pointer, so the device must outlive it.
 */
#include "host/dygr/h/kelo_util.h"

#include <algorithm>
#include <cstdlib>

#include "host/device/h/dev_device.h"

namespace KELO
{

bool is_core_kelo_support_family(DEV_FAMILY_ENUM base_family)
{
    return base_family == DEV_FAMILY_JW || base_family == DEV_FAMILY_SOLWENN;
}

bool is_core_or_periphery_kelo_support_family(DEV_FAMILY_ENUM base_family)
{
    return is_core_kelo_support_family(base_family) || base_family == DEV_FAMILY_JEXOR;
}

UTIL::UTIL(const DEV_DEVICE* device) : m_device(device)
{
}

UTIL::~UTIL() = default;

std::shared_ptr<UTIL> UTIL::obtain(const DEV_DEVICE* device)
{
    return std::make_shared<UTIL>(device);
}

namespace
{

// An id that is no routing id, or whose index is past the table, yields 0, so every flag test on
// the result fails.
uint8_t route_flags(const DEVICE_FABRIC& fabric, int gid)
{
    if (!dev_is_routing_gid(gid) || dev_routing_index_of_gid(gid) >= fabric.num_route_elements())
        return 0;
    return fabric.route_flags[dev_routing_index_of_gid(gid)];
}

bool is_lab_kelo_block(const DEVICE_FABRIC& fabric, int gid)
{
    return gid >= 0 && static_cast<uint32_t>(gid) < fabric.num_place_blocks() &&
           fabric.place_is_lab_kelo[static_cast<size_t>(gid)] != 0;
}

} // namespace

bool UTIL::is_kelo(int gid, const DYGR_ROUTE_INFO*, const DYGR_PLACE_INFO*) const
{
    const DEVICE_FABRIC& fabric = m_device->get_fabric();
    return (route_flags(fabric, gid) & DEVICE_ROUTE_FLAG_KELO) != 0 || is_lab_kelo_block(fabric, gid);
}

bool UTIL::is_lab_kelo(int location, const DYGR_PLACE_INFO*) const
{
    return is_lab_kelo_block(m_device->get_fabric(), location);
}

int UTIL::get_lab_kelo_type(int gid) const
{
    const DEVICE_FABRIC& fabric = m_device->get_fabric();
    if (!is_lab_kelo_block(fabric, gid))
        return -1;
    int alms = dev_lab_geometry(fabric.base_family)->alms_per_lab;
    int slot = (fabric.place_z[static_cast<size_t>(gid)] - 6 * alms) / alms; // (type - 2) * 2 + half
    return slot / 2;
}

std::vector<int> UTIL::get_lab_kelo_z_coords(const std::vector<int>& types) const
{
    int alms = dev_lab_geometry(m_device->get_fabric().base_family)->alms_per_lab;
    std::vector<int> zs;
    for (int type : types)
    {
        // Types outside 2 to 4 are skipped silently, so the result may be empty.
        if (type < 2 || type > 4)
            continue;
        // Each type takes two halves of alms positions from z = 6 * alms up: with 10 ALMs, type 3
        // gives z 80 to 99.
        for (int half = 0; half < 2; ++half)
            for (int alm = 0; alm < alms; ++alm)
                zs.push_back(6 * alms + ((type - 2) * 2 + half) * alms + alm);
    }
    // Types may arrive in any order; one listed twice still yields its positions twice.
    std::sort(zs.begin(), zs.end());
    return zs;
}

bool UTIL::get_kelo_flavour(int gid) const
{
    return (route_flags(m_device->get_fabric(), gid) & DEVICE_ROUTE_FLAG_KELO_FLAVOUR) != 0;
}

// Searches rings of growing Manhattan distance round the id's tile, so the first hit is among the
// nearest; on one tile the order of element_types decides. A negative limit searches nothing and
// gives the illegal id.
int UTIL::get_any_clk_re_gid_for_kelo(int gid, const std::vector<DEV_ELEMENT_ENUM>& element_types, int limit) const
{
    const DEVICE_FABRIC& fabric = m_device->get_fabric();
    int x = 0, y = 0;
    if (dev_is_routing_gid(gid) && dev_routing_index_of_gid(gid) < fabric.num_route_elements())
    {
        x = fabric.route_x[dev_routing_index_of_gid(gid)];
        y = fabric.route_y[dev_routing_index_of_gid(gid)];
    }
    else if (gid >= 0 && static_cast<uint32_t>(gid) < fabric.num_place_blocks())
    {
        x = fabric.place_x[static_cast<size_t>(gid)];
        y = fabric.place_y[static_cast<size_t>(gid)];
    }
    else
    {
        return DEV_ILLEGAL_GLOBAL_ID;
    }
    for (int distance = 0; distance <= limit; ++distance)
        for (int dx = -distance; dx <= distance; ++dx)
        {
            // The ring fixes the row offset: at distance 2, dx = -1 leaves rest 1, so rows y - 1
            // and y + 1 are tried.
            int rest = distance - std::abs(dx);
            for (int dy : {-rest, rest})
            {
                for (DEV_ELEMENT_ENUM type : element_types)
                {
                    int64_t found = fabric.find_route_element(type, x + dx, y + dy, 0, 0);
                    if (found >= 0)
                        return dev_routing_gid_of_index(static_cast<uint32_t>(found));
                }
                // With rest 0 both dy values name the same tile, so one lookup is enough.
                if (rest == 0)
                    break;
            }
        }
    return DEV_ILLEGAL_GLOBAL_ID;
}

} // namespace KELO
