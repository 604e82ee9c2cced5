#include "fitter/tarvon/h/tarvon_search_heap.h"

#include <algorithm>
#include <cstring>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "host/core/h/cfg.h"

namespace TARVON {

namespace {

constexpr std::uint32_t FNV_PRIME = 16777619u;

// Read at every construction, so a run picks up the host's current switches.
bool host_enables_cookies()
{
    return cfg_is_on("tarvon_heap_cookie") || cfg_is_on("sta_print_outgoing_cookie");
}

std::uint32_t fnv1a_word(std::uint32_t hash, std::uint32_t word)
{
    return (hash ^ word) * FNV_PRIME;
}

std::uint32_t fnv1a_u64(std::uint32_t hash, std::uint64_t value)
{
    hash = fnv1a_word(hash, static_cast<std::uint32_t>(value));
    return fnv1a_word(hash, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

HEAP::HEAP() : m_cookie_enabled(host_enables_cookies())
{
    m_cookie = m_cookie_enabled ? COOKIE_SEED : 0;
}

void HEAP::update_cookie(const HEAP_ELEM* he)
{
    if (!m_cookie_enabled) {
        return;
    }
    const std::uint64_t pl_size = m_allocator.get_payload_size();
    TARVON_ASSERT(pl_size%sizeof(int)==0);
    std::uint32_t hash = fnv1a_u64(m_cookie, static_cast<std::uint64_t>(he->node_id));
    hash = fnv1a_u64(hash, he->cost.raw());
    const auto* payload = static_cast<const std::byte*>(he->payload());
    for (std::uint64_t offset = 0; offset < pl_size; offset += sizeof(std::uint32_t)) {
        std::uint32_t word;
        std::memcpy(&word, payload + offset, sizeof(word));
        hash = fnv1a_word(hash, word);
    }
    m_cookie = hash;
}

void HEAP::push(HEAP_ELEM* he)
{
    m_heap.push(he);
    update_cookie(he);
    ++m_push_count;
}

void HEAP::pop()
{
    m_largest_size = std::max<std::int32_t>(m_largest_size, static_cast<std::int32_t>(m_heap.size()));
    update_cookie(m_heap.top());
    m_heap.pop();
    ++m_pop_count;
}

void HEAP::reset_counters()
{
    m_push_count = 0;
    m_pop_count = 0;
    m_largest_size = 0;
}

}  // namespace TARVON
