// Sublocation queries of the atom-modification layer after routing: which LUT cell, register or kelo
// site of a LAB tile a gid is, and the gids of related sites in the same tile.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/place_db.h"

namespace
{
const DYGR_PLACE_BLOCK* place_block(int gid)
{
    return FENRO_DESIGN::Get()->get_place_info()->get_place_block(gid);
}
} // namespace

// Looks up the site by its z position within the tile, which is the key of the manager's table.
// Returns false and leaves info unchanged for a negative gid, a gid without a block or a z the
// table does not list.
bool FENRO_AMU::get_gid_sublocation_info(int gid, LAB::LAB_SUBLOCATION_INFO& info) const
{
    if (gid < 0)
        return false;
    const DYGR_PLACE_BLOCK* block = place_block(gid);
    if (block == nullptr)
        return false;
    const std::map<int, LAB::LAB_SUBLOCATION_INFO>& table = m_vcm->get_lab_sublocation_info();
    const auto found = table.find(block->get_z());
    if (found == table.end())
        return false;
    info = found->second;
    return true;
}

// In the kelo family, a clear or enable site missing from the requested half is looked up in the
// other one, so the entries returned may belong to half 1 when half 0 was asked for.
std::span<const LAB::LAB_SUBLOCATION_INFO> FENRO_AMU::get_sublocation_range(int group, int half, int type) const
{
    std::span<const LAB::LAB_SUBLOCATION_INFO> run = get_lab_sublocation_run(type, half, group);
    if (run.empty() && m_kelo_family && (type == LAB::LAB_LOCATION_KELO_SCLR || type == LAB::LAB_LOCATION_KELO_ENABLE))
        run = get_lab_sublocation_run(type, 1 - half, group);
    return run;
}

// Registers and the three kelo types are all looked up as FF sites and differ only in element_z.
// The sublocation is the same for each tile; x and y pick the tile.
int FENRO_AMU::find_sublocation_gid(int x, int y, const LAB::LAB_SUBLOCATION_INFO& info) const
{
    const DYGR_PLACE_INFO* place = FENRO_DESIGN::Get()->get_place_info();
    switch (info.type)
    {
    case LAB::LAB_LOCATION_FF:
    case LAB::LAB_LOCATION_KELO_SCLR:
    case LAB::LAB_LOCATION_KELO_ENABLE:
    case LAB::LAB_LOCATION_KELO_CARRY: return place->get_place_block_gid(DEV_ELEMENT_FF_SITE, x, y, info.element_z);
    case LAB::LAB_LOCATION_LUT: {
        // The tile may hold ordinary LAB cells or MLAB cells, so the second type is tried when the
        // first has no such site.
        const int gid = place->get_place_block_gid(DEV_ELEMENT_LABCELL, x, y, info.element_z);
        return gid != -1 ? gid : place->get_place_block_gid(DEV_ELEMENT_MLABCELL, x, y, info.element_z);
    }
    default: FENRO_INTERNAL_ERROR("0"); return -1;
    }
}

// Finds the LUT site of the same group with the half flipped, in the same tile. Returns -1 if gid
// is not a LUT site; exactly one counterpart must exist in the table.
int FENRO_AMU::get_other_half_gid(int gid) const
{
    LAB::LAB_SUBLOCATION_INFO info;
    if (!get_gid_sublocation_info(gid, info) || info.type != LAB::LAB_LOCATION_LUT)
        return -1;
    const std::span<const LAB::LAB_SUBLOCATION_INFO> range =
        get_lab_sublocation_run(LAB::LAB_LOCATION_LUT, 1 - info.half, info.group);
    if (range.size() != 1)
        FENRO_INTERNAL_ERROR("boost::size(range) == 1");
    // Needs no null test, as get_gid_sublocation_info has already found a block for this gid.
    const DYGR_PLACE_BLOCK* block = place_block(gid);
    return find_sublocation_gid(block->get_x(), block->get_y(), range.front());
}

// Null if the atom's location is not a LUT site.
CDB_ATOM_NODE* FENRO_AMU::get_other_half_atom(const CDB_ATOM_NODE* atom) const
{
    const int gid = get_other_half_gid(atom->get_location_index());
    return gid == -1 ? nullptr : PLACE_DB::get()->get_atom(gid);
}

// Takes a z position, not a gid, and it must be that of a kelo site. The result is the register
// sites that go with it: those of its own half if each half has its own kelo element, or those of
// both halves if they share one.
std::span<const LAB::LAB_SUBLOCATION_INFO> FENRO_AMU::get_kelo_sublocation_peers(int z) const
{
    const std::map<int, LAB::LAB_SUBLOCATION_INFO>& table = m_vcm->get_lab_sublocation_info();
    const auto found = table.find(z);
    if (found == table.end() || !found->second.is_kelo)
        FENRO_INTERNAL_ERROR("info.is_kelo");
    const LAB::LAB_SUBLOCATION_INFO& info = found->second;
    const std::span<const LAB::LAB_SUBLOCATION_INFO> kelo1 = get_lab_sublocation_run(info.type, 0, info.group);
    const std::span<const LAB::LAB_SUBLOCATION_INFO> kelo2 = get_lab_sublocation_run(info.type, 1, info.group);
    if (kelo1.size() != 1)
        FENRO_INTERNAL_ERROR("boost::size(kelo1) == 1");
    if (kelo2.size() != 1)
        FENRO_INTERNAL_ERROR("boost::size(kelo2) == 1");
    // Different elements mean the kelo site serves a single half.
    if (kelo1.front().element_z != kelo2.front().element_z)
        return get_lab_sublocation_run(LAB::LAB_LOCATION_FF, info.half, info.group);
    const auto iter0 = m_lab_z_map.find({LAB::LAB_LOCATION_FF, 0, info.group});
    const auto iter1 = m_lab_z_map.find({LAB::LAB_LOCATION_FF, 1, info.group});
    if (iter0 == m_lab_z_map.end())
        FENRO_INTERNAL_ERROR("iter0 != m_lab_z_map.end()");
    if (iter1 == m_lab_z_map.end())
        FENRO_INTERNAL_ERROR("iter1 != m_lab_z_map.end()");
    const auto [i, n] = iter0->second;
    const auto [j, m] = iter1->second;
    // One span can cover both halves only if their runs are adjacent in the table. If half 0
    // starts at 40 with 2 entries, half 1 must start at 42, and with 2 entries there the span is 4
    // long from 40.
    if (i + n != j)
        FENRO_INTERNAL_ERROR("i + n == j");
    return std::span<const LAB::LAB_SUBLOCATION_INFO>(m_lab_sublocations)
        .subspan(static_cast<std::size_t>(i), static_cast<std::size_t>(n + m));
}
