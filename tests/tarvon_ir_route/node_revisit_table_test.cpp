#include <cstdint>

#include <gtest/gtest.h>

#include "fitter/tarvon/ir/tarvon_ir_node_revisit.h"

namespace IR_ROUTE_TEST {
namespace {

using TARVON::COST;
using TARVON::NODE_REVISIT_KEY;
using TARVON::NODE_REVISIT_TABLE;

NODE_REVISIT_KEY revisit_key(bool kelo_here, std::int32_t num_kelos, std::int64_t node)
{
    return {kelo_here, num_kelos, TARVON::NODE_ID{node}};
}

// The cost recorded under `key`, or -1 when none is.
std::int64_t recorded_cost(const NODE_REVISIT_TABLE& table, const NODE_REVISIT_KEY& key)
{
    const TARVON::NODE_REVISIT_RECORD* record = table.find(key);
    return record == nullptr ? -1 : static_cast<std::int64_t>(record->cost.raw());
}

// Node 0, a virtual (negative) node and a node far above the others, each with keys that differ only in the
// kelo count or the kelo at the node: every key keeps its own cheapest arrival, and clearing forgets them all.
TEST(NodeRevisitTable, EveryKeyKeepsItsCheapestArrivalUntilCleared)
{
    const NODE_REVISIT_KEY keys[] = {
        revisit_key(false, -1, 0),       revisit_key(false, 0, 0),   revisit_key(true, 1, 0),
        revisit_key(false, 1, 0),        revisit_key(false, -1, -7), revisit_key(true, 2, -7),
        revisit_key(false, -1, 3000000), revisit_key(false, -1, 1),
    };
    NODE_REVISIT_TABLE table;
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        table.keep_cheapest(keys[i], {COST(100 + i), 0});
        table.keep_cheapest(keys[i], {COST(200 + i), 0});  // dearer: ignored
    }
    ASSERT_EQ(table.size(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(recorded_cost(table, keys[i]), static_cast<std::int64_t>(COST(100 + i).raw())) << "key " << i;
    }
    table.keep_cheapest(keys[2], {COST(50), -3});
    EXPECT_EQ(recorded_cost(table, keys[2]), static_cast<std::int64_t>(COST(50).raw()));
    EXPECT_EQ(table.find(keys[2])->hold_slack, -3);
    EXPECT_EQ(recorded_cost(table, keys[1]), static_cast<std::int64_t>(COST(101).raw()));
    EXPECT_EQ(recorded_cost(table, revisit_key(true, 0, 0)), -1);
    EXPECT_EQ(recorded_cost(table, revisit_key(false, -1, 2)), -1);
    EXPECT_EQ(recorded_cost(table, revisit_key(false, -1, -8)), -1);

    table.clear();
    EXPECT_TRUE(table.empty());
    for (const NODE_REVISIT_KEY& key : keys) EXPECT_EQ(table.find(key), nullptr);
    table.keep_cheapest(keys[3], {COST(400), 0});
    EXPECT_EQ(recorded_cost(table, keys[3]), static_cast<std::int64_t>(COST(400).raw()));
    EXPECT_EQ(table.find(keys[0]), nullptr);
}

}  // namespace
}  // namespace IR_ROUTE_TEST
