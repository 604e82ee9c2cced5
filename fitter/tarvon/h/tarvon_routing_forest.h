#pragma once

#include <cstdint>
#include <list>
#include <span>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_node_bit_filter.h"
#include "kcore/h/kgl_forest_detail_sys.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_hash_lite_sys.h"

namespace TARVON {

// The routing of every net of a run: one tree per net whose nodes are graph node ids, hung below a per-net root
// (value 0) in one index forest, with a (net, node) index into it. A node's tree parent is the node that drives
// it on the route; the nodes directly below a root are route starts. The same graph node may be in the trees
// of several nets. Used by the main routing thread only.
class ROUTING_FOREST {
public:
    using FOREST_ID = std::int32_t;
    using TREE = KGL::FOREST<FOREST_ID, NODE_ID>;
    using NODE_KEY = std::pair<NET_ID, NODE_ID>;

    struct NET_ROOT {
        FOREST_ID root = KGL::INVALID_ID;
        std::int32_t node_count = 0;
    };
    using NET_ROOT_MAP = KTL_HASH_LITE<NET_ID, NET_ROOT>;
    // Open addressing: a search looks up the branches of every tree node it expands, and a chained table costs a
    // bucket and a chain node, each a cache miss, per lookup.
    using NODE_INDEX = KTL::DENSE_HASH<NODE_KEY, FOREST_ID>;
    using SINK_INDEX_MAP = KTL_HASH_LITE<NODE_KEY, std::int32_t>;

    // A position in the forest; dereferencing gives the graph node id (0 on a net's root). Positions of
    // different forests must not be compared.
    class POSITION {
    public:
        NODE_ID operator*() const { return m_rf->m_tree[m_id].payload; }
        FOREST_ID forest_id() const { return m_id; }
        bool operator==(const POSITION& rhs) const
        {
            TARVON_ASSERT(rhs.m_rf == m_rf);
            return m_id == rhs.m_id;
        }

    protected:
        POSITION(const ROUTING_FOREST* rf, FOREST_ID id) : m_rf(rf), m_id(id) {}
        const TREE& tree() const { return m_rf->m_tree; }

        const ROUTING_FOREST* m_rf;
        FOREST_ID m_id;
    };

    // The children of one node in sibling order.
    class children_iterator : public POSITION {
    public:
        children_iterator(const ROUTING_FOREST* rf, FOREST_ID id) : POSITION(rf, id) {}
        children_iterator& operator++()
        {
            m_id = tree()[m_id].next_sibling;
            return *this;
        }
    };

    // Pre-order over the nodes below one net's root.
    class preorder_iterator : public POSITION {
    public:
        preorder_iterator(const ROUTING_FOREST* rf, FOREST_ID id) : POSITION(rf, id) {}
        preorder_iterator& operator++()
        {
            m_id = tree().preorder_next(m_id);
            return *this;
        }
    };

    // Post-order over one net's tree: children before their parent, siblings in order. The walk ends on the
    // net's root, which it does not visit.
    class postorder_iterator : public POSITION {
    public:
        postorder_iterator(const ROUTING_FOREST* rf, FOREST_ID id, FOREST_ID root) : POSITION(rf, id), m_root(root) {}
        postorder_iterator& operator++();

    private:
        FOREST_ID m_root;
    };

    // Steps to post-order predecessors across the whole forest: last child if any, else the previous sibling of
    // the node or of its nearest ancestor that has one; INVALID_ID after the forest's first post-order node.
    class reverse_postorder_iterator : public POSITION {
    public:
        reverse_postorder_iterator(const ROUTING_FOREST* rf, FOREST_ID id) : POSITION(rf, id) {}
        reverse_postorder_iterator& operator++()
        {
            m_id = tree().postorder_previous(m_id);
            return *this;
        }
    };

    template <class ITERATOR>
    struct RANGE {
        ITERATOR first;
        ITERATOR last;
        ITERATOR begin() const { return first; }
        ITERATOR end() const { return last; }
    };

    // --- Building -------------------------------------------------------------------------------------------
    // False when the net already has a root.
    bool add_net_root(NET_ID net);
    bool has_net_root(NET_ID net) const { return m_net_roots.find(net) != m_net_roots.end(); }
    // Indexes `node` as a new last child of the net's root unless it is indexed already (false).
    bool find_or_add_node(NET_ID net, NODE_ID node);
    // Grows the net's tree by the edge parent -> node; false when that would break the tree.
    bool add_node(NET_ID net, NODE_ID parent_node, NODE_ID node);
    // add_node from a parent already at `parent_id` in the net's tree, as a route grafted node by node knows it:
    // the node's position, INVALID_ID where add_node would return false.
    FOREST_ID add_node_at(NET_ID net, FOREST_ID parent_id, NODE_ID node);
    // Indexes the sink node (below the root when new) and records which sink of the net it ends.
    void add_sink(NET_ID net, NODE_ID sink_node, std::int32_t sink_index);

