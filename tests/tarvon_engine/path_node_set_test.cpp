#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem_allocator.h"
#include "fitter/tarvon/h/tarvon_path_node_set.h"

using namespace TARVON;

// A set holds exactly the chain it was last filled with: node 0, virtual (negative) ids and a node met twice
// count, a chain long enough to grow the table keeps every node, and a later shorter fill forgets the rest.
TEST(PathNodeSet, HoldsExactlyTheLastChainFilled)
{
    HEAP_ELEM_ALLOCATOR allocator;
    const auto chain = [&](const std::vector<std::int64_t>& nodes) {
        HEAP_ELEM* tip = nullptr;
        for (const std::int64_t node : nodes) {
            HEAP_ELEM* he = allocator.allocate();
            he->node_id = NODE_ID{node};
            he->parent = tip;
            tip = he;
        }
        return tip;
    };
    std::vector<std::int64_t> long_chain{0, -7, 5, 0};
    for (std::int64_t node = 1000; node < 1300; ++node) long_chain.push_back(node * 64);

    PATH_NODE_SET set;
    set.assign(chain(long_chain));
    for (const std::int64_t node : long_chain) EXPECT_TRUE(set.contains(NODE_ID{node})) << node;
    EXPECT_FALSE(set.contains(NODE_ID{1}));
    EXPECT_FALSE(set.contains(NODE_ID{-1}));

    set.assign(chain({3, -7}));
    EXPECT_TRUE(set.contains(NODE_ID{3}));
    EXPECT_TRUE(set.contains(NODE_ID{-7}));
    EXPECT_FALSE(set.contains(NODE_ID{0}));
    EXPECT_FALSE(set.contains(NODE_ID{1000 * 64}));
}
