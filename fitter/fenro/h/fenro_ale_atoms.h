#pragma once
// The atoms placed in one ALE (the LUT cells and registers of one ALM index of a LAB tile).

#include <vector>

class CDB_ATOM_NODE;

// The atoms sharing the atom's ALE, the atom included; empty for an atom outside the LAB positions.
std::vector<CDB_ATOM_NODE*> fenro_ale_atoms_of(const CDB_ATOM_NODE* atom);
