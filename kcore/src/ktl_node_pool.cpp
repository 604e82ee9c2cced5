/*
 * Hands out zeroed memory by advancing a pointer through large chunks, and releases it only when
 * the pool is destroyed. Behind the head, chunks with more than m_full_threshold bytes left are
 * kept in descending order of free space, with the fuller ones after them. So allocate tries just
 * the first two chunks before it makes a new one.
 */
#include "kcore/h/ktl_node_pool.h"

#include <algorithm>

namespace {

uint32_t round_up(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

KTL_NODE_POOL::KTL_NODE_POOL(uint32_t initial_chunk_size) : m_chunk_size(initial_chunk_size) {}

KTL_NODE_POOL::~KTL_NODE_POOL()
{
    KTL_NODE_POOL_CHUNK* chunk = m_head;
    while (chunk != nullptr) {
        KTL_NODE_POOL_CHUNK* next = chunk->m_next;
        delete[] chunk->m_block;
        delete chunk;
        chunk = next;
    }
}

uint32_t KTL_NODE_POOL::size_class(uint32_t c)
{
    struct SIZE_CLASS {
        uint32_t up_to;
        uint32_t multiple;
    };
    // A multiple equal to the bound makes the class a single size.
    static constexpr SIZE_CLASS classes[] = {
        {8, 8},         {256, 16},      {512, 32},      {768, 64},     {1536, 128},    {3328, 256},
        {4096, 4096},   {5120, 512},    {6144, 6144},   {6656, 6656},  {8192, 8192},   {10240, 1024},
        {12288, 12288}, {13312, 13312}, {16384, 16384}, {24576, 4096}, {26624, 26624},
    };
    // The first bound that holds c decides: 300 falls under 512 and rounds up to 320, while 6000
    // becomes exactly 6144. Sizes past the table round up to a multiple of 8192.
    for (const SIZE_CLASS& size_class : classes) {
        if (c <= size_class.up_to) {
            return size_class.multiple == size_class.up_to ? size_class.up_to : round_up(c, size_class.multiple);
        }
    }
    return round_up(c, 8192);
}

void* KTL_NODE_POOL::take(KTL_NODE_POOL_CHUNK* chunk, uint32_t size)
{
    void* result = chunk->m_current;
    chunk->m_current += size;
    chunk->m_remaining -= size;
    return result;
}

KTL_NODE_POOL_CHUNK* KTL_NODE_POOL::make_chunk(uint32_t size)
{
    auto* chunk = new KTL_NODE_POOL_CHUNK{nullptr, nullptr, nullptr, size};
    try {
        chunk->m_block = new char[size]();
    } catch (...) {
        delete chunk;
        throw;
    }
    chunk->m_current = chunk->m_block;
    return chunk;
}

KTL_NODE_POOL_CHUNK* KTL_NODE_POOL::make_regular_chunk()
{
    KTL_NODE_POOL_CHUNK* chunk = make_chunk(size_class(m_chunk_size));
    // After m_countdown chunks of one size, the next ones double, up to m_max_chunk_size. A failed
    // allocation above throws before this count changes.
    if (--m_countdown == 0) {
        m_countdown = m_countdown_reset;
        m_chunk_size = std::min(2 * m_chunk_size, m_max_chunk_size);
    }
    return chunk;
}

void KTL_NODE_POOL::append_at_tail(KTL_NODE_POOL_CHUNK* chunk)
{
    chunk->m_next = nullptr;
    if (m_head == nullptr) {
        m_head = chunk;
    } else {
        m_tail->m_next = chunk;
    }
    m_tail = chunk;
}

// Puts a chunk that is no longer the head back into the list. The search starts behind m_head, so
// the caller must install the new head first.
void KTL_NODE_POOL::relink_chunk(KTL_NODE_POOL_CHUNK* chunk)
{
    if (chunk->m_remaining > m_full_threshold) {
        KTL_NODE_POOL_CHUNK* previous = m_head;
        for (KTL_NODE_POOL_CHUNK* c = m_head->m_next; c != nullptr; previous = c, c = c->m_next) {
            if (c->m_remaining <= chunk->m_remaining) {
                previous->m_next = chunk;
                chunk->m_next = c;
                return;
            }
        }
    }
    append_at_tail(chunk);
}

void* KTL_NODE_POOL::allocate(uint32_t size)
{
    // Multiples of 8 keep each later address in the chunk as aligned as the first.
    size = round_up(size, 8);
    if (m_head != nullptr && m_head->m_remaining >= size) {
        return take(m_head, size);
    }
    KTL_NODE_POOL_CHUNK* old_head = m_head;
    KTL_NODE_POOL_CHUNK* second = old_head != nullptr ? old_head->m_next : nullptr;
    if (second != nullptr && second->m_remaining >= size) {
        m_head = second;
        void* result = take(second, size);
        relink_chunk(old_head);
        return result;
    }

    // A request of m_chunk_size or more gets a chunk of exactly its size, which is then full and
    // goes to the tail.
    KTL_NODE_POOL_CHUNK* chunk = size < m_chunk_size ? make_regular_chunk() : make_chunk(size);
    void* result = take(chunk, size);
    if (chunk->m_remaining > m_full_threshold) {
        chunk->m_next = second;
        m_head = chunk;
        // The old head was also the tail here. Without this update, relinking it would append it
        // to itself and make a loop.
        if (second == nullptr) {
            m_tail = chunk;
        }
        if (old_head != nullptr) {
            relink_chunk(old_head);
        }
    } else {
        append_at_tail(chunk);
    }
    return result;
}
