#pragma once
// Convex-hull register placement: a register is pulled to the weighted centre of the connections that limit
// it. Its input sources and output loads enter a hull as points weighted by minus (slack plus estimated wire
// delay), so the most critical connections pull hardest, and the register (with its packed LUT, by the
// packing mode) gets the hull's centroid as its pre-route location. Runs as a plan algorithm over every
// register and for the registers retiming creates; location changes go through the atom-modification layer
// and are undone with the caller's change-tree marker. Single-threaded.

#include "fitter/fenro/h/fenro_algorithm_base.h"

#include <vector>

class CDB_ATOM_NODE;
class FUTIL_CONVEX_HULL;

// How a register's packed LUT takes part.
enum FENRO_HULL_PACKING : unsigned
{
    FENRO_HULL_MOVE_PACKED = 0,  // the LUT moves with the register; links between the two are ignored
    FENRO_HULL_BREAK_PACKED = 1, // the LUT stays; links between the two count 200 ps more critical
    FENRO_HULL_SKIP_PACKED = 2,  // as break, and the register itself stays
};

// The plan algorithm "FENRO_CONVEX_HULL" (type 5): the placement pass when fenro_convex_hull_placement is on.
class FENRO_CONVEX_HULL final : public FENRO_ALGORITHM_BASE
{
public:
    FENRO_CONVEX_HULL(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);
    int GetAlgType() const override;
    // Always true.
    bool Run() override;
};

// The pass over every register of the netlist (only retimed ones, "~RTM" in the path, when asked), writing
// "fenro_convex_hull.dmp" with fenro_convex_hull_dump.
void fenro_convex_hull_place_flops();
void fenro_convex_hull_move_atom(CDB_ATOM_NODE* reg, unsigned packing);
// The same for each atom in order, a fresh hull per atom.
void fenro_convex_hull_move_atoms(const std::vector<CDB_ATOM_NODE*>& atoms, unsigned packing);
// Fills the hull with the register's connections (and its packed LUT's) and answers the partner that must
// move with the register, or null.
CDB_ATOM_NODE* fenro_convex_hull_add_atom(FUTIL_CONVEX_HULL& hull, CDB_ATOM_NODE* reg, unsigned packing);
// Enters one atom's input sources and output loads; `other` is its partner (may be null), and `keep_links`
// decides whether connections to it count (200 ps more critical) or are left out.
void fenro_convex_hull_add_connections(FUTIL_CONVEX_HULL& hull, const CDB_ATOM_NODE* atom, const CDB_ATOM_NODE* other,
                                       bool keep_links);
