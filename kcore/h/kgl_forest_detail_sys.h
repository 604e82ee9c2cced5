#pragma once

#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "kcore/h/kgl_adjacency_list.h"  // KGL::INVALID_ID (-1), shared by the graph library's containers
#include "kcore/h/ktl_internal_error.h"

namespace KGL {

// Previous-sibling mark of a record on the free list.
inline constexpr int FREED_ID = -2;

// One record of a FOREST, in this order (the host builds and returns forests by value).
template <typename ID, typename T>
struct FOREST_NODE {
    T payload;
    ID first_child;
    ID last_child;
    ID prev_sibling;
    ID next_sibling;  // on the free list: the next freed record
    ID parent;
};

template <typename ID, typename T>
class FOREST;

// Pre-order position {forest, index}; INVALID_ID is the end.
template <typename ID, typename T>
class FOREST_PREORDER_ITERATOR {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    FOREST_PREORDER_ITERATOR() = default;
    FOREST_PREORDER_ITERATOR(const FOREST<ID, T>* forest, ID index) : m_forest(forest), m_index(index) {}

    FOREST_PREORDER_ITERATOR& operator++()
    {
        m_index = m_forest->preorder_next(m_index);
        return *this;
    }
    const T& operator*() const { return (*m_forest)[m_index].payload; }
    const FOREST_NODE<ID, T>* operator->() const { return &(*m_forest)[m_index]; }
    bool operator==(const FOREST_PREORDER_ITERATOR& other) const { return m_index == other.m_index; }

    const FOREST<ID, T>* forest() const { return m_forest; }
    ID index() const { return m_index; }

private:
    const FOREST<ID, T>* m_forest = nullptr;
    ID m_index = INVALID_ID;
};

// Position among the children of parent (the roots when parent is INVALID_ID): {forest, index, parent};
// INVALID_ID is the end. It also names where FOREST::insert_copy puts a copy.
template <typename ID, typename T>
class FOREST_SIBLING_ITERATOR {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    FOREST_SIBLING_ITERATOR() = default;
    FOREST_SIBLING_ITERATOR(const FOREST<ID, T>* forest, ID index, ID parent)
        : m_forest(forest), m_index(index), m_parent(parent)
    {
    }

    FOREST_SIBLING_ITERATOR& operator++()
    {
        m_index = (*m_forest)[m_index].next_sibling;
        return *this;
    }
    const T& operator*() const { return (*m_forest)[m_index].payload; }
    const FOREST_NODE<ID, T>* operator->() const { return &(*m_forest)[m_index]; }
    bool operator==(const FOREST_SIBLING_ITERATOR& other) const { return m_index == other.m_index; }

    const FOREST<ID, T>* forest() const { return m_forest; }
    ID index() const { return m_index; }
    ID parent() const { return m_parent; }

private:
    const FOREST<ID, T>* m_forest = nullptr;
    ID m_index = INVALID_ID;
    ID m_parent = INVALID_ID;
};

// Ordered forest whose records live in one vector and link each other by index. Indices of live records never
// change; erased records wait on an intrusive free list (linked through next sibling, marked by previous
// sibling FREED_ID) and are reused last-erased first. The roots form one sibling list; the children of a record
// form a sibling list from its first to its last child, each pointing back to it as parent.
// Linking operations trust their arguments: valid indices and, where a record is linked, an unlinked record.
template <typename ID, typename T>
class FOREST {
public:
    using id_type = ID;
    using payload_type = T;
    using node_type = FOREST_NODE<ID, T>;
    using preorder_iterator = FOREST_PREORDER_ITERATOR<ID, T>;
    using sibling_iterator = FOREST_SIBLING_ITERATOR<ID, T>;

    FOREST() = default;
    // A forest from its stored parts as they are; whoever restores it has checked the links (kgl_forest_tie.h).
    FOREST(std::vector<node_type> nodes, ID first_root, ID last_root, ID free_head, ID free_count)
        : m_nodes(std::move(nodes)), m_first_root(first_root), m_last_root(last_root), m_free_head(free_head),
          m_free_count(free_count)
    {
    }
    FOREST(const FOREST&) = default;
    FOREST& operator=(const FOREST&) = default;
    // The source is left empty.
    FOREST(FOREST&& source) noexcept
        : m_nodes(std::move(source.m_nodes)), m_first_root(source.m_first_root), m_last_root(source.m_last_root),
          m_free_head(source.m_free_head), m_free_count(source.m_free_count)
    {
        source.reset_links();
    }
    FOREST& operator=(FOREST&& source) noexcept
    {
        if (this != &source) {
            m_nodes = std::move(source.m_nodes);
            m_first_root = source.m_first_root;
            m_last_root = source.m_last_root;
            m_free_head = source.m_free_head;
            m_free_count = source.m_free_count;
            source.reset_links();
        }
        return *this;
    }

