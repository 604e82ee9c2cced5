#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_prefetch.h"
#include "kcore/h/ktl_zeroed_allocator.h"

namespace TARVON {

// One value of each of the listed types per node for the length of a search: worked out on the first request and
// read back on every later one (a search prices most nodes several times, once per parent it reaches them from),
// or kept and updated in place. Each type is a lane of its own, recorded, read and cleared apart from the others;
// lane 0 is the one a lane-less call means. The nodes a graph numbers densely from 0 find their values through a
// per-node slot (one array read, no hashing), sized once by `size_slots` from the graph's bound, which holds every
// lane's entry index: a search that asks a node for two lanes reads one line of slots, not one in each of two
// arrays. A slot of one or two lanes takes four bytes, as many nodes to a line with two lanes as with one; the
// values a lane records past what its index numbers are hashed. Any other id (a graph's separately numbered
// virtual nodes, every node of a sparsely numbered graph) finds its values through a small hash table per lane.
// The slot array never grows during a search, and `clear` resets only the slots its lane uses. Used by one
// thread.
template <class... VALUES>
class NODE_MEMOS {
public:
    template <std::size_t LANE>
    using VALUE_OF = std::tuple_element_t<LANE, std::tuple<VALUES...>>;

    // The node's value in the lane, or null when none is recorded. Valid until the lane's next insertion or clear.
    // Always inlined: the search asks for nearly every fanout, and called it costs more than its few tests.
    template <std::size_t LANE = 0>
    [[gnu::always_inline]] const VALUE_OF<LANE>* find(NODE_ID node) const
    {
        const auto& lane = std::get<LANE>(m_lanes);
        const INDEX slot = is_slotted(node) ? m_slots[node.index()][LANE] : HASHED;
        if (slot == NO_ENTRY) return nullptr;
        if (slot == HASHED) {
            const auto found = lane.hashed_values.find(node);
            return found != lane.hashed_values.end() ? &found->second : nullptr;
        }
        return &lane.values[slot - 1].value;
    }

    template <std::size_t LANE = 0>
    bool contains(NODE_ID node) const
    {
        return find<LANE>(node) != nullptr;
    }

    // {the node's value, true} after recording `value` for a node without one in the lane; {its recorded value,
    // false} otherwise. Valid until the lane's next insertion or clear.
    template <std::size_t LANE = 0>
    std::pair<VALUE_OF<LANE>*, bool> try_emplace(NODE_ID node, const VALUE_OF<LANE>& value)
    {
        auto& lane = std::get<LANE>(m_lanes);
        const auto hashed = [&]() -> std::pair<VALUE_OF<LANE>*, bool> {
            const auto [found, inserted] = lane.hashed_values.insert(node, value);
            return {&found->second, inserted};
        };
        if (!is_slotted(node)) return hashed();
        INDEX& slot = m_slots[node.index()][LANE];
        if (slot == HASHED) return hashed();
        if (slot != NO_ENTRY) return {&lane.values[slot - 1].value, false};
        if (!numbers_another(lane)) {
            slot = HASHED;
            return hashed();
        }
        slot = static_cast<INDEX>(lane.used + 1);
        return {&lane.append(node, value), true};
    }

    // The node's value in the lane: the one recorded, else `compute()` (which must not use this memo), recorded
    // now. A slotted node's is always inlined, with `compute`: a search asks it for every priced child, and
    // called, the value came back through memory.
    template <std::size_t LANE = 0, class COMPUTE>
    [[gnu::always_inline]] VALUE_OF<LANE> get_or_compute(NODE_ID node, COMPUTE&& compute)
    {
        if (!is_slotted(node)) return get_or_compute_hashed<LANE>(node, compute);
        auto& lane = std::get<LANE>(m_lanes);
        INDEX& slot = m_slots[node.index()][LANE];
        if (slot == HASHED || (slot == NO_ENTRY && !numbers_another(lane))) [[unlikely]] {
            slot = HASHED;
            return get_or_compute_hashed<LANE>(node, compute);
        }
        if (slot != NO_ENTRY) return lane.values[slot - 1].value;
        const VALUE_OF<LANE> value = compute();
        slot = static_cast<INDEX>(lane.used + 1);
        lane.append(node, value);
        return value;
    }

