#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <list>
#include <set>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "tests/support/internal_error_expect.h"

using namespace TARVON;
using TEST_SUPPORT::internal_error_text;
using NODES = std::vector<std::int64_t>;

namespace {

template <class ITERATOR>
NODES walk(ITERATOR it, ITERATOR end)
{
    NODES nodes;
    for (; it != end; ++it) {
        nodes.push_back((*it).value);
    }
    return nodes;
}

NODES as_vector(const std::list<NODE_ID>& list) { return walk(list.begin(), list.end()); }

std::vector<NODES> as_vectors(const std::vector<std::vector<NODE_ID>>& paths)
{
    std::vector<NODES> vectors;
    for (const std::vector<NODE_ID>& path : paths) vectors.push_back(walk(path.begin(), path.end()));
    return vectors;
}

std::list<NODE_ID> node_list(std::initializer_list<std::int64_t> numbers)
{
    std::list<NODE_ID> nodes;
    for (const std::int64_t n : numbers) nodes.emplace_back(n);
    return nodes;
}

// Net 7:  root -> 1 -> 2 -> 3
//                      \-> 4 -> 5
//              -> 10 (a second route start)
// Net 8 shares node 2 and follows net 7 among the roots, so walks must stay inside their own net.
class RoutingForestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rf.add_net_root(NET_ID{7}));
        ASSERT_TRUE(rf.add_node(NET_ID{7}, NODE_ID{1}, NODE_ID{2}));
        ASSERT_TRUE(rf.add_node(NET_ID{7}, NODE_ID{2}, NODE_ID{3}));
        ASSERT_TRUE(rf.add_node(NET_ID{7}, NODE_ID{2}, NODE_ID{4}));
        ASSERT_TRUE(rf.add_node(NET_ID{7}, NODE_ID{4}, NODE_ID{5}));
        ASSERT_TRUE(rf.find_or_add_node(NET_ID{7}, NODE_ID{10}));
        ASSERT_TRUE(rf.add_net_root(NET_ID{8}));
        ASSERT_TRUE(rf.add_node(NET_ID{8}, NODE_ID{20}, NODE_ID{2}));
    }

    ROUTING_FOREST rf;
};

}  // namespace

TEST_F(RoutingForestTest, BuildsOneIndexedTreePerNet)
{
    EXPECT_FALSE(rf.add_net_root(NET_ID{7}));
    EXPECT_EQ(rf.net_roots().size(), 2u);
    EXPECT_EQ(rf.get_net_node_count(NET_ID{7}), 6);
    EXPECT_EQ(rf.get_net_node_count(NET_ID{8}), 2);
    EXPECT_EQ(rf.get_parent_node(NET_ID{7}, NODE_ID{1}), NODE_ID{0});
    EXPECT_EQ(rf.get_parent_node(NET_ID{7}, NODE_ID{2}), NODE_ID{1});
    EXPECT_EQ(rf.get_parent_node(NET_ID{8}, NODE_ID{2}), NODE_ID{20});
    EXPECT_EQ(rf.get_num_children(NET_ID{7}, NODE_ID{2}), 2);
    EXPECT_EQ(rf.get_num_children(NET_ID{7}, NODE_ID{99}), 0);
    EXPECT_TRUE(rf.has_children(NET_ID{7}, NODE_ID{4}));
    EXPECT_FALSE(rf.has_children(NET_ID{7}, NODE_ID{5}));
    EXPECT_FALSE(rf.has_children(NET_ID{9}, NODE_ID{1}));
    EXPECT_EQ(walk(rf.children_begin(NET_ID{7}, NODE_ID{2}), rf.children_end(NET_ID{7}, NODE_ID{2})), (NODES{3, 4}));
    EXPECT_EQ(walk(rf.children_begin(NET_ID{7}, NODE_ID{99}), rf.children_end(NET_ID{7}, NODE_ID{99})), NODES{});
    EXPECT_FALSE(rf.find_or_add_node(NET_ID{7}, NODE_ID{3}));
    EXPECT_EQ(rf.get_net_node_count(NET_ID{7}), 6);

    EXPECT_EQ(internal_error_text([&] { rf.get_parent_node(NET_ID{7}, NODE_ID{99}); }), "it != m_nodes_index.end()");
    EXPECT_EQ(internal_error_text([&] { rf.find_or_add_node(NET_ID{9}, NODE_ID{1}); }), "has_net_root(net)");
    ROUTING_FOREST other;
    EXPECT_EQ(internal_error_text([&] { (void)(rf.net_nodes_begin(NET_ID{7}) == other.net_nodes_end(NET_ID{7})); }),
              "rhs.m_rf == m_rf");
}

