#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_walk_node_records.h"

namespace TARVON_CONGESTION_TEST {
namespace {

using TARVON::NODE_ID;
using RECORDS = TARVON::WALK_NODE_RECORDS<std::int64_t>;

// A walk's records keep every node it reached, in the order first reached, with their values: node 0, virtual
// (negative) ids and ids far apart alike, through the index growing several times; a later walk starts empty
// and reuses the storage, and a node met again keeps its one record.
TEST(WalkNodeRecords, HoldExactlyTheCurrentWalksNodesInOrderReached)
{
    std::vector<std::int64_t> nodes{0, -7, 5};
    for (std::int64_t node = 1000; node < 1500; ++node) nodes.push_back(node * 64);
    RECORDS records;
    for (const std::int64_t node : nodes) records[NODE_ID{node}] = 3 * node;
    records[NODE_ID{5}] += 1;
    ASSERT_EQ(records.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const NODE_ID node{nodes[i]};
        EXPECT_EQ(records.entries()[i].first, node);
        ASSERT_NE(records.find(node), nullptr) << nodes[i];
        EXPECT_EQ(*records.find(node), 3 * nodes[i] + (nodes[i] == 5 ? 1 : 0));
    }
    EXPECT_EQ(records.find(NODE_ID{1}), nullptr);
    EXPECT_EQ(records.find(NODE_ID{-1}), nullptr);

    records.clear();
    EXPECT_EQ(records.size(), 0u);
    EXPECT_EQ(records.find(NODE_ID{0}), nullptr);
    EXPECT_EQ(records.find(NODE_ID{1000 * 64}), nullptr);
    EXPECT_EQ(records[NODE_ID{-7}], 0);  // a new record starts from RECORD{}
    records[NODE_ID{3}] = 9;
    const RECORDS& read = records;
    ASSERT_NE(read.find(NODE_ID{3}), nullptr);
    EXPECT_EQ(*read.find(NODE_ID{3}), 9);
    EXPECT_EQ(read.find(NODE_ID{5}), nullptr);
    EXPECT_EQ(records.size(), 2u);
}

}  // namespace
}  // namespace TARVON_CONGESTION_TEST