    // --- Queries --------------------------------------------------------------------------------------------
    bool has_node(NET_ID net, NODE_ID node) const { return m_nodes_index.find({net, node}) != m_nodes_index.end(); }
    // The node's position in the net's tree, INVALID_ID when it is not on the net's routing.
    FOREST_ID find_forest_id(NET_ID net, NODE_ID node) const;
    // Starts loading what a lookup of (net, node) reads first, for a lookup that follows soon: the index is too
    // large to stay in cache, and each lookup misses it twice.
    void prefetch_node(NET_ID net, NODE_ID node) const { m_nodes_index.prefetch({net, node}); }
    // The node id of the node's tree parent, 0 when that is the net's root.
    NODE_ID get_parent_node(NET_ID net, NODE_ID node) const;
    bool has_children(NET_ID net, NODE_ID node) const;
    // 0 for a node that is not on the net's routing.
    std::int64_t get_num_children(NET_ID net, NODE_ID node) const;
    std::int32_t get_net_node_count(NET_ID net) const;

    children_iterator children_begin(NET_ID net, NODE_ID node) const;
    children_iterator children_end(NET_ID net, NODE_ID node) const;
    RANGE<children_iterator> children(NET_ID net, NODE_ID node) const
    {
        return {children_begin(net, node), children_end(net, node)};
    }
    // The children of the net's root: its route starts.
    RANGE<children_iterator> root_children(NET_ID net) const;

    preorder_iterator net_nodes_begin(NET_ID net) const;
    preorder_iterator net_nodes_end(NET_ID net) const;
    RANGE<preorder_iterator> net_nodes(NET_ID net) const { return {net_nodes_begin(net), net_nodes_end(net)}; }

    postorder_iterator net_postorder_begin(NET_ID net) const;
    postorder_iterator net_postorder_end(NET_ID net) const;

    // On the net's root (INVALID_ID when it has none): the net's tree comes next, last post-order node first.
    reverse_postorder_iterator reverse_postorder_start(NET_ID net) const;

    // Pre-order over the net's tree that asks `skip(node)` about every node it reaches and, when it answers
    // false, hands the node to `visit(node)` before going on below it; a node skipped goes with its subtree.
    // Both are called inline: a search starts from the nodes this walk keeps.
    template <class SKIP, class VISIT>
    void visit_pruned(NET_ID net, const SKIP& skip, const VISIT& visit) const;

    // --- Removal --------------------------------------------------------------------------------------------
    // The node's subtree, node first then pre-order; empty when (net, node) is not indexed. Sinks stay recorded.
    std::list<NODE_ID> remove_subtree(NET_ID net, NODE_ID node);
    // Removes, in post-order, the subtree of every node `remove(node, position)` accepts; `position` is the node's
    // place in the tree, which gives its parent without a lookup in the index. The root is never tested.
    template <class REMOVE>
    std::list<NODE_ID> remove_subtrees_if(NET_ID net, const REMOVE& remove);
    // Removes the net's whole tree with its root; false when the net has none.
    bool remove_net(NET_ID net);
    // One net's tree laid out flat, for a copy that reads it in order: the nodes in pre-order, each with its
    // parent's place in that list (-1 below the root), and the sink indices recorded for them. A forest written
    // on another thread is read so without a miss per record and per sink.
    struct NET_TREE_IMAGE {
        bool has_root = false;
        std::vector<NODE_ID> nodes;
        std::vector<std::int32_t> parents;
        std::vector<std::pair<std::int32_t, std::int32_t>> sinks;  // (place in `nodes`, sink index)
        // The writer's stack of a node's ancestors with their places, kept for the next write's storage.
        std::vector<std::pair<FOREST_ID, std::int32_t>> ancestors;