TEST_F(RoutingForestTest, AddNodeRefusesWhatWouldBreakTheTree)
{
    EXPECT_FALSE(rf.add_node(NET_ID{9}, NODE_ID{1}, NODE_ID{2})) << "net without root";
    EXPECT_FALSE(rf.add_node(NET_ID{7}, NODE_ID{5}, NODE_ID{3})) << "3 already has a driver";
    EXPECT_EQ(rf.get_parent_node(NET_ID{7}, NODE_ID{3}), NODE_ID{2});

    // A detached route start is grafted below its new parent with its subtree...
    ASSERT_TRUE(rf.add_node(NET_ID{7}, NODE_ID{10}, NODE_ID{11}));
    ASSERT_TRUE(rf.add_node(NET_ID{7}, NODE_ID{5}, NODE_ID{10}));
    EXPECT_EQ(rf.get_parent_node(NET_ID{7}, NODE_ID{10}), NODE_ID{5});
    EXPECT_EQ(rf.get_parent_node(NET_ID{7}, NODE_ID{11}), NODE_ID{10});
    // ...but never below its own descendant, nor below itself.
    EXPECT_FALSE(rf.add_node(NET_ID{7}, NODE_ID{4}, NODE_ID{1}));
    EXPECT_FALSE(rf.add_node(NET_ID{7}, NODE_ID{30}, NODE_ID{30}));
    EXPECT_EQ(walk(rf.net_nodes_begin(NET_ID{7}), rf.net_nodes_end(NET_ID{7})), (NODES{1, 2, 3, 4, 5, 10, 11, 30}));
}

// The same edges from a parent's known position: the node's position where add_node succeeds, INVALID_ID where
// it refuses, and the tree, index and node count as add_node leaves them.
TEST_F(RoutingForestTest, AddNodeAtGraftsFromAKnownPosition)
{
    const NET_ID net{7};
    const auto at = [&](std::int64_t parent, std::int64_t node) {
        return rf.add_node_at(net, rf.find_forest_id(net, NODE_ID{parent}), NODE_ID{node});
    };
    EXPECT_EQ(rf.find_forest_id(net, NODE_ID{99}), KGL::INVALID_ID);
    EXPECT_EQ(rf.find_forest_id(NET_ID{8}, NODE_ID{3}), KGL::INVALID_ID) << "node 3 is on net 7 only";

    const ROUTING_FOREST::FOREST_ID added = at(5, 6);
    ASSERT_NE(added, KGL::INVALID_ID);
    EXPECT_EQ(rf.find_forest_id(net, NODE_ID{6}), added);
    const ROUTING_FOREST::FOREST_ID chained = rf.add_node_at(net, added, NODE_ID{7});
    EXPECT_EQ(chained, rf.find_forest_id(net, NODE_ID{7})) << "a chain, node by node";
    EXPECT_EQ(rf.get_parent_node(net, NODE_ID{7}), NODE_ID{6});
    EXPECT_EQ(rf.get_net_node_count(net), 8);

    EXPECT_EQ(at(5, 3), KGL::INVALID_ID) << "3 already has a driver";
    EXPECT_EQ(rf.get_parent_node(net, NODE_ID{3}), NODE_ID{2});
    ASSERT_TRUE(rf.add_node(net, NODE_ID{10}, NODE_ID{11}));
    const ROUTING_FOREST::FOREST_ID start = rf.find_forest_id(net, NODE_ID{10});
    EXPECT_EQ(at(7, 10), start) << "a detached route start moves with its subtree";
    EXPECT_EQ(rf.get_parent_node(net, NODE_ID{11}), NODE_ID{10});
    EXPECT_EQ(at(11, 1), KGL::INVALID_ID) << "below its own descendant";
    EXPECT_EQ(walk(rf.net_nodes_begin(net), rf.net_nodes_end(net)), (NODES{1, 2, 3, 4, 5, 6, 7, 10, 11}));
    EXPECT_EQ(rf.get_net_node_count(net), 9);
    EXPECT_EQ(rf.get_net_node_count(NET_ID{8}), 2);
}

