#pragma once

#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

// The nodes on one element's chain up to its route start, gathered once per expansion so that asking whether a
// fanout is already on the path costs one probe instead of a walk up the chain for every fanout. An open-address
// table whose storage only grows: a thread reuses one set from one expansion to the next without allocating.
// Each slot carries the number of the fill that wrote it, so that a new fill empties the table by counting on
// instead of clearing it, and the chain is walked once.
class PATH_NODE_SET {
public:
    // Makes the set hold exactly the nodes of `he` and its ancestors.
    void assign(const HEAP_ELEM* he)
    {
        if (m_slots.empty()) m_slots.resize(MIN_CAPACITY);
        if (++m_fill == 0) {  // the fill number wrapped: slots of an old fill could pass for current ones
            for (SLOT& slot : m_slots) slot.fill = 0;
            m_fill = 1;
        }
        m_size = 0;
        for (const HEAP_ELEM* up = he; up != nullptr; up = up->parent) {
            // At most half full, so that probes stay short and always end on a free slot.
            if (2 * (m_size + 1) > m_slots.size()) grow();
            insert(up->node_id);
        }
    }

    bool contains(NODE_ID node) const
    {
        const std::uint64_t mask = m_slots.size() - 1;
        for (std::uint64_t index = home(node);; index = (index + 1) & mask) {
            const SLOT& slot = m_slots[index];
            if (slot.fill != m_fill) return false;
            if (slot.node == node) return true;
        }
    }

private:
    struct SLOT {
        NODE_ID node{0};
        std::uint32_t fill = 0;  // the fill that wrote the slot; any other: free
    };
    static constexpr std::uint64_t MIN_CAPACITY = 64;

    // Fibonacci hashing: consecutive node ids spread over the whole table.
    std::uint64_t home(NODE_ID node) const
    {
        return ((static_cast<std::uint64_t>(node.value) * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.size() - 1);
    }

    void insert(NODE_ID node)
    {
        const std::uint64_t mask = m_slots.size() - 1;
        for (std::uint64_t index = home(node);; index = (index + 1) & mask) {
            SLOT& slot = m_slots[index];
            if (slot.fill != m_fill) {
                slot = {node, m_fill};
                ++m_size;
                return;
            }
            if (slot.node == node) return;
        }
    }

    // Doubles the table and puts the nodes of the current fill back.
    void grow()
    {
        std::vector<SLOT> old(2 * m_slots.size());
        old.swap(m_slots);
        m_size = 0;
        for (const SLOT& slot : old) {
            if (slot.fill == m_fill) insert(slot.node);
        }
    }

    std::vector<SLOT> m_slots;
    std::uint32_t m_fill = 0;
    std::uint64_t m_size = 0;
};

}  // namespace TARVON
