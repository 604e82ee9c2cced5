#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

// Chunked pool of heap elements with the policy's payload behind each header. Elements are never freed one
// by one: the whole pool is released at fixed points of the routing flow, so an element pointer stays valid
// exactly as long as its allocator has not been released. Used by one thread at a time.
class HEAP_ELEM_ALLOCATOR {
public:
    static constexpr std::uint64_t DEFAULT_ITEMS_PER_CHUNK = 1024;

    explicit HEAP_ELEM_ALLOCATOR(std::uint64_t nb_items = DEFAULT_ITEMS_PER_CHUNK);
    ~HEAP_ELEM_ALLOCATOR();

    HEAP_ELEM_ALLOCATOR(const HEAP_ELEM_ALLOCATOR&) = delete;
    HEAP_ELEM_ALLOCATOR& operator=(const HEAP_ELEM_ALLOCATOR&) = delete;
    // The source keeps its chunk size and payload size but no chunk.
    HEAP_ELEM_ALLOCATOR(HEAP_ELEM_ALLOCATOR&& other) noexcept;
    HEAP_ELEM_ALLOCATOR& operator=(HEAP_ELEM_ALLOCATOR&& other) noexcept;

    // A new element with a reset header and an all-zero payload.
    HEAP_ELEM* allocate() { return reset_item(take_item(), m_payload_size); }
    // allocate() for a caller that knows the payload size at compile time, which must be the allocator's: a
    // search makes every priced child here, inline, and clears its payload with a few stores instead of a call.
    // Always inlined: in a search's large decision loop the compiler kept it as a call.
    template <std::uint64_t PAYLOAD_SIZE>
    [[gnu::always_inline]] HEAP_ELEM* allocate_payload_of()
    {
        TARVON_ASSERT(PAYLOAD_SIZE == m_payload_size);
        return reset_item(take_item(), PAYLOAD_SIZE);
    }
    // A new element with a reset header and its payload as the item's previous use left it, for a caller that
    // writes the whole payload before anything reads it. Always inlined, as allocate_payload_of.
    [[gnu::always_inline]] HEAP_ELEM* allocate_payload_unset() { return new (take_item()) HEAP_ELEM(); }
    // Takes `he` back when it is the element allocate() handed out last, so that an element made and then
    // thrown away costs nothing; any other element stays until the chunks are released.
    void release_last(const HEAP_ELEM* he);

    // Frees every chunk; every element of this allocator becomes invalid.
    void release_chunks();
    // Every element of this allocator becomes invalid, but up to `max_chunks` chunks stay to hold the next
    // elements, so that a run of searches does not ask the system for fresh memory every time.
    void recycle_chunks(std::size_t max_chunks = MAX_RECYCLED_CHUNKS);
    static constexpr std::size_t MAX_RECYCLED_CHUNKS = 256;

    // Allowed only while the allocator holds no chunk.
    void set_payload_size(std::uint64_t payload_size);
    // Items start on cache lines of their own, so that another thread reading an element never shares a line
    // with the next elements this allocator's thread writes. Allowed only while the allocator holds no chunk.
    void align_items_to_cache_lines();
    std::uint64_t get_payload_size() const { return m_payload_size; }

    std::uint64_t get_items_per_chunk() const { return m_nb_items; }
    std::size_t get_num_chunks() const { return m_chunks.size(); }
    // Bytes of the chunks held, in use or kept for reuse.
    std::uint64_t get_bytes_held() const { return m_chunks.size() * m_nb_items * m_chunk_stride; }

    // A new element with the source's header (parent link included) and payload.
    HEAP_ELEM* copy_heap_elem(const HEAP_ELEM* src_he);

    // Copies the chain from `src_he` up to, not including, `common_ancestor` (null: the whole chain). The top
    // copy's parent is `common_ancestor`. Returns the copy of `src_he`.
    HEAP_ELEM* copy_path(const HEAP_ELEM* src_he, HEAP_ELEM* common_ancestor);

private:
    struct FREE_MEMORY {
        void operator()(std::byte* memory) const;
    };

    // Makes the chunk after the current one current, starting a chunk when there is none.
    void next_chunk();
    // The next item's memory, header and payload as the item's previous use left them.
    std::byte* take_item()
    {
        if (m_items_left == 0) next_chunk();
        std::byte* item = m_cursor;
        m_cursor += m_chunk_stride;
        --m_items_left;
        return item;
    }
    // Chunks are reused: the payload is cleared here rather than by the system.
    static HEAP_ELEM* reset_item(std::byte* item, std::uint64_t payload_size)
    {
        std::memset(item + sizeof(HEAP_ELEM), 0, payload_size);
        return new (item) HEAP_ELEM();
    }

    std::vector<std::unique_ptr<std::byte[], FREE_MEMORY>> m_chunks;  // every chunk held, each of m_nb_items items
    std::size_t m_current = 0;         // chunk items come from; those after it are free for reuse
    std::byte* m_cursor = nullptr;     // next item of the current chunk
    std::uint64_t m_items_left = 0;    // in the current chunk
    std::uint64_t m_chunk_stride = 0;  // item stride of the chunks held
    std::uint64_t m_nb_items;
    std::uint64_t m_payload_size = 0;
    std::uint64_t m_item_alignment = alignof(HEAP_ELEM);
};

}  // namespace TARVON
