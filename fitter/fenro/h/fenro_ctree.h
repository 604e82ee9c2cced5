#pragma once
// The undo log of the atom-modification layer. Records applied to the netlist are the path from the root
// to the current node; a marker pins the node that was current when it was taken. Rolling back to a
// marker undoes the current branch down to the common ancestor and redoes the marker's branch; releasing
// the last marker commits (destroys every applied record, newest first). A node lives while referenced:
// once per child, once per marker and once while current. In connection-manager mode no records are kept
// and a marker carries a checkpoint id of the connection manager instead.

#include <cstdint>
#include <list>
#include <memory>

#include "fitter/fenro/h/fenro_ctree_change.h"

struct FENRO_CTREE_NODE
{
    std::unique_ptr<FENRO_CTREE_CHANGE> m_change; // null only in the root
    FENRO_CTREE_NODE* m_parent = nullptr;         // null only in the root
    FENRO_CTREE_NODE* m_child = nullptr;          // next node towards the current node, else null
    std::int32_t m_refs = 0;
    std::list<FENRO_CTREE_NODE>::iterator m_self; // its place in the tree's node store

    bool noref() const { return m_refs == 0; }
};

struct FENRO_CTREE_MARKER
{
    FENRO_CTREE_NODE* m_node = nullptr; // null in connection-manager mode
    std::uint64_t m_id = 0;             // counter value, or the connection manager's checkpoint id
};

class FENRO_CTREE
{
public:
    explicit FENRO_CTREE(bool in_vcm_mode);
    // Frees the root; the owner calls check_can_destroy first.
    ~FENRO_CTREE();
    FENRO_CTREE(const FENRO_CTREE&) = delete;
    FENRO_CTREE& operator=(const FENRO_CTREE&) = delete;

    // Takes ownership; without a marker the record is destroyed (its change made final) at once.
    void push_change(std::unique_ptr<FENRO_CTREE_CHANGE> change);
    FENRO_CTREE_MARKER* get_marker();
    // Returns the netlist to the marker's state; the marker stays held.
    void goto_marker(FENRO_CTREE_MARKER* marker);
    // Releases and destroys the marker; commits when it was the last.
    void free_marker(FENRO_CTREE_MARKER* marker);
    // Frees an unreferenced node with its record.
    void delete_node(FENRO_CTREE_NODE* node);

    // No trial open and nothing recorded.
    bool is_empty() const;
    // Internal error unless the tree is empty and timing accepts incremental modifications.
    void check_can_destroy() const;
    bool has_markers() const { return !m_marker_list.empty(); }
    bool in_vcm_mode() const { return m_in_vcm_mode; }
    std::int64_t marker_counter() const { return m_marker_counter; }
    std::int32_t node_count() const { return m_node_count; }

private:
    // Moves the current-node reference to `node`.
    void make_current(FENRO_CTREE_NODE* node);
    // Frees every unpinned leaf off the applied path from `node` upwards.
    void prune_from(FENRO_CTREE_NODE* node);

    // Makes a node below `parent` (null for the root) with no references.
    FENRO_CTREE_NODE* new_node(std::unique_ptr<FENRO_CTREE_CHANGE> change, FENRO_CTREE_NODE* parent);

    std::list<std::unique_ptr<FENRO_CTREE_MARKER>> m_marker_list; // held markers, oldest first
    FENRO_CTREE_NODE* m_current_node = nullptr;
    std::int64_t m_marker_counter = 0;
    bool m_in_vcm_mode;
    std::int32_t m_node_count = 0;
    std::list<FENRO_CTREE_NODE> m_nodes; // stable addresses, O(1) removal through m_self
};