TEST_F(RoutingForestTest, WalksStayInsideTheNet)
{
    EXPECT_EQ(walk(rf.net_nodes_begin(NET_ID{7}), rf.net_nodes_end(NET_ID{7})), (NODES{1, 2, 3, 4, 5, 10}));
    EXPECT_EQ(walk(rf.net_postorder_begin(NET_ID{7}), rf.net_postorder_end(NET_ID{7})), (NODES{3, 5, 4, 2, 1, 10}));
    EXPECT_EQ(walk(rf.net_nodes_begin(NET_ID{9}), rf.net_nodes_end(NET_ID{9})), NODES{});
    EXPECT_EQ(walk(rf.net_postorder_begin(NET_ID{9}), rf.net_postorder_end(NET_ID{9})), NODES{});
    // Backwards from net 8's root (payload 0): its tree in reverse post-order, then on into net 7 before it,
    // until the forest runs out (the position of a net without root).
    EXPECT_EQ(walk(rf.reverse_postorder_start(NET_ID{8}), rf.reverse_postorder_start(NET_ID{9})),
              (NODES{0, 20, 2, 0, 10, 1, 2, 4, 5, 3}));
    EXPECT_EQ(rf.reverse_postorder_start(NET_ID{9}).forest_id(), KGL::INVALID_ID);

    // The walk's calls in order: a node asked about as itself, a node visited as its negation.
    const auto pruned_walk = [&](NET_ID net, const std::set<std::int64_t>& skipped) {
        NODES calls;
        rf.visit_pruned(
            net,
            [&](NODE_ID node) {
                calls.push_back(node.value);
                return skipped.count(node.value) > 0;
            },
            [&](NODE_ID node) { calls.push_back(-node.value); });
        return calls;
    };
    struct CASE {
        std::set<std::int64_t> skipped;
        NODES calls;
    };
    // Each node is visited right after it is asked about, before the walk asks about the next one.
    const std::vector<CASE> cases = {
        {{}, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 10, -10}},
        {{4}, {1, -1, 2, -2, 3, -3, 4, 10, -10}},
        {{1}, {1, 10, -10}},
        {{10}, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 10}},
        {{1, 10}, {1, 10}},
        {{3, 5}, {1, -1, 2, -2, 3, 4, -4, 5, 10, -10}},
    };
    for (const CASE& c : cases) EXPECT_EQ(pruned_walk(NET_ID{7}, c.skipped), c.calls);
    EXPECT_EQ(pruned_walk(NET_ID{8}, {}), (NODES{20, -20, 2, -2}));
    EXPECT_EQ(pruned_walk(NET_ID{9}, {}), NODES{});
}

TEST_F(RoutingForestTest, RemovalUnindexesAndRecyclesRecords)
{
    EXPECT_EQ(as_vector(rf.remove_subtree(NET_ID{7}, NODE_ID{99})), NODES{});
    const std::size_t records = rf.tree().nodes().size();

    EXPECT_EQ(as_vector(rf.remove_subtree(NET_ID{7}, NODE_ID{3})), NODES{3});
    EXPECT_EQ(rf.get_net_node_count(NET_ID{7}), 5);
    EXPECT_EQ(as_vector(rf.remove_subtree(NET_ID{7}, NODE_ID{2})), (NODES{2, 4, 5}));
    EXPECT_FALSE(rf.has_node(NET_ID{7}, NODE_ID{5}));
    EXPECT_TRUE(rf.has_node(NET_ID{8}, NODE_ID{2})) << "the same node of another net stays";
    EXPECT_EQ(rf.get_net_node_count(NET_ID{7}), 2);

    ASSERT_TRUE(rf.add_node(NET_ID{7}, NODE_ID{1}, NODE_ID{2}));
    ASSERT_TRUE(rf.add_node(NET_ID{7}, NODE_ID{2}, NODE_ID{3}));
    ASSERT_TRUE(rf.add_node(NET_ID{7}, NODE_ID{3}, NODE_ID{4}));
    EXPECT_EQ(rf.tree().nodes().size(), records) << "freed records are reused before the vector grows";

    // Each node is asked about with its own position, in post-order.
    NODES asked;
    const auto remove = [&](NODE_ID n, ROUTING_FOREST::FOREST_ID position) {
        EXPECT_EQ(position, rf.find_forest_id(NET_ID{7}, n)) << n.value;
        asked.push_back(n.value);
        return n.value == 3 || n.value == 10;
    };
    EXPECT_EQ(as_vector(rf.remove_subtrees_if(NET_ID{7}, remove)), (NODES{3, 4, 10}));
    EXPECT_EQ(asked, (NODES{4, 3, 2, 1, 10}));
    EXPECT_EQ(walk(rf.net_nodes_begin(NET_ID{7}), rf.net_nodes_end(NET_ID{7})), (NODES{1, 2}));

    EXPECT_TRUE(rf.remove_net(NET_ID{7}));
    EXPECT_FALSE(rf.remove_net(NET_ID{7}));
    EXPECT_FALSE(rf.has_net_root(NET_ID{7}));
    EXPECT_FALSE(rf.has_node(NET_ID{7}, NODE_ID{1}));
    EXPECT_EQ(walk(rf.net_nodes_begin(NET_ID{8}), rf.net_nodes_end(NET_ID{8})), (NODES{20, 2}));
}

