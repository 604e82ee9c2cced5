#pragma once
// The placement database: which atoms sit at which location, by placement or routing gid and by tile.
// It is an index over the atoms' location fields, brought up to date by update().

#include <map>
#include <utility>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;

// Atom selections of get_atoms_at.
enum PLACE_DB_ATOM_TYPE : int
{
    PLACE_DB_ALL_ATOMS = 0,
    PLACE_DB_REGISTERS = 2,
};

class PLACE_DB
{
public:
    PLACE_DB(const CDB_ATOM_NETLIST* netlist, const DYGR_PLACE_INFO* place, const DYGR_ROUTE_INFO* route);

    // The session's database; null without a loaded design.
    static PLACE_DB* get();

    // Re-reads every atom's location.
    void update(bool incremental);
    // x, y of a placement or routing gid; false (x, y unchanged) for -1 or an unknown gid.
    bool get_xy_from_gid(int gid, int& x, int& y) const;
    // Sets the atom's location (gid -1: unplaced) and its entry here. With `check`, false (nothing
    // changed) for a gid that names no placement location or that another atom holds.
    bool place_atom(CDB_ATOM_NODE* atom, int gid, int index, bool check);
    // The first atom (lowest id) at a gid, null when none.
    CDB_ATOM_NODE* get_atom(int gid) const;
    // Atoms of tile (x, y) in gid then id order: all of them, or only registers (type 2).
    std::vector<CDB_ATOM_NODE*> get_atoms_at(int x, int y, int type) const;
    std::vector<CDB_ATOM_NODE*> get_atoms_at(std::pair<int, int> xy, int type) const
    {
        return get_atoms_at(xy.first, xy.second, type);
    }
    // The atoms on the LUT cells, register sites and AIC logic-module site of the atom's ALM (six sites per ALM,
    // by block z, and the module's), in gid then id order; empty for an atom outside an ALM (unplaced, in
    // routing, on a LAB kelo site).
    std::vector<CDB_ATOM_NODE*> get_ale_atoms_of(const CDB_ATOM_NODE* atom) const;
    // The same for the atom's half of the ALM (three sites; the module belongs to neither half).
    std::vector<CDB_ATOM_NODE*> get_half_ale_atoms_of(const CDB_ATOM_NODE* atom) const;
    // The same for the ALM, or the half, of a LUT cell or register site gid (empty sites included).
    std::vector<CDB_ATOM_NODE*> get_ale_atoms_at(int gid) const;
    std::vector<CDB_ATOM_NODE*> get_half_ale_atoms_at(int gid) const;

private:
    // Atoms of the gid's tile whose ALM site z divided by `sites` matches the gid's.
    std::vector<CDB_ATOM_NODE*> get_alm_site_atoms(int gid, int sites) const;

    const CDB_ATOM_NETLIST* m_netlist;
    const DYGR_PLACE_INFO* m_place;
    const DYGR_ROUTE_INFO* m_route;
    std::map<int, std::vector<CDB_ATOM_NODE*>> m_by_gid;
    std::map<std::pair<int, int>, std::vector<std::pair<int, CDB_ATOM_NODE*>>> m_by_tile;
};
