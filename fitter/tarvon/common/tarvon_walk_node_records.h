#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

// A record per node one graph walk reaches, for walks that reach a few dozen nodes and run once per connection:
// the records in the order the walk first reached their nodes, and an open-address index over them whose
// storage only grows, so that a walk allocates nothing once an earlier one was as large. Each index slot carries
// the number of the walk that wrote it: `clear` empties the index by counting on, the records by resizing.
template <class RECORD>
class WALK_NODE_RECORDS {
public:
    using ENTRY = std::pair<NODE_ID, RECORD>;

    void clear()
    {
        m_entries.clear();
        if (++m_walk == 0) {  // the walk number wrapped: slots of an old walk could pass for current ones
            for (SLOT& slot : m_slots) slot.walk = 0;
            m_walk = 1;
        }
    }

    // The node's record, or null.
    RECORD* find(NODE_ID node)
    {
        const std::int64_t entry = find_entry(node);
        return entry < 0 ? nullptr : &m_entries[static_cast<std::uint64_t>(entry)].second;
    }
    const RECORD* find(NODE_ID node) const
    {
        const std::int64_t entry = find_entry(node);
        return entry < 0 ? nullptr : &m_entries[static_cast<std::uint64_t>(entry)].second;
    }
    // The node's record, made with `RECORD{}` when absent. A reference lasts until the next record is made.
    RECORD& operator[](NODE_ID node)
    {
        // At most half full, so that probes stay short and always end on a free slot.
        if (2 * (m_entries.size() + 1) > m_slots.size()) grow();
        const std::uint64_t mask = m_slots.size() - 1;
        for (std::uint64_t index = home(node);; index = (index + 1) & mask) {
            SLOT& slot = m_slots[index];
            if (slot.walk != m_walk) {
                slot = {node, m_walk, static_cast<std::uint32_t>(m_entries.size())};
                return m_entries.emplace_back(node, RECORD{}).second;
            }
            if (slot.node == node) return m_entries[slot.entry].second;
        }
    }

    std::uint64_t size() const { return m_entries.size(); }
    // The records in the order their nodes were first reached.
    const std::vector<ENTRY>& entries() const { return m_entries; }

private:
    struct SLOT {
        NODE_ID node{0};
        std::uint32_t walk = 0;  // the walk that wrote the slot; any other: free
        std::uint32_t entry = 0;
    };
    static constexpr std::uint64_t MIN_CAPACITY = 128;

    // Fibonacci hashing: neighbouring node ids spread over the whole table.
    std::uint64_t home(NODE_ID node) const
    {
        return ((static_cast<std::uint64_t>(node.value) * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.size() - 1);
    }

    // The index of the node's entry, or -1.
    std::int64_t find_entry(NODE_ID node) const
    {
        if (m_slots.empty()) return -1;
        const std::uint64_t mask = m_slots.size() - 1;
        for (std::uint64_t index = home(node);; index = (index + 1) & mask) {
            const SLOT& slot = m_slots[index];
            if (slot.walk != m_walk) return -1;
            if (slot.node == node) return slot.entry;
        }
    }

    // Doubles the index and puts the current walk's records back.
    void grow()
    {
        m_slots.assign(m_slots.empty() ? MIN_CAPACITY : 2 * m_slots.size(), SLOT{});
        m_walk = 1;
        const std::uint64_t mask = m_slots.size() - 1;
        for (std::uint32_t entry = 0; entry < m_entries.size(); ++entry) {
            std::uint64_t index = home(m_entries[entry].first);
            while (m_slots[index].walk == m_walk) index = (index + 1) & mask;
            m_slots[index] = {m_entries[entry].first, m_walk, entry};
        }
    }

    std::vector<ENTRY> m_entries;
    std::vector<SLOT> m_slots;
    std::uint32_t m_walk = 1;
};

}  // namespace TARVON