        // Empties the image; its lists keep what they allocated.
        void clear()
        {
            has_root = false;
            nodes.clear();
            parents.clear();
            sinks.clear();
            ancestors.clear();
        }
    };
    // Overwrites `image` with the net's tree here.
    void write_net_tree_image(NET_ID net, NET_TREE_IMAGE& image) const;
    // Makes the net's tree here a copy of its tree in `from`: same shape, sibling order and sink indices. The
    // net's root keeps its place among the roots when `keep_root`, else it is removed and added again (as a
    // rip-up of the whole net does); a net `from` has no tree of is removed here.
    void copy_net_tree(const ROUTING_FOREST& from, NET_ID net, bool keep_root);
    // copy_net_tree from the forest the image was written from, as it was then.
    void copy_net_tree(const NET_TREE_IMAGE& image, NET_ID net, bool keep_root);
    // Whether `copy_net_tree(from, net, true)` would leave the net's tree here as it is, up to the positions of its
    // records: the same shape and sibling order, and every sink index `from` holds for a node of the tree held
    // here too.
    bool copy_keeps_net_tree(const ROUTING_FOREST& from, NET_ID net) const;
    // Removes the leaves a rip-up left at the branch points, each with the chain of single-child nodes above it
    // up to the nearest node with another child; a chain that reaches the root goes whole. Returns the removed.
    std::list<NODE_ID> remove_dead_branches(NET_ID net, const std::list<NODE_ID>& branch_points);

    // --- Whole-forest access --------------------------------------------------------------------------------
    const TREE& tree() const { return m_tree; }
    const NET_ROOT_MAP& net_roots() const { return m_net_roots; }
    const NODE_INDEX& nodes_index() const { return m_nodes_index; }
    const SINK_INDEX_MAP& sink_indices() const { return m_sink_indices; }

private:
    FOREST_ID net_root_id(NET_ID net) const;
    // The edge parent -> node, the node at `node_id` (INVALID_ID: new) with no driver but the root: the node's
    // position, INVALID_ID when the edge would close a cycle.
    FOREST_ID link_node(NET_ID net, NET_ROOT& net_root, FOREST_ID parent_id, FOREST_ID node_id, NODE_ID node);
    // Unindexes the subtree below `forest_id` (pre-order) into `removed`; the records stay in the tree.
    void collect_subtree_ids(NET_ID net, FOREST_ID forest_id, std::list<NODE_ID>& removed);
    // remove_subtree of the node at `forest_id`, appending to `removed`.
    void remove_subtree_at(NET_ID net, FOREST_ID forest_id, std::list<NODE_ID>& removed);

    TREE m_tree;
    NODE_INDEX m_nodes_index;
    NET_ROOT_MAP m_net_roots;
    SINK_INDEX_MAP m_sink_indices;
    // Marked for every recorded sink and never cleared, as sinks stay recorded: a tree copy asks about every node
    // it copies, few are sinks, and a lookup in the sink map is two cache misses. Held in place, so that a forest
    // moved from stays usable.
    NODE_BIT_FILTER<18> m_sink_filter;
    // The nodes a tree copy walks, with their copies' positions, and the image a copy from another forest
    // goes through: kept for the next copy's storage.
    std::vector<std::pair<NODE_ID, FOREST_ID>> m_copy_scratch;
    NET_TREE_IMAGE m_image_scratch;
};

template <class SKIP, class VISIT>
void ROUTING_FOREST::visit_pruned(NET_ID net, const SKIP& skip, const VISIT& visit) const
{
    const FOREST_ID root = net_root_id(net);
    if (root == KGL::INVALID_ID) return;
    FOREST_ID candidate = m_tree[root].first_child;
    FOREST_ID climbed_from = root;
    while (true) {
        // A sibling list run out: on along the next sibling of the nearest ancestor that has one, inside the net.
        while (candidate == KGL::INVALID_ID) {
            if (climbed_from == root) return;
            const FOREST_ID parent = m_tree[climbed_from].parent;
            if (parent == root || parent == KGL::INVALID_ID) return;
            candidate = m_tree[parent].next_sibling;
            climbed_from = parent;
        }
        const NODE_ID node = m_tree[candidate].payload;
        climbed_from = candidate;
        if (skip(node)) {
            candidate = m_tree[candidate].next_sibling;
            continue;
        }
        visit(node);
        const FOREST_ID first_child = m_tree[candidate].first_child;
        candidate = first_child != KGL::INVALID_ID ? first_child : m_tree[candidate].next_sibling;
    }
}

template <class REMOVE>
std::list<NODE_ID> ROUTING_FOREST::remove_subtrees_if(NET_ID net, const REMOVE& remove)
{
    std::list<NODE_ID> removed;
    const postorder_iterator end = net_postorder_end(net);
    for (postorder_iterator it = net_postorder_begin(net); !(it == end);) {
        const NODE_ID node = *it;
        const FOREST_ID position = it.forest_id();
        ++it;  // the successor is never inside the subtree that may go
        if (remove(node, position)) remove_subtree_at(net, position, removed);
    }
    return removed;
}

// The net's tree cut into branches: one per route start, following first children to a leaf, then, breadth
// first, one per further child of every fork, starting with the fork node. Every edge is in one branch.
std::vector<std::vector<NODE_ID>> get_routing_forest_paths(const ROUTING_FOREST& forest, NET_ID net);

}  // namespace TARVON