// A forest emptied after every round and refilled, as a replica's is, keeps its index's storage instead of a
// deleted slot per entry; while any tree is left its entries stay.
TEST(RoutingForestRefillTest, AnEmptiedForestKeepsItsIndexStorage)
{
    ROUTING_FOREST forest;
    const auto chain = [&](std::int64_t net, std::int64_t first) {
        ASSERT_TRUE(forest.add_net_root(NET_ID{static_cast<std::uint64_t>(net)}));
        for (std::int64_t n = first; n < first + 40; ++n)
            ASSERT_TRUE(forest.add_node(NET_ID{static_cast<std::uint64_t>(net)}, NODE_ID{n}, NODE_ID{n + 1}));
    };
    chain(1, 100);
    chain(2, 200);
    const std::uint32_t capacity = forest.nodes_index().capacity();
    ASSERT_TRUE(forest.remove_net(NET_ID{1}));
    EXPECT_GT(forest.nodes_index().deleted_count(), 0u);
    EXPECT_TRUE(forest.has_node(NET_ID{2}, NODE_ID{240})) << "the other net's entries stay";
    ASSERT_TRUE(forest.remove_net(NET_ID{2}));
    EXPECT_EQ(forest.nodes_index().deleted_count(), 0u);
    EXPECT_EQ(forest.nodes_index().capacity(), capacity);
    EXPECT_FALSE(forest.has_node(NET_ID{2}, NODE_ID{240}));
    chain(2, 300);
    EXPECT_TRUE(forest.has_node(NET_ID{2}, NODE_ID{340}));
    EXPECT_FALSE(forest.has_node(NET_ID{2}, NODE_ID{240}));
    EXPECT_EQ(forest.nodes_index().capacity(), capacity);
}

TEST_F(RoutingForestTest, RoutingPathsCutTheTreeIntoBranches)
{
    EXPECT_EQ(as_vectors(get_routing_forest_paths(rf, NET_ID{7})), (std::vector<NODES>{{1, 2, 3}, {10}, {2, 4, 5}}));
    ROUTING_FOREST chain;
    chain.add_net_root(NET_ID{1});
    chain.add_node(NET_ID{1}, NODE_ID{5}, NODE_ID{6});
    chain.add_node(NET_ID{1}, NODE_ID{6}, NODE_ID{7});
    EXPECT_EQ(as_vectors(get_routing_forest_paths(chain, NET_ID{1})), (std::vector<NODES>{{5, 6, 7}}));
    EXPECT_EQ(internal_error_text([&] { get_routing_forest_paths(chain, NET_ID{2}); }), "forest.has_net_root(net)");
}

TEST_F(RoutingForestTest, DeadBranchesGoUpToTheNearestFork)
{
    // Branch point 3 is a leaf whose parent 2 forks: 3 goes alone. Branch point 4 still has a child: kept.
    EXPECT_EQ(as_vector(rf.remove_dead_branches(NET_ID{7}, node_list({3, 4, 99}))), NODES{3});
    // Now 2 -> 4 -> 5 is a single-child chain from route start 1: the whole route goes.
    EXPECT_EQ(as_vector(rf.remove_dead_branches(NET_ID{7}, node_list({5}))), (NODES{1, 2, 4, 5}));
    EXPECT_EQ(walk(rf.net_nodes_begin(NET_ID{7}), rf.net_nodes_end(NET_ID{7})), NODES{10});

    // Graph node 0 inside a chain is climbed like any other node.
    ROUTING_FOREST zero;
    zero.add_net_root(NET_ID{3});
    zero.add_node(NET_ID{3}, NODE_ID{5}, NODE_ID{0});
    zero.add_node(NET_ID{3}, NODE_ID{0}, NODE_ID{6});
    zero.add_node(NET_ID{3}, NODE_ID{5}, NODE_ID{9});
    EXPECT_EQ(as_vector(zero.remove_dead_branches(NET_ID{3}, node_list({6}))), (NODES{0, 6}));
    EXPECT_EQ(walk(zero.net_nodes_begin(NET_ID{3}), zero.net_nodes_end(NET_ID{3})), (NODES{5, 9}));
    EXPECT_EQ(as_vector(zero.remove_dead_branches(NET_ID{3}, node_list({9}))), (NODES{5, 9}));
}

