/*
 * Checks a directed graph that keeps nodes and edges in numbered slots and links an edge into two
 * chains, its source's fanouts and its target's fanins. Adding and removing must keep both chains
 * in step, so the tests compare them after changes. Removal frees slots that later additions take
 * up again, and finalize() ends the phase in which nodes and edges may be added.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kcore/h/kgl_adjacency_list.h"
#include "tests/support/internal_error_expect.h"

namespace {

using TEST_SUPPORT::internal_error_text;

using GRAPH = KGL::ADJACENCY_LIST<std::string>;
using IDS = std::vector<std::int64_t>;

IDS fanouts(const GRAPH& g, std::int64_t v)
{
    IDS out{99};  // stale content must be replaced
    g.fanouts(v, out);
    return out;
}

IDS fanins(const GRAPH& g, std::int64_t v)
{
    IDS in;
    g.fanins(v, in);
    return in;
}

TEST(AdjacencyList, ChainsKeepInsertionOrderAndParallelEdges)
{
    GRAPH g(4, "node");  // a = 0, b = 1, c = 2, d = 3
    EXPECT_EQ(g.num_nodes(), 4);
    EXPECT_EQ(g.first_out_edge(2), KGL::INVALID_ID);
    EXPECT_EQ(g.first_in_edge(2), KGL::INVALID_ID);
    EXPECT_TRUE(fanouts(g, 2).empty());

    EXPECT_EQ(g.add_edge(0, 1), 0);
    EXPECT_EQ(g.add_edge(0, 2), 1);
    EXPECT_EQ(g.add_edge(3, 1), 2);
    // A second 0 -> 1 edge gets its own id, so node 1 appears twice in the fanouts of 0, and node
    // 0 twice in the fanins of 1.
    EXPECT_EQ(g.add_edge(0, 1), 3);
    EXPECT_EQ(fanouts(g, 0), (IDS{1, 2, 1}));
    EXPECT_EQ(fanins(g, 1), (IDS{0, 3, 0}));
    EXPECT_EQ(g.add_node("e"), 4);
    EXPECT_EQ(g.node(4), "e");
    EXPECT_EQ(g.node(0), "node");
}

TEST(AdjacencyList, FinalizedGraphIsReadOnly)
{
    GRAPH g(2);
    g.add_edge(0, 1);
    EXPECT_FALSE(g.is_finalized());
    g.finalize();
    EXPECT_TRUE(g.is_finalized());
    g.finalize();
    EXPECT_EQ(fanouts(g, 0), (IDS{1}));
    EXPECT_EQ(fanins(g, 1), (IDS{0}));
    EXPECT_EQ(internal_error_text([&] { g.add_node("x"); }), "!is_finalized()");
    EXPECT_EQ(internal_error_text([&] { g.add_edge(1, 0); }), "!is_finalized()");

    GRAPH empty;  // without nodes a graph never counts as finalised
    empty.finalize();
    EXPECT_FALSE(empty.is_finalized());
    EXPECT_EQ(empty.add_node("first"), 0);
}

TEST(AdjacencyList, NegativeNodeCountIsAnInternalError)
{
    EXPECT_EQ(internal_error_text([] { GRAPH g(-1); }), "num_nodes >= 0");
}

TEST(AdjacencyList, RemovedSlotsAreUnlinkedAndReusedFirst)
{
    GRAPH g(4);
    const auto e01 = g.add_edge(0, 1);
    const auto e02 = g.add_edge(0, 2);
    g.add_edge(0, 3);
    g.add_edge(2, 1);
    // A self-loop sits in both the out-chain and the in-chain of node 1, so removing that node
    // meets the same edge twice and must free it once.
    g.add_edge(1, 1);

    g.remove_edge(e02);  // middle of 0's out-chain
    EXPECT_EQ(fanouts(g, 0), (IDS{1, 3}));
    // The new edge takes the freed slot but has different ends, so links left over from 0 -> 2
    // would spoil the fanins of node 0.
    EXPECT_EQ(g.add_edge(3, 0), e02);
    EXPECT_EQ(fanins(g, 0), (IDS{3}));

    g.remove_node(1);
    EXPECT_TRUE(g.is_free_node(1));
    // Removing node 1 also took 0 -> 1 and 2 -> 1 out of the out-chains of nodes that remain.
    EXPECT_EQ(fanouts(g, 0), (IDS{3}));
    EXPECT_TRUE(fanouts(g, 2).empty());
    EXPECT_EQ(g.add_node("again"), 1);
    EXPECT_FALSE(g.is_free_node(1));
    EXPECT_TRUE(fanins(g, 1).empty());

    const auto reused = g.add_edge(2, 1);  // a freed edge slot, not a new one
    EXPECT_LT(reused, g.num_edge_slots());
    EXPECT_EQ(fanins(g, 1), (IDS{2}));
    (void)e01;
}

}  // namespace
