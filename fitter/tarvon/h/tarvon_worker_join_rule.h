#pragma once

#include <cstdint>

namespace TARVON {

// Decides when a search's worker threads join it. Workers pay only where they expand an element before the
// main thread pops it; an element popped soon after it was pushed is one the main thread expands itself, so a
// narrow search or a short one runs faster alone. The decision reads the search's own counters only (heap
// operations and the age of each popped element, counted in pushes), never a clock: a search joins its
// workers at the same heap operation on every run and every machine. Workers never change a search's
// results, only who expands its elements.
class WORKER_JOIN_RULE {
public:
    struct LIMITS {
        // Heap operations a search spends alone before its workers may join. Workers cost the main thread a
        // hand-over per push and the waking of pool threads per search; only a search that explores a large
        // part of the device repays that where children are cheap to price. A policy whose children are dear
        // sets lower limits of its own (WORKER_JOIN_LIMITS).
        std::uint64_t min_heap_ops = 65536;
        // A popped element counts as far when at least this many pushes came after its own: time enough for a
        // worker to have expanded it.
        std::uint64_t far_pushes = 32;
        // Workers join only while at least this percentage of the search's pops so far were far.
        std::uint64_t min_far_percent = 75;

        bool operator==(const LIMITS&) const = default;
    };

    explicit WORKER_JOIN_RULE(const LIMITS& limits) : m_limits(limits) {}

    // One pop off the search's heap, of an element pushed `pushes_since` pushes ago.
    void note_pop(std::uint64_t pushes_since)
    {
        ++m_pops;
        if (pushes_since >= m_limits.far_pushes) ++m_far_pops;
    }

    bool workers_join(std::uint64_t heap_ops_spent) const
    {
        return heap_ops_spent >= m_limits.min_heap_ops && m_far_pops * 100 >= m_limits.min_far_percent * m_pops;
    }

private:
    LIMITS m_limits;
    std::uint64_t m_pops = 0;
    std::uint64_t m_far_pops = 0;
};

}  // namespace TARVON
