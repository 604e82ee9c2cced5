#pragma once
// A node of the timing graph: an atom terminal (input or output node) or a keeper (the storage point of a
// register, block register or I/O pin).

#include "host/timing/h/tdb_constants.h"

#include <array>
#include <string>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NETLIST_CELL;

class TDB_NODE
{
public:
    TDB_NODE() = default;
    TDB_NODE(int id, TDB_NETLIST* netlist, int cell, std::uint32_t flags)
        : m_id(id), m_netlist(netlist), m_cell(cell), m_flags(flags)
    {
    }

    // -1 for a freed record.
    int get_id() const { return m_id; }
    TDB_NETLIST* get_netlist() const { return m_netlist; }
    TDB_NETLIST_CELL* get_owner() const;
    int get_cell_id() const { return m_cell; }

    std::uint32_t get_flags() const { return m_flags; }
    bool is_keeper() const { return (m_flags & TDB_NODE_KEEPER_MASK) != 0; }
    bool is_register_keeper() const { return (m_flags & TDB_NODE_KEEPER_FANIN_SELECTOR) != 0; }
    bool is_clock_source() const { return (m_flags & TDB_NODE_CLOCK_SOURCE) != 0; }
    bool is_in_clock_network() const { return (m_flags & TDB_NODE_CLOCK_NETWORK) != 0; }

    // The atom terminal of an input or output node; null for keepers.
    const CDB_ATOM_ITERM* get_iterm() const { return m_iterm; }
    const CDB_ATOM_OTERM* get_oterm() const { return m_oterm; }

    const std::vector<int>& get_fanin_edge_ids() const { return m_fanins; }
    const std::vector<int>& get_fanout_edge_ids() const { return m_fanouts; }
    // Fanin edges of a fanin type (TDB_EDGE_FANIN_TYPE_*), in creation order.
    std::vector<TDB_EDGE*> get_fanin_edges(int fanin_type = TDB_EDGE_FANIN_TYPE_ALL) const;
    std::vector<TDB_EDGE*> get_fanout_edges() const;
    // The clock edges into a keeper.
    std::vector<TDB_EDGE*> get_clock_edges() const { return get_fanin_edges(TDB_EDGE_FANIN_TYPE_CLOCK); }
    int fanin_edges_size() const { return static_cast<int>(m_fanins.size()); }

    // Micro delay of a keeper (TDB_*_MICRO_DELAY) at a corner (-1: the current one), picoseconds; 0 for
    // other nodes.
    int get_micro_delay(int kind, int corner = -1) const;
    void set_micro_delay(int kind, int corner, int ps);

    // "atom|PORT" for terminal nodes, "atom|keeper" for keepers.
    std::string get_string_name(int = 0) const;

private:
    friend class TDB_NETLIST;

    int m_id = -1;
    TDB_NETLIST* m_netlist = nullptr;
    int m_cell = -1;
    std::uint32_t m_flags = 0;
    const CDB_ATOM_ITERM* m_iterm = nullptr;
    const CDB_ATOM_OTERM* m_oterm = nullptr;
    std::vector<int> m_fanins;
    std::vector<int> m_fanouts;
    std::array<std::array<int, TDB_NUM_MICRO_DELAYS>, TDB_NUM_CORNERS> m_micro{};
};
