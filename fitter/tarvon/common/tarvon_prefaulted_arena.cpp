#include "fitter/tarvon/common/tarvon_prefaulted_arena.h"

#include <sys/mman.h>

#include <iterator>

#include "kcore/h/ktl_zeroed_allocator.h"

namespace TARVON {

namespace {

using BLOCK_ALLOCATOR = KTL::ZEROED_ALLOCATOR<std::byte>;
// Every block, shared or a request's own (above a quarter of BLOCK_BYTES), is one the zeroed allocator maps from
// the system, which the advice below needs; shared blocks are large enough for its huge pages.
static_assert(PREFAULTED_ARENA::BLOCK_BYTES / 4 >= BLOCK_ALLOCATOR::MAPPED_BYTES);
static_assert(PREFAULTED_ARENA::BLOCK_BYTES >= BLOCK_ALLOCATOR::HUGE_PAGED_BYTES);

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

void PREFAULTED_ARENA::UNMAP::operator()(std::byte* block) const noexcept
{
    BLOCK_ALLOCATOR().deallocate(block, bytes);
}

PREFAULTED_ARENA::BLOCK PREFAULTED_ARENA::map_block(std::size_t bytes)
{
    std::byte* memory = BLOCK_ALLOCATOR().allocate(bytes);
#ifdef MADV_POPULATE_WRITE
    // Only advice: where the system cannot populate ahead, the pages fault in on first use as usual.
    madvise(memory, bytes, MADV_POPULATE_WRITE);
#endif
    return BLOCK(memory, UNMAP{bytes});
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
