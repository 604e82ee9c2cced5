/*
 * Keeps cell-port mappings for input terminals, keyed by atom id, port id and literal index rather
 * than by terminal address. Setting replaces the whole mapping; a terminal without an entry reads
 * as an empty one.
 */
#include "host/netlist/h/a2c_directives.h"

namespace
{
std::tuple<std::int32_t, std::int32_t, std::int16_t> key_of(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_LOGICAL_PORT port(iterm);
    return {port.get_atom_id(), port.get_port_id(), port.get_literal_index()};
}
} // namespace

A2C_MAPPING A2C_DIRECTIVES::get_atom_mapping(const CDB_ATOM_ITERM* iterm) const
{
    const auto it = m_input_mappings.find(key_of(iterm));
    return it == m_input_mappings.end() ? A2C_MAPPING{} : it->second;
}

void A2C_DIRECTIVES::set_atom_mapping(const CDB_ATOM_ITERM* iterm, const A2C_MAPPING& cell_ports)
{
    m_input_mappings[key_of(iterm)] = cell_ports;
}
