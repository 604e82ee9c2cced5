#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_heap_elem_allocator.h"

namespace TARVON {

struct HAND_OVER;

// The search's min-heap of elements: the cheapest element on top, equal costs in insertion order, so the
// search order never depends on memory addresses. Entries are small keys holding the cost the element had
// when pushed and a push sequence number, so that ordering never reads an element, and the element's
// hand-over to a search's workers, so that the main thread never writes an element a worker made. It also
// owns the allocator of the elements its owner creates, counts heap operations, and folds every pushed and
// popped element into a determinism cookie when the host enables cookies. Used by one thread at a time.
// The elements a search offers together (its starting points, the children of one expansion) can be offered as
// a run: the run is sorted once and only its cheapest element waits in the heap, the next one entering when it
// leaves. Elements leave in the order, and fold the cookie, that pushing each would give; most of an
// expansion's children never leave, so they never cost a heap operation.
class HEAP {
public:
    static constexpr std::uint32_t COOKIE_SEED = 2166136261u;

    HEAP();

    HEAP(HEAP&&) noexcept = default;
    HEAP& operator=(HEAP&&) noexcept = default;

    void push(HEAP_ELEM* he, HAND_OVER* hand_over = nullptr);
    // Adds the element to the open run; it counts as pushed now for the order of equal costs and the cookie.
    // Always inlined, the growth of the keys' array out of line: a search offers every child it keeps, and a call
    // or an inlined vector append saved and restored the registers of the growth path for each.
    [[gnu::always_inline]] void offer_to_run(HEAP_ELEM* he, HAND_OVER* hand_over = nullptr)
    {
        if (m_run_keys_used == m_run_keys.size()) grow_run_keys();
        m_run_keys[m_run_keys_used++] = KEY{he->cost.raw(), m_next_sequence++, he, hand_over, 0, 0};
        if (m_cookie_enabled) update_cookie(he);
    }
    // Sorts the open run and pushes its cheapest element; an empty run pushes nothing.
    void close_run();
    HEAP_ELEM* top() const { return m_keys.front().he; }
    // The hand-over the top was pushed with.
    HAND_OVER* top_hand_over() const { return m_keys.front().hand_over; }
    // Records the largest size, folds the top into the cookie and removes it; the next element of its run, if
    // any, takes its place.
    void pop();
    bool empty() const { return m_keys.empty(); }
    // Pushes that came after the top's own push (not empty).
    std::uint64_t pushes_since_top() const { return m_next_sequence - 1 - m_keys.front().sequence; }
    // Elements not popped yet, those waiting in their runs included.
    std::size_t size() const { return m_keys.size() + m_waiting_in_runs; }

    // Drops every entry and run; counters, cookie and allocator are left alone.
    void clear();
    // Push count, pop count and largest size back to 0; the cookie is never reset during a run.
    void reset_counters();

    // Bytes the heap holds: its keys' and runs' arrays and its allocator's chunks.
    std::uint64_t get_bytes_held() const
    {
        return (m_keys.capacity() + m_run_keys.capacity()) * sizeof(KEY) + m_allocator.get_bytes_held();
    }

    HEAP_ELEM_ALLOCATOR& allocator() { return m_allocator; }
    const HEAP_ELEM_ALLOCATOR& allocator() const { return m_allocator; }

    std::int32_t get_push_count() const { return m_push_count; }
    std::int32_t get_pop_count() const { return m_pop_count; }
    std::int64_t get_heap_ops() const { return std::int64_t{m_push_count} + m_pop_count; }
    std::int32_t get_largest_size() const { return m_largest_size; }
    std::uint32_t get_cookie() const { return m_cookie; }
    bool is_cookie_enabled() const { return m_cookie_enabled; }
    // While set, every word folded into the cookie is also appended to `words` (null: none is kept), so that
    // a search run ahead on another heap can be folded into this one later, in its turn.
    void set_cookie_words(std::vector<std::uint32_t>* words) { m_cookie_words = words; }
    // Folds words kept by another heap's `set_cookie_words` into the cookie, as if its pops had been this heap's.
    void fold_cookie_words(std::span<const std::uint32_t> words);

private:
    struct KEY {
        std::uint64_t cost;  // raw cost: undefined and infinite costs sort last, as for HEAP_ELEM::COMPARATOR
        std::uint64_t sequence;
        HEAP_ELEM* he;
        HAND_OVER* hand_over;
        // The rest of the key's run in m_run_keys, [run_next, run_end); empty for a key pushed alone.
        std::uint32_t run_next;
        std::uint32_t run_end;

        bool before(const KEY& other) const
        {
            return cost != other.cost ? cost < other.cost : sequence < other.sequence;
        }
    };

    void update_cookie(const HEAP_ELEM* he);
    // Doubles the room for run keys.
    void grow_run_keys();
    void sift_up(const KEY& key);
    // Puts `key` where the root was, moving the cheapest children up into the hole.
    void sift_down_from_root(const KEY& key);

    // A 4-ary heap in one array: the cheapest key at index 0, children of i at 4i+1 .. 4i+4.
    std::vector<KEY> m_keys;
    // Every run of the search, each sorted, one after the other, in the first m_run_keys_used keys; the open run
    // runs from m_open_run_begin. The keys after those are room for the next.
    std::vector<KEY> m_run_keys;
    std::size_t m_run_keys_used = 0;
    std::size_t m_open_run_begin = 0;
    std::size_t m_waiting_in_runs = 0;
    std::uint64_t m_next_sequence = 0;
    HEAP_ELEM_ALLOCATOR m_allocator;
    std::int32_t m_push_count = 0;
    std::int32_t m_pop_count = 0;
    std::int32_t m_largest_size = 0;
    std::uint32_t m_cookie = 0;
    bool m_cookie_enabled = false;
    std::vector<std::uint32_t>* m_cookie_words = nullptr;
};

}  // namespace TARVON
