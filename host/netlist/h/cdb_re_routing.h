#pragma once
// Routing records: one tree of routing elements per routed net, from the element of the driving output
// terminal through routing-graph nodes down to the elements of the input terminals.
//
// Element values: >= 0 index of a logical-port record (a terminal), < -1 a routing gid (node id = value &
// 0x7FFFFFFF), -1 a virtual element. Erased elements stay in the table and are looked through.

#include "host/netlist/h/cdb_atom_logical_port.h"
#include "kcore/h/ktl_tiny_vector.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

struct CDB_RE_ELEMENT
{
    std::int32_t m_value;       // port record index, routing gid or -1
    std::int32_t m_first_child; // first link
    std::int32_t m_reserved;    // not read by the lookups
    std::int32_t m_next;        // next sibling, -1 for none
    std::int32_t m_parent;      // -1 at the start of a route
};

struct CDB_RE_PORT_RECORD
{
    static constexpr std::int16_t NO_REPLACEMENT_OFFSET = -0x8000;

    std::int32_t m_atom_id;
    std::int32_t m_port_id;
    std::int16_t m_literal_index;
    std::int16_t m_replacement_offset = NO_REPLACEMENT_OFFSET;
    const CDB_ATOM_ITERM* m_iterm = nullptr; // set for input ports
    const CDB_ATOM_OTERM* m_oterm = nullptr; // set for output ports
};

// One call of a routing modifier, kept for tests (terminal arguments are terminal ids).
struct CDB_RE_ROUTING_MODIFIER_CALL
{
    std::string m_modifier;
    std::string m_operation;
    std::int64_t m_first = -1;
    std::int64_t m_second = -1;
    std::int32_t m_result = -1;

    friend bool operator==(const CDB_RE_ROUTING_MODIFIER_CALL&, const CDB_RE_ROUTING_MODIFIER_CALL&) = default;
};

class CDB_RE_ROUTING
{
public:
    using ELEMENT_LIST = KTL_TINY_VECTOR<std::int32_t>;

    explicit CDB_RE_ROUTING(const CDB_ATOM_NETLIST* netlist = nullptr) : m_atom_netlist(netlist) {}

    const CDB_ATOM_NETLIST* get_atom_netlist() const { return m_atom_netlist; }
    void set_atom_netlist(const CDB_ATOM_NETLIST* netlist) { m_atom_netlist = netlist; }
    int size() const { return static_cast<int>(m_elements.size()); }

    // Terminal lookups. A hit whose port record names another logical port answers -1 / the empty list;
    // the valid forms also reject an erased element. `port`, when given, receives the terminal's logical
    // port on a map hit and is left untouched on a miss.
    int get_source_re(const CDB_ATOM_OTERM* oterm, CDB_ATOM_LOGICAL_PORT* port = nullptr) const;
    int get_valid_source_re(const CDB_ATOM_OTERM* oterm, CDB_ATOM_LOGICAL_PORT* port = nullptr) const;
    const ELEMENT_LIST& get_sink_res(const CDB_ATOM_ITERM* iterm, CDB_ATOM_LOGICAL_PORT* port = nullptr) const;
    const ELEMENT_LIST& get_valid_sink_res(const CDB_ATOM_ITERM* iterm, CDB_ATOM_LOGICAL_PORT* port = nullptr) const;
    int get_sink_re(const CDB_ATOM_ITERM* iterm) const;
    int get_valid_sink_re(const CDB_ATOM_ITERM* iterm) const;
    int find_iterm_routing(const CDB_ATOM_ITERM* iterm) const { return get_valid_sink_re(iterm); }

    // The routing trees: every live element without a (live) parent, in the order they were made.
    std::vector<int> get_tree_ids() const;

