#pragma once
// Hash traits and orders of netlist keys for containers. Sets of atoms and terminals hash or sort by netlist
// ids, so their iteration order depends only on the netlist, not on where its objects live.

#include <cstdint>

#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "kcore/h/ktl_hash_mix.h"
#include "kcore/h/ktl_ops.h"

inline std::uint32_t cdb_logical_port_hash(const CDB_ATOM_LOGICAL_PORT& port)
{
    return KTL::logical_port_hash(port.get_atom_id(), port.get_port_id(), port.get_literal_index());
}

inline std::uint32_t cdb_atom_id_hash(const CDB_ATOM_NODE* atom)
{
    return atom->get_id();
}
inline std::uint32_t cdb_iterm_port_hash(const CDB_ATOM_ITERM* iterm)
{
    return cdb_logical_port_hash(CDB_ATOM_LOGICAL_PORT(iterm));
}

// Atoms or terminals in ascending netlist id: for ordered sets and maps that are walked.
struct CDB_ID_LESS
{
    template <class T>
    bool operator()(const T* a, const T* b) const noexcept
    {
        return a->get_id() < b->get_id();
    }
};

// Atoms by id, compared by address.
using ATOM_ID_OPS = KTL_PTR_HASHED_BY_OPS<CDB_ATOM_NODE, cdb_atom_id_hash>;
// Input terminals by their logical port, compared by address.
using ITERM_PORT_OPS = KTL_PTR_HASHED_BY_OPS<CDB_ATOM_ITERM, cdb_iterm_port_hash>;

// Logical ports as the dense (open-addressing) set keys them: the 64-bit combine of the three fields.
struct LOGICAL_PORT_DENSE_OPS
{
    static std::uint32_t hash(const CDB_ATOM_LOGICAL_PORT& port) noexcept
    {
        return KTL::logical_port_combine_hash(port.get_atom_id(), port.get_port_id(), port.get_literal_index());
    }
    static bool equal(const CDB_ATOM_LOGICAL_PORT& a, const CDB_ATOM_LOGICAL_PORT& b) noexcept { return a == b; }
};

// Logical ports as the chained maps and sets key them: the logical-port formula.
struct LOGICAL_PORT_CHAINED_OPS
{
    static std::uint32_t hash(const CDB_ATOM_LOGICAL_PORT& port) noexcept { return cdb_logical_port_hash(port); }
    static bool equal(const CDB_ATOM_LOGICAL_PORT& a, const CDB_ATOM_LOGICAL_PORT& b) noexcept { return a == b; }
};
