#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_zeroed_allocator.h"

namespace TARVON {

// One value per node, worked out on the first request of a search and read back on every later one: a
// search prices most nodes several times, once per parent it reaches them from. Physical nodes find their
// value through a per-node slot (one array read, no hashing); virtual nodes (negative ids) through a small
// hash table. `clear` resets only the slots in use, so the per-node array is sized once, to the highest node
// id seen, and reused by every later search. Used by one thread.
template <class VALUE>
class NODE_MEMO {
public:
    // The node's value: the one recorded, else `compute()` (which must not use this memo), recorded now.
    template <class COMPUTE>
    VALUE get_or_compute(NODE_ID node, COMPUTE&& compute)
    {
        if (node < 0) {
            if (const auto found = m_virtual_values.find(node); found != m_virtual_values.end()) return found->second;
            const VALUE value = compute();
            m_virtual_values.insert(node, value);
            return value;
        }
        const auto index = static_cast<std::uint64_t>(node);
        // Powers of two, so that a first search over ever higher ids grows the array a few times only.
        if (index >= m_entry_of_node.size()) m_entry_of_node.resize(std::bit_ceil(index + 1));
        if (const std::uint32_t slot = m_entry_of_node[index]; slot != NO_ENTRY) return m_entries[slot - 1].value;
        const VALUE value = compute();
        m_entry_of_node[index] = static_cast<std::uint32_t>(m_entries.size() + 1);
        m_entries.push_back({node, value});
        return value;
    }

    // Starts loading the node's slot, for a request that follows soon.
    void prefetch(NODE_ID node) const
    {
        const auto index = static_cast<std::uint64_t>(node);
        if (node >= 0 && index < m_entry_of_node.size()) __builtin_prefetch(&m_entry_of_node[index]);
    }

    void clear()
    {
        for (const ENTRY& entry : m_entries) m_entry_of_node[static_cast<std::uint64_t>(entry.node)] = NO_ENTRY;
        m_entries.clear();
        m_virtual_values.clear();
    }

    std::size_t size() const { return m_entries.size() + m_virtual_values.size(); }
    // Bytes held by the per-node slots and the values.
    std::uint64_t get_bytes_held() const
    {
        return m_entry_of_node.capacity() * sizeof(std::uint32_t) + m_entries.capacity() * sizeof(ENTRY) +
               m_virtual_values.capacity() * sizeof(KTL::DENSE_HASH_ENTRY<NODE_ID, VALUE>);
    }

private:
    static constexpr std::uint32_t NO_ENTRY = 0;

    struct ENTRY {
        NODE_ID node;
        VALUE value;
    };

    // Per node id: the index of its entry plus one, or NO_ENTRY. Zero bytes by default, so that only the
    // pages of the ids a run reaches cost memory.
    std::vector<std::uint32_t, KTL::ZEROED_ALLOCATOR<std::uint32_t>> m_entry_of_node;
    std::vector<ENTRY> m_entries;
    KTL::DENSE_HASH<NODE_ID, VALUE> m_virtual_values;
};

}  // namespace TARVON