TEST_F(RoutingForestTest, SinksAreRecordedAndCopiesAreIndependent)
{
    rf.add_sink(NET_ID{7}, NODE_ID{5}, 0);
    rf.add_sink(NET_ID{7}, NODE_ID{42}, 1);
    EXPECT_EQ(rf.get_parent_node(NET_ID{7}, NODE_ID{42}), NODE_ID{0});
    EXPECT_EQ(rf.sink_indices().find({NET_ID{7}, NODE_ID{42}})->second, 1);

    ROUTING_FOREST copy = rf;
    copy.remove_net(NET_ID{7});
    EXPECT_TRUE(rf.has_node(NET_ID{7}, NODE_ID{42}));

    ROUTING_FOREST moved = std::move(rf);
    EXPECT_TRUE(moved.has_node(NET_ID{7}, NODE_ID{5}));
    EXPECT_EQ(moved.get_net_node_count(NET_ID{7}), 7);
}

// The copy is the tree of `from` whatever the net's tree here was: same pre-order, parents, sink indices and node
// count; with `keep_root` the root keeps its place among the roots, and a net `from` lacks is removed here.
TEST_F(RoutingForestTest, CopiedNetTreesMatchTheirSource)
{
    rf.add_sink(NET_ID{7}, NODE_ID{5}, 0);
    rf.add_sink(NET_ID{7}, NODE_ID{10}, 1);
    const auto expect_net_7 = [&](const ROUTING_FOREST& copy) {
        EXPECT_EQ(walk(copy.net_nodes_begin(NET_ID{7}), copy.net_nodes_end(NET_ID{7})), (NODES{1, 2, 3, 4, 5, 10}));
        EXPECT_EQ(copy.get_parent_node(NET_ID{7}, NODE_ID{4}), NODE_ID{2});
        EXPECT_EQ(copy.get_parent_node(NET_ID{7}, NODE_ID{10}), NODE_ID{0});
        EXPECT_EQ(copy.get_net_node_count(NET_ID{7}), 6);
        EXPECT_EQ(copy.sink_indices().find({NET_ID{7}, NODE_ID{10}})->second, 1);
    };
    for (const bool keep_root : {true, false}) {
        SCOPED_TRACE(keep_root);
        ROUTING_FOREST copy;
        ASSERT_TRUE(copy.add_net_root(NET_ID{7}));
        ASSERT_TRUE(copy.add_node(NET_ID{7}, NODE_ID{1}, NODE_ID{6}));
        ASSERT_TRUE(copy.add_net_root(NET_ID{9}));
        copy.copy_net_tree(rf, NET_ID{7}, keep_root);
        expect_net_7(copy);
        EXPECT_FALSE(copy.has_node(NET_ID{7}, NODE_ID{6}));
        const ROUTING_FOREST::FOREST_ID first_root = copy.tree().first_root();
        EXPECT_EQ(first_root == copy.net_roots().find(NET_ID{7})->second.root, keep_root);
        // Copied again over itself, and into a forest without the net.
        copy.copy_net_tree(rf, NET_ID{7}, keep_root);
        expect_net_7(copy);
        copy.copy_net_tree(ROUTING_FOREST(), NET_ID{7}, keep_root);
        EXPECT_FALSE(copy.has_net_root(NET_ID{7}));
    }
    ROUTING_FOREST fresh;
    fresh.copy_net_tree(rf, NET_ID{7}, true);
    expect_net_7(fresh);
}

