/*
 * Moves logic modules that are not yet on an AIC site to the nearest free one. A first walk of the
 * netlist gathers the ALMs in use and the modules to move; a second loop handles those modules one
 * by one in netlist order. An ALM is in use whether a LUT cell, a register or another module holds
 * it. Each choice is added to the same set at once, so two modules cannot end up in one ALM.
 */
#include "host/place/h/aic_module_placement.h"

#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"

#include <cstdlib>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

namespace
{
// LUT cells and register sites count z through the ALMs six at a time: z 13 lies in ALM 13 / 6 =
// 2.
constexpr int SITES_PER_ALM = 6;

using ALM_KEY = std::tuple<int, int, int>; // x, y, ALM index

// The ALM an atom on a LAB tile's ALM site occupies; false for any other location.
bool occupied_alm(const DYGR_PLACE_INFO& place, int alms_per_lab, const CDB_ATOM_NODE& atom, ALM_KEY& key)
{
    const DYGR_PLACE_BLOCK* block =
        atom.get_location_index() >= 0 ? place.get_place_block(atom.get_location_index()) : nullptr;
    // A kelo site lies on the LAB's tile but belongs to no ALM, so it must not block one.
    if (block == nullptr || block->is_lab_kelo())
        return false;
    const DEV_ELEMENT_ENUM element = block->get_element_enum();
    // An AIC site numbers z by ALM, hence the remainder: with 10 ALMs per LAB, z 13 means ALM 3.
    // Both branches must yield the same index for one ALM, or a module could join an ALM whose
    // cells are in use.
    if (element == DEV_ELEMENT_AIC_SITE)
        key = {block->get_x(), block->get_y(), block->get_z() % alms_per_lab};
    else if (element == DEV_ELEMENT_LABCELL || element == DEV_ELEMENT_MLABCELL || element == DEV_ELEMENT_FF_SITE)
        key = {block->get_x(), block->get_y(), block->get_z() / SITES_PER_ALM};
    else
        return false;
    return true;
}
} // namespace

int place_aic_modules(const CDB_ATOM_NETLIST& netlist, const DEV_DEVICE& device)
{
    const DYGR_PLACE_INFO& place = *device.get_dygr_die_info()->get_place_info();
    const DEV_LAB_GEOMETRY* geometry = dev_lab_geometry(device.get_basic_info()->get_base_family_enum());
    if (geometry == nullptr)
        return 0;
    const int alms = geometry->alms_per_lab;
    std::set<ALM_KEY> taken;
    std::vector<CDB_ATOM_NODE*> modules;
    for (CDB_ATOM_NODE* atom : netlist.nodes())
    {
        ALM_KEY key;
        if (occupied_alm(place, alms, *atom, key))
            taken.insert(key);
        const DYGR_PLACE_BLOCK* block =
            atom->get_location_index() >= 0 ? place.get_place_block(atom->get_location_index()) : nullptr;
        // A module already on an AIC site stays there; its ALM entered the set above.
        if (atom->is_logic_module() && (block == nullptr || block->get_element_enum() != DEV_ELEMENT_AIC_SITE))
            modules.push_back(atom);
    }
    int placed = 0;
    for (CDB_ATOM_NODE* module : modules)
    {
        int x = 0;
        int y = 0;
        module->get_eplace_location(x, y);
        // The free AIC site nearest the module's location: the LAB's own first, then by distance, in device order.
        int best = -1;
        int best_distance = std::numeric_limits<int>::max();
        for (const DYGR_PLACE_BLOCK& site : place.get_place_blocks())
        {
            if (site.get_element_enum() != DEV_ELEMENT_AIC_SITE)
                continue;
            const int distance = std::abs(site.get_x() - x) + std::abs(site.get_y() - y);
            if (distance < best_distance && !taken.contains({site.get_x(), site.get_y(), site.get_z() % alms}))
            {
                best = place.get_location_index(site.get_x(), site.get_y(), site.get_z());
                best_distance = distance;
            }
        }
        // With no free site left the module keeps its location and is not counted, so the result
        // can be lower than the number of modules gathered.
        if (best < 0)
            continue;
        module->set_location(best);
        const DYGR_PLACE_BLOCK& site = *place.get_place_block(best);
        // The estimated location follows the move, so that it agrees with the site just given.
        module->set_eplace_location(static_cast<float>(site.get_x()), static_cast<float>(site.get_y()));
        taken.insert({site.get_x(), site.get_y(), site.get_z() % alms});
        ++placed;
    }
    return placed;
}
