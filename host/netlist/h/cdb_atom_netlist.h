#pragma once
// The flat atom netlist: owns atoms and their terminals, connects outputs to inputs.

#include "host/netlist/h/cdb_atom_node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class CDB_CONSTRAINTS_MGR;

class CDB_ATOM_NETLIST
{
public:
    CDB_ATOM_NETLIST();
    ~CDB_ATOM_NETLIST();
    CDB_ATOM_NETLIST(const CDB_ATOM_NETLIST&) = delete;
    CDB_ATOM_NETLIST& operator=(const CDB_ATOM_NETLIST&) = delete;

    // Creates an atom with the next id (ids start at 1, in creation order, never reused). Names must be
    // unique; a duplicate answers null. Raises the notifier's atom-created signal.
    CDB_ATOM_NODE* create_atom(CDB_ATOM_BASIC_TYPE type, std::string hpath);

    // Disconnects the atom, raises the notifier's output-removed signal for each of its outputs and its
    // atom-removed signal, then frees it. Its id is not given to a later atom.
    void remove_atom(CDB_ATOM_NODE* atom);

    // Atoms in id order; the netlist is flat, so every traversal mode gives the same list.
    const std::vector<CDB_ATOM_NODE*>& nodes(int /*traversal*/ = 0) const { return m_node_view; }
    std::size_t size(int /*traversal*/ = 1) const { return m_nodes.size(); }
    // A netlist that is not modifiable may be walked through its blackboxes alone.
    bool is_modifiable() const { return m_modifiable; }
    void set_modifiable(bool modifiable) { m_modifiable = modifiable; }
    // Blackbox atoms in creation order.
    const std::vector<CDB_ATOM_NODE*>& blackboxes() const { return m_blackboxes; }
    // Gives a blackbox its (empty) child netlist, owned by this netlist; answers the existing one when it
    // has one already, null for an atom that is not a blackbox. A child netlist numbers its atoms itself.
    CDB_ATOM_NETLIST* create_child_netlist(CDB_ATOM_NODE* blackbox);
    CDB_ATOM_NODE* get_atom_by_id(std::uint32_t id) const;
    CDB_ATOM_NODE* find_atom(std::string_view hpath) const;

    // Terminal of (atom, port type, literal index), created when absent.
    CDB_ATOM_ITERM* get_or_create_iterm(CDB_ATOM_NODE* node, int port_type, int port_index);
    CDB_ATOM_OTERM* get_or_create_oterm(CDB_ATOM_NODE* node, int port_type, int port_index);

    // Drives the input from the output, first detaching it from any former driver.
    void connect(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink);
    void disconnect(CDB_ATOM_ITERM* sink);
    // Disconnects the input terminal and frees it; its atom keeps its other terminals.
    void remove_iterm(CDB_ATOM_ITERM* iterm);

    // Output terminals that drive at least one input, in atom-id then terminal order.
    std::vector<CDB_ATOM_OTERM*> driving_oterms() const;

    // Records that an atom's instance was made from another's (duplication bookkeeping).
    void add_new_atom_to_created_from_map(const HDB_INSTANCE_NAME* created, const HDB_INSTANCE_NAME* original);
    const HDB_INSTANCE_NAME* get_created_from(const HDB_INSTANCE_NAME* created) const;
    // The netlist's list of duplicate outputs: for every output of an atom made from another (atom-id order,
    // then the atom's output order), {that output, the output of the same port type and index of the atom it
    // was made from}; the second is null when that atom is gone or has no such output.
    std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*>> build_list_of_duplicate_oterms() const;

    // The netlist's constraint store (CDB_CONSTRAINTS_MGR::get), made on first use.
    CDB_CONSTRAINTS_MGR& get_constraints_mgr();

private:
    std::vector<std::unique_ptr<CDB_ATOM_NODE>> m_nodes;
    std::vector<CDB_ATOM_NODE*> m_node_view;
    std::vector<CDB_ATOM_NODE*> m_by_id; // index id - 1; null once removed
    std::unordered_map<std::string, CDB_ATOM_NODE*> m_by_name;
    std::unordered_map<const HDB_INSTANCE_NAME*, const HDB_INSTANCE_NAME*> m_created_from;
    std::uint32_t m_next_term_id = 1;
    bool m_modifiable = true;
    std::vector<CDB_ATOM_NODE*> m_blackboxes;
    std::vector<std::unique_ptr<CDB_ATOM_NETLIST>> m_child_netlists;
    std::unique_ptr<CDB_CONSTRAINTS_MGR> m_constraints;
};
