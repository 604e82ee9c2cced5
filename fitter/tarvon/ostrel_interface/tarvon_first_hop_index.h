#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kcore/h/ktl_zeroed_allocator.h"

namespace TARVON {

// A small index per physical node (into a table of the few distinct first-hop delays), answered by the node's
// element wherever all nodes of the element share one: that table is a few cache lines, where a per-node array
// costs an estimate a cache miss. The per-node indices are kept only when some element's nodes differ, and read
// only for those elements. Empty, with nothing tabulated, until built.
class FIRST_HOP_INDEX {
public:
    using NODE_INDICES = std::vector<std::uint16_t, KTL::ZEROED_ALLOCATOR<std::uint16_t>>;

    FIRST_HOP_INDEX() = default;
    // `of_node[n]` the index of node n, `element_of(n)` its element enum.
    template <class ELEMENT_OF>
    FIRST_HOP_INDEX(NODE_INDICES of_node, const ELEMENT_OF& element_of)
    {
        constexpr std::uint32_t UNSEEN = BY_NODE - 1;  // until the element's first node
        bool any_by_node = false;
        for (std::size_t node = 0; node < of_node.size(); ++node) {
            const std::uint16_t element = element_of(node);
            if (element >= m_of_element.size()) m_of_element.resize(element + std::size_t{1}, UNSEEN);
            std::uint32_t& shared = m_of_element[element];
            if (shared == UNSEEN) shared = of_node[node];
            if (shared != of_node[node] && shared != BY_NODE) {
                shared = BY_NODE;
                any_by_node = true;
            }
        }
        if (any_by_node) m_of_node = std::move(of_node);
    }

    // False when built from no node, or not built.
    bool tabulated() const { return !m_of_element.empty(); }
    // The index of a node of the tabulation, whose element is `element`.
    std::uint16_t get(std::size_t node, std::uint16_t element) const
    {
        const std::uint32_t shared = m_of_element[element];
        return shared != BY_NODE ? static_cast<std::uint16_t>(shared) : m_of_node[node];
    }
    // Some element's nodes differ, so their own indices are read.
    bool keeps_node_indices() const { return !m_of_node.empty(); }
    // Starts loading the node's own index where it is kept.
    void prefetch(std::size_t node) const
    {
        if (node < m_of_node.size()) __builtin_prefetch(&m_of_node[node]);
    }

private:
    // An element whose nodes differ.
    static constexpr std::uint32_t BY_NODE = UINT32_MAX;

    std::vector<std::uint32_t> m_of_element;
    NODE_INDICES m_of_node;
};

}  // namespace TARVON
