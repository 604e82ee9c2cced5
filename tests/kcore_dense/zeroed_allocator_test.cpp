#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "kcore/h/ktl_zeroed_allocator.h"

namespace {

struct ZEROED_RECORD {
    std::int64_t cost = 0;
    double weight = 0;
    int count = 0;
};

using ZEROED_VECTOR = std::vector<ZEROED_RECORD, KTL::ZEROED_ALLOCATOR<ZEROED_RECORD>>;

}  // namespace

// Value-initialised elements read as defaults (small blocks, which calloc clears, and large ones, which it
// takes fresh); growing keeps the values written, copies are deep, explicit values are constructed.
TEST(ZeroedAllocator, ElementsStartAtTheirDefaultsAndKeepWhatIsWritten)
{
    for (const std::size_t size : {std::size_t{3}, std::size_t{1} << 20}) {
        ZEROED_VECTOR records;
        records.resize(size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(records.data()) % 64, 0u) << "starts on a cache line";
        records[size - 1] = {7, 0.5, 3};
        records.resize(2 * size);
        EXPECT_EQ(records[size - 1].count, 3) << size;
        for (const std::size_t index : {std::size_t{0}, size, 2 * size - 1}) {
            EXPECT_EQ(records[index].cost, 0) << size << " " << index;
            EXPECT_EQ(records[index].weight, 0.0) << size << " " << index;
        }
        ZEROED_VECTOR copy = records;
        copy[size - 1].count = 4;
        EXPECT_EQ(records[size - 1].count, 3);
        copy.push_back({1, 2.0, 9});
        EXPECT_EQ(copy.back().count, 9);
    }
    // Memory given back and taken again reads as zeros too.
    ZEROED_VECTOR reused(64);
    reused.assign(64, {5, 5.0, 5});
    reused.clear();
    reused.shrink_to_fit();
    reused.resize(64);
    EXPECT_EQ(reused[63].count, 0);
}

// A block of several huge pages starts on a huge page boundary, so that all of it may be backed by huge pages;
// its last element, in the block's last, partly used huge page, is there to be written and read back.
TEST(ZeroedAllocator, HugePagedBlocksStartOnAHugePage)
{
    using ALLOCATOR = KTL::ZEROED_ALLOCATOR<ZEROED_RECORD>;
    const std::size_t per_huge_page = ALLOCATOR::HUGE_PAGE_BYTES / sizeof(ZEROED_RECORD);
    for (const std::size_t size : {ALLOCATOR::HUGE_PAGED_BYTES / sizeof(ZEROED_RECORD) + 1, 5 * per_huge_page + 3}) {
        ZEROED_VECTOR records(size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(records.data()) % ALLOCATOR::HUGE_PAGE_BYTES, 0u) << size;
        records.back() = {1, 2.0, 3};
        EXPECT_EQ(records.back().count, 3) << size;
        EXPECT_EQ(records[size - 2].count, 0) << size;
    }
    // A count whose block would round past the address space is refused rather than wrapped to a small block.
    EXPECT_THROW(ALLOCATOR().allocate(SIZE_MAX / sizeof(ZEROED_RECORD)), std::bad_alloc);
}
