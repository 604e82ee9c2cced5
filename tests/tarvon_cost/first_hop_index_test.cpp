// The first-hop index answers every node with the index it was built from, by element where the element's nodes
// share one, and keeps the per-node indices only when some element's nodes differ.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fitter/tarvon/ostrel_interface/tarvon_first_hop_index.h"

namespace TARVON_COST_TEST {
namespace {

using TARVON::FIRST_HOP_INDEX;

TEST(FIRST_HOP_INDEX_TEST, answers_every_node_with_its_own_index)
{
    struct CASE {
        const char* name;
        std::vector<std::uint16_t> elements;
        std::vector<std::uint16_t> indices;
        bool keeps_node_indices;
    };
    const std::vector<CASE> cases = {
        {"every element shared", {7, 3, 7, 0, 3}, {2, 0, 2, 1, 0}, false},
        {"one element differs", {7, 3, 7, 0, 3}, {2, 0, 1, 1, 0}, true},
        {"differs after agreeing", {4, 4, 4, 9}, {1, 1, 3, 0}, true},
        {"one node", {12}, {5}, false},
    };
    for (const CASE& c : cases) {
        const FIRST_HOP_INDEX index(FIRST_HOP_INDEX::NODE_INDICES(c.indices.begin(), c.indices.end()),
                                    [&](std::size_t node) { return c.elements[node]; });
        EXPECT_TRUE(index.tabulated()) << c.name;
        EXPECT_EQ(index.keeps_node_indices(), c.keeps_node_indices) << c.name;
        for (std::size_t node = 0; node < c.indices.size(); ++node)
            EXPECT_EQ(index.get(node, c.elements[node]), c.indices[node]) << c.name << " node " << node;
    }
    EXPECT_FALSE(FIRST_HOP_INDEX().tabulated());
    EXPECT_FALSE(FIRST_HOP_INDEX({}, [](std::size_t) { return std::uint16_t{0}; }).tabulated());
}

}  // namespace
}  // namespace TARVON_COST_TEST
