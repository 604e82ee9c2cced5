#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_prefetch.h"

namespace TARVON {

// Tells whether a (node, kind) read was seen since the filter last started over, for a read log that need not
// repeat one: a direct-mapped table of the latest reads, small enough to stay in cache. A read it has forgotten
// is reported unseen, so a log keeps at least every distinct read; a read it reports seen always was.
class RECENT_READ_FILTER {
public:
    // Forgets every read.
    void start_over()
    {
        if (++m_generation == GENERATIONS) {
            m_slots.fill(0);
            m_generation = 1;
        }
    }
    // True when the read was seen since the last start_over; remembers it.
    bool seen_before(NODE_ID node, bool kind)
    {
        // A node too far from 0 for its key to share a word with the generation is never remembered.
        if (zig_zag(node) > MAX_ZIG_ZAG) return false;
        const std::uint64_t key = key_of(node, kind);
        std::uint64_t& slot = m_slots[slot_of(key)];
        const std::uint64_t tag = (key << GENERATION_BITS) | m_generation;
        if (slot == tag) return true;
        slot = tag;
        return false;
    }
    // Starts loading the slot that seen_before tests for the read: the table stays in cache only while the
    // reads' other data leaves it room.
    void prefetch(NODE_ID node, bool kind) const { KTL::prefetch_line(&m_slots[slot_of(key_of(node, kind))]); }

private:
    // Between two writes a net's searches read more distinct nodes than 2048 slots remember, and a read forgotten
    // is logged again, to be copied, loaded and checked in the net's turn: 8192 slots (64 KB) log a tenth fewer.
    static constexpr unsigned SLOT_BITS = 13;
    // A slot is one word, the read's key above the generation it was seen in: half the size of a slot that keeps
    // the two apart, which leaves the reads' other data more of the cache. The generation wraps after this many
    // start-overs, and the table is cleared then.
    static constexpr unsigned GENERATION_BITS = 16;
    static constexpr std::uint64_t GENERATIONS = std::uint64_t{1} << GENERATION_BITS;
    // The key, a node's zig-zag code and the kind's bit, fills the word's bits above the generation.
    static constexpr std::uint64_t MAX_ZIG_ZAG = ~std::uint64_t{0} >> (GENERATION_BITS + 1);
    // Zig-zag coded, so that the negative ids of virtual nodes are small numbers too.
    static std::uint64_t zig_zag(NODE_ID node)
    {
        return (static_cast<std::uint64_t>(node.value) << 1) ^ static_cast<std::uint64_t>(node.value >> 63);
    }
    static std::uint64_t key_of(NODE_ID node, bool kind)
    {
        return (zig_zag(node) << 1) | static_cast<std::uint64_t>(kind);
    }
    static std::size_t slot_of(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> (64 - SLOT_BITS); }
    // 0: never written (no generation is 0).
    std::array<std::uint64_t, std::size_t{1} << SLOT_BITS> m_slots{};
    std::uint64_t m_generation = 1;
};

}  // namespace TARVON
