#pragma once
// The groups of atoms the post-route ALM rotation moves together, each member with the LAB sublocation
// it sits on. A fragment is what must stay with one atom: a LUT with the registers it feeds inside the ALM
// (without routing), a register with the logic feeding it that way, and the kelo registers wired directly
// to them. The contents are everything of one ALM. Both describe the placement of the moment they were
// built and do not follow later edits.

#include "host/place/h/lab_sublocation_info.h"

#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class PLACE_DB;

// One member of a group and its LAB sublocation record (`element_z` is the LAB-level sublocation; the
// ALM position in the LAB is it divided by 6).
struct FENRO_ALM_ATOM_ENTRY
{
    CDB_ATOM_NODE* atom = nullptr;
    LAB::LAB_SUBLOCATION_INFO info;
};
using FENRO_ALM_ENTRIES = std::vector<FENRO_ALM_ATOM_ENTRY>;

// An atom placed in the routing fabric (a kelo register there): location index with the top bit set and
// not the unplaced value.
bool fenro_atom_in_routing(const CDB_ATOM_NODE* atom);
// An atom on a LAB site: neither unplaced nor in routing.
bool fenro_atom_on_lab_site(const CDB_ATOM_NODE* atom);
// The input reaches its source inside the ALM: the routing records have no sink element for it.
bool fenro_iterm_unrouted(const CDB_ATOM_ITERM* iterm);
// The LAB sublocation record of the atom's placement block z; false (out untouched) when there is none.
bool fenro_find_alm_sublocation(const CDB_ATOM_NODE* atom, LAB::LAB_SUBLOCATION_INFO& out);
// The same as a lookup that must succeed: std::out_of_range ("invalid map<K, T> key") otherwise.
LAB::LAB_SUBLOCATION_INFO fenro_alm_sublocation(const CDB_ATOM_NODE* atom);

// The group that moves with one atom. An atom is in at most one list, at most once.
class FENRO_ALM_FRAGMENT
{
public:
    FENRO_ALM_FRAGMENT(CDB_ATOM_NODE* atom, const PLACE_DB* place_db);

    // Adds the atom (nothing without a sublocation record); a register brings its unrouted sources.
    void add_atom(CDB_ATOM_NODE* atom);
    bool contains(const CDB_ATOM_NODE* atom) const;
    std::size_t size() const { return m_luts.size() + m_ffs.size() + m_kelos.size(); }
    // One debug line per member at level 2.
    void print() const;

    FENRO_ALM_ENTRIES m_luts;  // atoms that are not registers
    FENRO_ALM_ENTRIES m_ffs;   // registers that are not kelo registers
    FENRO_ALM_ENTRIES m_kelos; // kelo registers
};

// Everything of one ALM.
class FENRO_ALM_CONTENTS
{
public:
    // Internal: std::out_of_range for an ALE atom without a sublocation record.
    FENRO_ALM_CONTENTS(const CDB_ATOM_NODE* atom, const PLACE_DB* place_db);

    // The reference entry: the first register entry, else the first LUT entry; null for an empty ALM.
    const FENRO_ALM_ATOM_ENTRY* reference() const;

    std::vector<CDB_ATOM_NODE*> m_ale_atoms; // the ALM's atoms as the placement database lists them
    FENRO_ALM_ENTRIES m_luts;                // the entries of those that are not registers
    FENRO_ALM_ENTRIES m_ffs;                 // the entries of those that are registers
    FENRO_ALM_ENTRIES m_kelos;               // kelo registers on LAB sites feeding the registers unrouted
};
