/*
 * Checks a pool that cuts requests one after another out of a linked list of chunks, looking at
 * which chunk serves a request and where chunks sit in the list. The tests call allocate() and
 * then read the list from head() along m_next, with m_remaining as the room left in a chunk. List
 * order depends on earlier allocations, so the request sizes within a test form a sequence and
 * can't be reordered or changed one at a time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kcore/h/ktl_node_pool.h"

namespace {

std::vector<uint32_t> chunk_sizes(const KTL_NODE_POOL& pool)
{
    std::vector<uint32_t> sizes;
    for (const KTL_NODE_POOL_CHUNK* chunk = pool.head(); chunk != nullptr; chunk = chunk->m_next) {
        sizes.push_back(chunk->size());
    }
    return sizes;
}

TEST(NodePool, SmallRequestsFillRegularChunksThatDoubleEveryFourChunks)
{
    KTL_NODE_POOL pool(512);
    auto* first = static_cast<char*>(pool.allocate(8));
    for (int i = 1; i < 64; ++i) {
        EXPECT_EQ(static_cast<char*>(pool.allocate(8)), first + 8 * i);
    }
    EXPECT_EQ(chunk_sizes(pool), (std::vector<uint32_t>{512}));

    pool.allocate(8);
    EXPECT_EQ(chunk_sizes(pool).size(), 2u);

    // The call above already took one of the second chunk's 64 slots, so 191 more use up that
    // chunk and two further ones: 1 + 191 = 3 * 64.
    for (int i = 0; i < 3 * 64 - 1; ++i) {  // fills the second chunk and two more
        pool.allocate(8);
    }
    EXPECT_EQ(chunk_sizes(pool).size(), 4u);
    EXPECT_EQ(pool.chunk_size(), 1024u);
    // chunk_size() already reads 1024 while the four existing chunks are still 512 bytes; the
    // fifth chunk is the first one made at the doubled size.
    pool.allocate(8);
    EXPECT_EQ(pool.head()->size(), 1024u);
}

TEST(NodePool, RequestsRoundUpToEightBytesFromZeroedMemory)
{
    KTL_NODE_POOL pool(512);
    auto* a = static_cast<char*>(pool.allocate(5));
    auto* b = static_cast<char*>(pool.allocate(13));
    auto* c = static_cast<char*>(pool.allocate(1));
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(c - b, 16);
    // The 24 bytes are the first two blocks, 8 for the request of 5 and 16 for the request of 13,
    // read before the test has written to them.
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(a[i], 0);
    }
}

TEST(NodePool, LargeRequestGetsDedicatedChunkWithoutCountingDown)
{
    KTL_NODE_POOL pool(512);
    pool.allocate(8);
    const KTL_NODE_POOL_CHUNK* regular = pool.head();
    const uint8_t countdown = pool.countdown();

    pool.allocate(600);
    EXPECT_EQ(pool.countdown(), countdown);
    EXPECT_EQ(pool.head(), regular) << "a full dedicated chunk goes to the tail";
    EXPECT_EQ(pool.tail()->size(), 600u);
    EXPECT_EQ(pool.tail()->m_remaining, 0u);

    pool.allocate(512);
    EXPECT_EQ(pool.tail()->size(), 512u) << "a request as large as the chunk size is dedicated too";
    EXPECT_EQ(pool.countdown(), countdown);
}

TEST(NodePool, SecondChunkServesBeforeANewOneAndFullChunksMoveToTheTail)
{
    KTL_NODE_POOL pool(512);
    pool.allocate(400);  // A: 112 left
    const KTL_NODE_POOL_CHUNK* a = pool.head();
    pool.allocate(200);  // B: 312 left, becomes the head
    const KTL_NODE_POOL_CHUNK* b = pool.head();
    ASSERT_NE(a, b);
    EXPECT_EQ(b->m_next, a);

    pool.allocate(300);  // B: 12 left
    pool.allocate(96);   // from A, the second chunk: A: 16 left, B re-filed after it
    EXPECT_EQ(pool.head(), a);
    EXPECT_EQ(pool.tail(), b);
    EXPECT_EQ(a->m_remaining, 16u);
    EXPECT_EQ(chunk_sizes(pool).size(), 2u);

    pool.allocate(24);  // neither has room: a third chunk heads the list, the old head is re-filed by room
    EXPECT_EQ(chunk_sizes(pool).size(), 3u);
    // The order after the new head runs from more room to less: a with 16 bytes comes before b
    // with 12.
    EXPECT_EQ(pool.head()->m_next, a);
    EXPECT_EQ(a->m_next, b);
}

TEST(NodePool, SizeClasses)
{
    struct CASE {
        uint32_t chunk_size;
        uint32_t expected;
    };
    // The classes are not evenly spaced: 4097 goes up by about 512 to 4608, but 5121 goes up by
    // about 1024 to 6144. A size that is itself a class, such as 8, stays as it is.
    const CASE cases[] = {
        {1, 8},         {8, 8},         {9, 16},        {250, 256},     {257, 288},     {560, 576},     {769, 896},
        {1537, 1792},   {3329, 4096},   {4097, 4608},   {5121, 6144},   {6145, 6656},   {6657, 8192},   {8193, 9216},
        {10241, 12288}, {12289, 13312}, {13313, 16384}, {16385, 20480}, {24577, 26624}, {26625, 32768},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(KTL_NODE_POOL::size_class(c.chunk_size), c.expected) << "chunk size " << c.chunk_size;
    }
}

TEST(NodePool, FirstChunksFollowTheSizeClassOfTheInitialChunkSize)
{
    KTL_NODE_POOL pool(560);
    pool.allocate(8);
    EXPECT_EQ(pool.head()->size(), 576u);
}

}  // namespace
