/*
 * Collects the atoms that share an ALE group with a given placed atom: it finds the atom's x/y
 * position and group, then keeps the atoms at that position whose group matches.
 */
#include "fitter/fenro/h/fenro_ale_atoms.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/place/h/place_db.h"

std::vector<CDB_ATOM_NODE*> fenro_ale_atoms_of(const CDB_ATOM_NODE* atom)
{
    const FENRO_AMU& amu = *FENRO_AMU::Get();
    std::vector<CDB_ATOM_NODE*> out;
    LAB::LAB_SUBLOCATION_INFO own;
    int x = 0;
    int y = 0;
    const int location = atom->get_location_index();
    // An atom without a usable location gives an empty list, not an error.
    if (location < 0 || !amu.get_gid_sublocation_info(location, own) || own.group < 0 ||
        !PLACE_DB::get()->get_xy_from_gid(location, x, y))
        return out;
    for (CDB_ATOM_NODE* other : PLACE_DB::get()->get_atoms_at(x, y, 0))
    {
        LAB::LAB_SUBLOCATION_INFO info;
        if (amu.get_gid_sublocation_info(other->get_location_index(), info) && info.group == own.group)
            out.push_back(other);
    }
    return out;
}
