#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_prefetch.h"
#include "kcore/h/ktl_zeroed_allocator.h"

namespace TARVON {

// A record per routing node, all zero bytes until written: one array read by node id for the ids a dense graph
// numbers, a map for virtual nodes (negative ids) and ids of graphs that number nodes sparsely. The array grows in
// powers of two, a few times only over a run, unless reserved up front, and costs memory only for the pages written.
//
// A bit per dense id tells whether the node's record was ever written. A search asks about many nodes no route
// has touched; their bits, a sixty-fourth of the records' size, mostly stay in cache where the records would
// not, so those questions are answered without loading (or prefetching) a record.
template <class RECORD>
class NODE_TABLE {
public:
    // The node's record; null when none was written.
    [[gnu::always_inline]] const RECORD* find(NODE_ID node) const
    {
        if (!is_dense(node)) return find_sparse(node);
        const auto index = static_cast<std::uint64_t>(node.value);
        return is_written(index) ? &m_dense[index] : nullptr;
    }
    // The node's record, created all zero when absent.
    RECORD& operator[](NODE_ID node)
    {
        if (!is_dense(node)) return m_sparse[node];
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
    // The node's record is all zero again and no longer written.
    void erase(NODE_ID node)
    {
        if (!is_dense(node)) {
            m_sparse.erase(node);
            return;
        }
        const auto index = static_cast<std::uint64_t>(node.value);
        if (!is_written(index)) return;
        m_dense[index] = RECORD{};
        m_written[index / 64] &= ~(std::uint64_t{1} << (index % 64));
    }
    void prefetch(NODE_ID node) const
    {
        const auto index = static_cast<std::uint64_t>(node.value);
        if (!is_dense(node)) {
            m_sparse.prefetch(node);
        } else if (is_written(index)) {
            KTL::prefetch_line(&m_dense[index]);
        }
    }
    // Starts loading what writing the node's record reads: its written bit and, within the array, the record.
    void prefetch_for_write(NODE_ID node) const
    {
        const auto index = static_cast<std::uint64_t>(node.value);
        if (!is_dense(node)) {
            m_sparse.prefetch(node);
        } else if (index < m_dense.size()) {
            KTL::prefetch_line(&m_written[index / 64]);
            KTL::prefetch_line(&m_dense[index]);
        }
    }

private:
    static constexpr NODE_ID DENSE_ID_LIMIT{std::int64_t{1} << 26};
    static bool is_dense(NODE_ID node) { return node >= NODE_ID{0} && node < DENSE_ID_LIMIT; }

    [[gnu::always_inline]] bool is_written(std::uint64_t index) const
    {
        return index < m_dense.size() && ((m_written[index / 64] >> (index % 64)) & 1) != 0;
    }
    // Out of line: the dense path is the one pricing takes, and it stays small enough to inline.
    [[gnu::noinline]] const RECORD* find_sparse(NODE_ID node) const
    {
        const auto it = m_sparse.find(node);
        return it == m_sparse.end() ? nullptr : &it->second;
    }

    std::vector<RECORD, KTL::ZEROED_ALLOCATOR<RECORD>> m_dense;
    std::vector<std::uint64_t> m_written;  // a bit per element of m_dense
    KTL::DENSE_HASH<NODE_ID, RECORD> m_sparse;
};

}  // namespace TARVON
