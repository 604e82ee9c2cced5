#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_node_bit_filter.h"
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
        m_filter.mark(node);
        return m_map[node];
    }
    // The node's bit stays set: it only sends the node's questions on to the map, which answers them.
    bool erase(NODE_ID node) { return m_map.erase(node); }
    // Keeps the map's storage and the filter's for the next net: a map made anew grew one rebuild at a time.
    void clear()
    {
        m_map.clear_keeping_capacity();
        m_filter.clear();
    }

    // False means the node certainly has no entry; true that it may have one.
    bool may_contain(NODE_ID node) const { return m_filter.may_contain(node); }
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
    MAP m_map;
    // 32 k bits in 4 kB: a net with a thousand starting points sends about one fanout in thirty to the map. A
    // search asks it about every fanout.
    NODE_BIT_FILTER<15> m_filter;
};

}  // namespace TARVON
