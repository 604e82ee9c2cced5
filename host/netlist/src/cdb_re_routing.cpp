/*
 * Stores routing trees as an array of elements joined by parent, first-child and next-sibling
 * indices, with -1 as the end of a link. An element's value is an index into the port records when
 * it is zero or more, -1 for a virtual sink, or a node id with its top bit set. Source and sink
 * maps lead from terminals to elements, and a lookup is accepted only if the port record still
 * matches the terminal. Erasing marks an element rather than removing it, so indices stay stable
 * and traversals must look past erased elements.
 */
#include "host/netlist/h/cdb_re_routing.h"

#include "host/core/h/msg_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <unordered_set>

namespace
{
// Source lines of the routing-record checks, as the host's header reports them.
constexpr int LINE_SOURCE_RE = 221;
constexpr int LINE_VALID_SOURCE_RE = 237;
constexpr int LINE_SINK_RES = 288;
constexpr int LINE_VALID_SINK_RES = 304;

// The top bit makes the value negative, which keeps node ids apart from port record indices: id 5
// is stored as 0x80000005.
std::int32_t gid_value_of_node(std::uint32_t node_id)
{
    return static_cast<std::int32_t>(node_id | 0x80000000u);
}
} // namespace

void CDB_RE_ROUTING::require_netlist(int line) const
{
    if (m_atom_netlist == nullptr)
        MSG_INTERNAL_ERROR::report("m_atom_netlist", "FENRO", "h/cdb_re_routing_sys", line);
}

// Compares atom id, port id and literal index, so a map entry whose terminal has since changed
// identity is treated as absent. Elements without a port record never match.
bool CDB_RE_ROUTING::logical_port_matches(int re, const CDB_ATOM_LOGICAL_PORT& port) const
{
    const std::int32_t value = get_re_value(re);
    if (value < 0)
        return false;
    const CDB_RE_PORT_RECORD& record = m_ports[static_cast<std::size_t>(value)];
    return record.m_atom_id == port.get_atom_id() && record.m_port_id == port.get_port_id() &&
           record.m_literal_index == port.get_literal_index();
}

bool CDB_RE_ROUTING::is_erased(int re) const
{
    return index_erased(re);
}

const CDB_RE_PORT_RECORD& CDB_RE_ROUTING::get_port_record(int re) const
{
    // A negative value becomes a huge index after the cast, so at() throws for elements that are
    // not ports.
    return m_ports.at(static_cast<std::size_t>(get_re_value(re)));
}

// May return an erased element; get_valid_source_re filters those out. The optional port is filled
// once the terminal is in the map, even if the match then fails and -1 is returned, and is left
// untouched otherwise.
int CDB_RE_ROUTING::get_source_re(const CDB_ATOM_OTERM* oterm, CDB_ATOM_LOGICAL_PORT* port) const
{
    require_netlist(LINE_SOURCE_RE);
    const auto it = m_source_map.find(oterm);
    if (it == m_source_map.end())
        return -1;
    const CDB_ATOM_LOGICAL_PORT own(oterm);
    if (port != nullptr)
        *port = own;
    return logical_port_matches(it->second, own) ? it->second : -1;
}

int CDB_RE_ROUTING::get_valid_source_re(const CDB_ATOM_OTERM* oterm, CDB_ATOM_LOGICAL_PORT* port) const
{
    require_netlist(LINE_VALID_SOURCE_RE);
    const int re = get_source_re(oterm, port);
    return re != -1 && index_erased(re) ? -1 : re;
}

// Only the first entry decides whether the list is accepted. The result refers to the stored list,
// so a later insert_sink for the same terminal shows through it.
const CDB_RE_ROUTING::ELEMENT_LIST& CDB_RE_ROUTING::get_sink_res(const CDB_ATOM_ITERM* iterm,
                                                                 CDB_ATOM_LOGICAL_PORT* port) const
{
    require_netlist(LINE_SINK_RES);
    const auto it = m_sink_map.find(iterm);
    if (it == m_sink_map.end())
        return m_empty_list;
    const CDB_ATOM_LOGICAL_PORT own(iterm);
    if (port != nullptr)
        *port = own;
    const ELEMENT_LIST& list = it->second;
    return !list.empty() && logical_port_matches(list[0], own) ? list : m_empty_list;
}

// A list whose first element is erased counts as empty, even if later entries are live.
const CDB_RE_ROUTING::ELEMENT_LIST& CDB_RE_ROUTING::get_valid_sink_res(const CDB_ATOM_ITERM* iterm,
                                                                       CDB_ATOM_LOGICAL_PORT* port) const
{
    require_netlist(LINE_VALID_SINK_RES);
    const ELEMENT_LIST& list = get_sink_res(iterm, port);
    return !list.empty() && index_erased(list[0]) ? m_empty_list : list;
}

