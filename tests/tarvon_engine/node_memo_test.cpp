#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "fitter/tarvon/h/tarvon_node_memo.h"

using TARVON::NODE_ID;

// Two lanes share a slot of 16-bit entry indices: a lane that records more values than those number keeps the rest
// hashed, and finds, updates and clears them as it does the indexed ones, without touching the other
// lane's slots.
TEST(NodeMemos, ALaneRecordsPastItsIndexRangeWithoutDisturbingTheOther)
{
    constexpr std::int64_t NODES = 70000;  // past the 65534 values an index of either lane numbers
    TARVON::NODE_MEMOS<std::int64_t, std::int64_t> memos;
    memos.size_slots(NODES);
    const NODE_ID last{NODES - 1};
    EXPECT_TRUE(memos.try_emplace<0>(last, -1).second);
    int computed = 0;
    for (int round = 0; round < 2; ++round) {
        for (std::int64_t id = 0; id < NODES; ++id) {
            EXPECT_EQ(memos.get_or_compute<1>(NODE_ID{id}, [&] { return ++computed, id * 3; }), id * 3);
        }
    }
    EXPECT_EQ(computed, NODES);
    EXPECT_EQ(memos.size<1>(), static_cast<std::size_t>(NODES));
    EXPECT_FALSE(memos.try_emplace<1>(last, 0).second);
    *memos.try_emplace<1>(last, 0).first = 7;
    EXPECT_EQ(*memos.find<1>(last), 7);
    EXPECT_EQ(*memos.find<0>(last), -1);
    EXPECT_EQ(memos.find<0>(NODE_ID{0}), nullptr);

    memos.clear<1>();
    EXPECT_TRUE(memos.empty<1>());
    EXPECT_EQ(memos.find<1>(last), nullptr);
    EXPECT_EQ(memos.find<1>(NODE_ID{0}), nullptr);
    EXPECT_EQ(*memos.find<0>(last), -1);
    // Cleared, the lane indexes its values again from the first.
    EXPECT_TRUE(memos.try_emplace<1>(last, 5).second);
    EXPECT_EQ(*memos.find<1>(last), 5);
    EXPECT_EQ(memos.size<1>(), 1u);
}

// The values move with their memo: the moved-from memo is empty, records again from its first entry once sized,
// and a cleared lane keeps its storage for the values recorded after.
TEST(NodeMemos, AMovedFromMemoIsEmptyAndRecordsAgain)
{
    TARVON::NODE_MEMO<std::int64_t> source;
    source.size_slots(100);
    for (std::int64_t id = 0; id < 100; ++id) EXPECT_TRUE(source.try_emplace(NODE_ID{id}, id).second);
    TARVON::NODE_MEMO<std::int64_t> moved(std::move(source));
    EXPECT_EQ(moved.size(), 100u);
    EXPECT_EQ(*moved.find(NODE_ID{99}), 99);
    EXPECT_TRUE(source.empty());

    source.size_slots(10);
    EXPECT_EQ(source.get_or_compute(NODE_ID{3}, [] { return std::int64_t{30}; }), 30);
    EXPECT_EQ(source.size(), 1u);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.find(NODE_ID{99}), nullptr);
    EXPECT_TRUE(moved.try_emplace(NODE_ID{5}, -5).second);
    EXPECT_EQ(*moved.find(NODE_ID{5}), -5);
}

// A value whose size is a power of two up to a cache line sits on a multiple of its size, across the lane's
// growth, so that reading it never takes two lines; a value of another size keeps its own alignment.
TEST(NodeMemos, PowerOfTwoSizedValuesNeverStraddleACacheLine)
{
    using FOUR_WORDS = std::array<std::int64_t, 4>;
    using THREE_WORDS = std::array<std::int64_t, 3>;
    TARVON::NODE_MEMOS<FOUR_WORDS, std::array<std::int64_t, 2>, THREE_WORDS> memos;
    constexpr std::int64_t NODES = 300;  // past the lanes' first growths
    memos.size_slots(NODES);
    const auto offset_in = [](const void* value, std::size_t size) {
        return reinterpret_cast<std::uintptr_t>(value) % size;
    };
    for (std::int64_t id = 0; id < NODES; ++id) {
        const NODE_ID node{id};
        memos.try_emplace<0>(node, FOUR_WORDS{id, id, id, id});
        memos.try_emplace<1>(node, {id, -id});
        memos.try_emplace<2>(node, THREE_WORDS{id, id, id});
    }
    for (std::int64_t id = 0; id < NODES; ++id) {
        const NODE_ID node{id};
        EXPECT_EQ(offset_in(memos.find<0>(node), 32), 0u);
        EXPECT_EQ(offset_in(memos.find<1>(node), 16), 0u);
        EXPECT_EQ(offset_in(memos.find<2>(node), alignof(THREE_WORDS)), 0u);
        EXPECT_EQ((*memos.find<0>(node))[3], id);
        EXPECT_EQ((*memos.find<1>(node))[1], -id);
        EXPECT_EQ((*memos.find<2>(node))[2], id);
    }
}
