/*
 * Accumulates marks for output terminals, subtrees and registers affected by routing changes, and
 * turns them into one diff on request. Taking a diff leaves the marks in place, so they keep
 * adding up until reset is called.
 */
#include "host/netlist/h/cdb_re_routing_incremental_db.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <algorithm>

void CDB_RE_ROUTING_INCREMENTAL_DB::reset()
{
    m_oterms.clear();
    m_subtrees.clear();
    m_kelo_registers.clear();
}

void CDB_RE_ROUTING_INCREMENTAL_DB::mark_oterm_with_changing_routing(const CDB_ATOM_OTERM* oterm)
{
    m_oterms.insert(oterm);
}

void CDB_RE_ROUTING_INCREMENTAL_DB::mark_subtree_with_changing_descendant_routing(int re)
{
    m_subtrees.insert(re);
}

void CDB_RE_ROUTING_INCREMENTAL_DB::mark_kelo_register_to_be_unplaced(const CDB_ATOM_NODE* atom)
{
    m_kelo_registers.insert(atom);
}

CDB_RE_ROUTING_DIFF CDB_RE_ROUTING_INCREMENTAL_DB::perform_diff() const
{
    CDB_RE_ROUTING_DIFF diff;
    diff.m_changed_oterms.assign(m_oterms.begin(), m_oterms.end());
    // Sorting by id makes the order independent of pointer values, which can differ between runs;
    // the registers below are sorted for the same reason.
    std::sort(diff.m_changed_oterms.begin(), diff.m_changed_oterms.end(),
              [](const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) { return a->get_id() < b->get_id(); });
    diff.m_changed_subtrees.assign(m_subtrees.begin(), m_subtrees.end());
    diff.m_kelo_registers_to_unplace.assign(m_kelo_registers.begin(), m_kelo_registers.end());
    std::sort(diff.m_kelo_registers_to_unplace.begin(), diff.m_kelo_registers_to_unplace.end(),
              [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) { return a->get_id() < b->get_id(); });
    return diff;
}
