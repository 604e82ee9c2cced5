#pragma once
// Change marks of the routing records between two timing updates: which nets had their routing
// changed, which subtrees gained changed descendants, which routing registers must be unplaced.

#include <set>
#include <vector>

class CDB_ATOM_OTERM;
class CDB_ATOM_NODE;

struct CDB_RE_ROUTING_DIFF
{
    std::vector<const CDB_ATOM_OTERM*> m_changed_oterms;           // by terminal id
    std::vector<int> m_changed_subtrees;                           // element indices, ascending
    std::vector<const CDB_ATOM_NODE*> m_kelo_registers_to_unplace; // by atom id
};

class CDB_RE_ROUTING_INCREMENTAL_DB
{
public:
    // Forgets every mark.
    void reset();
    void mark_oterm_with_changing_routing(const CDB_ATOM_OTERM* oterm);
    void mark_subtree_with_changing_descendant_routing(int re);
    void mark_kelo_register_to_be_unplaced(const CDB_ATOM_NODE* atom);
    // The marks since the last reset, in a fixed order.
    CDB_RE_ROUTING_DIFF perform_diff() const;

private:
    std::set<const CDB_ATOM_OTERM*> m_oterms;
    std::set<int> m_subtrees;
    std::set<const CDB_ATOM_NODE*> m_kelo_registers;
};
