// Whether a location found by scanning a region may take logic.

#include "fitter/fenro/h/fenro_design.h"
#include "host/device/h/dev_constants.h"
#include "host/fitcc/h/fitcc_env.h"

namespace
{

// Physical location types that always take logic; an MLAB cell location only while no LUT RAM sits there.
constexpr DEV_ELEMENT_ENUM LOGIC_LOCATION_TYPES[] = {7, DEV_ELEMENT_LABCELL, 557, 558, 594};

} // namespace

bool FENRO_DESIGN::is_usable_location(int x, int y)
{
    const DEV_ELEMENT_ENUM type = FITCC_DEVICE::get_physical_location_type(x, y);
    for (const DEV_ELEMENT_ENUM usable : LOGIC_LOCATION_TYPES)
        if (type == usable)
            return true;
    if (type != DEV_ELEMENT_MLABCELL)
        return false;
    build_lutram_grid();
    return m_lutram_grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] == 0;
}
