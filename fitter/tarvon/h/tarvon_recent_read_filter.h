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
        if (++m_generation == 0) {
            m_slots.fill(SLOT{});
            m_generation = 1;
        }
    }
    // True when the read was seen since the last start_over; remembers it.
    bool seen_before(NODE_ID node, bool kind)
    {
        const std::uint64_t key = key_of(node, kind);
        SLOT& slot = m_slots[slot_of(key)];
        if (slot.key == key && slot.generation == m_generation) return true;
        slot = {key, m_generation};
        return false;
    }
    // Starts loading the slot that seen_before tests for the read: the table stays in cache only while the
    // reads' other data leaves it room.
    void prefetch(NODE_ID node, bool kind) const { KTL::prefetch_line(&m_slots[slot_of(key_of(node, kind))]); }

private:
    static constexpr unsigned SLOT_BITS = 11;
    static std::uint64_t key_of(NODE_ID node, bool kind)
    {
        return (static_cast<std::uint64_t>(node.value) << 1) | static_cast<std::uint64_t>(kind);
    }
    static std::size_t slot_of(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> (64 - SLOT_BITS); }
    struct SLOT {
        std::uint64_t key = 0;
        std::uint32_t generation = 0;  // 0: never written
    };
    std::array<SLOT, std::size_t{1} << SLOT_BITS> m_slots{};
    std::uint32_t m_generation = 1;
};

}  // namespace TARVON
