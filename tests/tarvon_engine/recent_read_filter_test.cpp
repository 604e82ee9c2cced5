#include <gtest/gtest.h>

#include <cstdint>

#include "fitter/tarvon/h/tarvon_recent_read_filter.h"

using TARVON::NODE_ID;
using TARVON::RECENT_READ_FILTER;

// A read the filter calls seen always was; the other kind of read of a node, a read after start_over and a read
// the table had to forget are unseen.
TEST(RecentReadFilterTest, ReportsSeenOnlyWhatWasSeenSinceTheStart)
{
    RECENT_READ_FILTER filter;
    EXPECT_FALSE(filter.seen_before(NODE_ID{0}, false)) << "an empty slot holds no node 0";
    EXPECT_TRUE(filter.seen_before(NODE_ID{0}, false));
    EXPECT_FALSE(filter.seen_before(NODE_ID{0}, true));
    EXPECT_FALSE(filter.seen_before(NODE_ID{std::int64_t{1} << 40}, false));
    EXPECT_TRUE(filter.seen_before(NODE_ID{std::int64_t{1} << 40}, false));
    EXPECT_FALSE(filter.seen_before(NODE_ID{-3}, false)) << "a virtual node's negative id";
    EXPECT_TRUE(filter.seen_before(NODE_ID{-3}, false));
    EXPECT_FALSE(filter.seen_before(NODE_ID{3}, false));
    filter.start_over();
    EXPECT_FALSE(filter.seen_before(NODE_ID{0}, false));

    // A node whose key does not fit beside the generation is never remembered, at either end of the id range.
    constexpr std::int64_t WIDEST = (std::int64_t{1} << 46) - 1;
    for (const std::int64_t node : {WIDEST + 1, -WIDEST - 2, INT64_MAX, INT64_MIN}) {
        EXPECT_FALSE(filter.seen_before(NODE_ID{node}, false)) << node;
        EXPECT_FALSE(filter.seen_before(NODE_ID{node}, false)) << node;
    }
    for (const std::int64_t node : {WIDEST, -WIDEST - 1}) {
        EXPECT_FALSE(filter.seen_before(NODE_ID{node}, true)) << node;
        EXPECT_TRUE(filter.seen_before(NODE_ID{node}, true)) << node;
    }

    // The generations wrap: a read seen a whole cycle of start-overs ago, in the generation of the same number, is
    // not seen.
    filter.start_over();
    EXPECT_FALSE(filter.seen_before(NODE_ID{5}, true));
    for (int start = 0; start < (1 << 16) - 1; ++start) filter.start_over();
    EXPECT_FALSE(filter.seen_before(NODE_ID{5}, true));
    EXPECT_TRUE(filter.seen_before(NODE_ID{5}, true));

    // Far more reads than slots: each is new the first time and seen right after, and the earliest are forgotten.
    filter.start_over();
    for (std::int64_t node = 0; node < 100000; ++node) {
        ASSERT_FALSE(filter.seen_before(NODE_ID{node}, false)) << node;
        ASSERT_TRUE(filter.seen_before(NODE_ID{node}, false)) << node;
    }
    int forgotten = 0;
    for (std::int64_t node = 0; node < 1000; ++node) forgotten += filter.seen_before(NODE_ID{node}, false) ? 0 : 1;
    EXPECT_GT(forgotten, 0);
}
