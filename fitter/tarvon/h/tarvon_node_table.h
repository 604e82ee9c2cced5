#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_node_bit_filter.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_prefetch.h"
#include "kcore/h/ktl_zeroed_allocator.h"

namespace TARVON {

// A record per routing node, all zero bytes until written: one array read by node id for the ids a dense graph
// numbers, a map for virtual nodes (negative ids) and ids of graphs that number nodes sparsely. The array grows in
// powers of two, a few times only over a run, unless reserved up front, and costs memory only for the pages written.
// A table of few records scattered over the ids keeps the dense ids' records in the map as well: in the array,
// each would fault in and clear a page of its own, a huge page for a large array.
//
// A bit per dense id tells whether the node's record was ever written. A search asks about many nodes no route
// has touched; their bits, a sixty-fourth of the records' size, mostly stay in cache where the records would
// not, so those questions are answered without loading a record. A table that keeps its records in the map has
// a bit per hashed id instead: its few records need far fewer bits than the graph has nodes, and a bit per id
// would take a cache's room for the whole id range while the search reads it at every node it prices.
template <class RECORD>
class NODE_TABLE {
public:
    // The node's record; null when none was written.
    [[gnu::always_inline]] const RECORD* find(NODE_ID node) const
    {
        if (!is_dense(node)) return find_sparse(node);
        if (m_map_filter != nullptr) return m_map_filter->may_contain(node) ? find_sparse(node) : nullptr;
        const auto index = static_cast<std::uint64_t>(node.value);
        if (!is_written(index)) return nullptr;
        return &m_dense[index];
    }
    // The node's record, created all zero when absent.
    RECORD& operator[](NODE_ID node)
    {
        if (!is_dense(node)) return m_sparse[node];
        if (m_map_filter != nullptr) {
            m_map_filter->mark(node);
            return m_sparse[node];
        }
        const auto index = static_cast<std::uint64_t>(node.value);
        if (index >= m_dense.size()) {
            m_dense.resize(std::bit_ceil(index + 1));
            m_written.resize((m_dense.size() + 63) / 64);
        }
        m_written[index / 64] |= std::uint64_t{1} << (index % 64);
        return m_dense[index];
    }
    // Makes room for every dense id below `bound` at once: a growth copies the whole array, and so writes every
    // page of it, where a table sized up front costs only the pages of the records written.
    void reserve(NODE_ID bound)
    {
        const NODE_ID limit = bound < DENSE_ID_LIMIT ? bound : DENSE_ID_LIMIT;
        const auto count = static_cast<std::uint64_t>(limit.value);
        if (limit <= NODE_ID{0} || count <= m_dense.size()) return;
        m_dense.resize(count);
        m_written.resize((count + 63) / 64);
    }
    // From now on the table keeps every record in the map: for a table of few records. Only for an empty table.
    void keep_records_in_map() { m_map_filter = std::make_unique<MAP_FILTER>(); }
    // Every record is all zero again; `written` lists every node written since the table was last empty. The map
    // keeps its storage for the records written next.
    void clear(const std::vector<NODE_ID>& written)
    {
        if (m_map_filter != nullptr) {
            // Every bit set is a written node's.
            if (!written.empty()) m_map_filter->clear();
        } else {
            for (const NODE_ID node : written) {
                if (!is_dense(node)) continue;
                const auto index = static_cast<std::uint64_t>(node.value);
                if (!is_written(index)) continue;
                m_dense[index] = RECORD{};
                m_written[index / 64] &= ~(std::uint64_t{1} << (index % 64));
            }
        }
        m_sparse.clear_keeping_capacity();
    }
    // Starts loading what find reads of the node. A dense id's bit and record are loaded together, as for a write:
    // pricing asks for every fanout of an expansion just before it reads them, and a test of the bit first made
    // each prefetch wait for the bit's word. A record never written lies on a page of zero records or on one never
    // touched, whose prefetch the processor drops.
    void prefetch(NODE_ID node) const
    {
        if (!is_dense(node)) {
            m_sparse.prefetch(node);
        } else if (m_map_filter != nullptr) {
            if (m_map_filter->may_contain(node)) m_sparse.prefetch(node);
        } else {
            prefetch_dense(static_cast<std::uint64_t>(node.value));
        }
    }
    // Starts loading the node's written bit and, within the array, its record, both at once without waiting for
    // the bit: what writing the record reads.
    void prefetch_for_write(NODE_ID node) const
    {
        if (!is_dense(node) || m_map_filter != nullptr) {
            m_sparse.prefetch(node);
        } else {
            prefetch_dense(static_cast<std::uint64_t>(node.value));
        }
    }

private:
    static constexpr NODE_ID DENSE_ID_LIMIT{std::int64_t{1} << 26};
    static bool is_dense(NODE_ID node) { return node >= NODE_ID{0} && node < DENSE_ID_LIMIT; }

    void prefetch_dense(std::uint64_t index) const
    {
        if (index / 64 >= m_written.size()) return;
        KTL::prefetch_line(&m_written[index / 64]);
        if (index < m_dense.size()) KTL::prefetch_line(&m_dense[index]);
    }

    [[gnu::always_inline]] bool is_written(std::uint64_t index) const
    {
        // A bit beyond the array's records is never set.
        return index / 64 < m_written.size() && ((m_written[index / 64] >> (index % 64)) & 1) != 0;
    }
    // Out of line: the dense path is the one pricing takes, and it stays small enough to inline.
    [[gnu::noinline]] const RECORD* find_sparse(NODE_ID node) const
    {
        const auto it = m_sparse.find(node);
        return it == m_sparse.end() ? nullptr : &it->second;
    }

    // 64 KB: the nodes a replica's round writes (some 400, rarely more than 2,000) set so few of its bits that
    // nearly every node without a record is told so here, and it stays in the level-2 cache.
    using MAP_FILTER = NODE_BIT_FILTER<19>;

    std::vector<RECORD, KTL::ZEROED_ALLOCATOR<RECORD>> m_dense;
    // A bit per element of m_dense.
    std::vector<std::uint64_t> m_written;
    KTL::DENSE_HASH<NODE_ID, RECORD> m_sparse;
    // With the records in the map: a bit per hashed dense id written.
    std::unique_ptr<MAP_FILTER> m_map_filter;
};

}  // namespace TARVON
