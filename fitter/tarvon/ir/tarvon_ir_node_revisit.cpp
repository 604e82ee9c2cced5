/*
 * Keeps the arrivals of one search as linked chains threaded by index through a single entry
 * vector. A lookup takes the node's chain head, from an array for ids of 0 and up or from a hash
 * table for negative ids, and follows `next` until the kelo fields match. Entries are only
 * appended between two clears, so stored indices survive reallocation.
 */
#include "fitter/tarvon/ir/tarvon_ir_node_revisit.h"

#include <bit>

namespace TARVON {

std::uint32_t NODE_REVISIT_TABLE::first_entry(NODE_ID node) const
{
    if (node < NODE_ID{0}) {
        const auto it = m_first_of_virtual_node.find(node);
        return it == m_first_of_virtual_node.end() ? NO_ENTRY : it->second;
    }
    // An id past the array has no arrival yet; a lookup reports that without growing anything.
    const auto index = static_cast<std::uint64_t>(node.value);
    return index < m_first_of_node.size() ? m_first_of_node[index] : NO_ENTRY;
}

std::uint32_t& NODE_REVISIT_TABLE::first_entry_slot(NODE_ID node)
{
    if (node < NODE_ID{0}) return m_first_of_virtual_node.insert(node, NO_ENTRY).first->second;
    // Id 5 needs six slots and gets bit_ceil(6) = 8, the new ones marked as empty chains.
    const auto index = static_cast<std::uint64_t>(node.value);
    // Powers of two, so that a first search over ever higher ids grows the array a few times only.
    if (index >= m_first_of_node.size()) m_first_of_node.resize(std::bit_ceil(index + 1), NO_ENTRY);
    return m_first_of_node[index];
}

const NODE_REVISIT_RECORD* NODE_REVISIT_TABLE::find(const NODE_REVISIT_KEY& key) const
{
    for (std::uint32_t i = first_entry(key.node); i != NO_ENTRY; i = m_entries[i].next) {
        const ENTRY& entry = m_entries[i];
        if (entry.num_kelos == key.num_kelos && entry.kelo_here == key.kelo_here) return &entry.record;
    }
    return nullptr;
}

void NODE_REVISIT_TABLE::keep_cheapest(const NODE_REVISIT_KEY& key, const NODE_REVISIT_RECORD& record)
{
    std::uint32_t& first = first_entry_slot(key.node);
    for (std::uint32_t i = first; i != NO_ENTRY; i = m_entries[i].next) {
        ENTRY& entry = m_entries[i];
        if (entry.num_kelos != key.num_kelos || entry.kelo_here != key.kelo_here) continue;
        // On equal cost the earlier arrival stays. A key has at most one entry, so the walk can
        // stop here.
        if (record.cost < entry.record.cost) entry.record = record;
        return;
    }
    // The old head must go into `next` before `first` is overwritten: with head 1 and two entries,
    // entry 2 links to 1 and the head becomes 2.
    m_entries.push_back({record, key.node, key.num_kelos, key.kelo_here, first});
    first = static_cast<std::uint32_t>(m_entries.size() - 1);
}

void NODE_REVISIT_TABLE::clear()
{
    // The entries tell which slots were touched, so this runs before they are dropped.
    for (const ENTRY& entry : m_entries) {
        if (entry.node >= NODE_ID{0}) m_first_of_node[entry.node.index()] = NO_ENTRY;
    }
    m_first_of_virtual_node.clear();
    m_entries.clear();
}

std::uint64_t NODE_REVISIT_TABLE::get_bytes_held() const
{
    return m_first_of_node.capacity() * sizeof(std::uint32_t) + m_entries.capacity() * sizeof(ENTRY) +
           m_first_of_virtual_node.capacity() * sizeof(KTL::DENSE_HASH_ENTRY<NODE_ID, std::uint32_t>);
}

}  // namespace TARVON
