/*
 * Remembers the port type each input terminal was rotated to and returns it in place of the
 * terminal's own. One process-wide map, guarded by a mutex, is keyed by terminal address, so
 * entries should be removed before their terminals are destroyed; a new terminal at the same
 * address would otherwise inherit the old rotation.
 */
#include "host/timing/h/pti_dem_misc.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include <mutex>
#include <unordered_map>

namespace
{
struct ROTATIONS
{
    std::mutex mutex;
    std::unordered_map<const CDB_ATOM_ITERM*, int> pins;
};

ROTATIONS& rotations()
{
    static ROTATIONS all;
    return all;
}
} // namespace

void PTI_DEM_MISC::save_pin_rotation(const CDB_ATOM_ITERM* iterm, int port_type)
{
    ROTATIONS& all = rotations();
    std::lock_guard lock(all.mutex);
    all.pins[iterm] = port_type;
}

int PTI_DEM_MISC::get_saved_pin_rotation(const CDB_ATOM_ITERM* iterm)
{
    ROTATIONS& all = rotations();
    std::lock_guard lock(all.mutex);
    const auto it = all.pins.find(iterm);
    return it == all.pins.end() ? DB_IPORT_NONE : it->second;
}

int PTI_DEM_MISC::get_rotated_lut_input(const CDB_ATOM_ITERM* iterm, DEV_FAMILY_ENUM)
{
    const int saved = get_saved_pin_rotation(iterm);
    // A saved DB_IPORT_NONE acts like no entry at all.
    return saved != DB_IPORT_NONE ? saved : iterm->get_port_type();
}

// The atom must still be alive, since its terminals are walked to find the keys.
void PTI_DEM_MISC::delete_node_pin_rotation(const CDB_ATOM_NODE* atom)
{
    ROTATIONS& all = rotations();
    std::lock_guard lock(all.mutex);
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        all.pins.erase(iterm);
}

void PTI_DEM_MISC::clear()
{
    ROTATIONS& all = rotations();
    std::lock_guard lock(all.mutex);
    all.pins.clear();
}
