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
        if (!m_heap.empty() && m_heap.size() >= bound && lookahead >= m_heap.front()) return false;
        m_heap.push_back(lookahead);
        std::push_heap(m_heap.begin(), m_heap.end());
        if (m_heap.size() > bound) {
            std::pop_heap(m_heap.begin(), m_heap.end());
            m_heap.pop_back();
        }
        return true;
    }

    // The largest admitted value; the front must not be empty.
    std::int64_t worst() const { return m_heap.front(); }
    std::size_t size() const { return m_heap.size(); }
    bool empty() const { return m_heap.empty(); }
    void clear() { m_heap.clear(); }

private:
    std::vector<std::int64_t> m_heap;
};

}  // namespace FIT_ROUTER
