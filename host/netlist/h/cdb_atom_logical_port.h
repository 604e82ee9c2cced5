#pragma once
// A terminal named by value: (atom id, port symbol id, literal index).

#include <cstdint>

#include "kcore/h/ktl_ops.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;

class CDB_ATOM_LOGICAL_PORT
{
public:
    // The null port: atom id -1, port id 0 (the null symbol), literal 0.
    CDB_ATOM_LOGICAL_PORT() = default;
    CDB_ATOM_LOGICAL_PORT(std::int32_t atom_id, std::int32_t port_id, std::int16_t literal_index)
        : m_atom_id(atom_id), m_port_id(port_id), m_literal_index(literal_index)
    {
    }
    explicit CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_ITERM* iterm);
    explicit CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_OTERM* oterm);

    std::int32_t get_atom_id() const { return m_atom_id; }
    std::int32_t get_port_id() const { return m_port_id; }
    std::int16_t get_literal_index() const { return m_literal_index; }
    bool is_null() const { return m_atom_id == -1; }

    friend bool operator==(const CDB_ATOM_LOGICAL_PORT&, const CDB_ATOM_LOGICAL_PORT&) = default;

private:
    std::int32_t m_atom_id = -1;
    std::int32_t m_port_id = 0;
    std::int16_t m_literal_index = 0;
};

// The input terminal of the netlist that the port names; null when its atom or terminal does not exist.
CDB_ATOM_ITERM* cdb_find_iterm(const CDB_ATOM_NETLIST& netlist, const CDB_ATOM_LOGICAL_PORT& port);
// The same for an output terminal.
CDB_ATOM_OTERM* cdb_find_oterm(const CDB_ATOM_NETLIST& netlist, const CDB_ATOM_LOGICAL_PORT& port);

// Id of the port-type symbol (input types in namespace 8, output types in namespace 9).
std::int32_t cdb_port_type_symbol_id(int port_type, bool is_input);

// Logical ports as table keys: the 32-bit combine over (atom id, port id, literal index).
template <>
struct KTL_OPS<CDB_ATOM_LOGICAL_PORT> : KTL::detail::VALUE_EQUAL<CDB_ATOM_LOGICAL_PORT>
{
    static std::uint32_t hash(const CDB_ATOM_LOGICAL_PORT& port) noexcept
    {
        return KTL::hash_combine32_all(port.get_atom_id(), port.get_port_id(), port.get_literal_index());
    }
};
