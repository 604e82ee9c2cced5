#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ranges>
#include <span>
#include <type_traits>

#include "fitter/tarvon/common/tarvon_prefaulted_arena.h"
#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_prefetch.h"

namespace TARVON {

// What the exploration of a sink recorded for one node of its fan-in cone.
struct CONE_NODE_INFO {
    COMPACT_MINMAX_DELAY la = COMPACT_MINMAX_DELAY::all_saturated();  // best delay from the node to the sink
    // Delay to the sink counted from the nearest kelo site downstream of the node, or the whole delay.
    COMPACT_MINMAX_DELAY post_kelo_la = COMPACT_MINMAX_DELAY::all_saturated();
    bool kelo_here = false;   // the node is a kelo site
    bool downstream = false;  // a kelo site lies between the node and the sink
};

// The nodes of one sink's fan-in cone with their records, frozen once the exploration is over. The search asks
// it for every node it prices, mostly for nodes outside the cone, so it is one open-addressing array with the
// node next to its record and linear probing, behind a small bit filter: a lookup reads one or two adjacent
// cache lines of slots, and most misses none.
class FANIN_CONE {
public:
    // One slot of the array; an empty slot holds no node. Aligned so that a slot never straddles a cache line.
    struct alignas(32) SLOT {
        NODE_ID node;
        CONE_NODE_INFO info;
    };

    FANIN_CONE() = default;

    // The cone of the given nodes, its slots kept in `storage`, which must outlive it; `node_count` is how many
    // `for_each` hands over, each node once. Fewer than three nodes per four slots keeps the probes of a miss
    // short; sparser would cost memory, the cones being many.
    template <class FOR_EACH>
    FANIN_CONE(PREFAULTED_ARENA& storage, std::size_t node_count, FOR_EACH&& for_each)
        : m_slots(
              allocate_empty<SLOT>(storage, std::bit_ceil(std::max<std::size_t>(2, node_count + node_count / 3 + 1)))),
          m_filter(
              allocate_empty<std::uint64_t>(storage, std::max<std::size_t>(1, m_slots.size() / FILTER_SLOTS_PER_WORD))),
          m_shift(64 - std::countr_zero(m_slots.size())), m_filter_shift(64 - std::countr_zero(m_filter.size() * 64)),
          m_size(node_count)
    {
        for_each([this](NODE_ID node, const CONE_NODE_INFO& info) {
            m_slots[free_slot_of(node)] = {node, info};
            const std::uint64_t bit = filter_bit_of(hash_of(node));
            m_filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
            m_lowest = std::min(m_lowest, node.value);
            m_highest = std::max(m_highest, node.value);
        });
    }

    // Null when the node is outside the cone; else the node reaches the sink.
    const CONE_NODE_INFO* find(NODE_ID node) const
    {
        if (!is_in_id_range(node)) return nullptr;
        const std::uint64_t hash = hash_of(node);
        if (!may_hold(hash)) return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = home_of(hash);; at = (at + 1) & mask) {
            const SLOT& slot = m_slots[at];
            if (slot.node == INVALID_NODE_ID) return nullptr;
            if (slot.node == node) return &slot.info;
        }
    }

    // Starts loading the slot a lookup of the node reads first, unless the filter already tells the lookup
    // reads none.
    void prefetch(NODE_ID node) const
    {
        if (!is_in_id_range(node)) return;
        if (const std::uint64_t hash = hash_of(node); may_hold(hash)) KTL::prefetch_line(&m_slots[home_of(hash)]);
    }

    std::size_t size() const { return m_size; }
    // The occupied slots, in no particular order.
    auto nodes() const
    {
        return std::span<const SLOT>(m_slots) |
               std::views::filter([](const SLOT& slot) { return slot.node != INVALID_NODE_ID; });
    }

private:
    // Eight filter bits per slot: with at most three nodes per four slots, fewer than one bit in ten is set.
    static constexpr std::size_t FILTER_SLOTS_PER_WORD = 8;

    // Fibonacci hashing: node ids of one cone are close together, the top bits of the product spread them.
    static std::uint64_t hash_of(NODE_ID node)
    {
        return static_cast<std::uint64_t>(node.value) * 0x9E3779B97F4A7C15ull;
    }
    std::size_t home_of(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> m_shift); }
    std::uint64_t filter_bit_of(std::uint64_t hash) const { return hash >> m_filter_shift; }
    // False when no node of the cone has the hash's filter bit, so the node is outside the cone.
    bool may_hold(std::uint64_t hash) const
    {
        const std::uint64_t bit = filter_bit_of(hash);
        return ((m_filter[bit / 64] >> (bit % 64)) & 1) != 0;
    }

    // `count` value-initialised items in the owner's storage, which never runs destructors.
    template <class ITEM>
    static std::span<ITEM> allocate_empty(PREFAULTED_ARENA& storage, std::size_t count)
    {
        static_assert(std::is_trivially_destructible_v<ITEM> && PREFAULTED_ARENA::ALIGNMENT % alignof(ITEM) == 0);
        auto* items = static_cast<ITEM*>(storage.allocate(count * sizeof(ITEM)));
        std::uninitialized_value_construct_n(items, count);
        return {items, count};
    }

    // False for every node of an empty cone.
    bool is_in_id_range(NODE_ID node) const
    {
        return node.value >= m_lowest && node.value <= m_highest && !m_slots.empty();
    }

    std::size_t free_slot_of(NODE_ID node) const
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = home_of(hash_of(node));
        while (m_slots[at].node != INVALID_NODE_ID) at = (at + 1) & mask;
        return at;
    }

    // Cache-line aligned, in storage the cone's owner keeps: the cones of a run are many and small, and each
    // allocated apart would fault in fresh pages of its own.
    std::span<SLOT> m_slots;
    // One bit per filter position, set where a node of the cone hashes; a lookup whose bit is clear is a miss
    // that reads no slot. Nearly every node a search asks about lies outside its target's small cone, and the
    // slots, cold since the target's last search, cost a cache miss each; the filter, a thirty-second of their
    // bytes, stays in cache after the search's first lookups. In the same storage as the slots.
    std::span<std::uint64_t> m_filter;
    int m_shift = 0;
    int m_filter_shift = 0;
    std::size_t m_size = 0;
    // The range of the cone's node ids (empty for no node): many nodes a search asks about lie outside it and are
    // turned away without a probe of the slots, which a search toward another sink has evicted from the cache.
    std::int64_t m_lowest = INT64_MAX;
    std::int64_t m_highest = INT64_MIN;
};

}  // namespace TARVON
