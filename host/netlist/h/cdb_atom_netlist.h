#pragma once
// The flat atom netlist: owns atoms and their terminals, connects outputs to inputs.

#include "host/netlist/h/cdb_atom_node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CDB_ATOM_NETLIST
{
public:
    CDB_ATOM_NETLIST() = default;
    CDB_ATOM_NETLIST(const CDB_ATOM_NETLIST&) = delete;
    CDB_ATOM_NETLIST& operator=(const CDB_ATOM_NETLIST&) = delete;

    // Creates an atom with the next id (ids start at 1, dense, in creation order). Names must be unique;
    // a duplicate answers null.
    CDB_ATOM_NODE* create_atom(CDB_ATOM_BASIC_TYPE type, std::string hpath);

    // Atoms in id order; the netlist is flat, so every traversal mode gives the same list.
    const std::vector<CDB_ATOM_NODE*>& nodes(int /*traversal*/ = 0) const { return m_node_view; }
    std::size_t size(int /*traversal*/ = 1) const { return m_nodes.size(); }
    bool is_modifiable() const { return true; }
    CDB_ATOM_NODE* get_atom_by_id(std::uint32_t id) const;
    CDB_ATOM_NODE* find_atom(std::string_view hpath) const;

    // Terminal of (atom, port type, literal index), created when absent.
    CDB_ATOM_ITERM* get_or_create_iterm(CDB_ATOM_NODE* node, int port_type, int port_index);
    CDB_ATOM_OTERM* get_or_create_oterm(CDB_ATOM_NODE* node, int port_type, int port_index);

    // Drives the input from the output, first detaching it from any former driver.
    void connect(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink);
    void disconnect(CDB_ATOM_ITERM* sink);

    // Output terminals that drive at least one input, in atom-id then terminal order.
    std::vector<CDB_ATOM_OTERM*> driving_oterms() const;

    // Records that an atom's instance was made from another's (duplication bookkeeping).
    void add_new_atom_to_created_from_map(const HDB_INSTANCE_NAME* created, const HDB_INSTANCE_NAME* original);
    const HDB_INSTANCE_NAME* get_created_from(const HDB_INSTANCE_NAME* created) const;

private:
    std::vector<std::unique_ptr<CDB_ATOM_NODE>> m_nodes;
    std::vector<CDB_ATOM_NODE*> m_node_view;
    std::unordered_map<std::string, CDB_ATOM_NODE*> m_by_name;
    std::unordered_map<const HDB_INSTANCE_NAME*, const HDB_INSTANCE_NAME*> m_created_from;
    std::uint32_t m_next_term_id = 1;
};
