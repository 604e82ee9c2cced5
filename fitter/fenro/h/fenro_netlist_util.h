#pragma once

#include <string>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class TDB_NODE;

// Atom and terminal predicates that the optimisations share.

// A LUT in a carry or share chain: an output used as carry-out, sum or share-out that has local fanout,
// or a connected carry-in or share-in input.
bool is_lcell_part_of_a_chain(const CDB_ATOM_NODE* atom);

// For a LUT whose only connected input is a data input (DATAA..DATAF), true with that input's port type
// in `port_type` (when given). False for other atoms, for no or several connected inputs, and when the
// one connected input is not a data input; `port_type` may have been written even then.
bool get_single_lut_data_input(const CDB_ATOM_NODE* atom, int* port_type);

// Whether a connected input is fed by a global signal (a global kind other than 0, 3 and 5); kind 10
// counts only with include_type_10.
bool has_global_input(const CDB_ATOM_NODE* atom, bool include_type_10);

// Whether one of the atom's input or output terminals has an A2C mapping.
bool fenro_has_a2c_mapping(const CDB_ATOM_NODE* atom);

// Whether a register of the ALM half around the placed site `gid`, other than `except`, is fed through the half's
// wire-LUT: a LUT placed in that half would take the wire-LUT away from it.
bool fenro_half_wirelut_in_use(int gid, const CDB_ATOM_NODE* except);

// Whether one of the timing node's fanin edges comes from a node of the clock network.
bool has_clock_network_fanin(const TDB_NODE* node);

// "<atom hierarchical path>:<port name> atom <atom id>".
std::string get_iterm_display_name(const CDB_ATOM_ITERM* iterm);
