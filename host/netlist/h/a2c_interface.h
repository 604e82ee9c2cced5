#pragma once
// Atom-to-cell mapping: which cell ports (KSYM, e.g. "leima") each atom terminal maps to, and free-form
// per-atom metadata (key symbol -> value symbol). Keys and values compare by text, so a symbol made in
// any namespace finds the same entry.

#include "host/core/h/ksym.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "kcore/h/ktl_tiny_vector.h"

#include <map>
#include <set>
#include <string>
#include <tuple>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

using A2C_MAPPING = KTL_TINY_VECTOR<KSYM>;

class A2C_INTERFACE
{
public:
    // The session's instance; null without a session.
    static A2C_INTERFACE* get_instance();
    // The same (the session always has one).
    static A2C_INTERFACE* get_or_create_instance() { return get_instance(); }

    // Cell ports of a terminal; empty when unmapped.
    A2C_MAPPING get_atom_mapping(const CDB_ATOM_LOGICAL_PORT& terminal, bool is_input) const;
    A2C_MAPPING get_atom_mapping(const CDB_ATOM_ITERM* iterm) const;
    A2C_MAPPING get_atom_mapping(const CDB_ATOM_OTERM* oterm) const;
    void set_atom_mapping(const CDB_ATOM_LOGICAL_PORT& terminal, bool is_input, const A2C_MAPPING& cell_ports);
    void delete_atom_mapping(const CDB_ATOM_LOGICAL_PORT& terminal, bool is_input);
    // Adds one cell port after the ports the terminal maps to. A soft mapping is a preference the cell
    // assignment may still change (the port map's choice for a LAB register's control input); the router's
    // pin choices are hard. The last call decides.
    void set_atom_mapping(const CDB_ATOM_ITERM* iterm, KSYM cell_port, bool soft);
    void set_atom_mapping(const CDB_ATOM_OTERM* oterm, KSYM cell_port, bool soft);
    bool is_soft_atom_mapping(const CDB_ATOM_LOGICAL_PORT& terminal, bool is_input) const;

    // Metadata value of an atom's key; the null symbol when unset.
    KSYM get_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key) const;
    void set_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key, KSYM value);
    void delete_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key);
    // Every metadata entry of an atom, by key text.
    std::map<std::string, std::string> get_all_atom_metadata(const CDB_ATOM_NODE* atom) const;

    // Whether a register's data passes its ALM half's wire-LUT ("USE_WIRELUT" is "WIRELUT_ENABLE"); a half
    // whose wire-LUT a register uses has no LUT to offer.
    bool uses_wirelut(const CDB_ATOM_NODE* atom) const;

    // Whether the atom has any mapping or metadata.
    bool atom_has_a2c_constraints(const CDB_ATOM_NODE* atom) const;

private:
    using TERMINAL_KEY = std::tuple<std::int32_t, std::int32_t, std::int16_t, bool>;

    void add_atom_mapping(const CDB_ATOM_LOGICAL_PORT& terminal, bool is_input, KSYM cell_port, bool soft);

    std::map<TERMINAL_KEY, A2C_MAPPING> m_mappings;
    std::set<TERMINAL_KEY> m_soft_mappings;
    std::map<std::pair<std::uint32_t, std::string>, std::string> m_metadata;
};
