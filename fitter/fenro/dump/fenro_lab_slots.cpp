/*
 * Prints a list of slots to the debug output, one line per slot, followed for each occupied slot
 * by the atom's path and its input ports with the id of the atom that drives each.
 */
#include "fitter/fenro/h/fenro_lab_slots.h"

#include "fitter/fenro/h/fenro_msg_debug.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <string>

void fenro_show_lab_slots(const std::vector<CDB_ATOM_NODE*>& slots)
{
    for (int slot = 0; slot < static_cast<int>(slots.size()); ++slot)
    {
        const CDB_ATOM_NODE* atom = slots[static_cast<std::size_t>(slot)];
        // Empty slots are printed too, so the slot numbers run without gaps and match the
        // positions in the vector.
        if (atom == nullptr)
        {
            fenro_debug_printf("SLOT %-2d : EMPTY", slot);
            continue;
        }
        // Kinds other than LUTs and registers show their basic type number.
        const std::string kind = atom->is_lcell_comb() ? "(LUT)"
                                 : atom->is_ff()
                                     ? "(FF) "
                                     : "(type " + std::to_string(static_cast<int>(atom->get_basic_type())) + ")";
        fenro_debug_printf("SLOT %-2d : Atom %d %s", slot, static_cast<int>(atom->get_id()), kind.c_str());
        fenro_debug_printf("  Atom %s", atom->get_string_hpath().c_str());
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        {
            const CDB_ATOM_OTERM* source = iterm->get_source();
            // An input without a driver shows -1 as its source.
            fenro_debug_printf("    %s  src: %d", iterm->get_wysiwyg_port_name().c_str(),
                               source != nullptr ? static_cast<int>(source->get_my_node()->get_id()) : -1);
        }
    }
}
