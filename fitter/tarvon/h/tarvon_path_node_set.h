#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_stamped_node_index.h"

namespace TARVON {

// The nodes on one element's chain up to its route start, gathered once per expansion so that asking whether a
// fanout is already on the path costs one probe instead of a walk up the chain for every fanout. A thread reuses
// one set from one expansion to the next without allocating, and the chain is walked once.
class PATH_NODE_SET {
public:
    // Makes the set hold exactly the nodes of `he` and its ancestors.
    void assign(const HEAP_ELEM* he)
    {
        m_nodes.clear();
        m_filter = 0;
        for (const HEAP_ELEM* up = he; up != nullptr; up = up->parent) {
            m_nodes.insert(up->node_id, {});
            m_filter |= filter_bit(up->node_id);
        }
    }

    bool contains(NODE_ID node) const { return (m_filter & filter_bit(node)) != 0 && m_nodes.find(node) != nullptr; }

private:
    // A bit per hashed node in one word: almost no fanout is on the path, and a clear bit says so without a probe.
    static std::uint64_t filter_bit(NODE_ID node)
    {
        return std::uint64_t{1} << ((static_cast<std::uint64_t>(node.value) * 0x9E3779B97F4A7C15ull) >> 58);
    }

    struct NO_VALUE {};
    STAMPED_NODE_INDEX<NO_VALUE, 64> m_nodes;
    std::uint64_t m_filter = 0;
};

}  // namespace TARVON
