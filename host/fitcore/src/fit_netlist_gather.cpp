/*
 * Copies the host's atom netlist into the fitter's compact one, keyed by ids instead of pointers.
 * A first pass finds the highest atom id so that the per-node vectors can be indexed by id; a
 * second records each atom's type, its outputs with their sinks, and its inputs with their
 * drivers. The name tree is built from the same atoms in a separate walk.
 */
#include "host/fitcore/h/fit_ki.h"

#include <algorithm>

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

namespace FIT::KI
{

namespace
{

// A root per atom named by its path, holding its flags, with one child that holds its node id.
NAME_TREE gather_name_tree(const CDB_ATOM_NETLIST& atom_netlist)
{
    NAME_TREE::FOREST forest;
    for (const CDB_ATOM_NODE* atom : atom_netlist.nodes())
    {
        const bool optimizable = atom->is_lcell_comb() || atom->is_ff();
        const std::int32_t root = forest.add_root(NAME_ENTRY{atom->get_string_hpath(), NAME_FLAGS{optimizable}});
        forest.append_child(root, NAME_ENTRY{"node", NODE_ID(atom->get_id())});
    }
    return NAME_TREE(std::move(forest));
}

} // namespace

NETLIST gather_netlist(const CDB_ATOM_NETLIST* atom_netlist, const ARCH& arch)
{
    NETLIST netlist;
    if (atom_netlist == nullptr)
        return netlist;
    std::uint32_t last_id = 0;
    for (const CDB_ATOM_NODE* atom : atom_netlist->nodes())
        last_id = std::max(last_id, atom->get_id());
    // Ids may have gaps: atoms 2 and 5 give six slots, and slots 0, 1, 3 and 4 keep the invalid
    // type id. With no atoms there is still one slot.
    netlist.node_types.assign(static_cast<std::size_t>(last_id) + 1, TYPE_ID());
    netlist.connectivity.per_node.resize(static_cast<std::size_t>(last_id) + 1);

    for (const CDB_ATOM_NODE* atom : atom_netlist->nodes())
    {
        const NODE_ID node(atom->get_id());
        netlist.node_list.push_back(node);
        netlist.node_types[node.value] = TYPE_ID(static_cast<std::uint16_t>(atom->get_basic_type()));
        NODE_CONNECTIVITY& record = netlist.connectivity.per_node[node.value];
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        {
            const OTERM driver = to_oterm(arch, oterm);
            record.output_ports.push_back(driver.port);
            // Sinks of all the atom's outputs go into one flat list, in output order;
            // iterm_drivers tells which output drives a sink.
            for (const CDB_ATOM_ITERM* sink : oterm->fanout())
                record.terminal_list.push_back(to_iterm(arch, sink));
            netlist.connectivity.oterm_pairs.try_emplace(
                driver, OTERM_PAIR{static_cast<std::uint32_t>(oterm->get_number_of_fanout()),
                                   static_cast<std::uint32_t>(atom->get_location_index())});
        }
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        {
            const ITERM key = to_iterm(arch, iterm);
            // An input without a source gets no driver record, yet its flags and class are still
            // stored below.
            if (const CDB_ATOM_OTERM* source = iterm->get_source())
            {
                const OTERM driver = to_oterm(arch, source);
                record.input_port_terms.push_back(INPUT_PORT_TERM{key.port, driver});
                netlist.connectivity.iterm_drivers.try_emplace(key, driver);
            }
            netlist.iterm_flags.try_emplace(key, ITERM_FLAGS{iterm->is_connected(), iterm->is_vcc_or_gnd()});
            // Class 0 marks a global input, 1 any other.
            netlist.iterm_classes.try_emplace(key, static_cast<std::uint8_t>(iterm->is_global() ? 0 : 1));
        }
    }
    netlist.name_tree = gather_name_tree(*atom_netlist);
    netlist.trailing_id = last_id;
    return netlist;
}

} // namespace FIT::KI