    const node_type& operator[](ID id) const { return m_nodes[id]; }
    node_type& operator[](ID id) { return m_nodes[id]; }
    const std::vector<node_type>& nodes() const { return m_nodes; }
    ID first_root() const { return m_first_root; }
    ID last_root() const { return m_last_root; }
    ID free_head() const { return m_free_head; }
    ID free_count() const { return m_free_count; }
    bool is_freed(ID id) const { return m_nodes[id].prev_sibling == FREED_ID; }

    // Index of an unlinked record holding payload: the free-list head if any, else a new record at the end.
    ID new_node(const T& payload)
    {
        if (m_free_head == INVALID_ID) {
            const auto new_id = static_cast<ID>(m_nodes.size());
            if (new_id == std::numeric_limits<ID>::max()) [[unlikely]] {
                ktl_report_internal_error("new_id != std:: numeric_limits< ID >::max()", "TARVON",
                                          "kcore/h/kgl_forest_detail_sys", __LINE__);
            }
            m_nodes.push_back({payload, INVALID_ID, INVALID_ID, INVALID_ID, INVALID_ID, INVALID_ID});
            return new_id;
        }
        const ID id = m_free_head;
        node_type& node = m_nodes[id];
        m_free_head = node.next_sibling;
        node = {payload, INVALID_ID, INVALID_ID, INVALID_ID, INVALID_ID, INVALID_ID};
        --m_free_count;
        return id;
    }
    ID new_record(const T& payload) { return new_node(payload); }

    // Links the unlinked record node right after sibling, in sibling's list.
    void link_after(ID sibling, ID node)
    {
        node_type& s = m_nodes[sibling];
        const ID next = s.next_sibling;
        const ID parent = s.parent;
        node_type& n = m_nodes[node];
        n.prev_sibling = sibling;
        n.next_sibling = next;
        n.parent = parent;
        s.next_sibling = node;
        if (next != INVALID_ID) {
            m_nodes[next].prev_sibling = node;
        } else if (parent != INVALID_ID) {
            m_nodes[parent].last_child = node;
        } else {
            m_last_root = node;
        }
    }
    void insert_after(ID index, ID node) { link_after(index, node); }

    // Links the unlinked record node right before sibling, in sibling's list.
    void insert_before(ID sibling, ID node)
    {
        node_type& s = m_nodes[sibling];
        const ID previous = s.prev_sibling;
        const ID parent = s.parent;
        if (previous != INVALID_ID) {
            m_nodes[previous].next_sibling = node;
        } else if (parent != INVALID_ID) {
            m_nodes[parent].first_child = node;
        } else {
            m_first_root = node;
        }
        s.prev_sibling = node;
        node_type& n = m_nodes[node];
        n.prev_sibling = previous;
        n.next_sibling = sibling;
        n.parent = parent;
    }

    // Links the unlinked record node as the last child of parent, or as the last root when parent is INVALID_ID.
    void link_last_child(ID parent, ID node)
    {
        const ID last = parent != INVALID_ID ? m_nodes[parent].last_child : m_last_root;
        if (last != INVALID_ID) {
            link_after(last, node);
            return;
        }
        node_type& n = m_nodes[node];
        n.prev_sibling = INVALID_ID;
        n.next_sibling = INVALID_ID;
        n.parent = parent;
        if (parent != INVALID_ID) {
            m_nodes[parent].first_child = node;
            m_nodes[parent].last_child = node;
        } else {
            m_first_root = node;
            m_last_root = node;
        }
    }

    ID add_root(const T& payload)
    {
        const ID id = new_node(payload);
        link_last_child(INVALID_ID, id);
        return id;
    }

    ID append_child(ID parent, const T& payload)
    {
        const ID id = new_node(payload);
        link_last_child(parent, id);
        return id;
    }

    // Removes the record from its sibling list and parent; its children stay attached to it.
    void unlink(ID id)
    {
        node_type& n = m_nodes[id];
        if (n.prev_sibling != INVALID_ID) {
            m_nodes[n.prev_sibling].next_sibling = n.next_sibling;
        } else if (n.parent != INVALID_ID) {
            m_nodes[n.parent].first_child = n.next_sibling;
        } else {
            m_first_root = n.next_sibling;
        }
        if (n.next_sibling != INVALID_ID) {
            m_nodes[n.next_sibling].prev_sibling = n.prev_sibling;
        } else if (n.parent != INVALID_ID) {
            m_nodes[n.parent].last_child = n.prev_sibling;
        } else {
            m_last_root = n.prev_sibling;
        }
        n.prev_sibling = INVALID_ID;
        n.next_sibling = INVALID_ID;
        n.parent = INVALID_ID;
    }

