/*
 * Indexes placed atoms by gid and by tile so that lookups need not walk the netlist. The
 * constructor fills both maps through update(), and place_atom() then keeps them in step one atom
 * at a time. A location changed directly on an atom shows up only after another update(). The ALM
 * queries take the atoms of one tile and keep those whose site position falls in the same ALM or
 * half.
 */
#include "host/place/h/place_db.h"

#include "host/core/h/host_call_log.h"
#include "host/device/h/dev_constants.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"

#include <algorithm>

PLACE_DB::PLACE_DB(const CDB_ATOM_NETLIST* netlist, const DYGR_PLACE_INFO* place, const DYGR_ROUTE_INFO* route)
    : m_netlist(netlist), m_place(place), m_route(route)
{
    update(false);
}

void PLACE_DB::update(bool)
{
    host_call_log_record("PLACE_DB::update");
    m_by_gid.clear();
    m_by_tile.clear();
    for (CDB_ATOM_NODE* atom : m_netlist->nodes())
    {
        const int gid = atom->get_location_index();
        int x = 0;
        int y = 0;
        // Atoms without a resolvable location appear in neither map.
        if (!get_xy_from_gid(gid, x, y))
            continue;
        m_by_gid[gid].push_back(atom);
        m_by_tile[{x, y}].emplace_back(gid, atom);
    }
    // The unsigned comparison puts negative gids after all others. Being stable, the sort keeps
    // atoms on the same gid in netlist order.
    for (auto& [tile, atoms] : m_by_tile)
        std::stable_sort(atoms.begin(), atoms.end(), [](const auto& a, const auto& b) {
            return static_cast<unsigned>(a.first) < static_cast<unsigned>(b.first);
        });
}

// Routing gids resolve through the route data and the others through the place data. On failure x
// and y are left untouched.
bool PLACE_DB::get_xy_from_gid(int gid, int& x, int& y) const
{
    if (gid == DEV_ILLEGAL_GLOBAL_ID)
        return false;
    if (dev_is_routing_gid(gid))
    {
        const DYGR_ROUTE_ELEMENT* element = m_route->get_route_element(gid);
        if (element == nullptr)
            return false;
        x = element->get_x();
        y = element->get_y();
        return true;
    }
    const DYGR_PLACE_BLOCK* block = m_place->get_place_block(gid);
    if (block == nullptr)
        return false;
    x = block->get_x();
    y = block->get_y();
    return true;
}

// With check set, an unknown or occupied gid is refused before anything changes, even if the
// occupant is the atom itself. Without it, atoms may share a gid, and an atom sent to an unknown
// gid gets the location but is not indexed. CDB_ATOM_UNPLACED removes it from both maps.
bool PLACE_DB::place_atom(CDB_ATOM_NODE* atom, int gid, int /*index*/, bool check)
{
    int x = 0;
    int y = 0;
    const bool known = gid != CDB_ATOM_UNPLACED && get_xy_from_gid(gid, x, y);
    if (check && gid != CDB_ATOM_UNPLACED && (!known || get_atom(gid) != nullptr))
        return false;
    const int old_gid = atom->get_location_index();
    int old_x = 0;
    int old_y = 0;
    if (get_xy_from_gid(old_gid, old_x, old_y))
    {
        std::erase(m_by_gid[old_gid], atom);
        // An emptied list must go, because get_atom() reads the first element of any list it
        // finds.
        if (m_by_gid[old_gid].empty())
            m_by_gid.erase(old_gid);
        std::erase(m_by_tile[{old_x, old_y}], std::pair<int, CDB_ATOM_NODE*>{old_gid, atom});
    }
    atom->set_location(gid);
    if (known)
    {
        auto& at_gid = m_by_gid[gid];
        // Inserts by atom id, which relies on the atoms already at this gid being in id order.
        at_gid.insert(
            std::upper_bound(at_gid.begin(), at_gid.end(), atom,
                             [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) { return a->get_id() < b->get_id(); }),
            atom);
        auto& at_tile = m_by_tile[{x, y}];
        at_tile.emplace_back(gid, atom);
        std::stable_sort(at_tile.begin(), at_tile.end(), [](const auto& a, const auto& b) {
            return static_cast<unsigned>(a.first) < static_cast<unsigned>(b.first);
        });
    }
    return true;
}

CDB_ATOM_NODE* PLACE_DB::get_atom(int gid) const
{
    const auto it = m_by_gid.find(gid);
    return it == m_by_gid.end() ? nullptr : it->second.front();
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_atoms_at(int x, int y, int type) const
{
    std::vector<CDB_ATOM_NODE*> atoms;
    const auto it = m_by_tile.find({x, y});
    if (it == m_by_tile.end())
        return atoms;
    // Only PLACE_DB_REGISTERS filters; any other type returns every atom of the tile.
    for (const auto& [gid, atom] : it->second)
        if (type != PLACE_DB_REGISTERS || atom->is_ff())
            atoms.push_back(atom);
    return atoms;
}

namespace
{
constexpr int SITES_PER_ALM = 6;
constexpr int SITES_PER_HALF = 3;

// The ALM site block of a location: a LUT cell or a register site that is not a LAB kelo site.
const DYGR_PLACE_BLOCK* alm_site(const DYGR_PLACE_INFO& place, int gid)
{
    const DYGR_PLACE_BLOCK* block = gid >= 0 ? place.get_place_block(gid) : nullptr;
    if (block == nullptr || block->is_lab_kelo())
        return nullptr;
    const DEV_ELEMENT_ENUM element = block->get_element_enum();
    return element == DEV_ELEMENT_LABCELL || element == DEV_ELEMENT_MLABCELL || element == DEV_ELEMENT_FF_SITE
               ? block
               : nullptr;
}
} // namespace

// Two sites belong together when z / sites is equal. With 6 sites, z = 7 and z = 11 both give 1
// and share an ALM; with 3 they give 2 and 3, so they lie in different halves. The result includes
// the atom at gid itself, and is empty if gid is not an ALM site.
std::vector<CDB_ATOM_NODE*> PLACE_DB::get_alm_site_atoms(int gid, int sites) const
{
    std::vector<CDB_ATOM_NODE*> atoms;
    const DYGR_PLACE_BLOCK* own = m_place != nullptr ? alm_site(*m_place, gid) : nullptr;
    if (own == nullptr)
        return atoms;
    const auto it = m_by_tile.find({own->get_x(), own->get_y()});
    if (it == m_by_tile.end())
        return atoms;
    for (const auto& [other_gid, other] : it->second)
        if (const DYGR_PLACE_BLOCK* block = alm_site(*m_place, other_gid);
            block != nullptr && block->get_z() / sites == own->get_z() / sites)
            atoms.push_back(other);
    return atoms;
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_ale_atoms_of(const CDB_ATOM_NODE* atom) const
{
    return get_alm_site_atoms(atom->get_location_index(), SITES_PER_ALM);
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_half_ale_atoms_of(const CDB_ATOM_NODE* atom) const
{
    return get_alm_site_atoms(atom->get_location_index(), SITES_PER_HALF);
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_ale_atoms_at(int gid) const
{
    return get_alm_site_atoms(gid, SITES_PER_ALM);
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_half_ale_atoms_at(int gid) const
{
    return get_alm_site_atoms(gid, SITES_PER_HALF);
}