// Every sink entry of the copied tree reaches the copy, also through a forest that has the tree only by a copy
// itself, and no other node of the tree becomes a sink there: a long chain with every third node a sink of a net
// that shares its other nodes with another net's sinks.
TEST(RoutingForestSinkCopyTest, SinkIndicesFollowTreesCopiedFromCopies)
{
    constexpr std::int64_t CHAIN = 3000;
    ROUTING_FOREST source;
    ASSERT_TRUE(source.add_net_root(NET_ID{1}));
    ASSERT_TRUE(source.add_net_root(NET_ID{2}));
    for (std::int64_t n = 1; n < CHAIN; ++n) ASSERT_TRUE(source.add_node(NET_ID{1}, NODE_ID{n}, NODE_ID{n + 1}));
    for (std::int64_t n = 1; n <= CHAIN; ++n) {
        if (n % 3 == 0) {
            source.add_sink(NET_ID{1}, NODE_ID{n}, static_cast<std::int32_t>(n / 3));
        } else {
            source.add_sink(NET_ID{2}, NODE_ID{n}, 0);
        }
    }
    ROUTING_FOREST middle;
    middle.copy_net_tree(source, NET_ID{1}, true);
    ROUTING_FOREST last;
    last.copy_net_tree(middle, NET_ID{1}, true);
    for (std::int64_t n = 1; n <= CHAIN; ++n) {
        SCOPED_TRACE(n);
        const auto sink = last.sink_indices().find({NET_ID{1}, NODE_ID{n}});
        ASSERT_EQ(sink != last.sink_indices().end(), n % 3 == 0);
        if (n % 3 == 0) {
            EXPECT_EQ(sink->second, n / 3);
        }
    }
    EXPECT_EQ(last.get_net_node_count(NET_ID{1}), CHAIN);
}

// A copy over a long tree of the net indexes every node of the new tree at its copy and none of the old tree's
// other nodes, whose records the copy partly reuses for its own nodes and partly leaves free: trees longer than
// the stretch a copy loads ahead, the new one shorter and over the old one's end.
TEST(RoutingForestSinkCopyTest, ACopyOverALongTreeIndexesOnlyTheNewTree)
{
    const auto chain = [](ROUTING_FOREST& forest, std::int64_t first, std::int64_t last) {
        ASSERT_TRUE(forest.add_net_root(NET_ID{1}));
        for (std::int64_t n = first; n < last; ++n) ASSERT_TRUE(forest.add_node(NET_ID{1}, NODE_ID{n}, NODE_ID{n + 1}));
    };
    constexpr std::int64_t OLD_FIRST = 1, NEW_FIRST = 81, LAST = 130;
    ROUTING_FOREST source;
    chain(source, NEW_FIRST, LAST);
    for (const bool keep_root : {true, false}) {
        SCOPED_TRACE(keep_root);
        ROUTING_FOREST copy;
        chain(copy, OLD_FIRST, 100);
        copy.copy_net_tree(source, NET_ID{1}, keep_root);
        for (std::int64_t n = OLD_FIRST; n <= LAST; ++n) {
            SCOPED_TRACE(n);
            const ROUTING_FOREST::FOREST_ID id = copy.find_forest_id(NET_ID{1}, NODE_ID{n});
            ASSERT_EQ(id != KGL::INVALID_ID, n >= NEW_FIRST);
            if (id != KGL::INVALID_ID) {
                EXPECT_EQ(copy.tree()[id].payload, NODE_ID{n});
            }
        }
        EXPECT_EQ(copy.get_net_node_count(NET_ID{1}), LAST - NEW_FIRST + 1);
        EXPECT_EQ(walk(copy.net_nodes_begin(NET_ID{1}), copy.net_nodes_end(NET_ID{1})),
                  walk(source.net_nodes_begin(NET_ID{1}), source.net_nodes_end(NET_ID{1})));
    }
}