int CDB_RE_ROUTING::get_sink_re(const CDB_ATOM_ITERM* iterm) const
{
    CDB_ATOM_LOGICAL_PORT scratch;
    const ELEMENT_LIST& list = get_sink_res(iterm, &scratch);
    return list.empty() ? -1 : list[0];
}

int CDB_RE_ROUTING::get_valid_sink_re(const CDB_ATOM_ITERM* iterm) const
{
    CDB_ATOM_LOGICAL_PORT scratch;
    const ELEMENT_LIST& list = get_valid_sink_res(iterm, &scratch);
    return list.empty() ? -1 : list[0];
}

// Entries are written by erase and erase_subtree; asking about an element that has none throws.
int CDB_RE_ROUTING::replacement_of(int erased_re) const
{
    const auto it = m_replacement.find(erased_re);
    if (it == m_replacement.end())
        throw std::out_of_range("Key not found");
    return it->second;
}

int CDB_RE_ROUTING::get_paired_re(int re) const
{
    const std::int32_t value = get_re_value(re);
    if (value >= 0)
    {
        const std::int16_t offset = m_ports[static_cast<std::size_t>(value)].m_replacement_offset;
        // The offset is relative to the element itself: element 12 with offset -3 pairs with 9.
        // Without one, the replacement map decides.
        if (offset != CDB_RE_PORT_RECORD::NO_REPLACEMENT_OFFSET)
            return re + offset;
    }
    return replacement_of(re);
}

// Children of an erased element keep m_parent pointing at it. This goes through the element paired
// with that parent and returns its parent; since erase pairs an element with itself, the result is
// the erased element's own parent.
int CDB_RE_ROUTING::get_parent_re(int re) const
{
    const int parent = get_element(re).m_parent;
    if (parent == -1 || !index_erased(parent))
        return parent;
    return get_element(get_paired_re(parent)).m_parent;
}

int CDB_RE_ROUTING::get_first_child_re(int re) const
{
    int child = get_element(re).m_first_child;
    while (child != -1 && index_erased(child))
        child = get_element(child).m_next;
    return child;
}

int CDB_RE_ROUTING::get_next_sibling_re(int re) const
{
    int next = get_element(re).m_next;
    while (next != -1 && index_erased(next))
        next = get_element(next).m_next;
    return next;
}

// Differs from get_next_sibling_re in that it can leave the current list: after the last child of
// an erased parent it goes on among the siblings of that parent's pair.
int CDB_RE_ROUTING::get_routing_tree_successor(int re) const
{
    const int next = get_element(re).m_next;
    if (next == -1)
    {
        const int parent = get_element(re).m_parent;
        if (parent == -1 || !index_erased(parent))
            return -1;
        int walk = get_element(get_paired_re(parent)).m_next;
        while (walk != -1 && index_erased(walk))
        {
            const int paired = get_paired_re(walk);
            // An erased sibling paired with something other than our parent stands for another
            // group, so the walk enters that group at its first child.
            if (paired != parent)
                return get_element(paired).m_first_child;
            walk = get_element(walk).m_next;
        }
        return walk;
    }
    if (!index_erased(next))
        return next;
    // An erased sibling that still has a parent link is replaced by the first child of its pair;
    // one without is simply skipped.
    if (get_element(next).m_parent != -1)
        return get_element(get_paired_re(next)).m_first_child;
    int walk = next;
    while (walk != -1 && index_erased(walk))
        walk = get_element(walk).m_next;
    return walk;
}

