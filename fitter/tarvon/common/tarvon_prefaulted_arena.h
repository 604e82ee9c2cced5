#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace TARVON {

// Bump storage for many small arrays that all live as long as the arena: large blocks mapped from the system
// on huge pages where it grants them, with their pages faulted in by one request each, handed out in
// cache-line-aligned pieces and never freed one by one. Thousands of small arrays from the general heap each
// first-touch fresh small pages, one trap per page, which on a virtualised host costs more than the work that
// fills them. Used by one thread at a time.
class PREFAULTED_ARENA {
public:
    static constexpr std::size_t ALIGNMENT = 64;
    // Blocks are this size; a request above a quarter of it gets a block of its own, so that little of a shared
    // block is left unused.
    static constexpr std::size_t BLOCK_BYTES = std::size_t{4} << 20;

    PREFAULTED_ARENA() = default;
    // Pieces point into the blocks: an arena stays where it is built, and hands its blocks over by `adopt`.
    PREFAULTED_ARENA(const PREFAULTED_ARENA&) = delete;
    PREFAULTED_ARENA& operator=(const PREFAULTED_ARENA&) = delete;

    // `bytes` of writable, uninitialised memory aligned to ALIGNMENT, valid as long as the arena (or the arena
    // that adopts its blocks).
    void* allocate(std::size_t bytes);
    // Takes over the blocks of `other`, whose pieces stay valid; `other` starts afresh.
    void adopt(PREFAULTED_ARENA&& other);

private:
    struct UNMAP {
        std::size_t bytes = 0;
        void operator()(std::byte* block) const noexcept;
    };
    using BLOCK = std::unique_ptr<std::byte[], UNMAP>;

    static BLOCK map_block(std::size_t bytes);

    std::vector<BLOCK> m_blocks;
    // The unused tail of the last shared block.
    std::byte* m_free = nullptr;
    std::size_t m_free_bytes = 0;
};

}  // namespace TARVON
