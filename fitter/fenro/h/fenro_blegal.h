#pragma once
// The LAB legaliser: makes a LAB that received new atoms (a duplicate, a moved or retimed atom) legal
// again by packing the new atoms into it with the slot packer, repacking the LAB's registers and lone
// five-input LUTs when they do not fit as they stand, and writing the slot assignment into the netlist
// through the atom-modification layer under a change-tree marker, so that a failed legalisation leaves the
// netlist as it was. Built for one caller's step; single-threaded (it edits the netlist).
//
// Not built yet: bumping atoms of the LAB out to other LABs (it needs the location evaluation of register
// duplication), the relaxed-timing retry that moves the new atoms themselves out, and the rolling of LUTs
// that gained a new partner (it needs the LUT roller). A group that does not pack fails the legalisation.

#include "fitter/fenro/h/fenro_packer.h"
#include "fitter/fenro/h/fenro_wns.h"

#include <vector>

class CDB_ATOM_NODE;
class FENRO_DESIGN;
class FMAIN_LAB_MANAGER;

// New atoms legalised together: one atom, or a register (first) with its packed driving LUT (second).
struct FENRO_BLEGAL_GROUP
{
    CDB_ATOM_NODE* atom = nullptr;
    CDB_ATOM_NODE* second = nullptr;
    int margin = 0; // the smaller of the atoms' minimum margins
};

class FENRO_BLEGAL
{
public:
    // The design of the running call must have a LAB model.
    FENRO_BLEGAL();

    // Packs the LAB's new atoms into it, most critical group first; a LAB without new atoms is answered by
    // FENRO_DESIGN::is_lab_legal. On false the netlist is back where it was.
    bool legalize_preserve_timing(int lab);
    // Moves the LAB's atoms to the slots of `new_slots` (one entry per slot): atoms that lose their slot go
    // into the LAB without one first, then every changed slot is filled.
    void apply_slots(int lab, const std::vector<CDB_ATOM_NODE*>& new_slots);
    // The new atoms as groups, sorted by margin ascending, ties by the first atom's id.
    std::vector<FENRO_BLEGAL_GROUP> collect_groups(const std::vector<CDB_ATOM_NODE*>& new_atoms) const;

private:
    bool pack_group(int lab, const FENRO_BLEGAL_GROUP& group);

    FENRO_DESIGN& m_design;
    FMAIN_LAB_MANAGER* m_lab_mgr;
    FENRO_PACKER m_packer;
    FENRO_WNS_MAP m_wns_map; // snapshot taken when a legalisation starts
    int m_frag_per_ale;
};
