/*
 * Exercises a forest whose records sit in one vector and refer to each other by index. Adding a
 * record takes a freed slot if there is one and otherwise extends the vector; linking it under a
 * parent or among the roots is a separate step that append_child and add_root include. The tests
 * check the links directly and through pre-order and reverse post-order walks. They also cover
 * unlinking, erasing, copying subtrees, running out of ids and moving.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kcore/h/kgl_forest_detail_sys.h"
#include "tests/support/internal_error_expect.h"

namespace {

using TEST_SUPPORT::expect_internal_error;

using FOREST = KGL::FOREST<int, long long>;
// Stands for a missing link, for both ends of the backward walk, and for the parent of the roots
// when their list is walked.
constexpr int NONE = KGL::INVALID_ID;

// Payloads in pre-order from the first root.
template <typename ID, typename T>
std::vector<T> preorder_payloads(const KGL::FOREST<ID, T>& forest)
{
    return std::vector<T>(forest.preorder_begin(), forest.preorder_end());
}

// Payloads of a walk over post-order predecessors from the end.
std::vector<long long> reverse_postorder_payloads(const FOREST& forest)
{
    std::vector<long long> payloads;
    // Passing NONE starts at the last record in post-order, which is the last root, and NONE comes
    // back after the first one.
    for (int id = forest.postorder_previous(NONE); id != NONE; id = forest.postorder_previous(id)) {
        payloads.push_back(forest[id].payload);
    }
    return payloads;
}

// r1(a(a1, a2), b), r2(c)
struct SAMPLE {
    // Must stay the first member: the initializers below run in declaration order and add to it.
    // They give the ids 0 to 6 in the order written.
    FOREST forest;
    int r1 = forest.add_root(1);
    int a = forest.append_child(r1, 10);
    int a1 = forest.append_child(a, 11);
    int a2 = forest.append_child(a, 12);
    int b = forest.append_child(r1, 20);
    int r2 = forest.add_root(2);
    int c = forest.append_child(r2, 30);
};

TEST(Forest, BuildsLinkedRecordsInOneVector)
{
    SAMPLE s;
    const FOREST& f = s.forest;
    EXPECT_EQ(f.nodes().size(), 7u);
    EXPECT_EQ(f.first_root(), s.r1);
    EXPECT_EQ(f.last_root(), s.r2);
    // Roots form a sibling list of their own, just like the children of one parent.
    EXPECT_EQ(f[s.r1].next_sibling, s.r2);
    EXPECT_EQ(f[s.r2].prev_sibling, s.r1);
    EXPECT_EQ(f[s.r1].first_child, s.a);
    EXPECT_EQ(f[s.r1].last_child, s.b);
    EXPECT_EQ(f[s.a2].parent, s.a);
    EXPECT_EQ(f[s.c].parent, s.r2);
    EXPECT_EQ(f[s.c].first_child, NONE);
    // A first child is also the last one.
    EXPECT_EQ(f[s.r2].first_child, s.c);
    EXPECT_EQ(f[s.r2].last_child, s.c);
    EXPECT_EQ(f[s.r1].parent, NONE);
}

TEST(Forest, WalksInPreOrderAndBackwardsInPostOrder)
{
    SAMPLE s;
    EXPECT_EQ(preorder_payloads(s.forest), (std::vector<long long>{1, 10, 11, 12, 20, 2, 30}));
    // Post-order is 11, 12, 10, 20, 1, 30, 2, and this is that order read backwards, so a parent
    // comes before its children and the last child before the first.
    EXPECT_EQ(reverse_postorder_payloads(s.forest), (std::vector<long long>{2, 30, 1, 20, 10, 12, 11}));
    EXPECT_EQ(s.forest.preorder_next_after_subtree(s.a), s.b);
    // a2 has no next sibling, so the search climbs to a and takes the sibling found there.
    EXPECT_EQ(s.forest.preorder_next_after_subtree(s.a2), s.b);
    EXPECT_EQ(s.forest.preorder_next_after_subtree(s.r2), NONE);

    std::vector<long long> children(s.forest.children_begin(s.r1), s.forest.children_end(s.r1));
    EXPECT_EQ(children, (std::vector<long long>{10, 20}));
    std::vector<long long> roots(s.forest.children_begin(NONE), s.forest.children_end(NONE));
    EXPECT_EQ(roots, (std::vector<long long>{1, 2}));
}

// Unlinking the first child, the last root and the sole remaining root covers each end of a
// sibling list. An unlinked record joins no list: a has no parent afterwards, yet first_root()
// does not report it.
TEST(Forest, UnlinkKeepsChildrenAndRepairsEveryEnd)
{
    SAMPLE s;
    FOREST& f = s.forest;
    f.unlink(s.a);
    EXPECT_EQ(f[s.r1].first_child, s.b);
    EXPECT_EQ(f[s.b].prev_sibling, NONE);
    EXPECT_EQ(f[s.a].parent, NONE);
    EXPECT_EQ(f[s.a].first_child, s.a1) << "children stay attached";

    f.unlink(s.r2);
    EXPECT_EQ(f.last_root(), s.r1);
    f.unlink(s.r1);
    EXPECT_EQ(f.first_root(), NONE);
    EXPECT_EQ(f.last_root(), NONE);
}

// Freed records form a stack threaded through next_sibling, with FREED_ID in prev_sibling as the
// mark. Erasing a frees a1, a2 and then a, so the stack reads a, a2, a1 and new records take the
// slots in that order.
TEST(Forest, ErasedRecordsAreReusedLastErasedFirst)
{
    SAMPLE s;
    FOREST& f = s.forest;
    f.erase_subtree(s.a);
    EXPECT_EQ(f.free_count(), 3);
    EXPECT_EQ(f.free_head(), s.a);
    EXPECT_EQ(f[s.a].prev_sibling, KGL::FREED_ID);
    EXPECT_EQ(f[s.a].payload, 0);
    EXPECT_EQ(f[s.a].next_sibling, s.a2) << "children are freed first, in child order";
    EXPECT_EQ(f[s.a2].next_sibling, s.a1);
    EXPECT_EQ(f[s.r1].first_child, s.b);
    EXPECT_EQ(preorder_payloads(f), (std::vector<long long>{1, 20, 2, 30}));

    EXPECT_EQ(f.append_child(s.b, 40), s.a);
    EXPECT_EQ(f.append_child(s.b, 41), s.a2);
    EXPECT_EQ(f.new_node(42), s.a1);
    EXPECT_EQ(f.free_count(), 0);
    EXPECT_EQ(f.nodes().size(), 7u);
    // This reference holds only until the next record is added, since the vector may then move its
    // contents.
    const auto& reused = f[s.a1];
    EXPECT_EQ(reused.payload, 42);
    // The slot's next_sibling served as the free list link, so reuse has to reset the links before
    // the record is joined to anything.
    for (int link : {reused.first_child, reused.last_child, reused.prev_sibling, reused.next_sibling, reused.parent}) {
        EXPECT_EQ(link, NONE);
    }
    EXPECT_EQ(f.new_node(43), 7) << "without freed records a new record goes at the end";
}

TEST(Forest, LinksBeforeAndAfterSiblings)
{
    SAMPLE s;
    FOREST& f = s.forest;
    // new_node leaves the record unlinked; the insert calls then set its parent and siblings, and
    // move the first or last link of the list when it lands at an end.
    const int first = f.new_node(5);
    f.insert_before(s.a, first);
    EXPECT_EQ(f[s.r1].first_child, first);
    EXPECT_EQ(f[first].parent, s.r1);

    const int last_root = f.new_node(3);
    f.link_after(s.r2, last_root);
    EXPECT_EQ(f.last_root(), last_root);

    const int first_root = f.new_node(0);
    f.insert_before(s.r1, first_root);
    EXPECT_EQ(f.first_root(), first_root);

    const int middle = f.new_node(15);
    f.insert_after(s.a, middle);
    EXPECT_EQ(preorder_payloads(f), (std::vector<long long>{0, 1, 5, 10, 11, 12, 15, 20, 2, 30, 3}));
    EXPECT_EQ(reverse_postorder_payloads(f), (std::vector<long long>{3, 2, 30, 1, 20, 15, 10, 12, 11, 5, 0}));
}

TEST(Forest, CopiesSubtreesKeepingTheOrderOfEveryLevel)
{
    SAMPLE s;
    FOREST target;
    // The end position of the root list makes the copied subtree a new last root. The return value
    // is the id of the copied top record.
    const int copy = target.insert_copy(target.children_end(NONE), s.forest, s.r1);
    EXPECT_EQ(target.first_root(), copy);
    EXPECT_EQ(target.last_root(), copy);
    EXPECT_EQ(preorder_payloads(target), (std::vector<long long>{1, 10, 11, 12, 20}));

    // Before a position's record, and into the forest the subtree comes from.
    const int inner = target[copy].first_child;
    // Source and destination are the same forest here, so records may move in memory while they
    // are being copied, and the copy lands right before its own source.
    target.insert_copy(target.children_begin(copy), target, inner);
    EXPECT_EQ(preorder_payloads(target), (std::vector<long long>{1, 10, 11, 12, 10, 11, 12, 20}));

    // Copies only the children of r2, not r2 itself, so 30 appears below the copy of b and 2 does
    // not.
    target.copy_children(s.forest, s.r2, target[copy].last_child);
    EXPECT_EQ(preorder_payloads(target), (std::vector<long long>{1, 10, 11, 12, 10, 11, 12, 20, 30}));
}

TEST(Forest, RunningOutOfIdsIsAnInternalError)
{
    KGL::FOREST<int8_t, int> forest;
    // Uses up ids 0 to 126. The next would be 127, the maximum of int8_t, which is refused.
    for (int i = 0; i < 127; ++i) {
        forest.add_root(i);
    }
    expect_internal_error([&] { forest.new_node(127); }, "new_id != std:: numeric_limits< ID >::max()", "TARVON",
                          "kcore/h/kgl_forest_detail_sys");
    // The failed call added no record, so the check comes before the vector grows.
    EXPECT_EQ(forest.nodes().size(), 127u);
}

TEST(Forest, MoveLeavesTheSourceEmpty)
{
    SAMPLE s;
    FOREST moved(std::move(s.forest));
    EXPECT_EQ(preorder_payloads(moved), (std::vector<long long>{1, 10, 11, 12, 20, 2, 30}));
    // Moving the vector alone would leave the old root ids behind in the source. They are reset
    // too, and the source can be filled again from id 0.
    EXPECT_TRUE(s.forest.nodes().empty());
    EXPECT_EQ(s.forest.first_root(), NONE);
    EXPECT_EQ(s.forest.add_root(9), 0);
}

}  // namespace
