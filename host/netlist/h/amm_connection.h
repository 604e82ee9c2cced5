#pragma once
// One connection as the atom-modification utility describes it: filled by its get-connection and
// disconnect operations, consumed by its connect operation, copied by value into undo records. A load is
// an existing input terminal (load_iterm) or an atom, port type and index on which the terminal is made.

#include "host/netlist/h/db_port_types.h"

#include <cstdint>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class TDB_NODE;

struct AMM_CONNECTION
{
    CDB_ATOM_NODE* driver_atom = nullptr;
    int driver_port_type = DB_OPORT_NONE;
    std::uint16_t driver_port_index = 0;
    CDB_ATOM_OTERM* oterm = nullptr;
    std::int32_t driver_id = -1;
    CDB_ATOM_NODE* load_atom = nullptr;
    int load_port_type = DB_IPORT_NONE;
    int load_second_port_type = DB_IPORT_NONE;
    std::uint16_t load_port_index = 0;
    CDB_ATOM_ITERM* iterm = nullptr;
    std::int32_t load_value_a = 0;
    std::int32_t load_id = -1;
    std::uint8_t is_vcc = 0;
    std::uint8_t is_gnd = 0;
    std::uint8_t inverted = 0;
    std::uint8_t reserved_byte = 0;
    std::uint16_t reserved_short = 0;
    // The timing node that drove the load before an edit, so that undo reconnects timing exactly.
    TDB_NODE* tdb_source = nullptr;
};
