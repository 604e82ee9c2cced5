#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace FIT_ROUTER {

// The lookahead delays the running search admitted, bounded in number: a new value enters unless the front is
// full and the value is no better than the worst one in it; a front grown past its bound drops one worst value.
// Held as a max-heap over a vector that keeps its capacity between searches, so admitting allocates nothing.
class FR_WAVE_FRONT {
public:
    // True when `lookahead` was admitted; false leaves the front unchanged. A front bound of 0 or less keeps
    // nothing, so it prunes nothing either.
    bool admit(std::int64_t lookahead, std::int64_t max_size)
    {
        const auto bound = static_cast<std::size_t>(std::max<std::int64_t>(max_size, 0));
        if (m_heap.size() < bound) {
            m_heap.push_back(lookahead);
            std::push_heap(m_heap.begin(), m_heap.end());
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
    // The front keeps its size: the better value takes the worst one's place and sinks only as far as it must,
    // one pass down instead of a push and a pop of the whole depth.
    void replace_worst(std::int64_t lookahead)
    {
        const std::size_t size = m_heap.size();
        std::size_t hole = 0;
        for (std::size_t child = 1; child < size; child = 2 * hole + 1) {
            if (child + 1 < size && m_heap[child] < m_heap[child + 1]) ++child;
            if (!(lookahead < m_heap[child])) break;
            m_heap[hole] = m_heap[child];
            hole = child;
        }
        m_heap[hole] = lookahead;
    }

    std::vector<std::int64_t> m_heap;
};

}  // namespace FIT_ROUTER
