#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace FIT_ROUTER {

// The lookahead delays the running search admitted, bounded in number: a new value enters unless the front is
// full and the value is no better than the worst one in it; a front grown past its bound drops one worst value.
// Held as a four-way max-heap over a vector that keeps its capacity between searches, so admitting allocates
// nothing: half the levels of a binary heap, and the children of a value lie side by side.
class FR_WAVE_FRONT {
public:
    // True when `lookahead` was admitted; false leaves the front unchanged. A front bound of 0 or less keeps
    // nothing, so it prunes nothing either.
    bool admit(std::int64_t lookahead, std::int64_t max_size)
    {
        const auto bound = static_cast<std::size_t>(std::max<std::int64_t>(max_size, 0));
        if (m_heap.size() < bound) {
            push(lookahead);
            return true;
        }
        if (m_heap.empty()) return true;
        if (lookahead >= m_heap.front()) return false;
        replace_worst(lookahead);
        return true;
    }

    // The largest admitted value; the front must not be empty.
    std::int64_t worst() const { return m_heap.front(); }
    std::size_t size() const { return m_heap.size(); }
    bool empty() const { return m_heap.empty(); }
    void clear() { m_heap.clear(); }

private:
    static constexpr std::size_t ARITY = 4;

    void push(std::int64_t lookahead)
    {
        std::size_t hole = m_heap.size();
        m_heap.push_back(lookahead);
        while (hole > 0) {
            const std::size_t parent = (hole - 1) / ARITY;
            if (!(m_heap[parent] < lookahead)) break;
            m_heap[hole] = m_heap[parent];
            hole = parent;
        }
        m_heap[hole] = lookahead;
    }

    // The front keeps its size: the better value takes the worst one's place and sinks only as far as it must,
    // one pass down instead of a push and a pop of the whole depth. Where a value has all four children the largest
    // is found by a fixed pairwise pass, without a bound per child: most admitted values sink down every level.
    void replace_worst(std::int64_t lookahead)
    {
        const std::size_t size = m_heap.size();
        std::int64_t* const heap = m_heap.data();
        std::size_t hole = 0;
        std::size_t first = 1;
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

    std::vector<std::int64_t> m_heap;
};

}  // namespace FIT_ROUTER
