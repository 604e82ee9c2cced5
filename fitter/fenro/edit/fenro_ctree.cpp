/*
 * Keeps reversible changes as a tree, so that a caller can set a marker, try edits, and then go
 * back to the marker or keep the result. The root holds no change; the path from it to
 * m_current_node is what is applied now, and m_child links that path downward. m_refs counts the
 * holds on a node: its child nodes, the markers on it and being current. Freeing the last marker
 * commits the applied path. In connection-manager mode no tree is built and a marker stands for a
 * checkpoint of FENRO_AMU.
 */
#include "fitter/fenro/h/fenro_ctree.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/timing/h/sta.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr int CTREE_STA_SUPPORTED_MODIFICATIONS = 0;
} // namespace

FENRO_CTREE::FENRO_CTREE(bool in_vcm_mode) : m_in_vcm_mode(in_vcm_mode)
{
    if (m_in_vcm_mode)
        return;
    FENRO_CTREE_NODE* root = new_node(nullptr, nullptr);
    m_current_node = root;
    // The root's hold for being current; make_current later passes this hold along.
    root->m_refs = 1;
}

void FENRO_CTREE::check_can_destroy() const
{
    if (!(is_empty() && sta_get_incremental_updatability() == CTREE_STA_SUPPORTED_MODIFICATIONS))
        FENRO_INTERNAL_ERROR("is_empty() && sta_get_incremental_updatability() == "
                             "STA_INCREMENTAL_UPDATABILITY::SUPPORTED_MODIFICATIONS");
}

FENRO_CTREE::~FENRO_CTREE()
{
    if (m_current_node != nullptr)
    {
        // delete_node refuses a node with references left, so the current hold is dropped first.
        --m_current_node->m_refs;
        delete_node(m_current_node);
    }
}

FENRO_CTREE_NODE* FENRO_CTREE::new_node(std::unique_ptr<FENRO_CTREE_CHANGE> change, FENRO_CTREE_NODE* parent)
{
    FENRO_CTREE_NODE& node = m_nodes.emplace_back();
    node.m_self = std::prev(m_nodes.end());
    node.m_change = std::move(change);
    node.m_parent = parent;
    ++m_node_count;
    return &node;
}

void FENRO_CTREE::make_current(FENRO_CTREE_NODE* node)
{
    --m_current_node->m_refs;
    ++node->m_refs;
    m_current_node = node;
}

void FENRO_CTREE::push_change(std::unique_ptr<FENRO_CTREE_CHANGE> change)
{
    if (m_in_vcm_mode)
        FENRO_INTERNAL_ERROR("!m_in_vcm_mode");
    if (m_marker_list.empty())
        return; // destroying the record makes its change final
    FENRO_CTREE_NODE* parent = m_current_node;
    FENRO_CTREE_NODE* node = new_node(std::move(change), parent);
    ++parent->m_refs;
    parent->m_child = node;
    make_current(node);
}

FENRO_CTREE_MARKER* FENRO_CTREE::get_marker()
{
    auto marker = std::make_unique<FENRO_CTREE_MARKER>();
    if (m_in_vcm_mode)
        marker->m_id = FENRO_AMU::Get()->get_vcm_checkpoint();
    else
    {
        ++m_marker_counter;
        marker->m_node = m_current_node;
        marker->m_id = static_cast<std::uint64_t>(m_marker_counter);
        ++m_current_node->m_refs;
    }
    m_marker_list.push_back(std::move(marker));
    return m_marker_list.back().get();
}

