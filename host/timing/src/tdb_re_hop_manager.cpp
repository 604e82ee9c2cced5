/*
 * Keeps a forest of hops in a vector indexed by hop number, linked by parent, child and sibling
 * numbers, with -1 for none. Two maps lead from input and output terminals back to hop numbers.
 * Deleting a subtree frees its numbers for reuse, so a number identifies a hop only while that hop
 * is live.
 */
#include "host/timing/h/tdb_re_hop_manager.h"

#include "host/core/h/msg_internal_error.h"

#include <algorithm>
#include <functional>

void TDB_RE_HOP_MANAGER::clear()
{
    m_hops.clear();
    m_free.clear();
    m_live = 0;
    m_iterm_hops.clear();
    m_oterm_hops.clear();
}

bool TDB_RE_HOP_MANAGER::is_valid(int hop) const
{
    return hop >= 0 && hop < static_cast<int>(m_hops.size()) && m_hops[static_cast<std::size_t>(hop)].live;
}

const TDB_RE_HOP_MANAGER::HOP& TDB_RE_HOP_MANAGER::record(int hop) const
{
    HOST_ASSERT(is_valid(hop), "TDB");
    return m_hops[static_cast<std::size_t>(hop)];
}

// Reuses the smallest free number before growing the vector: with 5 and 2 free, 2 is taken first.
// The greater comparison makes m_free a min-heap, and pop_heap moves its smallest entry to the
// back.
int TDB_RE_HOP_MANAGER::take_free_number()
{
    if (m_free.empty())
    {
        m_hops.emplace_back();
        return static_cast<int>(m_hops.size()) - 1;
    }
    std::pop_heap(m_free.begin(), m_free.end(), std::greater<>());
    const int hop = m_free.back();
    m_free.pop_back();
    return hop;
}

int TDB_RE_HOP_MANAGER::create_re_hop(int id, int unateness, int parent)
{
    HOST_ASSERT(parent == -1 || is_valid(parent), "TDB");
    const int hop = take_free_number();
    // Take references into m_hops only after the number is obtained, because growing the vector
    // can move its records.
    HOP& created = m_hops[static_cast<std::size_t>(hop)];
    created = HOP{};
    created.id = id;
    created.unateness = unateness;
    created.parent = parent;
    created.live = true;
    if (parent != -1)
    {
        HOP& up = m_hops[static_cast<std::size_t>(parent)];
        // The new hop goes to the end of the parent's list, so children are visited in order of
        // creation.
        created.previous_sibling = up.last_child;
        if (up.last_child != -1)
            m_hops[static_cast<std::size_t>(up.last_child)].next_sibling = hop;
        else
            up.first_child = hop;
        up.last_child = hop;
    }
    ++m_live;
    return hop;
}

// Patches only the parent and the neighbouring siblings. The removed hop keeps its own stale
// links, which the caller must reset. A root is in no sibling list, so it needs no patching.
void TDB_RE_HOP_MANAGER::unlink(int hop)
{
    HOP& removed = m_hops[static_cast<std::size_t>(hop)];
    if (removed.parent == -1)
        return;
    HOP& up = m_hops[static_cast<std::size_t>(removed.parent)];
    if (removed.previous_sibling != -1)
        m_hops[static_cast<std::size_t>(removed.previous_sibling)].next_sibling = removed.next_sibling;
    else
        up.first_child = removed.next_sibling;
    if (removed.next_sibling != -1)
        m_hops[static_cast<std::size_t>(removed.next_sibling)].previous_sibling = removed.previous_sibling;
    else
        up.last_child = removed.previous_sibling;
}

// Detaches the top hop first, so the surviving tree no longer refers to it, then frees the subtree
// with an explicit stack instead of recursion.
void TDB_RE_HOP_MANAGER::delete_re_subtree(int hop, const TDB_CORNER_MANAGER*, bool)
{
    HOST_ASSERT(is_valid(hop), "TDB");
    unlink(hop);
    std::vector<int> pending{hop};
    while (!pending.empty())
    {
        const int current = pending.back();
        pending.pop_back();
        HOP& removed = m_hops[static_cast<std::size_t>(current)];
        // Children are collected before the record is reset, since the reset loses first_child.
        for (int child = removed.first_child; child != -1; child = m_hops[static_cast<std::size_t>(child)].next_sibling)
            pending.push_back(child);
        // The terminal pointers are the map keys, so they too must be read before the reset.
        if (removed.iterm != nullptr)
            m_iterm_hops.erase(removed.iterm);
        if (removed.oterm != nullptr)
            m_oterm_hops.erase(removed.oterm);
        removed = HOP{};
        m_free.push_back(current);
        // Restores the heap order that take_free_number relies on.
        std::push_heap(m_free.begin(), m_free.end(), std::greater<>());
        --m_live;
    }
}

// Records the link both ways: the map serves lookups, and the field lets deletion find the map
// entry.
void TDB_RE_HOP_MANAGER::set_oterm_for_re_hop(const CDB_ATOM_OTERM* oterm, int hop)
{
    HOST_ASSERT(oterm != nullptr && is_valid(hop), "TDB");
    m_hops[static_cast<std::size_t>(hop)].oterm = oterm;
    m_oterm_hops[oterm] = hop;
}

void TDB_RE_HOP_MANAGER::set_re_hop_for_iterm(const CDB_ATOM_ITERM* iterm, int hop)
{
    HOST_ASSERT(iterm != nullptr && is_valid(hop), "TDB");
    m_hops[static_cast<std::size_t>(hop)].iterm = iterm;
    m_iterm_hops[iterm] = hop;
}

int TDB_RE_HOP_MANAGER::get_re_hop_for_iterm(const CDB_ATOM_ITERM* iterm) const
{
    const auto it = m_iterm_hops.find(iterm);
    return it == m_iterm_hops.end() ? -1 : it->second;
}

int TDB_RE_HOP_MANAGER::get_re_hop_for_oterm(const CDB_ATOM_OTERM* oterm) const
{
    const auto it = m_oterm_hops.find(oterm);
    return it == m_oterm_hops.end() ? -1 : it->second;
}

const CDB_ATOM_ITERM* TDB_RE_HOP_MANAGER::get_iterm_of_re_hop(int hop) const
{
    return record(hop).iterm;
}

// Counts by walking the sibling list, so the cost grows with the number of children.
int TDB_RE_HOP_MANAGER::get_num_children(int hop) const
{
    int count = 0;
    for (int child = get_first_child(hop); child != -1; child = get_next_sibling(child))
        ++count;
    return count;
}
