#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/heap/d_ary_heap.hpp>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_heap_elem_allocator.h"

namespace TARVON {

// The search's stable binary min-heap of elements: the cheapest element on top, equal costs in insertion
// order, so the search order never depends on memory addresses. It also owns the allocator of the elements
// its owner creates, counts heap operations, and folds every pushed and popped element into a determinism
// cookie when the host enables cookies. Used by one thread at a time.
class HEAP {
public:
    static constexpr std::uint32_t COOKIE_SEED = 2166136261u;

    HEAP();

    HEAP(HEAP&&) noexcept = default;
    HEAP& operator=(HEAP&&) noexcept = default;

    void push(HEAP_ELEM* he);
    HEAP_ELEM* top() const { return m_heap.top(); }
    // Records the largest size, folds the top into the cookie and removes it.
    void pop();
    bool empty() const { return m_heap.empty(); }
    std::size_t size() const { return m_heap.size(); }

    // Drops every entry; counters, cookie and allocator are left alone.
    void clear() { m_heap.clear(); }
    // Push count, pop count and largest size back to 0; the cookie is never reset during a run.
    void reset_counters();

    HEAP_ELEM_ALLOCATOR& allocator() { return m_allocator; }
    const HEAP_ELEM_ALLOCATOR& allocator() const { return m_allocator; }

    std::int32_t get_push_count() const { return m_push_count; }
    std::int32_t get_pop_count() const { return m_pop_count; }
    std::int64_t get_heap_ops() const { return std::int64_t{m_push_count} + m_pop_count; }
    std::int32_t get_largest_size() const { return m_largest_size; }
    std::uint32_t get_cookie() const { return m_cookie; }
    bool is_cookie_enabled() const { return m_cookie_enabled; }

private:
    // boost's heaps put the greatest element on top: "greater cost" makes it a min-heap.
    struct HIGHER_COST {
        bool operator()(const HEAP_ELEM* a, const HEAP_ELEM* b) const { return HEAP_ELEM::COMPARATOR()(b, a); }
    };
    using STORAGE = boost::heap::d_ary_heap<HEAP_ELEM*, boost::heap::arity<2>, boost::heap::compare<HIGHER_COST>,
                                            boost::heap::stable<true>, boost::heap::mutable_<false>>;

    void update_cookie(const HEAP_ELEM* he);

    STORAGE m_heap;
    HEAP_ELEM_ALLOCATOR m_allocator;
    std::int32_t m_push_count = 0;
    std::int32_t m_pop_count = 0;
    std::int32_t m_largest_size = 0;
    std::uint32_t m_cookie = 0;
    bool m_cookie_enabled = false;
};

}  // namespace TARVON
