#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_prefetch.h"
#include "kcore/h/ktl_zeroed_allocator.h"

namespace TARVON {

// What tells the class of a node to an estimator: equal keys, equal estimates in one context.
struct ESTIMATE_CLASS_KEY {
    std::uint64_t high = 0;
    std::uint32_t low = 0;
};

// Every field of the target that an estimator's estimates read besides the class, as bytes: equal contexts, equal
// estimates of every class.
struct ESTIMATE_CONTEXT {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};

// An estimate whose fields lie within 16 bits of the first, the first far enough inside 32 bits that they all fit
// 32 bits, packed so: all a search's estimates but the rare one beyond. The bound on the differences lets a kept
// entry hold the estimate as differences from its first field.
struct PACKED_ESTIMATE {
    std::int32_t fields[4];

    // False when a field is out of bounds.
    static bool pack(const MINMAX_DELAY& value, PACKED_ESTIMATE& packed)
    {
        constexpr std::int64_t LOW = std::int64_t{std::numeric_limits<std::int32_t>::min()} + 0x8000;
        constexpr std::int64_t HIGH = std::int64_t{std::numeric_limits<std::int32_t>::max()} - 0x7FFF;
        const std::int64_t first = value.min_rise;
        // Modulo 2^64, where no field is a 16-bit difference away unless it truly is: the first is small.
        const auto near_first = [first](std::int64_t field) {
            return static_cast<std::uint64_t>(field) - static_cast<std::uint64_t>(first) + 0x8000 <= 0xFFFF;
        };
        if (first < LOW || first > HIGH || !near_first(value.min_fall) || !near_first(value.max_rise) ||
            !near_first(value.max_fall))
            return false;
        packed = {{static_cast<std::int32_t>(first), static_cast<std::int32_t>(value.min_fall),
                   static_cast<std::int32_t>(value.max_rise), static_cast<std::int32_t>(value.max_fall)}};
        return true;
    }
    MINMAX_DELAY unpacked() const { return MINMAX_DELAY(fields[0], fields[1], fields[2], fields[3]); }
};

// A packed estimate in 12 bytes: its first field and its others as differences from the first (a packed estimate's
// fit 16 bits), with 16 bits its holder tags it with.
struct TAGGED_ESTIMATE {
    std::int32_t first_field = 0;
    std::int16_t field_differences[3]{};
    std::uint16_t tag = 0;

    TAGGED_ESTIMATE() = default;
    TAGGED_ESTIMATE(const PACKED_ESTIMATE& value, std::uint16_t tag)
        : first_field(value.fields[0]),
          field_differences{difference(value, 1), difference(value, 2), difference(value, 3)}, tag(tag)
    {
    }
    MINMAX_DELAY unpacked() const
    {
        // Summed in 64 bits, where the fields are wanted: the same sums, as a packed estimate's fit 32 bits.
        const std::int64_t first = first_field;
        return MINMAX_DELAY(first, first + field_differences[0], first + field_differences[1],
                            first + field_differences[2]);
    }

private:
    static std::int16_t difference(const PACKED_ESTIMATE& value, std::size_t field)
    {
        return static_cast<std::int16_t>(value.fields[field] - value.fields[0]);
    }
};

// A class's estimate in 24 bytes, as the memo's table and the kept store both hold it: a copy between them moves it
// whole and changes only the tag.
struct CLASS_ESTIMATE {
    std::uint64_t key_high = 0;
    std::uint32_t key_low = 0;
    TAGGED_ESTIMATE estimate;
};
static_assert(sizeof(CLASS_ESTIMATE) == 24);

// Class estimates kept across searches, per (estimator, context): a sink is searched again by later strategies and
// in every later iteration, and sinks whose estimates read the same context share theirs. Each context keeps its
// first estimates, up to a bound, in the order they were worked out, to be read back whole when a search of the
// context starts: in blocks of a fixed store, so that reading them back streams through memory. The store is
// bounded and made on the first estimate kept; full, it keeps no more, and it starts over empty when a context is
// next numbered. Used by one thread.
class KEPT_CLASS_ESTIMATES {
public:
    // Estimates of one context.
    static constexpr std::uint32_t MAX_PER_CONTEXT = 256;
    // Bytes of the store of estimates.
    static constexpr std::uint64_t MAX_BYTES = std::uint64_t{64} << 20;

    // A class's estimate, tagged with the place its user gave it.
    using ENTRY = CLASS_ESTIMATE;

    // The number of the estimator's context, which its estimates are kept by until the store starts over: the
    // number it had, or a new one.
    std::uint32_t number(std::uint64_t estimator, ESTIMATE_CONTEXT context)
    {
        if (m_blocks_used == MAX_BLOCKS || m_contexts.size() == MAX_BLOCKS) {
            m_numbers.clear();
            m_contexts.clear();
            m_blocks_used = 0;
        }
        const auto [found, added] =
            m_numbers.insert({estimator, context}, static_cast<std::uint32_t>(m_contexts.size()));
        if (added) m_contexts.emplace_back();
        return found->second;
    }