std::vector<int> CDB_RE_ROUTING::get_subtree_preorder(int re) const
{
    std::vector<int> order;
    std::vector<int> stack{re};
    while (!stack.empty())
    {
        const int current = stack.back();
        stack.pop_back();
        order.push_back(current);
        std::vector<int> children;
        for (int child = get_first_child_re(current); child != -1; child = get_next_sibling_re(child))
            children.push_back(child);
        // Children are pushed in reverse so that the first is popped next: children 4 and 7 go on
        // as 7, 4 and come out as 4, 7.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return order;
}

// An element counts as its own ancestor, so if a lies above b the answer is a. Elements in
// different trees give -1.
int CDB_RE_ROUTING::get_lowest_common_ancestor(int a, int b) const
{
    std::unordered_set<int> ancestors_of_a;
    for (int re = a; re != -1; re = get_parent_re(re))
        ancestors_of_a.insert(re);
    for (int re = b; re != -1; re = get_parent_re(re))
        if (ancestors_of_a.count(re) != 0)
            return re;
    return -1;
}

std::vector<int> CDB_RE_ROUTING::get_tree_ids() const
{
    std::vector<int> trees;
    // Uses the looked-through parent, so live children of an erased root are listed as trees of
    // their own.
    for (int re = 0; re < size(); ++re)
        if (!index_erased(re) && get_parent_re(re) == -1)
            trees.push_back(re);
    return trees;
}

void CDB_RE_ROUTING::debug_dump(std::ostream& out) const
{
    for (int root = 0; root < size(); ++root)
    {
        if (get_element(root).m_parent != -1 || index_erased(root))
            continue;
        std::vector<std::pair<int, int>> stack{{root, 0}};
        while (!stack.empty())
        {
            const auto [re, depth] = stack.back();
            stack.pop_back();
            out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << '[' << re << "] ";
            if (is_port_re(re))
            {
                const CDB_RE_PORT_RECORD& port = get_port_record(re);
                // insert_source and insert_sink each set just one of the two terminal pointers, so
                // a null m_iterm means that m_oterm is set.
                const bool input = port.m_iterm != nullptr;
                const CDB_ATOM_NODE* node = input ? port.m_iterm->get_my_node() : port.m_oterm->get_my_node();
                out << (input ? "sink " : "source ") << node->get_string_hpath() << '.'
                    << (input ? port.m_iterm->get_wysiwyg_port_name() : port.m_oterm->get_wysiwyg_port_name());
            }
            else if (is_routing_re(re))
                out << "node " << get_node_id(re);
            else
                out << "virtual";
            out << '\n';
            std::vector<int> children;
            for (int child = get_first_child_re(re); child != -1; child = get_next_sibling_re(child))
                children.push_back(child);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.emplace_back(*it, depth + 1);
        }
    }
}

int CDB_RE_ROUTING::add_element(std::int32_t value, int parent)
{
    m_elements.push_back(CDB_RE_ELEMENT{value, -1, 0, -1, -1});
    // The erased flags are indexed like the elements, so both arrays must grow together.
    m_erased.push_back(false);
    const int re = size() - 1;
    if (parent != -1)
        link_last_child(parent, re);
    return re;
}

int CDB_RE_ROUTING::add_port(CDB_RE_PORT_RECORD record)
{
    m_ports.push_back(record);
    return static_cast<int>(m_ports.size()) - 1;
}

// Follows the address of each link rather than the element, so an empty list and a long one need
// no separate cases. It overwrites the child's m_next, so a child still in another list must be
// unlinked first or its later siblings are lost.
void CDB_RE_ROUTING::link_last_child(int parent, int child)
{
    CDB_RE_ELEMENT& added = m_elements[static_cast<std::size_t>(child)];
    added.m_parent = parent;
    added.m_next = -1;
    std::int32_t* link = &m_elements[static_cast<std::size_t>(parent)].m_first_child;
    while (*link != -1)
        link = &m_elements[static_cast<std::size_t>(*link)].m_next;
    *link = child;
}

void CDB_RE_ROUTING::unlink(int re)
{
    CDB_RE_ELEMENT& element = m_elements[static_cast<std::size_t>(re)];
    // The looked-through parent is needed because erase splices children into the list of the
    // grandparent while their m_parent still names the erased element.
    const int parent = get_parent_re(re);
    if (parent != -1)
    {
        std::int32_t* link = &m_elements[static_cast<std::size_t>(parent)].m_first_child;
        while (*link != -1 && *link != re)
            link = &m_elements[static_cast<std::size_t>(*link)].m_next;
        if (*link == re)
            *link = element.m_next;
    }
    element.m_parent = -1;
    element.m_next = -1;
}

int CDB_RE_ROUTING::insert_source(const CDB_ATOM_OTERM* oterm)
{
    const CDB_ATOM_LOGICAL_PORT port(oterm);
    const int record = add_port({port.get_atom_id(), port.get_port_id(), port.get_literal_index(),
                                 CDB_RE_PORT_RECORD::NO_REPLACEMENT_OFFSET, nullptr, oterm});
    const int re = add_element(record, -1);
    // Inserting the same terminal again makes the map name the newer element; the earlier one
    // stays in the array.
    m_source_map[oterm] = re;
    return re;
}

int CDB_RE_ROUTING::insert_sink(int parent, const CDB_ATOM_ITERM* iterm, bool /*is_virtual*/)
{
    const CDB_ATOM_LOGICAL_PORT port(iterm);
    const int record = add_port({port.get_atom_id(), port.get_port_id(), port.get_literal_index(),
                                 CDB_RE_PORT_RECORD::NO_REPLACEMENT_OFFSET, iterm, nullptr});
    const int re = add_element(record, parent);
    // A fresh element replaces an erased first entry, so the live element is the one the lookups see.
    ELEMENT_LIST& list = m_sink_map[iterm];
    if (!list.empty() && index_erased(list[0]))
        list[0] = re;
    else
        list.push_back(re);
    return re;
}

// No port record or map entry is made, so lookups by terminal cannot find this element.
int CDB_RE_ROUTING::insert_virtual_sink(int parent)
{
    return add_element(-1, parent);
}

int CDB_RE_ROUTING::append_child(int parent, std::uint32_t node_id)
{
    return add_element(gid_value_of_node(node_id), parent);
}

int CDB_RE_ROUTING::insert_wire_as_parent(int child, std::uint32_t node_id)
{
    const int parent = get_parent_re(child);
    // Added without a parent because the wire must take the child's place in the list, not go to
    // its end. With children a, b, c, wrapping b gives a, wire, c, and b becomes the wire's only
    // child.
    const int wire = add_element(gid_value_of_node(node_id), -1);
    if (parent != -1)
    {
        std::int32_t* link = &m_elements[static_cast<std::size_t>(parent)].m_first_child;
        while (*link != child)
            link = &m_elements[static_cast<std::size_t>(*link)].m_next;
        *link = wire;
    }
    // These references are taken after add_element, whose push_back may move the array.
    CDB_RE_ELEMENT& wire_element = m_elements[static_cast<std::size_t>(wire)];
    CDB_RE_ELEMENT& child_element = m_elements[static_cast<std::size_t>(child)];
    wire_element.m_parent = parent;
    // The wire must inherit the child's next link before that link is cleared below.
    wire_element.m_next = child_element.m_next;
    wire_element.m_first_child = child;
    child_element.m_parent = wire;
    child_element.m_next = -1;
    return wire;
}

// `existing` must lie outside the subtree of `top`, since nothing here checks for a cycle.
void CDB_RE_ROUTING::move_tree_under(int existing, int top)
{
    unlink(top);
    link_last_child(existing, top);
}

void CDB_RE_ROUTING::move_source(const CDB_ATOM_OTERM* from, const CDB_ATOM_OTERM* to)
{
    const int re = get_valid_source_re(from);
    if (re == -1)
        return;
    // Removing the old key first matters when both terminals are the same: the lookup below would
    // otherwise find this very element, and the loop would keep moving its children to the end of
    // their own list forever.
    m_source_map.erase(from);
    if (const int existing = get_valid_source_re(to); existing != -1)
    {
        // Each move takes the head off the list, so the loop drains it and keeps the children in
        // order. The source is then erased with nothing left to splice.
        while (m_elements[static_cast<std::size_t>(re)].m_first_child != -1)
            move_tree_under(existing, m_elements[static_cast<std::size_t>(re)].m_first_child);
        erase(re);
        return;
    }
    const CDB_ATOM_LOGICAL_PORT port(to);
    CDB_RE_PORT_RECORD& record = m_ports[static_cast<std::size_t>(m_elements[static_cast<std::size_t>(re)].m_value)];
    // The record must take on the new terminal's identity, or logical_port_matches would reject
    // the new map entry.
    record.m_atom_id = port.get_atom_id();
    record.m_port_id = port.get_port_id();
    record.m_literal_index = port.get_literal_index();
    record.m_oterm = to;
    m_source_map[to] = re;
}

void CDB_RE_ROUTING::erase(int re)
{
    if (index_erased(re))
        return;
    const int parent = get_parent_re(re);
    const int first_child = get_first_child_re(re);
    if (parent != -1)
    {
        // Splice the children into the parent's list where the erased element was; they keep their
        // link to it and are looked through to the parent.
        std::int32_t* link = &m_elements[static_cast<std::size_t>(parent)].m_first_child;
        while (*link != re)
            link = &m_elements[static_cast<std::size_t>(*link)].m_next;
        // With list a, re, b and children x, y the result is a, x, y, b; without children it is a,
        // b.
        if (first_child == -1)
            *link = m_elements[static_cast<std::size_t>(re)].m_next;
        else
        {
            *link = first_child;
            int last = first_child;
            while (m_elements[static_cast<std::size_t>(last)].m_next != -1)
                last = m_elements[static_cast<std::size_t>(last)].m_next;
            m_elements[static_cast<std::size_t>(last)].m_next = m_elements[static_cast<std::size_t>(re)].m_next;
        }
    }
    m_erased[static_cast<std::size_t>(re)] = true;
    // Mapping the element to itself lets get_paired_re answer for it, so its children can still
    // reach its parent.
    m_replacement[re] = re;
}

void CDB_RE_ROUTING::erase_subtree(int re)
{
    // Collected before any marking, because the child walk skips erased elements and would miss
    // whatever lies below them.
    const std::vector<int> subtree = get_subtree_preorder(re);
    unlink(re);
    for (const int element : subtree)
    {
        m_erased[static_cast<std::size_t>(element)] = true;
        m_replacement[element] = element;
    }
}
