/*
 * Hands out search heap elements, each with a payload of a set size, from large chunks that hold a
 * fixed number of items. A cursor walks through the current chunk, and next_chunk moves it to a
 * kept chunk or allocates a new one. Payload size and alignment must be set while there are no
 * chunks. Items are not freed singly, apart from the one handed out last; the chunks are recycled
 * or released together.
 */
#include "fitter/tarvon/h/tarvon_heap_elem_allocator.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "host/core/h/mem.h"

namespace TARVON {

namespace {

constexpr std::uint64_t CACHE_LINE_BYTES = 64;

// Items follow each other at the stride; rounding the stride up to the items' alignment (at least the
// header's) keeps every header and payload aligned whatever payload size a policy declares.
std::uint64_t item_stride(std::uint64_t payload_size, std::uint64_t align)
{
    const std::uint64_t item_size = payload_size + sizeof(HEAP_ELEM);
    // Catches a payload size so large that the unsigned sum wraps round.
    TARVON_ASSERT(item_size>=sizeof(HEAP_ELEM));
    // An item of 70 bytes at alignment 64 takes (70 + 63) / 64 * 64 = 128 bytes.
    return (item_size + align - 1) / align * align;
}

}  // namespace

HEAP_ELEM_ALLOCATOR::HEAP_ELEM_ALLOCATOR(std::uint64_t nb_items) : m_nb_items(nb_items) {}

HEAP_ELEM_ALLOCATOR::~HEAP_ELEM_ALLOCATOR() = default;

// The chunks change owner without moving in memory, so pointers to their items stay valid. The
// source keeps its settings and starts again without chunks.
HEAP_ELEM_ALLOCATOR::HEAP_ELEM_ALLOCATOR(HEAP_ELEM_ALLOCATOR&& other) noexcept
    : m_chunks(std::exchange(other.m_chunks, {})), m_current(std::exchange(other.m_current, 0)),
      m_cursor(std::exchange(other.m_cursor, nullptr)), m_items_left(std::exchange(other.m_items_left, 0)),
      m_chunk_stride(other.m_chunk_stride), m_nb_items(other.m_nb_items), m_payload_size(other.m_payload_size),
      m_item_alignment(other.m_item_alignment)
{
}

HEAP_ELEM_ALLOCATOR& HEAP_ELEM_ALLOCATOR::operator=(HEAP_ELEM_ALLOCATOR&& other) noexcept
{
    if (this != &other) {
        // Frees the chunks held so far, which ends the life of their items.
        m_chunks = std::exchange(other.m_chunks, {});
        m_current = std::exchange(other.m_current, 0);
        m_cursor = std::exchange(other.m_cursor, nullptr);
        m_items_left = std::exchange(other.m_items_left, 0);
        m_chunk_stride = other.m_chunk_stride;
        m_nb_items = other.m_nb_items;
        m_payload_size = other.m_payload_size;
        m_item_alignment = other.m_item_alignment;
    }
    return *this;
}

void HEAP_ELEM_ALLOCATOR::FREE_MEMORY::operator()(std::byte* memory) const { std::free(memory); }

// Kept chunks are used up before memory is requested. With three chunks left by recycle_chunks,
// the first three calls reuse them and the fourth allocates.
void HEAP_ELEM_ALLOCATOR::next_chunk()
{
    const std::uint64_t nb_items = m_nb_items;
    TARVON_ASSERT(nb_items>0);
    if (m_cursor != nullptr) ++m_current;  // none is current yet while the cursor is unset
    if (m_current == m_chunks.size()) {
        m_chunk_stride = item_stride(m_payload_size, m_item_alignment);
        // aligned_alloc wants a size that is a multiple of the alignment, which the rounded stride
        // provides.
        auto* memory = static_cast<std::byte*>(std::aligned_alloc(m_item_alignment, m_nb_items * m_chunk_stride));
        if (memory == nullptr) mem_out_of_memory();
        m_chunks.emplace_back(memory);
    }
    m_cursor = m_chunks[m_current].get();
    m_items_left = m_nb_items;
}

// Takes back an item if it is the last one handed out from the current chunk, and otherwise does
// nothing. Releasing in reverse order can therefore undo several, but not past the start of the
// chunk.
void HEAP_ELEM_ALLOCATOR::release_last(const HEAP_ELEM* he)
{
    if (m_cursor == nullptr || m_items_left == m_nb_items) return;  // nothing handed out from this chunk yet
    if (reinterpret_cast<const std::byte*>(he) != m_cursor - m_chunk_stride) return;
    m_cursor -= m_chunk_stride;
    ++m_items_left;
}

void HEAP_ELEM_ALLOCATOR::release_chunks()
{
    m_chunks.clear();
    m_current = 0;
    m_cursor = nullptr;
    m_items_left = 0;
}

// Keeps up to max_chunks for reuse. Items handed out earlier must no longer be used, as later ones
// overwrite them.
void HEAP_ELEM_ALLOCATOR::recycle_chunks(std::size_t max_chunks)
{
    // Without the test, resize could also grow the list with null chunks that next_chunk would
    // take for memory.
    if (m_chunks.size() > max_chunks) m_chunks.resize(max_chunks);
    m_current = 0;
    m_cursor = nullptr;
    m_items_left = 0;
}

void HEAP_ELEM_ALLOCATOR::set_payload_size(std::uint64_t payload_size)
{
    // The stride is fixed when a chunk is made, so kept chunks would not fit a new size.
    TARVON_ASSERT(m_chunks.empty());
    m_payload_size = payload_size;
}

void HEAP_ELEM_ALLOCATOR::align_items_to_cache_lines()
{
    TARVON_ASSERT(m_chunks.empty());
    m_item_alignment = CACHE_LINE_BYTES;
}

// The copy shares the source's parent. The source's payload must be at least as large as this
// allocator's payload size.
HEAP_ELEM* HEAP_ELEM_ALLOCATOR::copy_heap_elem(const HEAP_ELEM* src_he)
{
    TARVON_ASSERT(src_he);
    // The payload is copied whole: clearing it first would only write it twice.
    HEAP_ELEM* dest_he = new (take_item()) HEAP_ELEM();
    dest_he->parent = src_he->parent;
    dest_he->cost = src_he->cost;
    dest_he->node_id = src_he->node_id;
    std::memcpy(dest_he->payload(), src_he->payload(), m_payload_size);
    return dest_he;
}

// Copies the chain from src_he up to, but not including, common_ancestor, and hangs it on that
// ancestor. For a, b, c, d with ancestor d, it copies a, b and c. A null ancestor copies through
// to the root.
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
    // Running off the root with an ancestor given means it was not on the chain.
    TARVON_ASSERT(curr || !common_ancestor);
    last_copy->parent = common_ancestor;
    return first_copy;
}

}  // namespace TARVON
