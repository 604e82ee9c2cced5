#pragma once

#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

// An open-address index from node to a small value, for sets of nodes that are filled anew many times (once per
// expansion, once per connection): its storage only grows, so a refill allocates nothing once an earlier fill
// was as large. Each slot carries the number of the fill that wrote it, so that `clear` empties the index by
// counting on instead of writing every slot.
template <class VALUE, std::uint64_t MIN_CAPACITY>
class STAMPED_NODE_INDEX {
public:
    STAMPED_NODE_INDEX() : m_slots(MIN_CAPACITY) {}

    void clear()
    {
        if (++m_fill == 0) {  // the fill number wrapped: slots of an old fill could pass for current ones
            for (SLOT& slot : m_slots) slot.fill = 0;
            m_fill = 1;
        }
        m_size = 0;
    }

    // The node's value, or null.
    const VALUE* find(NODE_ID node) const
    {
        const std::uint64_t mask = m_slots.size() - 1;
        for (std::uint64_t index = home(node);; index = (index + 1) & mask) {
            const SLOT& slot = m_slots[index];
            if (slot.fill != m_fill) return nullptr;
            if (slot.node == node) return &slot.value;
        }
    }
    // The node's value; `value` is put in first when the node is absent.
    const VALUE& insert(NODE_ID node, VALUE value)
    {
        // At most half full, so that probes stay short and always end on a free slot.
        if (2 * (m_size + 1) > m_slots.size()) grow();
        return place(node, value);
    }

private:
    struct SLOT {
        NODE_ID node{0};
        std::uint32_t fill = 0;  // the fill that wrote the slot; any other: free
        VALUE value{};
    };

    // Fibonacci hashing: consecutive node ids spread over the whole table.
    std::uint64_t home(NODE_ID node) const
    {
        return ((static_cast<std::uint64_t>(node.value) * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.size() - 1);
    }

    const VALUE& place(NODE_ID node, VALUE value)
    {
        const std::uint64_t mask = m_slots.size() - 1;
        for (std::uint64_t index = home(node);; index = (index + 1) & mask) {
            SLOT& slot = m_slots[index];
            if (slot.fill != m_fill) {
                slot = {node, m_fill, value};
                ++m_size;
                return slot.value;
            }
            if (slot.node == node) return slot.value;
        }
    }

    // Doubles the table and puts the slots of the current fill back.
    void grow()
    {
        std::vector<SLOT> old(2 * m_slots.size());
        old.swap(m_slots);
        m_size = 0;
        for (const SLOT& slot : old) {
            if (slot.fill == m_fill) place(slot.node, slot.value);
        }
    }

    std::vector<SLOT> m_slots;
    std::uint32_t m_fill = 1;  // slots start free at fill 0
    std::uint64_t m_size = 0;
};

}  // namespace TARVON
