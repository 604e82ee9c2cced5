#pragma once

class CDB_ATOM_NODE;

namespace TARVON {

// Whether the router may move a connection of this atom to another pin of it: a modifiable LUT or
// register that is no LUT-RAM and, when `check_timing`, whose timing can be updated incrementally.
bool can_rotate_atom_pins(const CDB_ATOM_NODE* atom, int base_family, bool check_timing);

}  // namespace TARVON
