/*
 * Turns a terminal into a small key of atom id, port symbol id and literal index, and finds the
 * terminal for such a key again. The key holds no pointer. A lookup goes from the id to the atom,
 * then builds the key of each of its terminals and compares.
 */
#include "host/netlist/h/cdb_atom_logical_port.h"

#include "host/core/h/ksym.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>

CDB_ATOM_LOGICAL_PORT::CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_ITERM* iterm)
    : m_atom_id(static_cast<std::int32_t>(iterm->get_my_node()->get_id())),
      m_port_id(cdb_port_type_symbol_id(iterm->get_port_type(), true)),
      m_literal_index(static_cast<std::int16_t>(iterm->get_port_index()))
{
}

CDB_ATOM_LOGICAL_PORT::CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_OTERM* oterm)
    : m_atom_id(static_cast<std::int32_t>(oterm->get_my_node()->get_id())),
      m_port_id(cdb_port_type_symbol_id(oterm->get_port_type(), false)),
      m_literal_index(static_cast<std::int16_t>(oterm->get_port_index()))
{
}

namespace
{
template <class TERM>
TERM* find_logical_port_term(const CDB_ATOM_NETLIST& netlist, const CDB_ATOM_LOGICAL_PORT& port,
                             const std::vector<TERM*>& (CDB_ATOM_NODE::*terms)() const)
{
    // A null key, or the id of an atom that was removed, ends in nullptr.
    const CDB_ATOM_NODE* atom =
        port.is_null() ? nullptr : netlist.get_atom_by_id(static_cast<std::uint32_t>(port.get_atom_id()));
    if (atom == nullptr)
        return nullptr;
    const auto& list = (atom->*terms)();
    // TERM selects the input or output constructor, so one search serves both directions.
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const TERM* term) { return CDB_ATOM_LOGICAL_PORT(term) == port; });
    return it != list.end() ? *it : nullptr;
}
} // namespace

CDB_ATOM_ITERM* cdb_find_iterm(const CDB_ATOM_NETLIST& netlist, const CDB_ATOM_LOGICAL_PORT& port)
{
    return find_logical_port_term(netlist, port, &CDB_ATOM_NODE::iterms);
}

CDB_ATOM_OTERM* cdb_find_oterm(const CDB_ATOM_NETLIST& netlist, const CDB_ATOM_LOGICAL_PORT& port)
{
    return find_logical_port_term(netlist, port, &CDB_ATOM_NODE::oterms);
}

std::int32_t cdb_port_type_symbol_id(int port_type, bool is_input)
{
    // The id comes from the port type's name, looked up in a separate symbol namespace for each
    // direction.
    const KSYM symbol = is_input ? KSYM::use(KSYM_NAMESPACE::INPUT_PORT_TYPE, db_input_port_type_name(port_type))
                                 : KSYM::use(KSYM_NAMESPACE::OUTPUT_PORT_TYPE, db_output_port_type_name(port_type));
    return static_cast<std::int32_t>(symbol.get_id());
}
