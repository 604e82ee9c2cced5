#pragma once

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/hdb_instance_name.h"
#include "host/place/h/lregion_manager.h"

namespace TEST_SUPPORT {

// Replaces every region by `box` on each instance from either end of the connection up to the root, so the
// connection's routing regions are exactly {box} whichever instance the routers find common to both ends.
inline void bound_connection_by_region(const CDB_ATOM_OTERM* source, const CDB_ATOM_ITERM* sink,
                                       const LREGION::REGION_BOX& box)
{
    LREGION::MANAGER& regions = LREGION::MANAGER::get();
    regions.clear();
    for (const HDB_INSTANCE_NAME* end :
         {source->get_my_node()->get_instance_name(), sink->get_my_node()->get_instance_name()}) {
        for (HDB_INSTANCE_NAME name = *end;; name = name.get_parent_instance()) {
            regions.set_region(name.get_hpath_to_root(), {{box}});
            if (name.get_hierarchy_depth(1) == 0) break;
        }
    }
}

}  // namespace TEST_SUPPORT
