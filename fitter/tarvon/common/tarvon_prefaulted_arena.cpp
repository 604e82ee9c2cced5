#include "fitter/tarvon/common/tarvon_prefaulted_arena.h"

#include <sys/mman.h>

#include <iterator>
#include <new>

namespace TARVON {

namespace {

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

void PREFAULTED_ARENA::UNMAP::operator()(std::byte* block) const noexcept { munmap(block, bytes); }

PREFAULTED_ARENA::BLOCK PREFAULTED_ARENA::map_block(std::size_t bytes)
{
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    // Only advice: without huge pages the block keeps small ones, and where the system cannot populate ahead,
    // the pages fault in on first use as usual.
    madvise(memory, bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    madvise(memory, bytes, MADV_POPULATE_WRITE);
#endif
    return BLOCK(static_cast<std::byte*>(memory), UNMAP{bytes});
}

void* PREFAULTED_ARENA::allocate(std::size_t bytes)
{
    const std::size_t rounded = round_up(bytes == 0 ? 1 : bytes, ALIGNMENT);
    if (rounded > BLOCK_BYTES / 4) {
        m_blocks.push_back(map_block(rounded));
        return m_blocks.back().get();
    }
    if (rounded > m_free_bytes) {
        m_blocks.push_back(map_block(BLOCK_BYTES));
        m_free = m_blocks.back().get();
        m_free_bytes = BLOCK_BYTES;
    }
    std::byte* memory = m_free;
    m_free += rounded;
    m_free_bytes -= rounded;
    return memory;
}

void PREFAULTED_ARENA::adopt(PREFAULTED_ARENA&& other)
{
    m_blocks.insert(m_blocks.end(), std::make_move_iterator(other.m_blocks.begin()),
                    std::make_move_iterator(other.m_blocks.end()));
    other.m_blocks.clear();
    other.m_free = nullptr;
    other.m_free_bytes = 0;
}

}  // namespace TARVON
