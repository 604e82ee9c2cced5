#pragma once

#include "host/netlist/h/cdb_re_routing.h"

namespace TARVON {

// The port element of an output terminal (a route's source) in the routing records.
inline bool is_output_atom_port(const CDB_RE_ROUTING& routing, int re)
{
    return routing.is_port_re(re) && routing.get_port_record(re).m_oterm != nullptr;
}

// The port element of an input terminal (a route's sink) in the routing records.
inline bool is_input_atom_port(const CDB_RE_ROUTING& routing, int re)
{
    return routing.is_port_re(re) && routing.get_port_record(re).m_iterm != nullptr;
}

}  // namespace TARVON
