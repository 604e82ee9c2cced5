// Kelo sites of the design's device, as the rescheduling moves ask for them.

#include "fitter/fenro/h/fenro_design.h"
#include "host/dygr/h/kelo_util.h"

bool FENRO_DESIGN::is_kelo_gid(int gid) const
{
    return m_kelo_util != nullptr && m_kelo_util->is_kelo(gid, m_route_info, m_place_info);
}

bool FENRO_DESIGN::is_lab_kelo_location(int location) const
{
    return m_kelo_util != nullptr && m_kelo_util->is_lab_kelo(location, m_place_info);
}
