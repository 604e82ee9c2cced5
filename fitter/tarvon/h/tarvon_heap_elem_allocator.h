#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"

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
    HEAP_ELEM* allocate();

    // Frees every chunk; every element of this allocator becomes invalid.
    void release_chunks();

    // Allowed only while the allocator holds no chunk.
    void set_payload_size(std::uint64_t payload_size);
    std::uint64_t get_payload_size() const { return m_payload_size; }

    std::uint64_t get_items_per_chunk() const { return m_nb_items; }
    std::size_t get_num_chunks() const { return m_chunks.size(); }

    // A new element with the source's header (parent link included) and payload; not expanded, not ready.
    HEAP_ELEM* copy_heap_elem(const HEAP_ELEM* src_he);

    // Copies the chain from `src_he` up to, not including, `common_ancestor` (null: the whole chain). The top
    // copy's parent is `common_ancestor`. Returns the copy of `src_he`.
    HEAP_ELEM* copy_path(const HEAP_ELEM* src_he, HEAP_ELEM* common_ancestor);

private:
    struct CHUNK {
        std::byte* memory = nullptr;
        std::byte* cursor = nullptr;
        std::uint64_t size = 0;
        std::uint64_t stride = 0;
        std::uint64_t m_items_left = 0;
    };

    void add_chunk();

    std::vector<CHUNK*> m_chunks;
    std::uint64_t m_nb_items;
    std::uint64_t m_payload_size = 0;
};

}  // namespace TARVON
