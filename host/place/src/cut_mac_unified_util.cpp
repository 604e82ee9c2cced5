/*
 * Reads the port properties of a MAC atom. Widths come from the terminals the atom has, while
 * registers and clocks come from parameters whose id is a base plus the port type. An unset
 * parameter reads as 0, which means unregistered for the register queries.
 */
#include "host/place/h/cut_mac_unified_util.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <algorithm>

namespace
{
long long parameter_or_zero(const CDB_ATOM_NODE* atom, int id)
{
    long long value = 0;
    return atom->get_parameter(id, value) ? value : 0;
}

template <class TERMS>
int port_width(const TERMS& terms, int port_type)
{
    // The width is the highest index plus one, not the number of terminals: indexes 0 and 5 give
    // 6, and no terminal gives 0.
    int width = 0;
    for (const auto* term : terms)
        if (term->get_port_type() == port_type)
            width = std::max(width, term->get_port_index() + 1);
    return width;
}
} // namespace

int CUT_MAC_UNIFIED_UTIL::get_input_port_width(const CDB_ATOM_NODE* atom, int port_type)
{
    return port_width(atom->iterms(), port_type);
}

int CUT_MAC_UNIFIED_UTIL::get_output_port_width(const CDB_ATOM_NODE* atom, int port_type)
{
    return port_width(atom->oterms(), port_type);
}

bool CUT_MAC_UNIFIED_UTIL::is_input_port_registered(const CDB_ATOM_NODE* atom, int port_type, int stage)
{
    // One bit per stage: a value of 5 marks stages 0 and 2 as registered, not 1. The range check
    // keeps the shift within 32 bits.
    return stage >= 0 && stage < 32 &&
           ((parameter_or_zero(atom, CUT_MAC_PARAM_INPUT_STAGES + port_type) >> stage) & 1) != 0;
}

bool CUT_MAC_UNIFIED_UTIL::is_output_port_registered(const CDB_ATOM_NODE* atom, int port_type)
{
    return parameter_or_zero(atom, CUT_MAC_PARAM_OUTPUT_REGISTERED + port_type) != 0;
}

int CUT_MAC_UNIFIED_UTIL::get_mac_clk_param_type(const CDB_ATOM_NODE* atom)
{
    return static_cast<int>(parameter_or_zero(atom, CUT_MAC_PARAM_CLOCK_TYPE));
}

int CUT_MAC_UNIFIED_UTIL::get_input_port_clock(const CDB_ATOM_NODE* atom, int port_type)
{
    return static_cast<int>(parameter_or_zero(atom, CUT_MAC_PARAM_PORT_CLOCK + port_type));
}

int CUT_MAC_UNIFIED_UTIL::get_output_port_clock(const CDB_ATOM_NODE* atom, int port_type)
{
    // Inputs and outputs share one base, so the port type alone selects the parameter.
    return static_cast<int>(parameter_or_zero(atom, CUT_MAC_PARAM_PORT_CLOCK + port_type));
}
