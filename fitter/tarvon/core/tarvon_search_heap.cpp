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
    // Sift the new key up from the end, moving costlier parents down into the hole.
    const KEY key{he->cost.raw(), m_next_sequence++, he, hand_over};
    std::size_t hole = m_keys.size();
    m_keys.push_back(key);
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 4;
        if (!key.before(m_keys[parent])) break;
        m_keys[hole] = m_keys[parent];
        hole = parent;
    }
    m_keys[hole] = key;
    update_cookie(he);
    ++m_push_count;
}

void HEAP::pop()
{
    TARVON_ASSERT(!m_keys.empty());
    m_largest_size = std::max<std::int32_t>(m_largest_size, static_cast<std::int32_t>(m_keys.size()));
    update_cookie(m_keys.front().he);
    // Sift the last key down from the root, moving the cheapest child up into the hole.
    const KEY last = m_keys.back();
    m_keys.pop_back();
    const std::size_t size = m_keys.size();
    if (size > 0) {
        std::size_t hole = 0;
        for (;;) {
            const std::size_t first_child = hole * 4 + 1;
            if (first_child >= size) break;
            const std::size_t end_child = std::min(first_child + 4, size);
            std::size_t best = first_child;
            for (std::size_t child = first_child + 1; child < end_child; ++child) {
                if (m_keys[child].before(m_keys[best])) best = child;
            }
            if (!m_keys[best].before(last)) break;
            m_keys[hole] = m_keys[best];
            hole = best;
        }
        m_keys[hole] = last;
    }
    ++m_pop_count;
}

void HEAP::reset_counters()
{
    m_push_count = 0;
    m_pop_count = 0;
    m_largest_size = 0;
}

}  // namespace TARVON
