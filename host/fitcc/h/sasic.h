#pragma once
// The structured-ASIC service: atoms fixed as anchors of a hardened implementation, which no optimisation
// may take out of the netlist. The stand-in reads the atom's metadata key "sasic_anchor": value "on".

class CDB_ATOM_NODE;

namespace SASIC
{
bool is_anchor(const CDB_ATOM_NODE* atom);
} // namespace SASIC
