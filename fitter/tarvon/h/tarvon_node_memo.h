#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_prefetch.h"
#include "kcore/h/ktl_zeroed_allocator.h"

namespace TARVON {

// One value per node for the length of a search: worked out on the first request and read back on every later
// one (a search prices most nodes several times, once per parent it reaches them from), or kept and updated
// in place. The nodes a graph numbers densely from 0 find their value through a per-node slot (one array read,
// no hashing), sized once by `size_slots` from the graph's bound; any other id (a graph's separately numbered
// virtual nodes, every node of a sparsely numbered graph) through a small hash table. The slot array never grows
// during a search, and `clear` resets only the slots in use. Used by one thread.
template <class VALUE>
class NODE_MEMO {
public:
    // The node's value, or null when none is recorded. Valid until the next insertion or clear.
    const VALUE* find(NODE_ID node) const
    {
        if (!is_slotted(node)) {
            const auto found = m_hashed_values.find(node);
            return found != m_hashed_values.end() ? &found->second : nullptr;
        }
        const std::uint32_t slot = m_entry_of_node[node.index()];
        return slot != NO_ENTRY ? &m_entries[slot - 1].value : nullptr;
    }

    bool contains(NODE_ID node) const { return find(node) != nullptr; }

    // {the node's value, true} after recording `value` for a node without one; {its recorded value, false}
    // otherwise. Valid until the next insertion or clear.
    std::pair<VALUE*, bool> try_emplace(NODE_ID node, const VALUE& value)
    {
        if (!is_slotted(node)) {
            const auto [found, inserted] = m_hashed_values.insert(node, value);
            return {&found->second, inserted};
        }
        const auto index = static_cast<std::uint64_t>(node.value);
        if (const std::uint32_t slot = m_entry_of_node[index]; slot != NO_ENTRY)
            return {&m_entries[slot - 1].value, false};
        m_entry_of_node[index] = static_cast<std::uint32_t>(m_entries.size() + 1);
        m_entries.push_back({node, value});
        return {&m_entries.back().value, true};
    }

    // The node's value: the one recorded, else `compute()` (which must not use this memo), recorded now. A slotted
    // node's is always inlined, with `compute`: a search asks it for every priced child, and called, the value came
    // back through memory.
    template <class COMPUTE>
    [[gnu::always_inline]] VALUE get_or_compute(NODE_ID node, COMPUTE&& compute)
    {
        if (!is_slotted(node)) return get_or_compute_hashed(node, compute);
        const auto index = static_cast<std::uint64_t>(node.value);
        if (const std::uint32_t slot = m_entry_of_node[index]; slot != NO_ENTRY) return m_entries[slot - 1].value;
        const VALUE value = compute();
        m_entry_of_node[index] = static_cast<std::uint32_t>(m_entries.size() + 1);
        m_entries.push_back({node, value});
        return value;
    }

    // Starts loading the node's slot, for a request that follows soon.
    void prefetch(NODE_ID node) const
    {
        if (is_slotted(node)) KTL::prefetch_line(&m_entry_of_node[node.index()]);
    }

    // Starts loading the node's recorded value, once its slot (see prefetch) has had time to arrive.
    void prefetch_value(NODE_ID node) const
    {
        if (!is_slotted(node)) return;
        if (const std::uint32_t slot = m_entry_of_node[node.index()]; slot != NO_ENTRY)
            KTL::prefetch_line(&m_entries[slot - 1]);
    }

    // Forgets every value and gives the ids 0 .. node_count - 1 a per-node slot each. Zero bytes until used, so
    // that only the pages of the ids a run reaches cost memory.
    void size_slots(std::int64_t node_count)
    {
        m_entries.clear();
        m_hashed_values.clear();
        m_entry_of_node = {};
        m_entry_of_node.resize(static_cast<std::size_t>(std::max<std::int64_t>(node_count, 0)));
    }

    void clear()
    {
        for (const ENTRY& entry : m_entries) m_entry_of_node[entry.node.index()] = NO_ENTRY;
        m_entries.clear();
        m_hashed_values.clear();
    }

    std::size_t size() const { return m_entries.size() + m_hashed_values.size(); }
    bool empty() const { return size() == 0; }
    // Bytes held by the per-node slots and the values.
    std::uint64_t get_bytes_held() const
    {
        return m_entry_of_node.capacity() * sizeof(std::uint32_t) + m_entries.capacity() * sizeof(ENTRY) +
               m_hashed_values.capacity() * sizeof(KTL::DENSE_HASH_ENTRY<NODE_ID, VALUE>);
    }

private:
    static constexpr std::uint32_t NO_ENTRY = 0;
    // One compare: negative ids read as huge.
    bool is_slotted(NODE_ID node) const { return static_cast<std::uint64_t>(node.value) < m_entry_of_node.size(); }

    struct ENTRY {
        NODE_ID node;
        VALUE value;
    };

    template <class COMPUTE>
    [[gnu::noinline]] VALUE get_or_compute_hashed(NODE_ID node, COMPUTE& compute)
    {
        if (const auto found = m_hashed_values.find(node); found != m_hashed_values.end()) return found->second;
        const VALUE value = compute();
        m_hashed_values.insert(node, value);
        return value;
    }

    // Per slotted node id: the index of its entry plus one, or NO_ENTRY.
    std::vector<std::uint32_t, KTL::ZEROED_ALLOCATOR<std::uint32_t>> m_entry_of_node;
    std::vector<ENTRY> m_entries;
    KTL::DENSE_HASH<NODE_ID, VALUE> m_hashed_values;
};

}  // namespace TARVON
