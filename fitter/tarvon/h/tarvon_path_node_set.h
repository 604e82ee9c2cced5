#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"

namespace TARVON {

// The nodes on one element's chain up to its route start, gathered once per expansion so that asking whether a
// fanout is already on the path costs one probe instead of a walk up the chain for every fanout. An open-address
// table whose storage only grows: a thread reuses one set from one expansion to the next without allocating.
class PATH_NODE_SET {
public:
    // Makes the set hold exactly the nodes of `he` and its ancestors.
    void assign(const HEAP_ELEM* he)
    {
        std::uint64_t length = 0;
        for (const HEAP_ELEM* up = he; up != nullptr; up = up->parent) ++length;
        std::uint64_t capacity = MIN_CAPACITY;
        while (capacity < 2 * length) capacity *= 2;
        if (m_slots.size() < capacity) m_slots.resize(capacity);
        m_mask = capacity - 1;
        std::fill_n(m_slots.begin(), capacity, EMPTY);
        for (const HEAP_ELEM* up = he; up != nullptr; up = up->parent) {
            std::uint64_t slot = home(up->node_id);
            while (m_slots[slot] != EMPTY && m_slots[slot] != up->node_id) slot = (slot + 1) & m_mask;
            m_slots[slot] = up->node_id;
        }
    }

    bool contains(std::int64_t node) const
    {
        for (std::uint64_t slot = home(node);; slot = (slot + 1) & m_mask) {
            if (m_slots[slot] == node) return true;
            if (m_slots[slot] == EMPTY) return false;
        }
    }

private:
    static constexpr std::int64_t EMPTY = std::numeric_limits<std::int64_t>::min(); // never a node id
    static constexpr std::uint64_t MIN_CAPACITY = 64;

    // Fibonacci hashing: consecutive node ids spread over the whole table.
    std::uint64_t home(std::int64_t node) const
    {
        return ((static_cast<std::uint64_t>(node) * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }

    std::vector<std::int64_t> m_slots;
    std::uint64_t m_mask = 0;
};

}  // namespace TARVON