// A copy from an image is the tree as the image was written, whatever its forest did since: parents several levels
// up the pre-order, a second route start and sinks on both; an image of a net without a tree removes the net.
TEST(RoutingForestImageTest, ACopyFromAnImageIsTheTreeAsItWasWritten)
{
    ROUTING_FOREST source;
    ASSERT_TRUE(source.add_net_root(NET_ID{1}));
    for (const auto& [parent, child] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 3}, {3, 4}, {2, 5}, {5, 7}, {1, 6}, {10, 11}})
        ASSERT_TRUE(source.add_node(NET_ID{1}, NODE_ID{parent}, NODE_ID{child}));
    for (const auto& [node, index] : std::vector<std::pair<std::int64_t, std::int32_t>>{{4, 0}, {7, 1}, {11, 2}})
        source.add_sink(NET_ID{1}, NODE_ID{node}, index);
    const ROUTING_FOREST as_written = source;
    ROUTING_FOREST::NET_TREE_IMAGE image;
    source.write_net_tree_image(NET_ID{1}, image);
    source.remove_net(NET_ID{1});
    for (const bool keep_root : {true, false}) {
        SCOPED_TRACE(keep_root);
        ROUTING_FOREST copy;
        ASSERT_TRUE(copy.add_net_root(NET_ID{1}));
        ASSERT_TRUE(copy.add_node(NET_ID{1}, NODE_ID{3}, NODE_ID{9}));
        copy.copy_net_tree(image, NET_ID{1}, keep_root);
        EXPECT_TRUE(copy.copy_keeps_net_tree(as_written, NET_ID{1}));
        EXPECT_EQ(copy.get_parent_node(NET_ID{1}, NODE_ID{6}), NODE_ID{1});
        EXPECT_EQ(copy.get_parent_node(NET_ID{1}, NODE_ID{10}), NODE_ID{0});
        EXPECT_FALSE(copy.has_node(NET_ID{1}, NODE_ID{9}));
        EXPECT_EQ(copy.get_net_node_count(NET_ID{1}), 9);
        ROUTING_FOREST::NET_TREE_IMAGE no_tree;
        source.write_net_tree_image(NET_ID{1}, no_tree);
        copy.copy_net_tree(no_tree, NET_ID{1}, keep_root);
        EXPECT_FALSE(copy.has_net_root(NET_ID{1}));
    }
}

// A copy keeps the tree here exactly when the two trees have one shape and sibling order and every sink index of
// the source is held here too: trees with the same pre-order but another parent or sibling order differ, and so
// does a sink the source holds with another index or that is not recorded here.
TEST(RoutingForestCopyKeepsTest, TellsWhetherACopyWouldChangeTheTree)
{
    using EDGES = std::vector<std::pair<std::int64_t, std::int64_t>>;
    using SINKS = std::vector<std::pair<std::int64_t, std::int32_t>>;
    const auto forest = [](const EDGES& edges, const SINKS& sinks) {
        ROUTING_FOREST built;
        EXPECT_TRUE(built.add_net_root(NET_ID{1}));
        for (const auto& [parent, child] : edges)
            EXPECT_TRUE(built.add_node(NET_ID{1}, NODE_ID{parent}, NODE_ID{child}));
        for (const auto& [node, index] : sinks) built.add_sink(NET_ID{1}, NODE_ID{node}, index);
        return built;
    };
    const EDGES tree = {{1, 2}, {2, 3}, {3, 4}, {2, 5}, {1, 6}};
    const SINKS sinks = {{4, 0}, {5, 1}};
    const ROUTING_FOREST here = forest(tree, sinks);
    struct CASE {
        const char* name;
        EDGES edges;
        SINKS sinks;
        bool keeps;
    };
    const std::vector<CASE> cases = {
        {"same tree", tree, sinks, true},
        {"fewer sinks in the source", tree, {{4, 0}}, true},
        {"another parent, same pre-order", {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {1, 6}}, sinks, false},
        {"another sibling order", {{1, 2}, {2, 5}, {2, 3}, {3, 4}, {1, 6}}, sinks, false},
        {"a later branch's parent", {{1, 2}, {2, 3}, {3, 4}, {2, 5}, {5, 6}}, sinks, false},
        {"one node more", {{1, 2}, {2, 3}, {3, 4}, {2, 5}, {1, 6}, {6, 8}}, sinks, false},
        {"a sink with another index", tree, {{4, 0}, {5, 2}}, false},
        {"a sink not recorded here", tree, {{4, 0}, {5, 1}, {6, 2}}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(here.copy_keeps_net_tree(forest(c.edges, c.sinks), NET_ID{1}), c.keeps);
    }
    ROUTING_FOREST copied;
    copied.copy_net_tree(here, NET_ID{1}, true);
    EXPECT_TRUE(copied.copy_keeps_net_tree(here, NET_ID{1}));
    EXPECT_FALSE(here.copy_keeps_net_tree(ROUTING_FOREST(), NET_ID{1}));
    EXPECT_TRUE(ROUTING_FOREST().copy_keeps_net_tree(ROUTING_FOREST(), NET_ID{1}));
}
