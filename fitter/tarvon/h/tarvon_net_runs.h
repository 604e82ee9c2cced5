#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace TARVON {

// The positions of a round's nets cut into runs that threads route at once, each from the front of its own run.
// A thread whose run is done takes the back half of the run with the most positions left as a run of its own, so
// that the round ends when the work does rather than when its slowest run would have.
//
// Each run is one atomic word, its next position and its end: a claim moves the next position up, a take moves
// the end down, each by a compare-exchange on the word, so no position is given twice and every position is given
// once. The words only share positions out: what a thread makes of its positions it publishes by other means
// (the threads are joined before their results are read), so the exchanges are relaxed.
class NET_RUNS {
public:
    struct TAKEN {
        std::size_t run;
        std::uint32_t first;  // the first position of the run taken
    };

    // `num_runs` runs of near-equal length over positions 0 to `count`.
    NET_RUNS(std::uint32_t count, std::size_t num_runs)
        : m_capacity(num_runs + count), m_runs(std::make_unique<std::atomic<std::uint64_t>[]>(m_capacity)),
          m_num_runs(num_runs)
    {
        for (std::size_t k = 0; k < num_runs; ++k) {
            const auto first = static_cast<std::uint32_t>(count * k / num_runs);
            const auto end = static_cast<std::uint32_t>(count * (k + 1) / num_runs);
            m_runs[k].store(pack(first, end), std::memory_order_relaxed);
        }
        for (std::size_t k = num_runs; k < m_capacity; ++k) m_runs[k].store(pack(0, 0), std::memory_order_relaxed);
    }

    // Run `run`'s next position: where it starts until its owner's first claim (a take moves only its end).
    std::uint32_t first_of(std::size_t run) const { return next_of(m_runs[run].load(std::memory_order_relaxed)); }

    // The run's next position, now the caller's; none when the run has no positions left.
    std::optional<std::uint32_t> claim(std::size_t run)
    {
        std::uint64_t word = m_runs[run].load(std::memory_order_relaxed);
        while (next_of(word) < end_of(word)) {
            if (m_runs[run].compare_exchange_weak(word, pack(next_of(word) + 1, end_of(word)),
                                                  std::memory_order_relaxed))
                return next_of(word);
        }
        return std::nullopt;
    }

    // The back half of the run with the most positions left, when it has at least `min_left`, as a new run whose
    // positions the caller claims; none when no run has that many.
    std::optional<TAKEN> take_half(std::uint32_t min_left)
    {
        while (true) {
            const std::size_t num_runs = m_num_runs.load(std::memory_order_relaxed);
            std::size_t victim = num_runs;
            std::uint64_t word = 0;
            std::uint32_t most_left = 0;
            for (std::size_t k = 0; k < num_runs; ++k) {
                const std::uint64_t candidate = m_runs[k].load(std::memory_order_relaxed);
                const std::uint32_t left = end_of(candidate) - next_of(candidate);
                if (left > most_left) {
                    most_left = left;
                    victim = k;
                    word = candidate;
                }
            }
            if (victim == num_runs || most_left < min_left || most_left < 2) return std::nullopt;
            const std::uint32_t split = end_of(word) - most_left / 2;
            if (!m_runs[victim].compare_exchange_strong(word, pack(next_of(word), split), std::memory_order_relaxed))
                continue;
            // A split leaves positions on both sides of it, between two that no split parted before: there are
            // fewer splits than positions.
            const std::size_t run = m_num_runs.fetch_add(1, std::memory_order_relaxed);
            m_runs[run].store(pack(split, end_of(word)), std::memory_order_relaxed);
            return TAKEN{run, split};
        }
    }

    // The next position of any run that has one left, for a thread that found no run to take half of: each run
    // then has at most one position left, which its owner would claim only once the net it routes now is done.
    std::optional<std::uint32_t> claim_any()
    {
        const std::size_t num_runs = m_num_runs.load(std::memory_order_relaxed);
        for (std::size_t k = 0; k < num_runs; ++k) {
            if (const std::optional<std::uint32_t> position = claim(k)) return position;
        }
        return std::nullopt;
    }

private:
    static std::uint64_t pack(std::uint32_t next, std::uint32_t end)
    {
        return (std::uint64_t{next} << 32) | std::uint64_t{end};
    }
    static std::uint32_t next_of(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
    static std::uint32_t end_of(std::uint64_t word) { return static_cast<std::uint32_t>(word); }

    std::size_t m_capacity;
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_runs;
    std::atomic<std::size_t> m_num_runs;
};

}  // namespace TARVON
