#pragma once

#include "fitter/fenro/h/fenro_design.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/fenro_design/design_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

// The model design with its design model and helpers that add LUTs reading named signals.
class ResynDesign : public DesignModel {
protected:
    ResynDesign() { create(FENRO_STRATEGY_POST_QUENCH); }

    CDB_ATOM_NETLIST& netlist() { return *session.get_atom_netlist(); }

    // A LUT named `name` with no inputs of its own; its output is the signal `name`.
    CDB_ATOM_NODE* signal(const std::string& name)
    {
        if (CDB_ATOM_NODE* found = netlist().find_atom(name)) return found;
        CDB_ATOM_NODE* node = netlist().create_atom(CDB_ATOM_LCELL_COMB, name);
        netlist().get_or_create_oterm(node, DB_OPORT_COMB_OUT, 0);
        return node;
    }
    CDB_ATOM_OTERM* out(CDB_ATOM_NODE* node) { return node->get_output_term_by_type(DB_OPORT_COMB_OUT); }

    // A LUT with `mask` whose input k reads the signal inputs[k] ("" leaves it unconnected, "vcc" and "gnd"
    // tie it).
    CDB_ATOM_NODE* lut(const std::string& name, std::uint64_t mask, const std::vector<std::string>& inputs)
    {
        CDB_ATOM_NODE* node = signal(name);
        node->set_lutmask(mask);
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            if (inputs[k].empty()) continue;
            CDB_ATOM_ITERM* iterm = netlist().get_or_create_iterm(node, DB_IPORT_DATAA + static_cast<int>(k), 0);
            if (inputs[k] == "vcc")
                iterm->tie_to_vcc();
            else if (inputs[k] == "gnd")
                iterm->tie_to_gnd();
            else
                netlist().connect(out(signal(inputs[k])), iterm);
        }
        return node;
    }
};

// Masks in the host's active-low row reading: the row variable k is 1 where input k is low.
namespace RESYN_MASKS {
// The rows where input k is high.
inline std::uint64_t high(int k) { return ~CDB_LUTMASK::imask(6, k); }
}  // namespace RESYN_MASKS
