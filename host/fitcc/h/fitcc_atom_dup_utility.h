#pragma once
// The fitter's atom-duplication rules: may the atom behind an output of a port type be copied?
// Stand-in rules: a LUT's combinational output (9) and a register's output (10) may be, unless the atom is
// a clock buffer, an I/O or a blackbox, or a test refused the atom.

#include <unordered_set>

class CDB_ATOM_NODE;

class FITCC_ATOM_DUP_UTILITY
{
public:
    bool is_duplicable(const CDB_ATOM_NODE* atom, int port_type) const;

    // Stand-in control: the atom is refused whatever the rules say.
    void refuse(const CDB_ATOM_NODE* atom) { m_refused.insert(atom); }

private:
    std::unordered_set<const CDB_ATOM_NODE*> m_refused;
};
