#include "fitter/tarvon/h/tarvon_heap_elem_allocator.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "host/core/h/mem.h"

namespace TARVON {

namespace {

// Items follow each other at the stride; rounding the stride up to the header's alignment keeps every
// header and payload aligned whatever payload size a policy declares.
std::uint64_t item_stride(std::uint64_t payload_size)
{
    constexpr std::uint64_t align = alignof(HEAP_ELEM);
    const std::uint64_t item_size = payload_size + sizeof(HEAP_ELEM);
    TARVON_ASSERT(item_size>=sizeof(HEAP_ELEM));
    return (item_size + align - 1) / align * align;
}

}  // namespace

HEAP_ELEM_ALLOCATOR::HEAP_ELEM_ALLOCATOR(std::uint64_t nb_items) : m_nb_items(nb_items) {}

HEAP_ELEM_ALLOCATOR::~HEAP_ELEM_ALLOCATOR() { release_chunks(); }

HEAP_ELEM_ALLOCATOR::HEAP_ELEM_ALLOCATOR(HEAP_ELEM_ALLOCATOR&& other) noexcept
    : m_chunks(std::exchange(other.m_chunks, {})),
      m_nb_items(other.m_nb_items),
      m_payload_size(other.m_payload_size)
{
}

HEAP_ELEM_ALLOCATOR& HEAP_ELEM_ALLOCATOR::operator=(HEAP_ELEM_ALLOCATOR&& other) noexcept
{
    if (this != &other) {
        release_chunks();
        m_chunks = std::exchange(other.m_chunks, {});
        m_nb_items = other.m_nb_items;
        m_payload_size = other.m_payload_size;
    }
    return *this;
}

void HEAP_ELEM_ALLOCATOR::add_chunk()
{
    const std::uint64_t nb_items = m_nb_items;
    TARVON_ASSERT(nb_items>0);
    const std::uint64_t stride = item_stride(m_payload_size);
    auto* chunk = new CHUNK;
    chunk->stride = stride;
    chunk->size = stride * nb_items;
    chunk->m_items_left = nb_items;
    chunk->memory = static_cast<std::byte*>(std::calloc(nb_items, stride));
    if (chunk->memory == nullptr) {
        delete chunk;
        mem_out_of_memory();
    }
    chunk->cursor = chunk->memory;
    m_chunks.push_back(chunk);
}

HEAP_ELEM* HEAP_ELEM_ALLOCATOR::allocate()
{
    if (m_chunks.empty() || m_chunks.back()->m_items_left == 0) {
        add_chunk();
    }
    CHUNK* chunk = m_chunks.back();
    TARVON_ASSERT(chunk->m_items_left);
    std::byte* item = chunk->cursor;
    chunk->cursor += chunk->stride;
    --chunk->m_items_left;
    // The payload behind the header is still zero: chunks are zero-filled and items are handed out once.
    return new (item) HEAP_ELEM();
}

void HEAP_ELEM_ALLOCATOR::release_chunks()
{
    for (CHUNK* chunk : m_chunks) {
        std::free(chunk->memory);
        delete chunk;
    }
    m_chunks.clear();
}

void HEAP_ELEM_ALLOCATOR::set_payload_size(std::uint64_t payload_size)
{
    TARVON_ASSERT(m_chunks.empty());
    m_payload_size = payload_size;
}

HEAP_ELEM* HEAP_ELEM_ALLOCATOR::copy_heap_elem(const HEAP_ELEM* src_he)
{
    TARVON_ASSERT(src_he);
    HEAP_ELEM* dest_he = allocate();
    dest_he->parent = src_he->parent;
    dest_he->cost = src_he->cost;
    dest_he->node_id = src_he->node_id;
    std::memcpy(dest_he->payload(), src_he->payload(), m_payload_size);
    dest_he->expansion = nullptr;
    dest_he->ready.exchange(false);
    return dest_he;
}

HEAP_ELEM* HEAP_ELEM_ALLOCATOR::copy_path(const HEAP_ELEM* src_he, HEAP_ELEM* common_ancestor)
{
    const HEAP_ELEM* curr = src_he;
    TARVON_ASSERT(curr!=common_ancestor);
    HEAP_ELEM* const first_copy = copy_heap_elem(curr);
    HEAP_ELEM* last_copy = first_copy;
    for (curr = curr->parent; curr != nullptr && curr != common_ancestor; curr = curr->parent) {
        HEAP_ELEM* copy = copy_heap_elem(curr);
        last_copy->parent = copy;
        last_copy = copy;
    }
    TARVON_ASSERT(curr || !common_ancestor);
    last_copy->parent = common_ancestor;
    return first_copy;
}

}  // namespace TARVON
