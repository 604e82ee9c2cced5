/*
 * Keeps the routes of all nets as trees in one shared m_tree. Each net has an artificial root,
 * whose children are route starts or nodes that have no driver yet. Building, queries and removal
 * reach a node through m_nodes_index, which maps a net and node to its tree record, so a change to
 * the tree has to be matched in the index and in the net's node_count. Sink numbers sit apart in
 * m_sink_indices, with m_sink_filter as a quick test before a lookup. Copying a net between
 * forests goes through a flat pre-order NET_TREE_IMAGE.
 */
#include "fitter/tarvon/h/tarvon_routing_forest.h"

#include <algorithm>
#include <deque>

namespace TARVON {

namespace {
constexpr ROUTING_FOREST::FOREST_ID NONE = KGL::INVALID_ID;
}

// --- Iterators ---------------------------------------------------------------------------------------------

ROUTING_FOREST::postorder_iterator& ROUTING_FOREST::postorder_iterator::operator++()
{
    // With start A over B and D, and C below B, the walk gives C, B, D, A: from B it moves to D,
    // and from D, which has no next sibling, up to A.
    const TREE& t = tree();
    const FOREST_ID next = t[m_id].next_sibling;
    if (next == NONE) {
        m_id = t[m_id].parent;  // the net's root ends the walk
        return *this;
    }
    // A sibling's subtree comes before the sibling itself, so the walk drops to its first leaf.
    m_id = next;
    while (t[m_id].first_child != NONE) {
        m_id = t[m_id].first_child;
    }
    return *this;
}

// --- Building ----------------------------------------------------------------------------------------------

bool ROUTING_FOREST::add_net_root(NET_ID net)
{
    if (has_net_root(net)) {
        return false;
    }
    // The root carries payload 0 but gets no index entry and isn't counted, so a lookup of graph
    // node 0 can't find it.
    m_net_roots[net] = NET_ROOT{m_tree.add_root(NODE_ID{0}), 0};
    return true;
}

ROUTING_FOREST::FOREST_ID ROUTING_FOREST::net_root_id(NET_ID net) const
{
    auto it = m_net_roots.find(net);
    return it == m_net_roots.end() ? NONE : it->second.root;
}

ROUTING_FOREST::FOREST_ID ROUTING_FOREST::find_forest_id(NET_ID net, NODE_ID node) const
{
    auto it = m_nodes_index.find({net, node});
    return it == m_nodes_index.end() ? NONE : it->second;
}

bool ROUTING_FOREST::find_or_add_node(NET_ID net, NODE_ID node)
{
    TARVON_ASSERT(has_net_root(net));
    const auto root = m_net_roots.find(net);
    // One probe of the index finds the node or makes its entry: every found route adds its sink.
    const auto [entry, inserted] = m_nodes_index.insert({net, node}, NONE);
    if (!inserted) {
        return false;
    }
    // The entry held NONE until now. A new node starts as a child of the root, and add_node can
    // give it a driver later.
    entry->second = m_tree.append_child(root->second.root, node);
    ++root->second.node_count;
    return true;
}

// Returns true only when the edge was made. An unknown parent is first added as a route start, and
// it stays even when parent and node are the same and false is returned.
bool ROUTING_FOREST::add_node(NET_ID net, NODE_ID parent_node, NODE_ID node)
{
    const auto root = m_net_roots.find(net);
    if (root == m_net_roots.end()) {
        return false;
    }
    const FOREST_ID node_id = find_forest_id(net, node);
    if (node_id != NONE && m_tree[node_id].parent != root->second.root) {
        return false;  // the node already has a driver on the route
    }
    FOREST_ID parent_id = find_forest_id(net, parent_node);
    if (parent_id == NONE) {
        parent_id = m_tree.append_child(root->second.root, parent_node);
        m_nodes_index[{net, parent_node}] = parent_id;
        ++root->second.node_count;
        if (parent_node == node) {
            return false;  // the new route start would drive itself
        }
    }
    return link_node(net, root->second, parent_id, node_id, node) != NONE;
}

// parent_id may be the net's root itself; a node already below the root then stays where it is and
// its id is returned.
ROUTING_FOREST::FOREST_ID ROUTING_FOREST::add_node_at(NET_ID net, FOREST_ID parent_id, NODE_ID node)
{
    const auto root = m_net_roots.find(net);
    TARVON_ASSERT(root != m_net_roots.end());
    const FOREST_ID node_id = find_forest_id(net, node);
    if (node_id != NONE && m_tree[node_id].parent != root->second.root) {
        return NONE;
    }
    return link_node(net, root->second, parent_id, node_id, node);
}

// Both callers pass a known node only while it lies directly below the root. Moving it leaves
// node_count and the index alone, because the record and its id are kept.
ROUTING_FOREST::FOREST_ID ROUTING_FOREST::link_node(NET_ID net, NET_ROOT& net_root, FOREST_ID parent_id,
                                                    FOREST_ID node_id, NODE_ID node)
{
    if (node_id == NONE) {
        const FOREST_ID added = m_tree.append_child(parent_id, node);
        m_nodes_index[{net, node}] = added;
        ++net_root.node_count;
        return added;
    }
    // A detached route start is grafted below the parent with its whole subtree, unless that closes a cycle.
    for (FOREST_ID up = parent_id; up != net_root.root; up = m_tree[up].parent) {
        // With A over B over C, grafting A below C climbs from C through B to A, meets the node
        // being moved, and refuses the link.
        if (up == node_id) {
            return NONE;
        }
    }
    if (m_tree[node_id].parent != parent_id) {
        m_tree.unlink(node_id);
        m_tree.link_last_child(parent_id, node_id);
    }
    return node_id;
}

void ROUTING_FOREST::add_sink(NET_ID net, NODE_ID sink_node, std::int32_t sink_index)
{
    // Makes sure the sink has a record; if it is already on the route, its place in the tree
    // doesn't change.
    find_or_add_node(net, sink_node);
    m_sink_indices[{net, sink_node}] = sink_index;
    m_sink_filter.mark(sink_node);
}

// --- Queries -----------------------------------------------------------------------------------------------

NODE_ID ROUTING_FOREST::get_parent_node(NET_ID net, NODE_ID node) const
{
    auto it = m_nodes_index.find({net, node});
    TARVON_ASSERT(it != m_nodes_index.end());
    // For a route start the parent is the net's root, so the result is node 0, the same value that
    // graph node 0 as a driver would give.
    return m_tree[m_tree[it->second].parent].payload;
}

bool ROUTING_FOREST::has_children(NET_ID net, NODE_ID node) const
{
    if (!has_net_root(net)) {
        return false;
    }
    const FOREST_ID id = find_forest_id(net, node);
    return id != NONE && m_tree[id].first_child != NONE;
}

std::int64_t ROUTING_FOREST::get_num_children(NET_ID net, NODE_ID node) const
{
    std::int64_t count = 0;
    for (auto it = children_begin(net, node), end = children_end(net, node); !(it == end); ++it) {
        ++count;
    }
    return count;
}

std::int32_t ROUTING_FOREST::get_net_node_count(NET_ID net) const
{
    auto it = m_net_roots.find(net);
    return it == m_net_roots.end() ? 0 : it->second.node_count;
}

ROUTING_FOREST::children_iterator ROUTING_FOREST::children_begin(NET_ID net, NODE_ID node) const
{
    const FOREST_ID id = find_forest_id(net, node);
    // An unknown node gives the same position as children_end, so a loop over its children runs
    // zero times.
    return children_iterator(this, id == NONE ? NONE : m_tree[id].first_child);
}

ROUTING_FOREST::children_iterator ROUTING_FOREST::children_end(NET_ID, NODE_ID) const
{
    return children_iterator(this, NONE);
}

ROUTING_FOREST::RANGE<ROUTING_FOREST::children_iterator> ROUTING_FOREST::root_children(NET_ID net) const
{
    const FOREST_ID root = net_root_id(net);
    TARVON_ASSERT(root != NONE);
    return {children_iterator(this, m_tree[root].first_child), children_iterator(this, NONE)};
}

ROUTING_FOREST::preorder_iterator ROUTING_FOREST::net_nodes_begin(NET_ID net) const
{
    const FOREST_ID root = net_root_id(net);
    // Starts after the root, so the artificial node isn't visited.
    return preorder_iterator(this, root == NONE ? NONE : m_tree.preorder_next(root));
}

ROUTING_FOREST::preorder_iterator ROUTING_FOREST::net_nodes_end(NET_ID net) const
{
    const FOREST_ID root = net_root_id(net);
    return preorder_iterator(this, root == NONE ? NONE : m_tree.preorder_next_after_subtree(root));
}

ROUTING_FOREST::postorder_iterator ROUTING_FOREST::net_postorder_begin(NET_ID net) const
{
    const FOREST_ID root = net_root_id(net);
    FOREST_ID id = root;
    // A net without nodes stops at the root, which is also the end, so the walk is empty. Without
    // a root both ends hold NONE.
    while (id != NONE && m_tree[id].first_child != NONE) {
        id = m_tree[id].first_child;
    }
    return postorder_iterator(this, id, root);
}

ROUTING_FOREST::postorder_iterator ROUTING_FOREST::net_postorder_end(NET_ID net) const
{
    const FOREST_ID root = net_root_id(net);
    return postorder_iterator(this, root, root);
}

ROUTING_FOREST::reverse_postorder_iterator ROUTING_FOREST::reverse_postorder_start(NET_ID net) const
{
    return reverse_postorder_iterator(this, net_root_id(net));
}

// --- Removal -----------------------------------------------------------------------------------------------

void ROUTING_FOREST::collect_subtree_ids(NET_ID net, FOREST_ID forest_id, std::list<NODE_ID>& removed)
{
    auto& node_count = m_net_roots.find(net)->second.node_count;
    FOREST_ID id = forest_id;
    while (id != NONE) {
        const NODE_ID node = m_tree[id].payload;
        removed.push_back(node);
        m_nodes_index.erase({net, node});
        --node_count;
        // Pre-order successor that stays inside the subtree.
        if (m_tree[id].first_child != NONE) {
            id = m_tree[id].first_child;
            continue;
        }
        // For X over Y and W, with Z below Y, the order is X, Y, Z, W. From Z the loop climbs to
        // Y, whose sibling is W; from W it reaches X, the top, and the walk ends.
        while (id != forest_id && m_tree[id].next_sibling == NONE) {
            id = m_tree[id].parent;
        }
        id = id == forest_id ? NONE : m_tree[id].next_sibling;
    }
}

std::list<NODE_ID> ROUTING_FOREST::remove_subtree(NET_ID net, NODE_ID node)
{
    std::list<NODE_ID> removed;
    const FOREST_ID id = find_forest_id(net, node);
    if (id == NONE) {
        return removed;
    }
    remove_subtree_at(net, id, removed);
    return removed;
}

void ROUTING_FOREST::remove_subtree_at(NET_ID net, FOREST_ID forest_id, std::list<NODE_ID>& removed)
{
    // Collecting comes first, because it walks the records that erase_subtree frees.
    collect_subtree_ids(net, forest_id, removed);
    m_tree.erase_subtree(forest_id);
}

bool ROUTING_FOREST::remove_net(NET_ID net)
{
    const FOREST_ID root = net_root_id(net);
    if (root == NONE) {
        return false;
    }
    for (const NODE_ID node : net_nodes(net)) {
        m_nodes_index.erase({net, node});
    }
    m_tree.erase_subtree(root);
    m_net_roots.erase(net);
    // A replica's forest is emptied after every round: its index, left with a deleted slot per entry, would
    // rebuild smaller and then grow again, rebuild by rebuild, as the next round refills it.
    if (m_nodes_index.empty()) m_nodes_index.clear_keeping_capacity();
    return true;
}

void ROUTING_FOREST::write_net_tree_image(NET_ID net, NET_TREE_IMAGE& image) const
{
    image.clear();
    const FOREST_ID root = net_root_id(net);
    image.has_root = root != NONE;
    if (root == NONE) return;
    for (FOREST_ID id = m_tree.preorder_next(root), end = m_tree.preorder_next_after_subtree(root); id != end;
         id = m_tree.preorder_next(id)) {
        // In pre-order a node's parent is the latest node not yet left behind, or the root.
        const FOREST_ID parent = m_tree[id].parent;
        while (!image.ancestors.empty() && image.ancestors.back().first != parent) image.ancestors.pop_back();
        // Pre-order puts a parent before its children, so its place is already known. A over B and
        // D, with C below B, gives parents -1, 0, 1, 0: at D the loop above drops C and B and
        // leaves A at place 0.
        const auto place = static_cast<std::int32_t>(image.nodes.size());
        const NODE_ID node = m_tree[id].payload;
        image.nodes.push_back(node);
        image.parents.push_back(image.ancestors.empty() ? -1 : image.ancestors.back().second);
        image.ancestors.emplace_back(id, place);
        // Marks are made per node and not per net, so a hit still needs the lookup, while a miss
        // saves it.
        if (!m_sink_filter.may_contain(node)) continue;
        if (const auto sink = m_sink_indices.find({net, node}); sink != m_sink_indices.end())
            image.sinks.emplace_back(place, sink->second);
    }
}

void ROUTING_FOREST::copy_net_tree(const ROUTING_FOREST& from, NET_ID net, bool keep_root)
{
    from.write_net_tree_image(net, m_image_scratch);
    copy_net_tree(m_image_scratch, net, keep_root);
}

void ROUTING_FOREST::copy_net_tree(const NET_TREE_IMAGE& image, NET_ID net, bool keep_root)
{
    // A tree's nodes have their index slots far apart: the first of the copy's slots start loading before the
    // old tree goes, and each walk loads the slots a stretch ahead, so that the misses overlap instead of each
    // stalling the copy.
    constexpr std::size_t AHEAD = 16;
    constexpr std::size_t EARLY = 64;
    for (std::size_t at = 0; at < std::min(EARLY, image.nodes.size()); ++at) prefetch_node(net, image.nodes[at]);
    // Visits a stretch of m_copy_scratch with the slots 16 places ahead on their way: places 0 to
    // 15 are requested up front, and the visit of place 0 asks for 16.
    const auto visit_listed = [&](std::size_t first, std::size_t end, const auto& visit) {
        for (std::size_t at = first; at < std::min(first + AHEAD, end); ++at)
            prefetch_node(net, m_copy_scratch[at].first);
        for (std::size_t at = first; at < end; ++at) {
            if (at + AHEAD < end) prefetch_node(net, m_copy_scratch[at + AHEAD].first);
            visit(m_copy_scratch[at].first, m_copy_scratch[at].second);
        }
    };
    // The old tree's records go first; their index entries are kept until the copy's are in, so that a node of
    // both trees has its entry overwritten in place: an erased slot is never reused, and a key erased and then
    // inserted again probes past it into lines not loaded.
    m_copy_scratch.clear();
    // m_copy_scratch gets two parts: the old nodes with id NONE, then the copied nodes with their
    // new ids, split at num_old.
    FOREST_ID root = net_root_id(net);
    if (root != NONE) {
        for (const NODE_ID node : net_nodes(net)) m_copy_scratch.emplace_back(node, NONE);
        // An image without a root removes the net altogether, even with keep_root set. Otherwise
        // keep_root preserves the root's record, so its id stays the same across the copy.
        if (keep_root && image.has_root) {
            for (FOREST_ID child = m_tree[root].first_child; child != NONE;) {
                const FOREST_ID next = m_tree[child].next_sibling;
                m_tree.erase_subtree(child);
                child = next;
            }
            m_net_roots[net].node_count = 0;
        } else {
            m_tree.erase_subtree(root);
            m_net_roots.erase(net);
            root = NONE;
        }
    }
    const std::size_t num_old = m_copy_scratch.size();
    if (image.has_root) {
        if (root == NONE) {
            add_net_root(net);
            root = net_root_id(net);
        }
        for (std::size_t at = 0; at < image.nodes.size(); ++at) {
            const std::int32_t parent = image.parents[at];
            // The parent's place is lower than this node's, so its copy is already in the list.
            // With 5 old nodes and parent 2, it is entry 7.
            const FOREST_ID parent_id = parent < 0 ? root : m_copy_scratch[num_old + parent].second;
            m_copy_scratch.emplace_back(image.nodes[at], m_tree.append_child(parent_id, image.nodes[at]));
        }
        visit_listed(num_old, m_copy_scratch.size(), [&](NODE_ID node, FOREST_ID copy) {
            m_nodes_index[{net, node}] = copy;
        });
        for (const auto& [place, sink_index] : image.sinks) {
            const NODE_ID node = image.nodes[place];
            m_sink_indices[{net, node}] = sink_index;
            m_sink_filter.mark(node);
        }
        m_net_roots[net].node_count += static_cast<std::int32_t>(image.nodes.size());
    }
    // An old node's entry still points at its freed record, or at a record the copy reused for another node,
    // unless the copy holds the node too.
    visit_listed(0, num_old, [&](NODE_ID node, FOREST_ID) {
        const auto entry = m_nodes_index.find({net, node});
        TARVON_ASSERT(entry != m_nodes_index.end());
        const FOREST_ID id = entry->second;
        // If the old tree held A and B and the image holds B and C, B's entry already points at a
        // live record of B and stays, while A's entry is erased, even if its old record now holds
        // C.
        if (m_tree.is_freed(id) || m_tree[id].payload != node) m_nodes_index.erase({net, node});
    });
}

// Tells whether copying the net from `from` would leave the same nodes in the same order with the
// same sink numbers. Only sinks known in `from` are compared, because a copy adds or overwrites
// sink numbers and never removes them.
bool ROUTING_FOREST::copy_keeps_net_tree(const ROUTING_FOREST& from, NET_ID net) const
{
    const FOREST_ID root = net_root_id(net);
    const FOREST_ID from_root = from.net_root_id(net);
    if (root == NONE || from_root == NONE) return root == from_root;
    if (m_net_roots.find(net)->second.node_count != from.m_net_roots.find(net)->second.node_count) return false;
    // Both trees are walked in pre-order side by side, `at` here and `from_at` in `from` always at the same place.
    const auto same_node = [&](FOREST_ID at, FOREST_ID from_at) {
        const NODE_ID node = m_tree[at].payload;
        if (from.m_tree[from_at].payload != node) return false;
        if (!from.m_sink_filter.may_contain(node)) return true;
        const auto from_sink = from.m_sink_indices.find({net, node});
        if (from_sink == from.m_sink_indices.end()) return true;
        const auto sink = m_sink_indices.find({net, node});
        return sink != m_sink_indices.end() && sink->second == from_sink->second;
    };
    FOREST_ID at = root;
    FOREST_ID from_at = from_root;
    while (true) {
        FOREST_ID next = m_tree[at].first_child;
        FOREST_ID from_next = from.m_tree[from_at].first_child;
        // Past the last child, on to the next sibling of the nearest node that has one.
        while (next == NONE && from_next == NONE) {
            // Both walks are back at the root with all subtrees compared. They climb in step, so
            // testing one side is enough.
            if (at == root) return true;
            next = m_tree[at].next_sibling;
            from_next = from.m_tree[from_at].next_sibling;
            if (next == NONE && from_next == NONE) {
                at = m_tree[at].parent;
                from_at = from.m_tree[from_at].parent;
            }
        }
        if (next == NONE || from_next == NONE || !same_node(next, from_next)) return false;
        at = next;
        from_at = from_next;
    }
}

std::list<NODE_ID> ROUTING_FOREST::remove_dead_branches(NET_ID net, const std::list<NODE_ID>& branch_points)
{
    std::list<NODE_ID> removed;
    const FOREST_ID root = net_root_id(net);
    if (root == NONE) {
        return removed;
    }
    // The order of the points can matter: with a start A over leaves B and D, listing B removes B
    // alone, but D afterwards takes A with it, since D is then its only child.
    for (const NODE_ID leaf : branch_points) {
        FOREST_ID top = find_forest_id(net, leaf);
        // Skips points that went with an earlier branch, are listed twice, or still drive
        // something.
        if (top == NONE || m_tree[top].first_child != NONE) {
            continue;
        }
        // The chain ends at the root's position, never at a node value: graph node 0 is a real node.
        for (FOREST_ID parent = m_tree[top].parent;
             parent != root && m_tree[parent].first_child == m_tree[parent].last_child; parent = m_tree[top].parent) {
            top = parent;
        }
        remove_subtree_at(net, top, removed);
    }
    return removed;
}

// Splits the net's tree into paths that each run to a leaf. A path follows first children, and
// every other child starts a new path that begins with the node it branches from. A over B and D,
// with C below B, gives A B C and then A D, so no edge appears twice.
std::vector<std::vector<NODE_ID>> get_routing_forest_paths(const ROUTING_FOREST& forest, NET_ID net)
{
    TARVON_ASSERT(forest.has_net_root(net));
    std::deque<std::vector<NODE_ID>> pending;
    for (const NODE_ID start : forest.root_children(net)) {
        pending.push_back({start});
    }
    std::vector<std::vector<NODE_ID>> paths;
    while (!pending.empty()) {
        std::vector<NODE_ID> path = std::move(pending.front());
        pending.pop_front();
        NODE_ID c = path.back();
        while (forest.has_children(net, c)) {
            auto child = forest.children_begin(net, c);
            const NODE_ID first_child = *child;
            const auto end = forest.children_end(net, c);
            for (++child; !(child == end); ++child) {
                pending.push_back({c, *child});
            }
            path.push_back(first_child);
            c = first_child;
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace TARVON