    // Frees the record and its subtree, every child subtree (first child first) before its parent, so the
    // record itself heads the free list afterwards.
    void erase_subtree(ID id)
    {
        ID current = id;
        while (true) {
            while (m_nodes[current].first_child != INVALID_ID) {
                current = m_nodes[current].first_child;
            }
            const ID parent = m_nodes[current].parent;
            const bool last = current == id;
            free_record(current);
            if (last) {
                return;
            }
            current = parent;
        }
    }

    // Copies the subtree below source_node of source (possibly this forest) under target_node, in pre-order
    // so that every level keeps its order; `on_copy(source_id, copy_id)` follows each record's copy.
    void copy_children(const FOREST& source, ID source_node, ID target_node)
    {
        copy_children(source, source_node, target_node, [](ID, ID) {});
    }
    template <class ON_COPY>
    void copy_children(const FOREST& source, ID source_node, ID target_node, ON_COPY&& on_copy)
    {
        struct PENDING {
            ID source_child;
            ID target_parent;
        };
        std::vector<PENDING> pending{{source.m_nodes[source_node].first_child, target_node}};
        while (!pending.empty()) {
            PENDING& top = pending.back();
            const ID child = top.source_child;
            if (child == INVALID_ID) {
                pending.pop_back();
                continue;
            }
            top.source_child = source.m_nodes[child].next_sibling;
            const ID copy = append_child(top.target_parent, T(source.m_nodes[child].payload));
            on_copy(child, copy);
            pending.push_back({source.m_nodes[child].first_child, copy});
        }
    }

    // Copies source_node of source with its subtree into this forest, before the position's record, or as the
    // last child of the position's parent (the last root when that is INVALID_ID) at the end position.
    ID insert_copy(const sibling_iterator& position, const FOREST& source, ID source_node)
    {
        const ID copy = new_node(T(source.m_nodes[source_node].payload));
        copy_children(source, source_node, copy);
        if (position.index() != INVALID_ID) {
            insert_before(position.index(), copy);
        } else {
            link_last_child(position.parent(), copy);
        }
        return copy;
    }

    // Pre-order successor: first child; else the successor past the record's subtree.
    ID preorder_next(ID id) const
    {
        if (m_nodes[id].first_child != INVALID_ID) {
            return m_nodes[id].first_child;
        }
        return preorder_next_after_subtree(id);
    }

    // Pre-order successor that skips the record's children: next sibling; else the next sibling of the nearest
    // ancestor that has one; else INVALID_ID.
    ID preorder_next_after_subtree(ID id) const
    {
        for (ID x = id; x != INVALID_ID; x = m_nodes[x].parent) {
            if (m_nodes[x].next_sibling != INVALID_ID) {
                return m_nodes[x].next_sibling;
            }
        }
        return INVALID_ID;
    }

    // Last child; else previous sibling; else the previous sibling of the nearest ancestor that has one; else
    // INVALID_ID. The predecessor of the end (INVALID_ID) is the last root.
    ID postorder_previous(ID id) const
    {
        if (id == INVALID_ID) {
            return m_last_root;
        }
        if (m_nodes[id].last_child != INVALID_ID) {
            return m_nodes[id].last_child;
        }
        for (ID x = id; x != INVALID_ID; x = m_nodes[x].parent) {
            if (m_nodes[x].prev_sibling != INVALID_ID) {
                return m_nodes[x].prev_sibling;
            }
        }
        return INVALID_ID;
    }

    preorder_iterator preorder_begin() const { return preorder_iterator(this, m_first_root); }
    preorder_iterator preorder_at(ID id) const { return preorder_iterator(this, id); }
    preorder_iterator preorder_end() const { return preorder_iterator(this, INVALID_ID); }
    // Children of parent; the roots when parent is INVALID_ID.
    sibling_iterator children_begin(ID parent) const
    {
        return sibling_iterator(this, parent != INVALID_ID ? m_nodes[parent].first_child : m_first_root, parent);
    }
    sibling_iterator children_end(ID parent) const { return sibling_iterator(this, INVALID_ID, parent); }

private:
    void free_record(ID id)
    {
        unlink(id);
        node_type& n = m_nodes[id];
        n.payload = T();
        n.prev_sibling = FREED_ID;
        n.next_sibling = m_free_head;
        m_free_head = id;
        ++m_free_count;
    }

    void reset_links()
    {
        m_nodes.clear();
        m_first_root = INVALID_ID;
        m_last_root = INVALID_ID;
        m_free_head = INVALID_ID;
        m_free_count = 0;
    }

    std::vector<node_type> m_nodes;
    ID m_first_root = INVALID_ID;
    ID m_last_root = INVALID_ID;
    ID m_free_head = INVALID_ID;
    ID m_free_count = 0;
};

}  // namespace KGL