    // Starts loading the node's slot, every lane's, for a request that follows soon.
    void prefetch(NODE_ID node) const
    {
        if (is_slotted(node)) KTL::prefetch_line(&m_slots[node.index()]);
    }

    // Starts loading the node's recorded value in the lane, once its slot (see prefetch) has had time to arrive.
    template <std::size_t LANE = 0>
    void prefetch_value(NODE_ID node) const
    {
        if (!is_slotted(node)) return;
        if (const INDEX slot = m_slots[node.index()][LANE]; slot != NO_ENTRY && slot != HASHED)
            KTL::prefetch_line(&std::get<LANE>(m_lanes).values[slot - 1]);
    }

    // Forgets every value and gives the ids 0 .. node_count - 1 a per-node slot each. Zero bytes until used, so
    // that only the pages of the ids a run reaches cost memory.
    void size_slots(std::int64_t node_count)
    {
        std::apply([](auto&... lanes) { (lanes.clear_all(), ...); }, m_lanes);
        // A fresh block, whose slots read as zero: resizing the old one would keep its slots' values.
        m_slots = SLOT_ARRAY();
        m_slots.resize(static_cast<std::size_t>(std::max<std::int64_t>(node_count, 0)));
    }

    // Forgets the lane's values; the other lanes keep theirs.
    template <std::size_t LANE = 0>
    void clear()
    {
        auto& lane = std::get<LANE>(m_lanes);
        for (std::uint32_t i = 0; i < lane.used; ++i) m_slots[lane.nodes[i].index()][LANE] = NO_ENTRY;
        for (const auto& hashed : lane.hashed_values) {
            if (is_slotted(hashed.first)) m_slots[hashed.first.index()][LANE] = NO_ENTRY;
        }
        lane.clear_all();
    }

    template <std::size_t LANE = 0>
    std::size_t size() const
    {
        const auto& lane = std::get<LANE>(m_lanes);
        return lane.used + lane.hashed_values.size();
    }
    template <std::size_t LANE = 0>
    bool empty() const
    {
        return size<LANE>() == 0;
    }
    // Bytes held by the per-node slots and every lane's values.
    std::uint64_t get_bytes_held() const
    {
        return m_slots.capacity() * sizeof(SLOT) +
               std::apply([](const auto&... lanes) { return (std::uint64_t{0} + ... + lanes.bytes_held()); }, m_lanes);
    }

private:
    // Per slotted node id, per lane: the index of its entry plus one, NO_ENTRY, or HASHED for a value recorded
    // when the lane's entries were past what the index numbers.
    using INDEX = std::conditional_t<(sizeof...(VALUES) > 1), std::uint16_t, std::uint32_t>;
    static constexpr INDEX NO_ENTRY = 0;
    static constexpr INDEX HASHED = std::numeric_limits<INDEX>::max();
    using SLOT = std::array<INDEX, sizeof...(VALUES)>;
    using SLOT_ARRAY = std::vector<SLOT, KTL::ZEROED_ALLOCATOR<SLOT>>;

    // The lane's next entry has an index.
    template <class LANE_VALUES_TYPE>
    static bool numbers_another(const LANE_VALUES_TYPE& lane)
    {
        return lane.used + 1 < HASHED;
    }
    // One compare: negative ids read as huge.
    bool is_slotted(NODE_ID node) const { return static_cast<std::uint64_t>(node.value) < m_slots.size(); }

    template <class VALUE>
    struct LANE_VALUES {
        // A value whose size is a power of two up to a cache line is aligned to its size, so that reading it never
        // takes two lines; the nodes, which only clear reads, are kept apart. Stored with its node, many a value
        // straddled two lines.
        static constexpr std::size_t VALUE_ALIGNMENT =
            std::has_single_bit(sizeof(VALUE)) && sizeof(VALUE) <= 64 ? sizeof(VALUE) : alignof(VALUE);
        struct alignas(VALUE_ALIGNMENT) ALIGNED_VALUE {
            VALUE value;
        };
        // The first `used` are the lane's; the storage only grows, so that a search's appends are a store and a
        // count, inline, with no capacity test of a vector's.
        std::vector<ALIGNED_VALUE> values;
        std::vector<NODE_ID> nodes;  // of values[i]
        std::uint32_t used = 0;
        KTL::DENSE_HASH<NODE_ID, VALUE> hashed_values;

