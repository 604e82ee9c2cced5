/*
 * Keeps search elements in a four-way heap of small keys, cheapest at the front. An element enters
 * singly through push or as part of a run: closing a run sorts its keys and puts the head alone
 * into the heap, and each pop of a run's element brings in the next one. With the cookie enabled,
 * push and pop hash their elements into a running value that depends on their order. Clearing
 * leaves that hash, the counters and the sequence numbers as they were.
 */
#include "fitter/tarvon/h/tarvon_search_heap.h"

#include <algorithm>
#include <cstring>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_options.h"

namespace TARVON {

namespace {

constexpr std::uint32_t FNV_PRIME = 16777619u;

// Read at every construction, so a run picks up the host's current switches.
bool host_enables_cookies() { return read_heap_cookie() || read_print_outgoing_cookie(); }

std::uint32_t fnv1a_word(std::uint32_t hash, std::uint32_t word) { return (hash ^ word) * FNV_PRIME; }

}  // namespace

HEAP::HEAP() : m_cookie_enabled(host_enables_cookies()) { m_cookie = m_cookie_enabled ? COOKIE_SEED : 0; }

void HEAP::update_cookie(const HEAP_ELEM* he)
{
    if (!m_cookie_enabled) {
        return;
    }
    const std::uint64_t pl_size = m_allocator.get_payload_size();
    TARVON_ASSERT(pl_size%sizeof(int)==0);
    std::uint32_t hash = m_cookie;
    // Each word also goes to m_cookie_words when that is set; passing the same words in the same
    // order to fold_cookie_words moves an equal cookie to the same value.
    const auto fold = [&](std::uint32_t word) {
        hash = fnv1a_word(hash, word);
        if (m_cookie_words != nullptr) m_cookie_words->push_back(word);
    };
    const auto fold_u64 = [&](std::uint64_t value) {
        fold(static_cast<std::uint32_t>(value));
        fold(static_cast<std::uint32_t>(value >> 32));
    };
    fold_u64(static_cast<std::uint64_t>(he->node_id.value));
    fold_u64(he->cost.raw());
    const auto* payload = static_cast<const std::byte*>(he->payload());
    // Reads whole words, which the assert on the size allows; memcpy keeps the read valid whatever
    // the payload's alignment.
    for (std::uint64_t offset = 0; offset < pl_size; offset += sizeof(std::uint32_t)) {
        std::uint32_t word;
        std::memcpy(&word, payload + offset, sizeof(word));
        fold(word);
    }
    m_cookie = hash;
}

void HEAP::fold_cookie_words(std::span<const std::uint32_t> words)
{
    if (!m_cookie_enabled) return;
    for (const std::uint32_t word : words) m_cookie = fnv1a_word(m_cookie, word);
}

void HEAP::push(HEAP_ELEM* he, HAND_OVER* hand_over)
{
    // Both run fields are 0, and equal fields tell pop that nothing follows this key.
    sift_up(KEY{he->cost.raw(), m_next_sequence++, he, hand_over, 0, 0});
    update_cookie(he);
    ++m_push_count;
}

void HEAP::grow_run_keys()
{
    // The vector's size is the room and m_run_keys_used the filled part: 0 grows to 64, then to
    // 128. Growth can move the keys, so iterators into them do not survive it.
    constexpr std::size_t FIRST_ROOM = 64;
    m_run_keys.resize(std::max(2 * m_run_keys.size(), FIRST_ROOM));
}

void HEAP::close_run()
{
    const auto begin = m_run_keys.begin() + static_cast<std::ptrdiff_t>(m_open_run_begin);
    const std::size_t count = m_run_keys_used - m_open_run_begin;
    m_open_run_begin = m_run_keys_used;
    if (count == 0) return;
    // A search offers each expansion's children cheapest first, so most runs are only checked. Small runs, mostly:
    // insertion sort beats the general sort there, and keys are unique, so any sort is stable.
    const auto before = [](const KEY& a, const KEY& b) { return a.before(b); };
    const auto end = m_run_keys.begin() + static_cast<std::ptrdiff_t>(m_run_keys_used);
    if (count <= 32) {
        for (auto it = std::is_sorted_until(begin, end, before); it != end; ++it) {
            const KEY key = *it;
            auto hole = it;
            for (; hole != begin && key.before(*(hole - 1)); --hole) *hole = *(hole - 1);
            *hole = key;
        }
    } else if (!std::is_sorted(begin, end, before)) {
        std::sort(begin, end, before);
    }
    KEY head = *begin;
    // m_open_run_begin already points past this run. Keys 10 to 13 give count 4 and
    // m_open_run_begin 14, so run_next is 11 and run_end 14, with 3 keys left waiting. A run of
    // one key gets run_next equal to run_end.
    head.run_next = static_cast<std::uint32_t>(m_open_run_begin - count + 1);
    head.run_end = static_cast<std::uint32_t>(m_open_run_begin);
    m_waiting_in_runs += count - 1;
    sift_up(head);
    ++m_push_count;
}

void HEAP::sift_up(const KEY& key)
{
    // Sift the new key up from the end, moving costlier parents down into the hole.
    std::size_t hole = m_keys.size();
    m_keys.push_back(key);
    while (hole > 0) {
        // Slot h has children 4h + 1 to 4h + 4: slots 9 to 12 all have parent 2.
        const std::size_t parent = (hole - 1) / 4;
        if (!key.before(m_keys[parent])) break;
        m_keys[hole] = m_keys[parent];
        hole = parent;
    }
    m_keys[hole] = key;
}

void HEAP::pop()
{
    TARVON_ASSERT(!m_keys.empty());
    m_largest_size = std::max<std::int32_t>(m_largest_size, static_cast<std::int32_t>(size()));
    const KEY& front = m_keys.front();
    update_cookie(front.he);
    ++m_pop_count;
    if (front.run_next != front.run_end) {
        // The run's next element enters where its predecessor leaves.
        KEY next = m_run_keys[front.run_next];
        // front refers to slot 0, which the sift overwrites, so its run fields are copied first.
        // The waiting key counts as pushed from now on, and the number of keys in the heap stays
        // the same.
        next.run_next = front.run_next + 1;
        next.run_end = front.run_end;
        --m_waiting_in_runs;
        ++m_push_count;
        sift_down_from_root(next);
        return;
    }
    // Copied because pop_back destroys it; when it was the sole key, nothing is left to sift.
    const KEY last = m_keys.back();
    m_keys.pop_back();
    if (!m_keys.empty()) sift_down_from_root(last);
}

void HEAP::sift_down_from_root(const KEY& key)
{
    const std::size_t size = m_keys.size();
    std::size_t hole = 0;
    for (;;) {
        const std::size_t first_child = hole * 4 + 1;
        if (first_child >= size) break;
        std::size_t best = first_child;
        if (first_child + 4 <= size) {
            // A whole family, nearly always: the cheapest of four by two pairs, the keys being unique.
            const auto cheaper = [&](std::size_t a, std::size_t b) { return m_keys[b].before(m_keys[a]) ? b : a; };
            best = cheaper(cheaper(first_child, first_child + 1), cheaper(first_child + 2, first_child + 3));
        } else {
            for (std::size_t child = first_child + 1; child < size; ++child) {
                if (m_keys[child].before(m_keys[best])) best = child;
            }
        }
        if (!m_keys[best].before(key)) break;
        m_keys[hole] = m_keys[best];
        hole = best;
    }
    m_keys[hole] = key;
}

void HEAP::clear()
{
    m_keys.clear();
    // Zeroing the used count drops the runs but keeps the room of m_run_keys for reuse.
    m_run_keys_used = 0;
    m_open_run_begin = 0;
    m_waiting_in_runs = 0;
}

void HEAP::reset_counters()
{
    m_push_count = 0;
    m_pop_count = 0;
    m_largest_size = 0;
}

}  // namespace TARVON
