#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/ostrel_interface/tarvon_kept_class_estimates.h"

namespace TARVON {

// The calling thread's lookahead estimates by estimate class: an estimator whose estimate of a node depends only on
// a few of the node's attributes (position, element, first hop, ...) and a few of the target's gives every node of
// one class the same estimate toward targets of one context, and a search estimates many nodes of a class, the
// wires of one channel. Kept for one (estimator, context) pair at a time: asked for another, the table starts with
// the estimates the thread kept for that pair in earlier searches. A table past half full keeps what it has and
// adds no more; nor does it record an estimate that does not pack (PACKED_ESTIMATE), worked out each time.
class ESTIMATE_CLASS_MEMO {
public:
    // What tells the class of a node: equal keys, equal estimates in one context.
    using KEY = ESTIMATE_CLASS_KEY;
    using CONTEXT = ESTIMATE_CONTEXT;

    // The calling thread's table, started over unless its last use was for the same estimator and context:
    // `estimator` a number unique to the estimating object for the process's life.
    [[gnu::always_inline]] static ESTIMATE_CLASS_MEMO& of_thread(std::uint64_t estimator, CONTEXT context)
    {
        [[gnu::tls_model("initial-exec")]] thread_local ESTIMATE_CLASS_MEMO* reached = nullptr;
        if (reached == nullptr) [[unlikely]]
            reached = &kept_of_thread();
        ESTIMATE_CLASS_MEMO& memo = *reached;
        if (memo.m_estimator != estimator || memo.m_context.first != context.first ||
            memo.m_context.second != context.second) [[unlikely]]
            memo.start(estimator, context);
        return memo;
    }

    // The estimate of the key's class: the one recorded, else `compute()`, recorded and kept now while there is
    // room.
    template <class COMPUTE>
    [[gnu::always_inline]] MINMAX_DELAY get_or_compute(KEY key, COMPUTE&& compute)
    {
        std::uint32_t slot = home_slot(key);
        while (m_slots[slot].estimate.tag == m_stamp) {
            const SLOT& found = m_slots[slot];
            if (found.key_high == key.high && found.key_low == key.low) return found.estimate.unpacked();
            slot = (slot + 1) & (CAPACITY - 1);
        }
        const MINMAX_DELAY value = compute();
        PACKED_ESTIMATE packed;
        if (m_filled < CAPACITY / 2 && PACKED_ESTIMATE::pack(value, packed)) {
            m_slots[slot] = {key.high, key.low, TAGGED_ESTIMATE(packed, m_stamp)};
            ++m_filled;
            m_kept.keep(m_context_number, key, static_cast<std::uint16_t>(slot), packed);
        }
        return value;
    }

private:
    static constexpr std::uint32_t CAPACITY = 1U << 10;
    // The estimates a context keeps, all recorded when its table starts, leave room for as many more.
    static_assert(KEPT_CLASS_ESTIMATES::MAX_PER_CONTEXT <= CAPACITY / 4 && CAPACITY <= UINT16_MAX + 1);

    // Tagged with the table's stamp when the slot was written; another stamp marks it empty. A kept entry is the
    // same record tagged with its slot, so that a start copies it whole.
    using SLOT = CLASS_ESTIMATE;

    // The thread's table itself, outside the static thread-local block, which a library loaded later has little of.
    [[gnu::noinline]] static ESTIMATE_CLASS_MEMO& kept_of_thread()
    {
        thread_local std::unique_ptr<ESTIMATE_CLASS_MEMO> kept = std::make_unique<ESTIMATE_CLASS_MEMO>();
        return *kept;
    }

    [[gnu::noinline]] void start(std::uint64_t estimator, CONTEXT context)
    {
        m_estimator = estimator;
        m_context = context;
        m_context_number = m_kept.number(estimator, context);
        m_kept.prefetch(m_context_number);
        if (++m_stamp == 0) {
            // Every stamp was used: no slot may carry the next one.
            std::fill(m_slots.begin(), m_slots.end(), SLOT{});
            m_stamp = 1;
        }
        // Each kept estimate goes back to the slot it was recorded in: then the table held the estimates kept
        // before it, in the slots they go back to first, and nothing else, as a context keeps every estimate the
        // table records until it keeps no more.
        const std::uint16_t stamp = m_stamp;
        std::uint32_t filled = 0;
        m_kept.for_each(m_context_number, [&](const KEPT_CLASS_ESTIMATES::ENTRY& entry) {
            SLOT& slot = m_slots[entry.estimate.tag];
            slot = entry;
            slot.estimate.tag = stamp;
            ++filled;
        });
        m_filled = filled;
    }

    static std::uint32_t home_slot(KEY key)
    {
        const std::uint64_t mixed = (key.high ^ (std::uint64_t{key.low} << 7)) * 0x9e3779b97f4a7c15ULL;
        return static_cast<std::uint32_t>(mixed >> 54) & (CAPACITY - 1);
    }

    // No estimator is numbered 0: a new table answers for nothing.
    std::uint64_t m_estimator = 0;
    CONTEXT m_context;
    std::uint16_t m_stamp = 1;
    std::uint32_t m_filled = 0;
    std::uint32_t m_context_number = 0;
    std::array<SLOT, CAPACITY> m_slots{};
    KEPT_CLASS_ESTIMATES m_kept;
};

}  // namespace TARVON
