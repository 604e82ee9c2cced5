#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace KTL {

// A vector allocator for large per-node arrays whose default element is all zero bytes. A large block is
// mapped fresh from the system, whose pages read as zeros until written, and value-initialising an element
// writes nothing: a vector of millions of such elements costs a page fault only for the pages a run
// actually touches, instead of a fill of the whole array up front. Every block starts on a cache line, so
// that an element no larger than a line and dividing it never straddles two. Elements must be trivially
// copyable and their value-initialised state must be all zero bytes. A block of several huge pages asks for them:
// a search reads such arrays at scattered indexes, and with small pages nearly every read also misses the TLB and
// every first touch faults; the array's touched part rounds up to huge pages instead. Such a block starts and ends
// on a huge page boundary, so that none of it falls back to small pages: a table read before it is written maps
// the shared zero page there, and every small page's first write then replaces it, one fault and one shootdown of
// the page's translation on every CPU running the process at a time, where a huge page takes one for 512 pages.
template <class T>
class ZEROED_ALLOCATOR {
public:
    using value_type = T;
    static constexpr std::size_t CACHE_LINE = 64;
    // Blocks from this size on are mapped; smaller ones come from the heap and are cleared.
    static constexpr std::size_t MAPPED_BYTES = std::size_t{1} << 18;
    // Blocks from this size on are backed by huge pages where the system grants them.
    static constexpr std::size_t HUGE_PAGED_BYTES = std::size_t{1} << 22;
    // The huge page the blocks align to: x86-64's; elsewhere at most the alignment is wasted.
    static constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{1} << 21;

    ZEROED_ALLOCATOR() = default;
    template <class U>
    constexpr ZEROED_ALLOCATOR(const ZEROED_ALLOCATOR<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        // Half the address space at most, so that rounding a block up to whole lines or huge pages cannot wrap.
        if (count > SIZE_MAX / 2 / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = block_bytes(count);
        if (bytes >= HUGE_PAGED_BYTES) return static_cast<T*>(map_huge_paged(bytes));
        if (bytes >= MAPPED_BYTES) {
            void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) throw std::bad_alloc();
            return static_cast<T*>(memory);
        }
        void* memory = std::aligned_alloc(CACHE_LINE, bytes);
        if (memory == nullptr) throw std::bad_alloc();
        std::memset(memory, 0, bytes);
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t count) noexcept
    {
        const std::size_t bytes = block_bytes(count);
        if (bytes >= HUGE_PAGED_BYTES) {
            munmap(memory, round_up(bytes, HUGE_PAGE_BYTES));
        } else if (bytes >= MAPPED_BYTES) {
            munmap(memory, bytes);
        } else {
            std::free(memory);
        }
    }

    // Value-initialisation leaves the zero bytes the block came with; any other construction is the usual one.
    template <class U>
    void construct(U*) noexcept
    {
        static_assert(std::is_trivially_copyable_v<U>);
    }
    template <class U, class... ARGS>
        requires(sizeof...(ARGS) > 0)
    void construct(U* where, ARGS&&... args)
    {
        ::new (static_cast<void*>(where)) U(std::forward<ARGS>(args)...);
    }

    template <class U>
    bool operator==(const ZEROED_ALLOCATOR<U>&) const noexcept
    {
        return true;
    }

private:
    static std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }
    // Whole cache lines, at least one.
    static std::size_t block_bytes(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        return bytes == 0 ? CACHE_LINE : round_up(bytes, CACHE_LINE);
    }
    // Whole huge pages on huge page boundaries: a huge page more is mapped and the parts before and after the
    // aligned block are unmapped again.
    static void* map_huge_paged(std::size_t bytes)
    {
        const std::size_t length = round_up(bytes, HUGE_PAGE_BYTES);
        void* mapped =
            mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        auto* first = static_cast<std::byte*>(mapped);
        const auto address = reinterpret_cast<std::uintptr_t>(first);
        std::byte* const block = first + (round_up(address, HUGE_PAGE_BYTES) - address);
        if (block != first) munmap(first, static_cast<std::size_t>(block - first));
        std::byte* const end = first + length + HUGE_PAGE_BYTES;
        if (block + length != end) munmap(block + length, static_cast<std::size_t>(end - (block + length)));
        // Only advice: a system without huge pages keeps the small ones.
        madvise(block, length, MADV_HUGEPAGE);
        return block;
    }
};

}  // namespace KTL
