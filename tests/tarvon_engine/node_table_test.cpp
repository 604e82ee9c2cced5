#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_node_table.h"

using TARVON::NODE_ID;
using TARVON::NODE_TABLE;

namespace {

struct TABLE_RECORD {
    std::int64_t value = 0;
};

}  // namespace

// Kept in the array or in the map, a table finds exactly the records written since it was last empty, whatever
// the written bits say of the ids never written: more records than a map table's hashed bits tell apart, a
// virtual node's negative id, and a write again after a clear.
TEST(NodeTableTest, FindsExactlyTheRecordsWrittenSinceTheLastClear)
{
    for (const bool in_map : {false, true}) {
        SCOPED_TRACE(in_map ? "records in the map" : "records in the array");
        NODE_TABLE<TABLE_RECORD> table;
        if (in_map) table.keep_records_in_map();
        constexpr std::int64_t WRITTEN = 100000;
        std::vector<NODE_ID> written;
        for (std::int64_t node = 0; node < 2 * WRITTEN; node += 2) written.push_back(NODE_ID{node});
        written.push_back(NODE_ID{-7});
        for (const NODE_ID node : written) table[node].value = node.value + 1;

        for (std::int64_t node = -8; node < 2 * WRITTEN + 8; ++node) {
            const TABLE_RECORD* found = table.find(NODE_ID{node});
            const bool was_written = node == -7 || (node >= 0 && node < 2 * WRITTEN && node % 2 == 0);
            ASSERT_EQ(found != nullptr, was_written) << node;
            if (found != nullptr) {
                ASSERT_EQ(found->value, node + 1) << node;
            }
        }

        table.clear(written);
        for (const NODE_ID node : written) ASSERT_EQ(table.find(node), nullptr) << node.value;
        table[NODE_ID{3}].value = 4;
        EXPECT_EQ(table.find(NODE_ID{2}), nullptr);
        ASSERT_NE(table.find(NODE_ID{3}), nullptr);
        EXPECT_EQ(table.find(NODE_ID{3})->value, 4);
    }
}
