#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace FIT_ROUTER {

// The lookahead delays the running search admitted, bounded in number: a new value enters unless the front is
// full and the value is no better than the worst one in it; a front grown past its bound drops one worst value.
// While the front has room it admits every value and only appends it: most searches end before it fills, and
// only a full front asks for its worst value. The values are made a four-way max-heap when a full front is first
// offered one: half the levels of a binary heap, and the children of a value lie side by side. The storage keeps
// its size between searches, so admitting allocates nothing.
class FR_WAVE_FRONT {
public:
    FR_WAVE_FRONT() = default;
    FR_WAVE_FRONT(const FR_WAVE_FRONT&) = default;
    FR_WAVE_FRONT& operator=(const FR_WAVE_FRONT&) = default;
    // The count of the front's values leaves with their storage: a moved-from front is empty and usable.
    FR_WAVE_FRONT(FR_WAVE_FRONT&& other) noexcept
        : m_values(std::move(other.m_values)), m_size(std::exchange(other.m_size, 0)),
          m_is_heap(std::exchange(other.m_is_heap, false))
    {
    }
    FR_WAVE_FRONT& operator=(FR_WAVE_FRONT&& other) noexcept
    {
        m_values = std::move(other.m_values);
        m_size = std::exchange(other.m_size, 0);
        m_is_heap = std::exchange(other.m_is_heap, false);
        return *this;
    }

    // True when `lookahead` was admitted; false leaves the front unchanged. A front bound of 0 or less keeps
    // nothing, so it prunes nothing either. The append is inlined into the search's decisions, which offer every
    // priced child; the test of a full front is a call.
    [[gnu::always_inline]] bool admit(std::int64_t lookahead, std::int64_t max_size)
    {
        const auto bound = static_cast<std::size_t>(std::max<std::int64_t>(max_size, 0));
        if (m_size < bound) {
            if (m_size == m_values.size()) m_values.resize(bound);
            m_values[m_size++] = lookahead;
            m_is_heap = false;
            return true;
        }
        return admit_to_full(lookahead);
    }

    // The largest admitted value; the front must not be empty.
    std::int64_t worst() const
    {
        return m_is_heap ? m_values.front() : *std::max_element(m_values.begin(), m_values.begin() + m_size);
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear()
    {
        m_size = 0;
        m_is_heap = false;
    }

private:
    static constexpr std::size_t ARITY = 4;

    [[gnu::noinline]] bool admit_to_full(std::int64_t lookahead)
    {
        if (m_size == 0) return true;
        if (!m_is_heap) make_heap();
        if (lookahead >= m_values.front()) return false;
        sink(0, lookahead);
        return true;
    }

    // Bottom-up, each value with children sunk into place from the last one up: linear in the front's size.
    void make_heap()
    {
        for (std::size_t hole = m_size >= 2 ? (m_size - 2) / ARITY + 1 : 0; hole-- > 0;) sink(hole, m_values[hole]);
        m_is_heap = true;
    }

    // Puts `lookahead` at `hole`, whose subtrees are heaps, and sinks it only as far as it must: a better value
    // takes the worst one's place in one pass down instead of a push and a pop of the whole depth. Where a value has
    // all four children the largest is found by a fixed pairwise pass, without a bound per child: most admitted
    // values sink down every level.
    void sink(std::size_t hole, std::int64_t lookahead)
    {
        const std::size_t size = m_size;
        std::int64_t* const heap = m_values.data();
        std::size_t first = ARITY * hole + 1;
        for (; first + ARITY <= size; first = ARITY * hole + 1) {
            const std::size_t left = heap[first] < heap[first + 1] ? first + 1 : first;
            const std::size_t right = heap[first + 2] < heap[first + 3] ? first + 3 : first + 2;
            const std::size_t largest = heap[left] < heap[right] ? right : left;
            if (!(lookahead < heap[largest])) {
                heap[hole] = lookahead;
                return;
            }
            heap[hole] = heap[largest];
            hole = largest;
        }
        if (first < size) {
            std::size_t largest = first;
            for (std::size_t child = first + 1; child < size; ++child) {
                if (heap[largest] < heap[child]) largest = child;
            }
            if (lookahead < heap[largest]) {
                heap[hole] = heap[largest];
                hole = largest;
            }
        }
        heap[hole] = lookahead;
    }

    std::vector<std::int64_t> m_values;  // the first m_size are the front's
    std::size_t m_size = 0;
    bool m_is_heap = false;  // the values form the max-heap; an append ends that until the next full offer
};

}  // namespace FIT_ROUTER
