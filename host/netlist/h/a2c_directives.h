#pragma once
// Atom-to-cell directives kept from a previous compile: the cell ports each terminal was mapped to then,
// by logical port, so that they name the same terminals in the netlist of this compile.

#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_logical_port.h"

#include <map>
#include <tuple>

class A2C_DIRECTIVES
{
public:
    // Cell ports the input terminal was mapped to; empty when it was not.
    A2C_MAPPING get_atom_mapping(const CDB_ATOM_ITERM* iterm) const;
    void set_atom_mapping(const CDB_ATOM_ITERM* iterm, const A2C_MAPPING& cell_ports);

private:
    std::map<std::tuple<std::int32_t, std::int32_t, std::int16_t>, A2C_MAPPING> m_input_mappings;
};
