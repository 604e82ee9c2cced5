/*
 * Resolves a location name to a gid through the device's die info; a missing device, an unknown
 * name or a gid that is no kelo site gives -1.
 */
#include "host/dygr/h/cut_dev_kelo_constraint_util.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"

int CUT_DEV_KELO_CONSTRAINT_UTIL::translate_location_string_to_gid(std::string_view location) const
{
    if (m_device == nullptr)
        return -1;
    const DYGR_DIE_INFO* die = m_device->get_dygr_die_info();
    const int gid = die->get_gid_from_location_name(location);
    if (gid == -1 || !KELO::UTIL(m_device).is_kelo(gid, die->get_route_info(), die->get_place_info()))
        return -1;
    return gid;
}
