#pragma once
// The routed trees of incremental retiming: per driver output a compressed copy of its routing whose root
// is the driver, whose inner nodes are only the kelo locations (register slots) its routes pass and whose
// leaves are the sink input terminals. A sink whose route passes no slot hangs directly under the root;
// two routes through the same kelo location share its slot node (one slot per gid in the whole forest).
// The forest owns every node; child lists point without owning. It is emptied at the start of each
// register move and filled lazily, net by net, by the manager (IRTM_MANAGER::get_tree).

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class RE_LEAF;
class RE_NON_TERMINAL;

enum RE_NODE_KIND : std::int32_t
{
    RE_NODE_SRC = 1,
    RE_NODE_SLOT = 2,
    RE_NODE_LEAF = 3,
};

class RE_NODE
{
public:
    RE_NODE(const RE_NODE&) = delete;
    RE_NODE& operator=(const RE_NODE&) = delete;

    RE_NODE_KIND kind() const { return m_kind; }
    bool is_src() const { return m_kind == RE_NODE_SRC; }
    bool is_slot() const { return m_kind == RE_NODE_SLOT; }
    bool is_leaf() const { return m_kind == RE_NODE_LEAF; }
    RE_NON_TERMINAL* get_parent() const { return m_parent; }
    // Internal error "is_leaf()" / "!is_leaf()" for the other kind.
    RE_LEAF* cast_to_leaf();
    RE_NON_TERMINAL* cast_to_non_terminal();

    int get_num_children() const;
    int get_num_leaf_children() const;
    // The direct children in the order they were added; internal error "0" for a leaf.
    std::span<RE_NODE* const> get_children() const;
    // One debug line (level 2), prefixed "---+ " as a child line.
    void print(bool as_child) const;
    // The node itself, then (for a non-terminal) each direct child as a child line.
    void print_tree() const;

    // Links `child` at the end of `parent`'s children; internal error "!child->m_parent" when it is linked.
    static void add_child(RE_NON_TERMINAL& parent, RE_NODE& child);

protected:
    explicit RE_NODE(RE_NODE_KIND kind) : m_kind(kind) {}
    ~RE_NODE() = default;

private:
    RE_NON_TERMINAL* m_parent = nullptr;
    RE_NODE_KIND m_kind;
};

// One sink input terminal of a net, with the two marks of the current move.
class RE_LEAF final : public RE_NODE
{
public:
    explicit RE_LEAF(CDB_ATOM_ITERM* iterm) : RE_NODE(RE_NODE_LEAF), m_iterm(iterm) {}

    CDB_ATOM_ITERM* get_iterm() const { return m_iterm; }
    // A register of the current move was assigned to a node at or above this leaf.
    bool is_retimed() const { return m_retimed; }
    void set_retimed(bool retimed) { m_retimed = retimed; }
    // The terminal is an input of a cell taking part in the current move.
    bool feeds_retiming_ff() const { return m_feeds_retiming_ff; }
    void set_feeds_retiming_ff(bool feeds) { m_feeds_retiming_ff = feeds; }

private:
    CDB_ATOM_ITERM* m_iterm;
    bool m_retimed = false;
    bool m_feeds_retiming_ff = false;
};

// The driver (source) or a kelo location (slot) of a net.
class RE_NON_TERMINAL final : public RE_NODE
{
public:
    // A source: route index -1.
    explicit RE_NON_TERMINAL(CDB_ATOM_OTERM* oterm) : RE_NODE(RE_NODE_SRC), m_value(oterm) {}
    // A slot found at routing record `route_index`.
    RE_NON_TERMINAL(int re_gid, int route_index) : RE_NODE(RE_NODE_SLOT), m_value(re_gid), m_route_index(route_index) {}

    // Internal error "is_slot()" / "is_src()" for the other kind.
    int get_re_gid() const;
    CDB_ATOM_OTERM* get_src_oterm() const;
    int get_route_index() const { return m_route_index; }

private:
    friend class RE_NODE;

    std::variant<CDB_ATOM_OTERM*, int> m_value;
    std::vector<RE_NODE*> m_children;
    int m_num_leaf_children = 0;
    int m_route_index = -1;
};

class RE_FOREST
{
public:
    // Null when the output has no tree yet.
    RE_NON_TERMINAL* find_src(const CDB_ATOM_OTERM* oterm) const;
    RE_NON_TERMINAL& create_src(CDB_ATOM_OTERM* oterm);
    // Internal error "!m_re_map.exists(re_gid)" when the gid has a node already.
    RE_NON_TERMINAL& create_slot(int re_gid, int route_index);
    // Internal error "!m_iterm_map.exists(iterm)" when the terminal has a leaf already.
    RE_LEAF& create_leaf(CDB_ATOM_ITERM* iterm);
    // Null when none.
    RE_NON_TERMINAL* find_slot(int re_gid) const;
    RE_LEAF* find_leaf(const CDB_ATOM_ITERM* iterm) const;

    const std::vector<std::unique_ptr<RE_NON_TERMINAL>>& roots() const { return m_roots; }
    std::size_t num_slots() const { return m_re_map.size(); }
    std::size_t num_leaves() const { return m_iterm_map.size(); }
    bool empty() const { return m_roots.empty() && m_re_map.empty() && m_iterm_map.empty(); }
    // Frees every node.
    void clear();

private:
    std::vector<std::unique_ptr<RE_NON_TERMINAL>> m_roots;
    boost::unordered_flat_map<int, std::unique_ptr<RE_NON_TERMINAL>> m_re_map;
    boost::unordered_flat_map<const CDB_ATOM_ITERM*, std::unique_ptr<RE_LEAF>> m_iterm_map;
};

// Appends the input terminals of the leaves below the slot, depth-first in child order; internal error
// "is_slot()" for a node of another kind.
void collect_slot_leaves(const RE_NODE& slot, std::vector<CDB_ATOM_ITERM*>& leaves);