    // Starts loading every estimate the numbered context keeps, for a for_each that follows: the blocks lie apart
    // in the store and have left the caches since the context was last read, and loaded one after another, each
    // estimate read waited for its line.
    void prefetch(std::uint32_t context) const
    {
        const CONTEXT_BLOCKS& kept = m_contexts[context];
        for (std::uint32_t first = 0; first < kept.count; first += BLOCK_ENTRIES) {
            const BLOCK& block = m_blocks[kept.blocks[first / BLOCK_ENTRIES]];
            const std::uint32_t count = std::min(BLOCK_ENTRIES, kept.count - first);
            const auto* bytes = reinterpret_cast<const char*>(block.entries);
            for (std::size_t at = 0; at < count * sizeof(ENTRY); at += LINE_BYTES) KTL::prefetch_line(bytes + at);
        }
    }

    // visit(entry) for every estimate the numbered context keeps, in the order kept.
    template <class VISIT>
    void for_each(std::uint32_t context, VISIT&& visit) const
    {
        const CONTEXT_BLOCKS& kept = m_contexts[context];
        for (std::uint32_t first = 0; first < kept.count; first += BLOCK_ENTRIES) {
            const BLOCK& block = m_blocks[kept.blocks[first / BLOCK_ENTRIES]];
            const std::uint32_t count = std::min(BLOCK_ENTRIES, kept.count - first);
            for (std::uint32_t i = 0; i < count; ++i) visit(block.entries[i]);
        }
    }

    // Keeps the estimate of a class the numbered context keeps none of, while the context and the store have room.
    void keep(std::uint32_t context, ESTIMATE_CLASS_KEY key, std::uint16_t place, const PACKED_ESTIMATE& value)
    {
        CONTEXT_BLOCKS& kept = m_contexts[context];
        if (kept.count == MAX_PER_CONTEXT) return;
        const std::uint32_t at = kept.count % BLOCK_ENTRIES;
        if (at == 0) {
            if (m_blocks_used == MAX_BLOCKS) return;
            if (m_blocks.empty()) m_blocks.resize(MAX_BLOCKS);
            kept.blocks[kept.count / BLOCK_ENTRIES] = m_blocks_used++;
        }
        m_blocks[kept.blocks[kept.count / BLOCK_ENTRIES]].entries[at] = {key.high, key.low,
                                                                         TAGGED_ESTIMATE(value, place)};
        ++kept.count;
    }

private:
    static constexpr std::uint32_t BLOCK_ENTRIES = 16;
    struct BLOCK {
        ENTRY entries[BLOCK_ENTRIES];
    };
    static constexpr std::uint32_t MAX_BLOCKS = static_cast<std::uint32_t>(MAX_BYTES / sizeof(BLOCK));
    static constexpr std::size_t LINE_BYTES = 64;
    // Entries straddle lines, but every block starts on one: the store's blocks do, and each is whole lines.
    static_assert(sizeof(BLOCK) % LINE_BYTES == 0);

    // A context's estimates, in its blocks of the store.
    struct CONTEXT_BLOCKS {
        std::uint32_t count = 0;
        std::array<std::uint32_t, MAX_PER_CONTEXT / BLOCK_ENTRIES> blocks{};
    };

    struct NUMBERED_CONTEXT {
        std::uint64_t estimator = 0;
        ESTIMATE_CONTEXT context;
    };
    struct NUMBERED_CONTEXT_OPS {
        static std::uint32_t hash(const NUMBERED_CONTEXT& key) noexcept
        {
            const std::uint64_t mixed = (key.estimator * 0x9e3779b97f4a7c15ULL) ^
                                        (key.context.first * 0xc2b2ae3d27d4eb4fULL) ^
                                        (key.context.second * 0x165667b19e3779f9ULL);
            return static_cast<std::uint32_t>(mixed >> 32);
        }
        static bool equal(const NUMBERED_CONTEXT& a, const NUMBERED_CONTEXT& b) noexcept
        {
            return a.estimator == b.estimator && a.context.first == b.context.first &&
                   a.context.second == b.context.second;
        }
    };

    KTL::DENSE_HASH<NUMBERED_CONTEXT, std::uint32_t, NUMBERED_CONTEXT_OPS> m_numbers;
    // By context number.
    std::vector<CONTEXT_BLOCKS> m_contexts;
    // Zero until written, so only the blocks a run uses cost memory.
    std::vector<BLOCK, KTL::ZEROED_ALLOCATOR<BLOCK>> m_blocks;
    std::uint32_t m_blocks_used = 0;
};

}  // namespace TARVON