void FENRO_CTREE::goto_marker(FENRO_CTREE_MARKER* marker)
{
    if (m_in_vcm_mode)
    {
        FENRO_AMU::Get()->restore_vcm_checkpoint(marker->m_id);
        // If this state stayed unsupported, the next implement_vcm_changes would turn even a
        // successful result into a failure.
        if (sta_get_incremental_updatability() != CTREE_STA_SUPPORTED_MODIFICATIONS)
            sta_reset_incremental_updatability();
        return;
    }
    // 1. Common ancestor: walk up from the marker's node off the applied path, chaining the way back down.
    FENRO_CTREE_NODE* down_chain = nullptr;
    FENRO_CTREE_NODE* ancestor = marker->m_node;
    // A node with m_child set, or the current one, lies on the applied path, and there the walk
    // ends. Example: root, A and B are applied, with markers on root and A. Going to root undoes B
    // and A, deletes B and keeps A. Going back to A's marker chains A, stops at root and redoes A.
    while (ancestor->m_child == nullptr && ancestor != m_current_node)
    {
        ancestor->m_child = down_chain;
        down_chain = ancestor;
        ancestor = ancestor->m_parent;
    }
    // 2. Undo newest first down to the ancestor; a node nothing pins is finalised right after its undo.
    while (m_current_node != ancestor)
    {
        FENRO_CTREE_NODE* left = m_current_node;
        left->m_change->undo();
        FENRO_CTREE_NODE* parent = left->m_parent;
        make_current(parent);
        parent->m_child = nullptr;
        if (left->noref())
            delete_node(left);
    }
    // 3. and 4. Redo down the marker's branch.
    ancestor->m_child = down_chain;
    for (FENRO_CTREE_NODE* node = down_chain; node != nullptr; node = node->m_child)
    {
        node->m_change->redo();
        make_current(node);
    }
}

void FENRO_CTREE::prune_from(FENRO_CTREE_NODE* node)
{
    // The holds of child nodes and of the current position stop this climb, so it cannot eat into
    // the applied path.
    while (node->noref() && node->m_child == nullptr)
    {
        FENRO_CTREE_NODE* parent = node->m_parent;
        delete_node(node);
        node = parent;
    }
}

void FENRO_CTREE::free_marker(FENRO_CTREE_MARKER* marker)
{
    const auto held = std::find_if(m_marker_list.begin(), m_marker_list.end(),
                                   [marker](const auto& owned) { return owned.get() == marker; });
    if (m_in_vcm_mode)
    {
        FENRO_AMU::Get()->clear_vcm_checkpoint_data();
        if (held != m_marker_list.end())
            m_marker_list.erase(held);
        if (!m_marker_list.empty())
            FENRO_INTERNAL_ERROR("m_marker_list.empty()");
        return;
    }
    // Read before the list entry is erased, since the erase destroys the marker.
    FENRO_CTREE_NODE* pinned = marker->m_node;
    --pinned->m_refs;
    prune_from(pinned);
    if (held != m_marker_list.end())
        m_marker_list.erase(held);
    if (!m_marker_list.empty())
        return;
    // Commit: destroy every applied record, newest first.
    m_marker_counter = 0;
    while (m_current_node->m_parent != nullptr)
    {
        FENRO_CTREE_NODE* node = m_current_node;
        FENRO_CTREE_NODE* parent = node->m_parent;
        // The current hold is passed on by hand instead of through make_current, because the node
        // has to be without references before delete_node accepts it.
        --node->m_refs;
        delete_node(node);
        ++parent->m_refs;
        m_current_node = parent;
    }
}

void FENRO_CTREE::delete_node(FENRO_CTREE_NODE* node)
{
    if (!node->noref())
        FENRO_INTERNAL_ERROR("node->noref()");
    --m_node_count;
    if (FENRO_CTREE_NODE* parent = node->m_parent)
    {
        --parent->m_refs;
        if (parent->m_child == node)
            parent->m_child = nullptr;
    }
    // Destroying the record finalises its change; the node goes with it.
    m_nodes.erase(node->m_self);
}

bool FENRO_CTREE::is_empty() const
{
    if (m_in_vcm_mode)
        return m_marker_list.empty();
    // Just the root is left, with no open marker and no record that could still be undone.
    return m_node_count == 1 && m_marker_counter == 0 && m_marker_list.empty() && m_current_node != nullptr &&
           m_current_node->m_parent == nullptr && m_current_node->m_child == nullptr;
}
