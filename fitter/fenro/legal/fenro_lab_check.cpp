// The design's own LAB check: the host checker on a LAB's atoms where they stand, with its report lines
// and JSON dumps.

#include "fitter/fenro/h/fenro_design.h"

#include "fitter/fenro/h/fenro_lab_slots.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_packer.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/place/h/lblk_lab.h"

#include <atomic>
#include <iostream>
#include <string>

namespace
{
// Numbers the lab<N>.json dumps across the process.
std::atomic<int> lab_json_dump_count{0};
} // namespace

// Loads the transaction into the checker and passes its verdict on. With lab -1, or when apply
// fails, the recorded illegality reasons decide and the LAB manager is not asked; otherwise
// accept_lab has the last word.
bool FENRO_DESIGN::apply_lab(LBLK_LAB& checked, const LBLK_TX_ON_ATOMS& transaction, int lab) const
{
    if (!checked.apply(transaction, fenro_lblk_options(*m_lab_mgr)) || lab == -1)
        return checked.get_illegality_reasons().empty();
    if (m_lab_mgr->accept_lab(lab, checked))
        return true;
    fenro_debug_printf("REJECTED BY LCHIP!");
    return false;
}

// A missing LAB manager or a LAB that may not be modified counts as legal, with no check and no
// report. Otherwise each atom is handed to the checker pinned to its present slot.
bool FENRO_DESIGN::is_lab_legal(int lab, int dump_mode) const
{
    if (m_lab_mgr == nullptr || !m_lab_mgr->is_lab_modifiable(lab))
        return true;
    const std::vector<CDB_ATOM_NODE*>& atoms = m_lab_mgr->get_lab_atoms(lab);
    LBLK_TX_ON_ATOMS transaction;
    bool has_lutram = false;
    for (int slot = 0; slot < static_cast<int>(atoms.size()); ++slot)
        if (const CDB_ATOM_NODE* atom = atoms[static_cast<std::size_t>(slot)])
        {
            transaction.add_atom(atom, slot);
            has_lutram = has_lutram || atom->is_lutram();
        }
    // One LUT RAM atom settles the answer: the LAB counts as legal and the checker is not run.
    if (has_lutram)
    {
        if (dump_mode != 0)
            fenro_debug_printf("LAB %d LEGAL (has lutram)", lab);
        return true;
    }
    LBLK_LAB checked(m_lab_mgr->num_ales_per_lab());
    const bool legal = apply_lab(checked, transaction, lab);
    if (dump_mode != 0)
        fenro_debug_printf(legal ? "LAB %d LEGAL" : "LAB %d ILLEGAL", lab);
    // Mode 1 prints the verdict alone, mode 2 adds the slots and the JSON dump for an illegal LAB,
    // and mode 3 adds them for either result.
    if (dump_mode == 3 || (dump_mode == 2 && !legal))
    {
        fenro_show_lab_slots(atoms);
        std::cout << checked;
        const std::string path = "lab" + std::to_string(++lab_json_dump_count) + ".json";
        if (fenro_write_lab_json(checked, path))
            fenro_debug_printf("Wrote JSON file %s", path.c_str());
    }
    return legal;
}
