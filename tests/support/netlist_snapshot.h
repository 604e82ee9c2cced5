#pragma once
// A text image of everything an edit may change in the atom netlist and the LAB model: per atom its id,
// type, name, placement, estimated placement, mask, power-up, bits, parameters, LAB place and SLM data,
// and per terminal its driver, constant, inversion and global kind. Two equal images mean equal designs.

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/place/h/fmain_lab_manager.h"

#include <sstream>
#include <string>

namespace TEST_SUPPORT {

inline std::string netlist_snapshot(const CDB_ATOM_NETLIST& netlist, FMAIN_LAB_MANAGER* labs = nullptr)
{
    std::ostringstream out;
    for (const CDB_ATOM_NODE* atom : netlist.nodes()) {
        float x = 0.0f;
        float y = 0.0f;
        const bool placed = atom->get_eplace_location(x, y);
        out << atom->get_id() << ' ' << atom->get_type_name() << ' ' << atom->get_string_hpath() << " loc "
            << atom->get_location_index() << " xy " << (placed ? std::to_string(x) + "," + std::to_string(y) : "-")
            << " mask " << std::hex << atom->get_lutmask() << std::dec << " pu "
            << static_cast<int>(atom->get_power_up()) << " bits";
        for (int bit = 0; bit < CDB_ATOM_BITS_COUNT; ++bit)
            if (atom->test_bit(bit)) out << ' ' << bit;
        for (const auto& [id, value] : atom->get_parameters()) out << " p" << id << '=' << value;
        if (labs != nullptr) {
            int ale = -1;
            int position = -1;
            const int lab = labs->get_lab_of_atom(atom, &ale, &position);
            out << " lab " << lab << '/' << ale << '/' << position << " slm " << labs->has_slm_data(atom);
        }
        out << '\n';
        for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
            const CDB_ATOM_OTERM* source = iterm->get_source();
            out << "  " << iterm->get_wysiwyg_port_name() << " <- "
                << (source != nullptr
                        ? std::to_string(source->get_my_node()->get_id()) + "." + source->get_wysiwyg_port_name()
                        : "-")
                << (iterm->is_vcc() ? " vcc" : "") << (iterm->is_gnd() ? " gnd" : "")
                << (iterm->is_inverted() ? " inv" : "") << " g" << iterm->get_global() << '\n';
        }
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
            out << "  out " << oterm->get_wysiwyg_port_name() << " fanout " << oterm->get_number_of_fanout() << '\n';
    }
    return out.str();
}

}  // namespace TEST_SUPPORT
