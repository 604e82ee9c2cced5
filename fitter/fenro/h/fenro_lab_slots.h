#pragma once

#include <vector>

class CDB_ATOM_NODE;

// Prints a LAB's atom vector on the debug output: per slot "SLOT %-2d : EMPTY" or "SLOT %-2d : Atom %d %s"
// with its kind, the atom's path, then each input terminal with the id of its driver (-1 without one).
void fenro_show_lab_slots(const std::vector<CDB_ATOM_NODE*>& slots);
