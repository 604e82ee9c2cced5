/*
 * Forwards edits to a routing object and logs each one there under the modifier's name.
 * Construction logs an "open" entry and destruction a "close", so a modifier's lifetime brackets
 * its edits in the log, and the routing must still exist when the modifier is destroyed. Each edit
 * runs first and is logged afterwards, because the entry includes the resulting element index.
 */
#include "host/netlist/h/cdb_re_routing_modifier.h"

#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"

CDB_RE_ROUTING_MODIFIER::CDB_RE_ROUTING_MODIFIER(CDB_RE_ROUTING& routing, std::string name)
    : m_routing(routing), m_name(std::move(name))
{
    record("open", -1, -1, -1);
}

CDB_RE_ROUTING_MODIFIER::~CDB_RE_ROUTING_MODIFIER()
{
    record("close", -1, -1, -1);
}

// Unused operands and absent results are passed as -1. Wrapping element 7 with node 40 as new
// element 12 logs 7, 40, 12.
void CDB_RE_ROUTING_MODIFIER::record(const char* operation, std::int64_t first, std::int64_t second, int result)
{
    m_routing.record_modifier_call({m_name, operation, first, second, result});
}

int CDB_RE_ROUTING_MODIFIER::insert_source(const CDB_ATOM_OTERM* oterm)
{
    const int re = m_routing.insert_source(oterm);
    record("insert_source", oterm->get_id(), -1, re);
    return re;
}

int CDB_RE_ROUTING_MODIFIER::insert_sink(int parent, const CDB_ATOM_ITERM* iterm, bool is_virtual)
{
    const int re = m_routing.insert_sink(parent, iterm, is_virtual);
    record("insert_sink", parent, iterm->get_id(), re);
    return re;
}

int CDB_RE_ROUTING_MODIFIER::insert_virtual_sink(int parent)
{
    const int re = m_routing.insert_virtual_sink(parent);
    record("insert_virtual_sink", parent, -1, re);
    return re;
}

int CDB_RE_ROUTING_MODIFIER::insert_wire_as_parent(int child, std::uint32_t node_id)
{
    const int re = m_routing.insert_wire_as_parent(child, node_id);
    record("insert_wire_as_parent", child, node_id, re);
    return re;
}

int CDB_RE_ROUTING_MODIFIER::append_child(int parent, std::uint32_t node_id)
{
    const int re = m_routing.append_child(parent, node_id);
    record("append_child", parent, node_id, re);
    return re;
}

void CDB_RE_ROUTING_MODIFIER::move_tree_under(int existing, int top)
{
    m_routing.move_tree_under(existing, top);
    record("move_tree_under", existing, top, -1);
}

void CDB_RE_ROUTING_MODIFIER::erase(int re)
{
    m_routing.erase(re);
    record("erase", re, -1, -1);
}

// Erases the element and everything below it, whereas erase keeps the children.
void CDB_RE_ROUTING_MODIFIER::erase_tree(int tree_id)
{
    m_routing.erase_subtree(tree_id);
    record("erase_tree", tree_id, -1, -1);
}
