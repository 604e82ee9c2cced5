/*
 * Translates terminals between the fitter's id keys and the host's netlist objects, and tells
 * registers by type category. to_iterm and to_oterm read node id, port type and port index from a
 * host terminal; the to_cdb pair looks the same three values up again in the netlist.
 */
#include "host/fitcore/h/fit_ki.h"

#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

namespace FIT
{

bool is_ff(const NETLIST& netlist, const ARCH& arch, NODE_ID node)
{
    // True for the types gather_arch puts in the register category, there only CDB_ATOM_FF.
    return arch.category_of(netlist.type_of(node)) == TYPE_CATEGORY_REGISTER;
}

namespace KI
{

CDB_ATOM_ITERM* to_cdb(const CDB_ATOM_NETLIST* atom_netlist, const ARCH& /*arch*/, const ITERM& iterm)
{
    // The result is null when there is no netlist or no atom of that id.
    const CDB_ATOM_NODE* atom = atom_netlist != nullptr ? atom_netlist->get_atom_by_id(iterm.node.value) : nullptr;
    return atom != nullptr ? atom->get_input_term_by_type(iterm.port.id.value, iterm.port.index) : nullptr;
}

CDB_ATOM_OTERM* to_cdb(const CDB_ATOM_NETLIST* atom_netlist, const ARCH& /*arch*/, const OTERM& oterm)
{
    const CDB_ATOM_NODE* atom = atom_netlist != nullptr ? atom_netlist->get_atom_by_id(oterm.node.value) : nullptr;
    return atom != nullptr ? atom->get_output_term_by_type(oterm.port.id.value, oterm.port.index) : nullptr;
}

ITERM to_iterm(const ARCH& /*arch*/, const CDB_ATOM_ITERM* iterm)
{
    // The terminal must not be null, and its port type and index must fit 16 bits to survive the
    // casts.
    return make_iterm(iterm->get_my_node()->get_id(), static_cast<std::uint16_t>(iterm->get_port_type()),
                      static_cast<std::uint16_t>(iterm->get_port_index()));
}

OTERM to_oterm(const ARCH& /*arch*/, const CDB_ATOM_OTERM* oterm)
{
    return make_oterm(oterm->get_my_node()->get_id(), static_cast<std::uint16_t>(oterm->get_port_type()),
                      static_cast<std::uint16_t>(oterm->get_port_index()));
}

KSYM to_ksym(const ARCH& /*arch*/, IPORT_ID port)
{
    return KSYM::from_id(static_cast<std::uint32_t>(cdb_port_type_symbol_id(port.value, true)));
}

} // namespace KI
} // namespace FIT