    // Tree walks; all answer -1 at the end and look through erased elements.
    int get_parent_re(int re) const;
    int get_first_child_re(int re) const;
    int get_next_sibling_re(int re) const;
    // The element that stands for `re`: plus its port record's replacement offset, else the replacement map.
    int get_paired_re(int re) const;
    // Next element of the walk the post-route ALM rotation uses.
    int get_routing_tree_successor(int re) const;
    // `re` and every element below it, parents before children, children in sibling order.
    std::vector<int> get_subtree_preorder(int re) const;
    // The deepest element that is an ancestor of (or equal to) both, -1 when none.
    int get_lowest_common_ancestor(int a, int b) const;

    const CDB_RE_ELEMENT& get_element(int re) const { return m_elements.at(static_cast<std::size_t>(re)); }
    std::int32_t get_re_value(int re) const { return get_element(re).m_value; }
    bool is_routing_re(int re) const { return get_re_value(re) < -1; }
    bool is_port_re(int re) const { return get_re_value(re) >= 0; }
    // Routing-graph node id of a routing element (value with the sign bit cleared).
    std::uint32_t get_node_id(int re) const { return static_cast<std::uint32_t>(get_re_value(re)) & 0x7FFFFFFFu; }
    const CDB_RE_PORT_RECORD& get_port_record(int re) const;
    bool is_erased(int re) const;
    int get_erased_bit_count() const { return static_cast<int>(m_erased.size()); }

    // Plain-text picture of every live tree, one element per line, for debugging.
    void debug_dump(std::ostream& out) const;

    // Edits. Each answers the new element's index.
    int insert_source(const CDB_ATOM_OTERM* oterm);
    int insert_sink(int parent, const CDB_ATOM_ITERM* iterm, bool is_virtual = false);
    int insert_virtual_sink(int parent);
    // Adds a routing element for routing-graph node `node_id` as the last child of `parent`.
    int append_child(int parent, std::uint32_t node_id);
    // Puts a routing element for `node_id` between `child` and its parent.
    int insert_wire_as_parent(int child, std::uint32_t node_id);
    // Re-parents `top` (with its subtree) as the last child of `existing`.
    void move_tree_under(int existing, int top);
    // Gives the routing of driver `from` to driver `to`: its source element is re-pointed, or, when `to`
    // has routing already, its trees hang under that source. Nothing when `from` has no routing.
    void move_source(const CDB_ATOM_OTERM* from, const CDB_ATOM_OTERM* to);
    // Erases one element; its children take its place under its parent and look through it.
    void erase(int re);
    // Erases `re` and its whole subtree.
    void erase_subtree(int re);
    // Sets the replacement an erased element is looked through to.
    void set_replacement(int erased_re, int replacement_re) { m_replacement[erased_re] = replacement_re; }

    // Calls made by every modifier of these records, oldest first.
    const std::vector<CDB_RE_ROUTING_MODIFIER_CALL>& get_modifier_calls() const { return m_modifier_calls; }
    void record_modifier_call(CDB_RE_ROUTING_MODIFIER_CALL call) { m_modifier_calls.push_back(std::move(call)); }
    void clear_modifier_calls() { m_modifier_calls.clear(); }

private:
    void require_netlist(int line) const;
    int add_element(std::int32_t value, int parent);
    int add_port(CDB_RE_PORT_RECORD record);
    void link_last_child(int parent, int child);
    void unlink(int re);
    bool logical_port_matches(int re, const CDB_ATOM_LOGICAL_PORT& port) const;
    bool index_erased(int re) const { return re >= 0 && re < static_cast<int>(m_erased.size()) && m_erased[re]; }
    int replacement_of(int erased_re) const;

    const CDB_ATOM_NETLIST* m_atom_netlist;
    std::vector<CDB_RE_ELEMENT> m_elements;
    std::vector<CDB_RE_PORT_RECORD> m_ports;
    std::vector<bool> m_erased;
    std::unordered_map<const CDB_ATOM_OTERM*, std::int32_t> m_source_map;
    std::unordered_map<const CDB_ATOM_ITERM*, ELEMENT_LIST> m_sink_map;
    std::unordered_map<int, int> m_replacement;
    ELEMENT_LIST m_empty_list;
    std::vector<CDB_RE_ROUTING_MODIFIER_CALL> m_modifier_calls;
};