        LANE_VALUES() = default;
        LANE_VALUES(const LANE_VALUES&) = default;
        LANE_VALUES& operator=(const LANE_VALUES&) = default;
        // The count of the values leaves with their storage: a moved-from lane is empty and usable.
        LANE_VALUES(LANE_VALUES&& other) noexcept
            : values(std::move(other.values)), nodes(std::move(other.nodes)), used(std::exchange(other.used, 0)),
              hashed_values(std::move(other.hashed_values))
        {
        }
        LANE_VALUES& operator=(LANE_VALUES&& other) noexcept
        {
            values = std::move(other.values);
            nodes = std::move(other.nodes);
            used = std::exchange(other.used, 0);
            hashed_values = std::move(other.hashed_values);
            return *this;
        }

        VALUE& append(NODE_ID node, const VALUE& value)
        {
            if (used == values.size()) [[unlikely]]
                grow();
            nodes[used] = node;
            VALUE& appended = values[used++].value;
            appended = value;
            return appended;
        }
        [[gnu::noinline]] void grow()
        {
            const std::size_t size = std::max<std::size_t>(64, 2 * values.size());
            values.resize(size);
            nodes.resize(size);
        }
        // The hashed values keep their table too: a search of a graph with virtual nodes hashes a few each time,
        // and a released table was allocated and rebuilt as it grew again in every search.
        void clear_all()
        {
            used = 0;
            hashed_values.clear_keeping_capacity();
        }
        std::uint64_t bytes_held() const
        {
            return values.capacity() * sizeof(ALIGNED_VALUE) + nodes.capacity() * sizeof(NODE_ID) +
                   hashed_values.capacity() * sizeof(KTL::DENSE_HASH_ENTRY<NODE_ID, VALUE>);
        }
    };

    template <std::size_t LANE, class COMPUTE>
    [[gnu::noinline]] VALUE_OF<LANE> get_or_compute_hashed(NODE_ID node, COMPUTE& compute)
    {
        auto& hashed = std::get<LANE>(m_lanes).hashed_values;
        if (const auto found = hashed.find(node); found != hashed.end()) return found->second;
        const VALUE_OF<LANE> value = compute();
        hashed.insert(node, value);
        return value;
    }

    SLOT_ARRAY m_slots;
    std::tuple<LANE_VALUES<VALUES>...> m_lanes;
};

// One value per node for the length of a search.
template <class VALUE>
using NODE_MEMO = NODE_MEMOS<VALUE>;

// One lane of a NODE_MEMOS (const or not) that another object owns, asked as a memo of its own.
template <class MEMOS, std::size_t LANE>
class NODE_MEMO_LANE {
public:
    using VALUE = typename std::remove_const_t<MEMOS>::template VALUE_OF<LANE>;

    explicit NODE_MEMO_LANE(MEMOS& memos) : m_memos(&memos) {}

    const VALUE* find(NODE_ID node) const { return m_memos->template find<LANE>(node); }
    bool contains(NODE_ID node) const { return m_memos->template contains<LANE>(node); }
    std::pair<VALUE*, bool> try_emplace(NODE_ID node, const VALUE& value) const
    {
        return m_memos->template try_emplace<LANE>(node, value);
    }
    void prefetch(NODE_ID node) const { m_memos->prefetch(node); }
    void prefetch_value(NODE_ID node) const { m_memos->template prefetch_value<LANE>(node); }
    void clear() const { m_memos->template clear<LANE>(); }
    std::size_t size() const { return m_memos->template size<LANE>(); }
    bool empty() const { return m_memos->template empty<LANE>(); }

private:
    MEMOS* m_memos;
};

}  // namespace TARVON
