/*
 * Checks a small vector by reading its raw memory words as well as its elements. In the one-word
 * form the word is either a tagged inline value, whose tag is count * 2 + 1, or a pointer to a
 * heap block that starts with count and capacity. The three-word form instead holds begin, end and
 * capacity end once it has grown. The tests push, append or reserve to cross from inline to heap
 * storage, since that step changes how the same words must be read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kcore/h/ktl_internal_error.h"
#include "kcore/h/ktl_tiny_vector.h"
#include "tests/support/internal_error_expect.h"

namespace {

// Copies eight bytes out with memcpy, since reading the object through a std::uint64_t pointer
// would break the aliasing rules.
template <typename VECTOR>
std::uint64_t word(const VECTOR& v, std::size_t index)
{
    std::uint64_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(&v) + 8 * index, 8);
    return w;
}

template <typename VECTOR>
std::vector<typename VECTOR::value_type> elements(const VECTOR& v)
{
    return {v.begin(), v.end()};
}

// Mirrors a heap block: two 64-bit counters, then the elements from first onwards.
struct BLOCK {
    std::uint64_t count;
    std::uint64_t capacity;
    long long first;
};

using NODE_IDS = KTL_TINY_VECTOR<long long>;      // one word, no inline elements
using SINK_LIST = KTL_TINY_VECTOR<int>;           // one word, one inline element
using POINTERS = KTL_TINY_VECTOR<const int*, 2>;  // three words, two inline elements

TEST(TinyVector, EmptyVectorsAreOneTaggedWordWithoutMemory)
{
    static_assert(sizeof(NODE_IDS) == 8 && sizeof(SINK_LIST) == 8 && sizeof(POINTERS) == 24);
    const NODE_IDS empty;
    EXPECT_EQ(word(empty, 0), 1u);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_EQ(empty.begin(), empty.end());

    const NODE_IDS copy(empty);
    EXPECT_EQ(word(copy, 0), 1u);
}

TEST(TinyVector, NullWordReadsAsEmpty)
{
    NODE_IDS v;
    const std::uint64_t null_word = 0;
    // The vector is empty and owns no block, so overwriting its word loses no memory; its
    // destructor then has to accept the null word.
    std::memcpy(static_cast<void*>(&v), &null_word, 8);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.begin(), nullptr);
    EXPECT_EQ(v.end(), nullptr);
}

TEST(TinyVector, ReserveDoublesAndOnlyGrows)
{
    NODE_IDS v;
    // Zero asks for the next step up, from 0 to 1 here and from 4 to 8 below. A nonzero request
    // gives exactly that capacity and must exceed the present one.
    v.reserve(0);
    EXPECT_EQ(v.capacity(), 1u);
    v.reserve(4);
    v.reserve(0);
    EXPECT_EQ(v.capacity(), 8u);

    NODE_IDS four;
    four.reserve(4);
    TEST_SUPPORT::expect_internal_error([&] { four.reserve(3); }, "n > saved_capacity", "TARVON");
    EXPECT_THROW(four.reserve(4), HOST_INTERNAL_ERROR);
    EXPECT_EQ(four.capacity(), 4u);
}

TEST(TinyVector, FirstElementMovesToAHeapBlockOfCountAndCapacity)
{
    NODE_IDS v;
    v.push_back(42);
    const auto* block = reinterpret_cast<const BLOCK*>(word(v, 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->count, 1u);
    EXPECT_EQ(block->capacity, 1u);
    EXPECT_EQ(block->first, 42);
    for (long long k = 1; k < 5; ++k) v.push_back(k);
    EXPECT_EQ(v.capacity(), 8u);  // 1, 2, 4, 8
    EXPECT_EQ(elements(v), (std::vector<long long>{42, 1, 2, 3, 4}));
}

TEST(TinyVector, ThirtyTwoBitListKeepsOneElementInline)
{
    SINK_LIST v;
    v.push_back(-7);
    EXPECT_EQ(word(v, 0) & 0xFF, 3u);                            // count 1, inline
    EXPECT_EQ(static_cast<std::int32_t>(word(v, 0) >> 32), -7);  // the second 32-bit word
    v.push_back(8);
    EXPECT_EQ(v.capacity(), 2u);
    const auto* header = reinterpret_cast<const std::uint64_t*>(word(v, 0));
    EXPECT_EQ(header[0], 2u);
    EXPECT_EQ(elements(v), (std::vector<int>{-7, 8}));
}

TEST(TinyVector, ThreeWordFormAppendsInlineUpToTwoThenExactly)
{
    // The test uses the addresses of these ints and never reads their values.
    const int targets[4] = {};
    const int* one[] = {&targets[0]};
    const int* three[] = {&targets[1], &targets[2], &targets[3]};

    POINTERS stays_inline;
    stays_inline.append(one, one + 1);
    stays_inline.append(one, one + 1);
    EXPECT_EQ(word(stays_inline, 0), 5u);  // count 2, inline
    EXPECT_EQ(word(stays_inline, 1), reinterpret_cast<std::uint64_t>(&targets[0]));

    POINTERS grows;
    grows.append(one, one + 1);
    grows.append(three, three + 3);
    EXPECT_EQ(grows.capacity(), 4u);
    const auto begin = word(grows, 0);
    // 1 + 3 elements get exactly four places, so end and capacity end coincide.
    EXPECT_EQ(word(grows, 1), begin + 4 * sizeof(int*));  // end
    EXPECT_EQ(word(grows, 2), begin + 4 * sizeof(int*));  // capacity end
    EXPECT_EQ(elements(grows), (std::vector<const int*>{&targets[0], &targets[1], &targets[2], &targets[3]}));
}

TEST(TinyVector, CopyInsertEraseAndSelfAppend)
{
    NODE_IDS v;
    for (long long k : {1, 2, 3}) v.push_back(k);
    NODE_IDS copy(v);
    copy.push_back(4);
    EXPECT_EQ(elements(v), (std::vector<long long>{1, 2, 3}));

    const long long middle[] = {8, 9};
    copy.insert(copy.begin() + 1, middle, middle + 2);
    EXPECT_EQ(elements(copy), (std::vector<long long>{1, 8, 9, 2, 3, 4}));
    copy.erase(copy.begin());
    EXPECT_EQ(elements(copy), (std::vector<long long>{8, 9, 2, 3, 4}));

    // The source range lies inside the old block, which must stay readable until its elements have
    // been copied.
    copy.append(copy.begin(), copy.end());  // grows while reading its own elements
    EXPECT_EQ(elements(copy), (std::vector<long long>{8, 9, 2, 3, 4, 8, 9, 2, 3, 4}));
    // The argument refers to an element of the vector itself, so its value must be taken before
    // any growth frees the block.
    copy.push_back(copy[0]);
    EXPECT_EQ(copy.back(), 8);

    v = copy;
    EXPECT_EQ(v.size(), 11u);
    NODE_IDS moved(std::move(v));
    EXPECT_EQ(moved.size(), 11u);
    EXPECT_EQ(v.size(), 0u);
}

}  // namespace
