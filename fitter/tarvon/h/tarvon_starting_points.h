#pragma once

#include <array>
#include <cstdint>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

// The elements of the net's routing a search may start from, by node. A search asks of every fanout whether it
// is one; almost none is, and the map of a large net is too big to stay in cache. A bit per hashed node id in a
// small filter, set with every entry, answers most of those questions from a few kilobytes that stay in cache:
// a clear bit means no entry, a set bit sends the question on to the map.
class STARTING_POINTS {
    using MAP = KTL::DENSE_HASH<NODE_ID, HEAP_ELEM*>;

public:
    using iterator = MAP::iterator;
    using const_iterator = MAP::const_iterator;

    // The entry of `node`, made with no element when absent.
    HEAP_ELEM*& operator[](NODE_ID node)
    {
        mark(node);
        return m_map[node];
    }
    // The node's bit stays set: it only sends the node's questions on to the map, which answers them.
    bool erase(NODE_ID node) { return m_map.erase(node); }
    // Keeps the map's storage and the filter's for the next net: a map made anew grew one rebuild at a time.
    void clear()
    {
        m_map.clear_keeping_capacity();
        m_filter.fill(0);
    }

    // False means the node certainly has no entry; true that it may have one.
    bool may_contain(NODE_ID node) const
    {
        const std::uint64_t bit = filter_bit(node);
        return ((m_filter[bit / 64] >> (bit % 64)) & 1) != 0;
    }
    bool contains(NODE_ID node) const { return may_contain(node) && m_map.contains(node); }
    iterator find(NODE_ID node) { return may_contain(node) ? m_map.find(node) : m_map.end(); }
    const_iterator find(NODE_ID node) const { return may_contain(node) ? m_map.find(node) : m_map.end(); }

    std::uint32_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    iterator begin() { return m_map.begin(); }
    iterator end() { return m_map.end(); }
    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }

private:
    // 32 k bits in 4 kB: a net with a thousand starting points sends about one fanout in thirty to the map.
    static constexpr std::uint64_t FILTER_BITS_LOG2 = 15;
    static constexpr std::uint64_t FILTER_WORDS = (std::uint64_t{1} << FILTER_BITS_LOG2) / 64;

    // Fibonacci hashing: neighbouring node ids land on unrelated bits.
    static std::uint64_t filter_bit(NODE_ID node)
    {
        return (static_cast<std::uint64_t>(node.value) * 0x9E3779B97F4A7C15ull) >> (64 - FILTER_BITS_LOG2);
    }
    void mark(NODE_ID node)
    {
        const std::uint64_t bit = filter_bit(node);
        m_filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }

    MAP m_map;
    // In the object, not behind a pointer, and never empty: a search asks it about every fanout.
    std::array<std::uint64_t, FILTER_WORDS> m_filter{};
};

}  // namespace TARVON
