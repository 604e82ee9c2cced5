#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_stamped_node_index.h"

namespace TARVON {

// A record per node one graph walk reaches, for walks that reach a few dozen nodes and run once per connection:
// the records in the order the walk first reached their nodes, and an index over them that empties without
// being cleared and allocates nothing once an earlier walk was as large.
template <class RECORD>
class WALK_NODE_RECORDS {
public:
    using ENTRY = std::pair<NODE_ID, RECORD>;

    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    // The node's record, or null.
    RECORD* find(NODE_ID node)
    {
        const std::uint32_t* entry = m_index.find(node);
        return entry == nullptr ? nullptr : &m_entries[*entry].second;
    }
    const RECORD* find(NODE_ID node) const
    {
        const std::uint32_t* entry = m_index.find(node);
        return entry == nullptr ? nullptr : &m_entries[*entry].second;
    }
    // The node's record, made with `RECORD{}` when absent. A reference lasts until the next record is made.
    RECORD& operator[](NODE_ID node)
    {
        const auto next = static_cast<std::uint32_t>(m_entries.size());
        const std::uint32_t entry = m_index.insert(node, next);
        if (entry == next) m_entries.emplace_back(node, RECORD{});
        return m_entries[entry].second;
    }

    std::uint64_t size() const { return m_entries.size(); }
    // The records in the order their nodes were first reached.
    const std::vector<ENTRY>& entries() const { return m_entries; }

private:
    std::vector<ENTRY> m_entries;
    STAMPED_NODE_INDEX<std::uint32_t, 128> m_index;
};

}  // namespace TARVON
