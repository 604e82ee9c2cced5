#pragma once
// Primitive (WYSIWYG) types and their port maps: the ports a primitive cell has, in the order a netlist
// writer lists them, with their direction, width, flags and default values.

#include <cstdint>
#include <span>
#include <string>

class CDB_ATOM_NODE;

using CDB_WYSIWYG_TYPE = std::uint16_t;

// Register primitives of the device families.
constexpr CDB_WYSIWYG_TYPE CDB_WYSIWYG_FF_15_54 = 37;
constexpr CDB_WYSIWYG_TYPE CDB_WYSIWYG_FF_52 = 46;
constexpr CDB_WYSIWYG_TYPE CDB_WYSIWYG_FF_KELO = 73;

struct CDB_WYSIWYG_PORT_MAP
{
    // The port has a default value (default_value).
    static constexpr std::uint16_t HAS_DEFAULT = 1u << 7;
    // An output a netlist writer leaves out.
    static constexpr std::uint16_t NOT_WRITTEN = 1u << 6;

    int port_type;
    bool is_input;
    std::uint16_t size; // bits
    std::uint16_t flags;
    const char* default_value; // one character per bit, highest bit first; empty without HAS_DEFAULT

    std::string get_default_value() const { return default_value; }
    bool has_default() const { return (flags & HAS_DEFAULT) != 0; }
};

struct WYS_INFO
{
    // The port map of a primitive (the same for every physical implementation); empty for a type this
    // host does not know. get_port_map_size is its length.
    static std::span<const CDB_WYSIWYG_PORT_MAP> get_port_map(CDB_WYSIWYG_TYPE type, int physical_implementation);
    static int get_port_map_size(CDB_WYSIWYG_TYPE type, int physical_implementation);
    // Cell name of a primitive in a family's netlists ("lcell_comb", "dff", ...; "unknown" for other types).
    static const char* get_wysiwyg_string_name(CDB_WYSIWYG_TYPE type, int family);
    // Whether the primitive's unconnected inputs take the default bits of their port map entries.
    static bool has_explicit_default_values(CDB_WYSIWYG_TYPE type);
};

// The primitive of an atom: on this host its basic type number.
CDB_WYSIWYG_TYPE cdb_wysiwyg_type(const CDB_ATOM_NODE& atom);

// Whether an input port of the atom is active high; every port of this host is.
bool cdb_atom_port_active_high(const CDB_ATOM_NODE& atom, int port_type);
// Whether the atom has an output enable (port type 22): the I/O pads.
bool cdb_atom_has_output_enable(const CDB_ATOM_NODE& atom);
