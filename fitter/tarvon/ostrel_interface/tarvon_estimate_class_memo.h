#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "fitter/tarvon/h/tarvon_delay.h"

namespace TARVON {

// The calling thread's lookahead estimates toward one target, by estimate class: an estimator whose estimate of a
// node depends only on a few of the node's attributes (position, element, first hop, ...) gives every node of one
// class the same estimate, and a search estimates many nodes of a class, the wires of one channel. Kept for one
// (estimator, target) pair at a time: asked for another, the thread's table starts empty, in constant time. A table
// past half full keeps what it has and adds no more.
class ESTIMATE_CLASS_MEMO {
public:
    // What tells the class of a node: equal keys, equal estimates.
    struct KEY {
        std::uint64_t high = 0;
        std::uint32_t low = 0;
    };

    // The calling thread's table, emptied unless its last use was for the same estimator and target: `estimator`
    // a number unique to the estimating object for the process's life, `target` and `record` what identify the
    // target and the record its estimates read.
    [[gnu::always_inline]] static ESTIMATE_CLASS_MEMO& of_thread(std::uint64_t estimator, std::int64_t target,
                                                                 const void* record)
    {
        [[gnu::tls_model("initial-exec")]] thread_local ESTIMATE_CLASS_MEMO* reached = nullptr;
        if (reached == nullptr) [[unlikely]]
            reached = &kept_of_thread();
        ESTIMATE_CLASS_MEMO& memo = *reached;
        if (memo.m_estimator != estimator || memo.m_target != target || memo.m_record != record) [[unlikely]]
            memo.start(estimator, target, record);
        return memo;
    }

    // The estimate of the key's class: the one recorded, else `compute()`, recorded now while there is room.
    template <class COMPUTE>
    [[gnu::always_inline]] MINMAX_DELAY get_or_compute(KEY key, COMPUTE&& compute)
    {
        std::uint32_t slot = home_slot(key);
        while (m_slots[slot].stamp == m_stamp) {
            const SLOT& found = m_slots[slot];
            if (found.key_high == key.high && found.key_low == key.low) return found.value;
            slot = (slot + 1) & (CAPACITY - 1);
        }
        const MINMAX_DELAY value = compute();
        if (m_filled < CAPACITY / 2) {
            m_slots[slot] = {key.high, key.low, m_stamp, value};
            ++m_filled;
        }
        return value;
    }

private:
    static constexpr std::uint32_t CAPACITY = 1U << 10;

    struct SLOT {
        std::uint64_t key_high = 0;
        std::uint32_t key_low = 0;
        // The table's stamp when the slot was written; another stamp marks it empty.
        std::uint32_t stamp = 0;
        MINMAX_DELAY value;
    };

    // The thread's table itself, outside the static thread-local block, which a library loaded later has little of.
    [[gnu::noinline]] static ESTIMATE_CLASS_MEMO& kept_of_thread()
    {
        thread_local std::unique_ptr<ESTIMATE_CLASS_MEMO> kept = std::make_unique<ESTIMATE_CLASS_MEMO>();
        return *kept;
    }

    [[gnu::noinline]] void start(std::uint64_t estimator, std::int64_t target, const void* record)
    {
        m_estimator = estimator;
        m_target = target;
        m_record = record;
        m_filled = 0;
        if (++m_stamp == 0) {
            // Every stamp was used: no slot may carry the next one.
            std::fill(m_slots.begin(), m_slots.end(), SLOT{});
            m_stamp = 1;
        }
    }

    static std::uint32_t home_slot(KEY key)
    {
        const std::uint64_t mixed = (key.high ^ (std::uint64_t{key.low} << 7)) * 0x9e3779b97f4a7c15ULL;
        return static_cast<std::uint32_t>(mixed >> 54) & (CAPACITY - 1);
    }

    // No estimator is numbered 0: a new table answers for nothing.
    std::uint64_t m_estimator = 0;
    std::int64_t m_target = 0;
    const void* m_record = nullptr;
    std::uint32_t m_stamp = 1;
    std::uint32_t m_filled = 0;
    std::array<SLOT, CAPACITY> m_slots{};
};

}  // namespace TARVON
