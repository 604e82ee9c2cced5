#pragma once
// A wire-LUT in front of an input terminal: a one-input LUT passing (or inverting) the terminal's signal,
// placed near the driver or else near the load, which adds a cell delay and relocates the connection. Used
// by post-route retiming for hold fixes and net inversion, and by the skew optimiser. Connection-manager
// mode only; the changes stay pending for the caller's implement.

#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class FENRO_DESIGN;

// The new LUT, or null when the terminal's atom may not be changed or no free site was found near either
// end (the LUT then stays created until the caller's undo).
CDB_ATOM_NODE* insert_wirelut(const FENRO_DESIGN& design, CDB_ATOM_ITERM* iterm, bool invert);

// Places the atom at the first free site at the LAB x/y where its ALM and LAB stay legal and answers the site's
// gid; -1 when there is none (the atom then stays on the last site tried, for the caller's undo).
int place_on_legal_site(CDB_ATOM_NODE* atom, std::pair<int, int> xy);

// Places the atom at the first free site on rings around (x, y), ring 0 being (x, y) itself, where its ALM and
// LAB stay legal.
bool place_near(const FENRO_DESIGN& design, CDB_ATOM_NODE* atom, int x, int y, int rings);

// The points of ring `ring` around (x, y): corners and axis points first, then the sides outwards.
std::vector<std::pair<int, int>> irtm_ring_points(int x, int y, int ring);
