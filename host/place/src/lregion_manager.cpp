/*
 * Provides the single region manager, created on first use, and finds regions by an instance's
 * path to the root.
 */
#include "host/place/h/lregion_manager.h"

#include "host/netlist/h/hdb_instance_name.h"

namespace LREGION
{

MANAGER& MANAGER::get()
{
    static MANAGER manager;
    return manager;
}

MANAGER::REGION_MAP::const_iterator MANAGER::get_region_iter(const HDB_INSTANCE_NAME& name, bool /*floating*/) const
{
    return m_regions.find(name.get_hpath_to_root());
}

} // namespace LREGION
