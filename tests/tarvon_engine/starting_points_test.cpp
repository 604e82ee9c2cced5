#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem_allocator.h"
#include "fitter/tarvon/h/tarvon_starting_points.h"

using namespace TARVON;

// The filter in front of the map never hides an entry: every node entered is found, with its element, among
// node 0, virtual (negative) ids and more nodes than the filter has bits; nodes never entered are not, whatever
// their bit says; an erased node is gone whatever its bit says; and a cleared set holds nothing until entries
// are made again.
TEST(StartingPoints, FindsExactlyTheNodesEntered)
{
    HEAP_ELEM_ALLOCATOR allocator;
    std::vector<std::int64_t> entered{0, -7, -(std::int64_t{1} << 40), std::int64_t{1} << 35};
    for (std::int64_t node = 1; node < 40000; node += 3) entered.push_back(node);
    const std::set<std::int64_t> entered_set(entered.begin(), entered.end());

    STARTING_POINTS points;
    EXPECT_FALSE(points.contains(NODE_ID{0}));
    EXPECT_EQ(points.find(NODE_ID{0}), points.end());
    for (const std::int64_t node : entered) {
        HEAP_ELEM* he = allocator.allocate();
        he->node_id = NODE_ID{node};
        points[NODE_ID{node}] = he;
    }
    EXPECT_EQ(points.size(), entered_set.size());
    for (std::int64_t node = -10; node < 40010; ++node) {
        const auto found = points.find(NODE_ID{node});
        if (entered_set.contains(node)) {
            ASSERT_NE(found, points.end()) << node;
            EXPECT_EQ(found->second->node_id, NODE_ID{node});
            EXPECT_TRUE(points.may_contain(NODE_ID{node}));
        } else {
            EXPECT_EQ(found, points.end()) << node;
            EXPECT_FALSE(points.contains(NODE_ID{node})) << node;
        }
    }
    EXPECT_TRUE(points.contains(NODE_ID{std::int64_t{1} << 35}));
    EXPECT_TRUE(points.contains(NODE_ID{-(std::int64_t{1} << 40)}));

    points.erase(NODE_ID{0});
    EXPECT_FALSE(points.contains(NODE_ID{0}));
    EXPECT_TRUE(points.contains(NODE_ID{1}));
    points.clear();
    EXPECT_TRUE(points.empty());
    for (const std::int64_t node : entered) EXPECT_FALSE(points.may_contain(NODE_ID{node})) << node;
    points[NODE_ID{5}] = nullptr;
    EXPECT_TRUE(points.contains(NODE_ID{5}));
    EXPECT_FALSE(points.contains(NODE_ID{4}));
}
